#pragma once

// Paints one frame of the editor with QPainter: the laid-out blocks scrolled
// to a position, with selection, caret, inline code backgrounds, links,
// images, spelling marks, code block frames and diagram previews, in a light
// or dark palette. The editor widget and `qnl render` both paint through
// Draw, so what the command shows is what the window shows.
//
// Drawing happens in layout units (1/96 inch): Draw scales the painter by
// DPI / 96, and a document point (x, y) lands at (x, y - ScrollY).

#include "diagrams/visual_painter.h"
#include "editor/palette.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace quenlith {

class TMDBlockView;
class TMDLayout;
class TMDSession;
class TMDVisualPainter;
struct TMDImageView;

// A spelling mark to underline: a range of a block's (or cell's) text.
// The colours diagrams are drawn with on an editor's palette: in place and in
// the diagram viewer alike.
TMDVisualColors VisualColorsOf(const TMDColorPalette& palette);

struct TMDSpellMark {
    std::int32_t Offset = 0;
    std::int32_t Count = 0;
};

// The marks of one block or cell at one revision; marks of another revision
// are never drawn. Empty when spelling is off.
using TMDSpellMarks = std::function<std::vector<TMDSpellMark>(std::int64_t id, std::int64_t revision)>;

// An image scaled for the device once per revision and size.
struct TMDDeviceImage {
    std::int64_t Revision = 0;
    QImage Bitmap;
};

class TMDRenderer {
public:
    TMDRenderer();
    ~TMDRenderer();
    TMDRenderer(const TMDRenderer&) = delete;
    TMDRenderer& operator=(const TMDRenderer&) = delete;

    // Kept for hosts that ask for software drawing; QPainter draws in
    // software already, so changing it only drops the device images.
    bool ForceSoftware() const { return FForceSoftware; }
    void SetForceSoftware(bool value);

    TMDTheme Theme() const { return FTheme; }
    // The current palette.
    const TMDColorPalette& Colors() const { return FColors; }
    // Installs a custom palette that survives theme changes.
    void SetColors(const TMDColorPalette& colors);
    bool CustomColors() const { return FCustomColors; }
    void ApplyTheme(TMDTheme theme);
    // The custom palette when one is installed, else the theme's own.
    TMDColorPalette PaletteForTheme(TMDTheme theme) const;

    // Drops the device images; the next frame makes them again.
    void DiscardResources();
    // Prepares the diagram painter for the previews of a freshly synced layout.
    void PrepareVisuals(const TMDLayout& layout);

    // Draws one frame of Width x Height pixels at DPI dots per inch (96 or
    // more). Returns True; nothing is drawn for an empty size.
    bool Draw(QPainter& painter, int width, int height, int dpi, const TMDLayout& layout, const TMDSession& session,
              const TMDSpellMarks& spelling, float scrollY, TMDTheme theme, bool drawCaret, bool caretTrailing,
              bool focused);

    // "QPainter · raster", or the waiting text before the first frame.
    QString Backend() const;
    // Frames drawn so far.
    int FrameCount() const { return FFrames; }

private:
    struct Frame;
    void DrawBlock(Frame& frame, const TMDBlockView& view, int blockIndex);
    void DrawTextView(Frame& frame, const TMDBlockView& view, int blockIndex, int cell);
    void DrawImages(Frame& frame, const TMDBlockView& view, int lo, int hi);
    void DrawImage(Frame& frame, const TMDImageView& image, const QRectF& box);
    void DrawSpelling(Frame& frame, const TMDBlockView& view);

    TMDTheme FTheme = mtLight;
    TMDColorPalette FColors;
    bool FCustomColors = false;
    bool FForceSoftware = false;
    int FFrames = 0;
    std::unique_ptr<TMDVisualPainter> FVisualPainter;
    QHash<QString, TMDDeviceImage> FBitmaps;
};

}  // namespace quenlith
