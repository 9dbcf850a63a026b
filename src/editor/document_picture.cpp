#include "editor/document_picture.h"

#include "diagrams/visual_service.h"
#include "editor/image_cache.h"
#include "editor/renderer.h"
#include "editor/spelling.h"
#include "editor/view_state.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "platform/png_encoder.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace quenlith {
namespace {

constexpr int kMaxPictureWidth = 100000;
// Rows painted at a time, so a tall picture never needs all its pixels at once.
constexpr int kBandRows = 512;
// Local images are read and decoded in the background; a document waits for
// them at most this long.
constexpr int kImageWaitMs = 120000;

double Milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

bool HasDiagram(const TMDDocument& document) {
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        if (block->Kind() == bkCode && FindVisualProvider(VisualFormat(block->Info()))) return true;
    }
    return false;
}

void CountImages(const TMDBlockView& view, TMDPictureResult& result) {
    for (const TMDImageView& image : view.Images) {
        if (image.Ready())
            ++result.ImagesReady;
        else if (image.Data.Status == imsDeferred)
            ++result.ImagesDeferred;
        else
            ++result.ImagesFailed;
    }
    for (const TMDBlockView* cell : view.Cells)
        if (cell) CountImages(*cell, result);
}

}  // namespace

TMDPictureResult RenderDocumentPicture(std::unique_ptr<TMDDocument> document, const TMDPictureOptions& options) {
    if (!document) throw EArgumentError(QStringLiteral("Document"));
    if (options.Width < 1 || options.Width > kMaxPictureWidth)
        throw EArgumentError(QStringLiteral("The width must be 1 to %1").arg(kMaxPictureWidth));
    const float zoom = static_cast<float>(ClampZoomPercent(options.ZoomPercent)) / 100.0f;

    document->EnsureNotEmpty();
    document->NormalizeLists();
    TMDSession session;
    session.Load(std::move(document));
    const TMDDocument& doc = session.Document();

    TMDPictureResult result;
    TMDLayout layout;
    layout.SetFonts(options.Fonts);

    // Diagrams are built to the end before anything is laid out for painting.
    RegisterMermaidProvider();
    std::unique_ptr<TMDVisualService> visuals;
    if (HasDiagram(doc)) {
        visuals = std::make_unique<TMDVisualService>();
        visuals->Sync(doc, session.SessionID(), false, 0, doc.Count() - 1);
        while (visuals->Pending()) {
            visuals->Pump();
            if (!visuals->Pending()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        layout.SetVisuals(visuals.get());
    }

    // Local images are loaded to the end; remote ones keep their placeholder.
    TMDImageCache images;
    images.SetAllowRemote(false);
    images.Schedule(doc);
    images.WaitUntilDone(kImageWaitMs);
    layout.SetImages(&images);

    std::unique_ptr<TMDSpelling> spelling;
    TMDSpellMarks marks;
    if (!options.SpellLanguage.isEmpty()) {
        spelling = std::make_unique<TMDSpelling>();
        spelling->SetLanguage(options.SpellLanguage);
        spelling->Schedule(doc);
        while (spelling->Pending()) spelling->Pump(doc, 64);
        marks = [&spelling](std::int64_t id, std::int64_t revision) {
            std::vector<TMDSpellMark> out;
            for (const TMDSpellingIssue& issue : spelling->Issues(id, revision)) out.push_back({issue.Offset, issue.Count});
            return out;
        };
        result.Misspelled = spelling->ErrorCount();
    }

    QElapsedTimer timer;
    timer.start();
    layout.Sync(doc, static_cast<float>(options.Width), zoom);
    result.LayoutMs = Milliseconds(timer);

    TMDRenderer renderer;
    renderer.ApplyTheme(options.Theme);
    renderer.PrepareVisuals(layout);

    result.Width = options.Width;
    result.DocumentHeight = static_cast<int>(std::ceil(layout.TotalHeight()));
    result.Height = std::clamp(result.DocumentHeight, 1, std::max(1, options.MaxHeight));
    result.Blocks = layout.Count();
    for (int i = 0; i < layout.Count(); ++i) CountImages(layout.GetView(i), result);

    timer.restart();
    TPNGBandEncoder encoder(result.Width, result.Height, 6, kPngFilterNone | kPngFilterSub | kPngFilterUp);
    for (int top = 0; top < result.Height; top += kBandRows) {
        const int rows = std::min(kBandRows, result.Height - top);
        QImage slice(result.Width, rows, QImage::Format_RGB32);
        if (slice.isNull())
            throw EInvalidOperation(QStringLiteral("Out of memory for a picture %1 wide").arg(result.Width));
        slice.setDotsPerMeterX(3780);
        slice.setDotsPerMeterY(3780);
        {
            QPainter painter(&slice);
            renderer.Draw(painter, result.Width, rows, 96, layout, session, marks, static_cast<float>(top),
                          options.Theme, false, false, false);
        }
        encoder.Append(slice);
    }
    result.PNG = encoder.Finish();
    result.PaintMs = Milliseconds(timer);
    return result;
}

}  // namespace quenlith
