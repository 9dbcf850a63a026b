#include "editor/block_view.h"

#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

// A paint device with 96 dots per inch: a font given in points then measures
// exactly its size in layout units, on any screen and offscreen.
QPaintDevice* LayoutDevice() {
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

// Text layouts stop placing lines below this height and put the rest of the
// text on one last line, so that every offset still has a place.
constexpr qreal kMaxLayoutHeight = 10'000'000;

}  // namespace

// ---- TMDTextFactory ----------------------------------------------------------

QFont TMDTextFactory::MakeFont(const QString& family, float size, int weight, bool italic, bool monospace) {
    QFont font(family);
    font.setStyleHint(monospace ? QFont::Monospace : QFont::SansSerif);
    font.setPointSizeF(std::max(0.1, static_cast<double>(size) * 72.0 / 96.0));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setKerning(true);
    return font;
}

qreal TMDTextFactory::Advance(const QFont& font, QChar c) {
    const QRawFont raw = QRawFont::fromFont(QFont(font, LayoutDevice()));
    if (!raw.isValid()) return 0;
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
    if (glyphs.isEmpty()) return 0;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    return advances.isEmpty() ? 0 : advances.first().x();
}

QString TMDTextFactory::LayoutText(const QString& text) {
    QString out = text;
    out.replace(u'\n', QChar::LineSeparator);
    return out;
}

std::unique_ptr<QTextLayout> TMDTextFactory::NewLayout(const QString& text, const QFont& font, float size, bool wrap,
                                                       Qt::Alignment alignment) {
    auto layout = std::make_unique<QTextLayout>(text, font, LayoutDevice());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    option.setAlignment(alignment);
    option.setTabStopDistance(std::max(1.0, 2.4 * size));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

float TMDTextFactory::PlaceLines(QTextLayout& layout, float maxWidth, float size, bool uniform,
                                 const std::vector<TMDImageView>& images, std::vector<TMDLineMetrics>& lines) {
    lines.clear();
    const qreal width = std::max(1.0f, maxWidth);
    const qreal lineHeight = 1.5 * size;
    const qreal baseline = 1.13 * size;
    const QString text = layout.text();
    size_t image = 0;
    qreal top = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (top >= kMaxLayoutHeight)
            line.setNumColumns(std::max(1, static_cast<int>(text.size()) - line.textStart()), width);
        else
            line.setLineWidth(width);
        const int start = line.textStart();
        const int length = line.textLength();
        qreal height = lineHeight;
        qreal base = baseline;
        if (!uniform) {
            qreal ascent = line.ascent();
            while (image < images.size() && images[image].Offset < start) ++image;
            for (size_t i = image; i < images.size() && images[i].Offset < start + length; ++i)
                ascent = std::max<qreal>(ascent, images[i].Height);
            base = ascent;
            height = ascent + line.descent() + std::max<qreal>(0, line.leading());
        }
        line.setPosition(QPointF(0, top + base - line.ascent()));
        TMDLineMetrics m;
        m.Start = start;
        m.Length = length;
        m.NewlineLength = length > 0 && text.at(start + length - 1) == QChar::LineSeparator ? 1 : 0;
        m.Top = static_cast<float>(top);
        m.Height = static_cast<float>(height);
        m.Baseline = static_cast<float>(base);
        lines.push_back(m);
        top += height;
    }
    layout.endLayout();
    return static_cast<float>(top);
}

// ---- TMDBlockView --------------------------------------------------------------

TMDBlockView::TMDBlockView() = default;
TMDBlockView::~TMDBlockView() = default;

int TMDBlockView::LineOfOffset(int offset) const {
    if (Lines.empty()) return -1;
    // The last line starting at or before Offset.
    auto it = std::upper_bound(Lines.begin(), Lines.end(), offset,
                               [](int value, const TMDLineMetrics& line) { return value < line.Start; });
    if (it == Lines.begin()) return 0;
    return static_cast<int>(it - Lines.begin()) - 1;
}

int TMDBlockView::LineAtY(float y) const {
    if (Lines.empty()) return -1;
    auto it = std::upper_bound(Lines.begin(), Lines.end(), y,
                               [](float value, const TMDLineMetrics& line) { return value < line.Top + line.Height; });
    if (it == Lines.end()) return static_cast<int>(Lines.size()) - 1;
    return static_cast<int>(it - Lines.begin());
}

float TMDBlockView::CaretX(int offset, bool trailing, int* lineIndex) const {
    if (!TextLayout || Lines.empty()) {
        if (lineIndex) *lineIndex = -1;
        return 0;
    }
    offset = ClampToCodePoint(Text, std::clamp(offset, 0, static_cast<int>(Text.size())));
    // The trailing edge of a line break is the start of the next line.
    const bool afterBreak = offset > 0 && Text.at(offset - 1) == QLatin1Char('\n');
    int li = trailing && offset > 0 && !afterBreak ? LineOfOffset(PreviousCodePoint(Text, offset))
                                                   : LineOfOffset(offset);
    li = std::clamp(li, 0, TextLayout->lineCount() - 1);
    if (lineIndex) *lineIndex = li;
    const QTextLine line = TextLayout->lineAt(li);
    // Past a line's closing break the caret stays before it.
    const TMDLineMetrics& m = Lines[static_cast<size_t>(li)];
    const int end = m.Start + m.Length - m.NewlineLength;
    return static_cast<float>(line.cursorToX(std::clamp(offset, m.Start, std::max(m.Start, end))));
}

int TMDBlockView::OffsetAt(float x, float y, bool& trailing) const {
    trailing = false;
    if (!TextLayout || Lines.empty()) return 0;
    const int li = std::clamp(LineAtY(y), 0, TextLayout->lineCount() - 1);
    const QTextLine line = TextLayout->lineAt(li);
    const TMDLineMetrics& m = Lines[static_cast<size_t>(li)];
    int pos = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    const int end = m.Start + m.Length - m.NewlineLength;
    pos = std::clamp(pos, m.Start, std::max(m.Start, end));
    const int onChar = line.xToCursor(x, QTextLine::CursorOnCharacter);
    // Trailing: the point lies on the right half of the character before
    // Pos, or past the end of the line.
    trailing = pos > m.Start && (pos > onChar || (pos == end && x >= line.cursorToX(end)));
    pos = ClampToCodePoint(Text, std::clamp(pos, 0, static_cast<int>(Text.size())));
    if (pos == 0) trailing = false;
    return pos;
}

std::vector<QRectF> TMDBlockView::RangeRects(int offset, int length) const {
    std::vector<QRectF> rects;
    if (length <= 0 || !TextLayout || Lines.empty()) return rects;
    const int a = std::max(0, offset);
    const int b = std::min(static_cast<int>(Text.size()), offset + length);
    if (a >= b) return rects;
    int li = std::max(0, LineOfOffset(a));
    for (; li < static_cast<int>(Lines.size()) && li < TextLayout->lineCount(); ++li) {
        const TMDLineMetrics& m = Lines[static_cast<size_t>(li)];
        if (m.Start >= b) break;
        const int la = std::max(a, m.Start);
        const int lb = std::min(b, m.Start + m.Length);
        if (la >= lb) continue;
        const QTextLine line = TextLayout->lineAt(li);
        const qreal x1 = line.cursorToX(la);
        // A selected line break reaches to the end of the line's text.
        const qreal x2 = lb >= m.Start + m.Length && m.NewlineLength > 0 ? line.cursorToX(lb - m.NewlineLength)
                                                                        : line.cursorToX(lb);
        const qreal left = std::min(x1, x2);
        const qreal right = std::max(x1, x2);
        rects.emplace_back(left, m.Top, right - left, m.Height);
    }
    return rects;
}

int TMDBlockView::RowAt(float y) const {
    if (TableRows <= 0 || TableColumns <= 0 || Cells.size() < static_cast<size_t>(TableRows) * TableColumns)
        return 0;
    int lo = 0;
    int hi = TableRows - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const float end = Cells[static_cast<size_t>(mid) * TableColumns]->Y + RowHeights[static_cast<size_t>(mid)];
        if (y < end)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

QRectF TMDBlockView::ImageRect(const TMDImageView& image) const {
    int li = -1;
    const float x = CaretX(image.Offset, false, &li);
    if (li < 0) return QRectF(0, 0, image.Width, image.Height);
    const TMDLineMetrics& m = Lines[static_cast<size_t>(li)];
    return QRectF(x, m.Top + m.Baseline - image.Height, image.Width, image.Height);
}

}  // namespace quenlith
