/*
 * Measures diagram labels with QTextLayout on a fixed 96 dpi device, so sizes come out in layout
 * units on any screen. Measure lays a label out, takes the widest line and the bottom of the last
 * line as its size, and returns a TMDVisualTextLayout holding the text, font and clamped wrap
 * width. A painting thread can then rebuild the same lines through CreateLayout, which uses the
 * same LayoutVisualText.
 */
#include "diagrams/visual_text.h"

#include <QImage>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

// A paint device with 96 dots per inch: fonts given in points then measure
// exactly FontSize layout units, on any screen and on the offscreen platform.
const QPaintDevice* LayoutDevice() {
    // thread_local gives each thread its own device, so layouts built on the worker and on the
    // painting thread never share one image.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

QFont MakeFont(const TMDVisualRequest& request, bool bold) {
    QFont font(request.FontName);
    // FontSize is in layout units; at 96 dpi a point is 96/72 units, so 16 units become 12 points.
    // The size is kept at 1 point or more.
    font.setPointSizeF(std::max(1.0, request.FontSize * 72.0 / 96.0));
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    font.setKerning(true);
    return font;
}

// Upper bound on laid-out height; lines past it are not created, so very long labels cannot make
// layout run without end.
constexpr qreal kMaxLayoutHeight = 32768;

}  // namespace

std::unique_ptr<QTextLayout> LayoutVisualText(const QString& value, const QFont& font, float wrapWidth) {
    QString text = value;
    // QTextLayout handles one paragraph, so line feeds become line separators and still break
    // lines inside it.
    text.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, font, const_cast<QPaintDevice*>(LayoutDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Wrap widths under 8, including zero or negative ones, are raised to 8.
    const qreal maxWidth = std::max<qreal>(8, wrapWidth);
    qreal y = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y >= kMaxLayoutHeight) break;
    }
    layout->endLayout();
    return layout;
}

// The byte estimate is 64 per character plus 2048, so a 10-character label counts as 2688 bytes.
TMDVisualTextLayout::TMDVisualTextLayout(QString value, QFont font, float wrapWidth, float width, float height)
    : FValue(std::move(value)), FFont(std::move(font)), FWrapWidth(wrapWidth), FWidth(width), FHeight(height),
      FBytes(64 * static_cast<std::int64_t>(FValue.size()) + 2048) {}

std::unique_ptr<QTextLayout> TMDVisualTextLayout::CreateLayout() const {
    return LayoutVisualText(FValue, FFont, FWrapWidth);
}

TMDVisualTextMeasurer::TMDVisualTextMeasurer(const TMDVisualRequest& request)
    : FRequest(request), FRegular(MakeFont(request, false)), FBold(MakeFont(request, true)) {}

IMDVisualTextPtr TMDVisualTextMeasurer::Measure(const QString& value, bool bold, float width) const {
    // An overlong label raises vsLimitExceeded with the "@Labels" detail key.
    CheckLimit(value.size() <= FRequest.Limits.LabelLength, QStringLiteral("Labels"));
    const float wrap = width <= 0 ? FRequest.LabelWidth : width;
    const QFont& font = bold ? FBold : FRegular;
    const std::unique_ptr<QTextLayout> layout = LayoutVisualText(value, font, wrap);
    qreal w = 0;
    qreal h = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        w = std::max(w, line.naturalTextWidth());
        h = line.y() + line.height();
    }
    // The small subtraction stops float noise from rounding up a whole unit: 40.00005 becomes 40,
    // not 41. Sizes are at least 1.
    const float fw = std::max(1.0f, static_cast<float>(std::ceil(w - 1e-4)));
    const float fh = std::max(1.0f, static_cast<float>(std::ceil(h - 1e-4)));
    // The stored wrap width is clamped like LayoutVisualText's, so CreateLayout breaks the lines
    // exactly as measured.
    return std::make_shared<TMDVisualTextLayout>(value, font, std::max(8.0f, wrap), fw, fh);
}

}  // namespace quenlith
