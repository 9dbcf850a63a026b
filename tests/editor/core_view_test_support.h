#pragma once

// Shared helpers of the editor tests: documents from Markdown, a layout with
// the fonts the setup installs (so measured figures are the same on every
// machine), and pixel probes.

#include "editor/layout.h"
#include "markdown/codec.h"
#include "markdown/model.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>
#include <memory>

namespace quenlith::test {

inline TMDLayoutFonts PinnedFonts() { return {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")}; }

inline std::unique_ptr<TMDDocument> Doc(const char* markdown) {
    auto doc = ReadMarkdown(QString::fromUtf8(markdown));
    doc->EnsureNotEmpty();
    doc->NormalizeLists();
    return doc;
}

// A layout with pinned fonts, synced to a document.
struct PinnedLayout {
    TMDLayout layout;
    explicit PinnedLayout() { layout.SetFonts(PinnedFonts()); }
    TMDLayout& Sync(const TMDDocument& doc, float width = 1000, float zoom = 1) {
        layout.Sync(doc, width, zoom);
        return layout;
    }
};

inline QRgb Rgb(std::uint32_t value) { return 0xFF000000u | value; }

// True when two colours differ by at most Tolerance in every channel.
inline bool Near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace quenlith::test
