// Feeds arbitrary text to the Mermaid provider: every result must be a
// failure status with a diagnostic, or a sealed scene within the limits.
#include "diagrams/mermaid_provider.h"

#include <QGuiApplication>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace quenlith;

namespace {

// Qt's font and painting classes need a QGuiApplication; the fuzzer calls the entry point many
// times in one process, so the application is created on the first call and kept for good.
void EnsureApplication() {
    // Qt requires argc and argv to stay valid while the application lives, hence static storage.
    static int argc = 1;
    static char name[] = "diagrams_mermaid_fuzz";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance()) return;
    // Without a display the offscreen platform lets the application start; a platform already set
    // in the environment is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Aborting makes the fuzzer record the input as a crash, and unlike assert this stays active in
// release builds.
void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnsureApplication();
    // Invalid UTF-8 is replaced during conversion, so every byte string reaches the parser.
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMDVisualRequest request = DefaultVisualRequest(QStringLiteral("mermaid"), source);
    request.FontName = QStringLiteral("DejaVu Sans");
    const TMDVisualResult result = TMDMermaidProvider().Build(request, nullptr);
    // No cancel callback is passed, so a cancelled result or any unlisted status aborts as well.
    switch (result.Status) {
        case vsReady: {
            Require(result.Scene != nullptr && result.Model != nullptr);
            const IMDVisualScene& scene = *result.Scene;
            Require(scene.GetCount() <= request.Limits.Primitives);
            Require(std::isfinite(scene.GetWidth()) && std::isfinite(scene.GetHeight()));
            Require(scene.GetWidth() <= request.Limits.SceneSize && scene.GetHeight() <= request.Limits.SceneSize);
            for (int i = 0; i < scene.GetCount(); ++i) {
                const TMDVisualRect& b = scene.GetItem(i).Bounds;
                Require(std::isfinite(b.Left) && std::isfinite(b.Top) && std::isfinite(b.Right) && std::isfinite(b.Bottom));
            }
            break;
        }
        case vsSyntaxError:
        case vsUnsupported:
        case vsLimitExceeded:
            Require(result.Scene == nullptr);
            Require(result.Diagnostic.Status == result.Status);
            Require(!DiagnosticText(result.Diagnostic).isEmpty());
            break;
        default:
            std::abort();
    }
    return 0;
}
