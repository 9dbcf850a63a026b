#pragma once

// One laid-out block of the editor: its text layout with lines placed by hand,
// its box in document coordinates, and the keys it was built from. Views
// live in the layout's cache and are rebuilt only when a key changes.
//
// Distances are layout units (1/96 inch). Text offsets are UTF-16 code units
// of the block's text; the text layout holds the same text with line feeds
// turned into line separators and images into one reserved box each, so that
// offsets are shared.

#include "diagrams/visuals.h"
#include "editor/image_cache.h"
#include "markdown/model.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QTextLayout;

namespace quenlith {

struct TMDTextRange {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
};

// One visual line of a text layout, relative to the text origin.
struct TMDLineMetrics {
    std::int32_t Start = 0;
    std::int32_t Length = 0;         // including a closing line break
    std::int32_t NewlineLength = 0;  // 1 when the line ends with a line break
    float Top = 0;
    float Height = 0;
    float Baseline = 0;  // from the line's top
};

struct TMDImageView {
    std::int32_t Offset = 0;  // text offset of the image run
    float Width = 0;          // the box reserved in the text
    float Height = 0;
    TMDImageData Data;        // the cache entry when the view was built
    QImage Pixels;            // Data's pixels when it is ready and drawable
    QString Alt;              // the alt text, or the placeholder's name for the image
    std::shared_ptr<QTextLayout> LabelLayout;  // placeholder label; null for a loaded image

    bool Ready() const { return Data.Status == imsReady && !Pixels.isNull(); }
};

// Builds every text layout of the editor the same way: a font of a family,
// size and weight at 96 dots per inch, word wrapping, tab stops every 2.4 x
// size, design metrics, and lines placed by PlaceLines.
class TMDTextFactory {
public:
    // Family is the family asked for; Monospace tells fontconfig what to
    // substitute when it is missing.
    static QFont MakeFont(const QString& family, float size, int weight, bool italic, bool monospace);
    static std::unique_ptr<QTextLayout> NewLayout(const QString& text, const QFont& font, float size, bool wrap,
                                                  Qt::Alignment alignment);
    // Lays out every line at MaxWidth. Uniform spacing gives each line 1.5 x
    // Size with the baseline at 1.13 x Size; otherwise each line takes the
    // font's own height, grown to hold the images that stand on its baseline.
    // Returns the measured height.
    static float PlaceLines(QTextLayout& layout, float maxWidth, float size, bool uniform,
                            const std::vector<TMDImageView>& images, std::vector<TMDLineMetrics>& lines);
    // The text of a layout for a block text: line feeds become line
    // separators, object characters become a breakable character that can
    // carry an image box.
    static QString LayoutText(const QString& text);
    // Stands for an image in a layout's text: a character that fonts carry and
    // that allows line breaks around it; its box comes from letter spacing.
    static constexpr QChar kImageStandIn{0x2014};
    // The design advance of one character in a font at 96 dots per inch.
    static qreal Advance(const QFont& font, QChar c);
};

class TMDBlockView {
public:
    TMDBlockView();
    ~TMDBlockView();
    TMDBlockView(const TMDBlockView&) = delete;
    TMDBlockView& operator=(const TMDBlockView&) = delete;

    std::int64_t ID = 0;
    std::int64_t Revision = -1;
    TMDBlockKind Kind = bkParagraph;
    QString Text;
    QString Marker;
    QString LabelText;
    float WidthKey = -1;
    float ZoomKey = -1;
    float ListIndentKey = 0;
    float ListGutterKey = 0;
    std::int64_t ImageKey = 0;
    std::int64_t VisualKey = 0;
    IMDVisualScenePtr VisualScene;
    bool VisualPreview = false;
    float VisualScale = 1;
    std::vector<TMDImageView> Images;
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
    float TextX = 0;
    float TextY = 0;
    float TextHeight = 0;
    float CodeHeaderHeight = 0;
    std::unique_ptr<QTextLayout> TextLayout;
    std::unique_ptr<QTextLayout> MarkerLayout;
    std::unique_ptr<QTextLayout> LabelLayout;
    std::vector<TMDLineMetrics> Lines;
    std::vector<TMDTextRange> CodeRanges;
    std::vector<TMDTextRange> LinkRanges;
    bool HeaderKey = false;
    std::int32_t TableRows = 0;
    std::int32_t TableColumns = 0;
    std::vector<TMDBlockView*> Cells;  // row-major; owned by the layout's cache
    std::vector<float> RowHeights;

    float MarkerSize = 0;         // font size of MarkerLayout
    float MarkerWidth = 0;        // natural width of the marker text
    float MarkerBoxWidth = -1;    // width the marker lines were placed at
    std::uint64_t SyncStamp = 0;  // the layout's last Sync that saw this view
    float LabelWidth = 0;   // box of LabelLayout
    float LabelHeight = 0;

    // Hit-test rectangles of a text range relative to the text origin, one
    // per line it touches; empty for a length of 0 or less.
    std::vector<QRectF> RangeRects(int offset, int length) const;
    // The table row holding a document y (the last row below the table).
    int RowAt(float y) const;

    // Index into Lines of the line holding Offset (a line break belongs to
    // the line it ends); the last line past the end.
    int LineOfOffset(int offset) const;
    // Index into Lines of the line at a y relative to the text origin.
    int LineAtY(float y) const;
    // x of the caret at Offset relative to the text origin; Trailing takes
    // the trailing edge of the code point before Offset, which differs at a
    // wrap (the end of the upper line).
    float CaretX(int offset, bool trailing, int* line = nullptr) const;
    // The text offset under a point relative to the text origin and whether
    // it was hit on the trailing half of a character.
    int OffsetAt(float x, float y, bool& trailing) const;
    // The rectangle of an image relative to the text origin.
    QRectF ImageRect(const TMDImageView& image) const;
};

}  // namespace quenlith
