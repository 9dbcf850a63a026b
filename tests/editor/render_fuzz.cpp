// Lays out and paints any document the reader accepts, at any width from 1 to
// 10,000 layout units and any zoom from 60 to 240 %, into an offscreen image,
// and asks the layout's geometric questions at a few places. The first two
// bytes choose the width, the third the zoom; the rest is the Markdown.
#include "editor/layout.h"
#include "editor/renderer.h"
#include "markdown/codec.h"
#include "markdown/session.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace quenlith;

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "editor_render_fuzz";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "render fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnsureApplication();
    if (size < 3) return 0;
    const int width = 1 + (data[0] << 8 | data[1]) % 10000;
    const float zoom = static_cast<float>(60 + data[2] % 181) / 100.0f;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));

    TMDSession session;
    session.Load(ReadMarkdown(text));
    TMDLayout layout;
    layout.Sync(session.Document(), static_cast<float>(width), zoom);
    Require(layout.Count() == session.Document().Count(), "one view per block");
    Require(std::isfinite(layout.TotalHeight()) && layout.TotalHeight() > 0, "finite height");

    // A selection over everything exercises the selection drawing as well.
    session.SelectAll();
    TMDRenderer renderer;
    const int pictureWidth = std::min(width, 2000);
    QImage image(pictureWidth, 200, QImage::Format_RGB32);
    for (const float top : {0.0f, layout.TotalHeight() / 2, layout.TotalHeight() - 100}) {
        QPainter painter(&image);
        Require(renderer.Draw(painter, pictureWidth, image.height(), 96, layout, session, nullptr, std::max(0.0f, top),
                              top > 0 ? mtDark : mtLight, true, false, top == 0),
                "a frame is drawn");
    }

    const TMDDocument& document = session.Document();
    for (int b = 0; b < document.Count(); b += std::max(1, document.Count() / 8)) {
        const TMDPosition p = document.Clamp({b, document.Block(b)->Table() ? 0 : -1, 1});
        const QRectF caret = layout.CaretRect(p, false);
        Require(std::isfinite(caret.top()) && std::isfinite(caret.left()), "finite caret");
        bool trailing = false;
        const TMDPosition hit = layout.HitTest(static_cast<float>(caret.left()), static_cast<float>(caret.center().y()),
                                               trailing);
        Require(hit.Block >= 0 && hit.Block < document.Count(), "hit inside the document");
        layout.LineEdge(p, true, true);
        layout.Vertical(p, true, 1, static_cast<float>(caret.left()), trailing);
        layout.Vertical(p, false, -1, 0, trailing);
    }
    return 0;
}
