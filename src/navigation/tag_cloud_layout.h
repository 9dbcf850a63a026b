#pragma once

// The layout of the tag cloud: one rounded chip per tag, whose name grows
// from 11 to 21 pt with the number of documents that carry the tag, laid out
// in centred rows. A plain routine: the control measures text for it and
// keeps the result; tests measure with any font they like.

#include "storage/types.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace quenlith {

struct TTagCloudLayout {
    QRect Bounds;        // content coordinates (not scrolled)
    int FontSize = 0;    // point size of the name, 11 to 21
    int CountWidth = 0;  // pixel width of the document count at 9 pt
};

// Width and height of a text drawn in bold at a point size.
using TTagTextMeasure = std::function<QSize(const QString& text, int pointSize)>;

struct TTagCloudMetrics {
    int Margin = 10;
    int Gap = 6;
    int PaddingX = 9;
    int PaddingY = 7;
};

// A size given at 96 pixels per inch, at Ppi (rounded to nearest, halves away
// from zero, as a multiply-divide does).
int ScaleFromStandard(int value, int ppi);
// The point size of a tag's name: 11 + round(10 w) with w = ln(count - min + 1)
// / ln(max - min + 1), halves rounding to even; 11 when min = max.
int TagFontSize(std::int64_t count, std::int64_t minCount, std::int64_t maxCount);

struct TTagCloudBuild {
    QList<TTagCloudLayout> Layout;  // one entry per tag, in tag order
    int ContentHeight = 0;          // 0 without tags
};

// Lays out Tags (counts already clamped to >= 0) for a client area
// ClientWidth pixels wide at Ppi.
TTagCloudBuild BuildTagCloudLayout(const QList<TTagUsage>& tags, int clientWidth, int ppi,
                                   const TTagTextMeasure& measure);

// The first chip whose bottom lies below Scroll (chips are in row order);
// the chip count when there is none.
int FirstVisibleTag(const QList<TTagCloudLayout>& layout, int scroll);
// The chip under a client point, or -1: looks from the first visible chip
// and stops at the first chip that starts below the client area.
int TagAt(const QList<TTagCloudLayout>& layout, const QPoint& point, int scroll, int clientHeight);
// The chip above (Up) or below the chip From: the nearest by centre, scored
// |dy| x 1000 + |dx|, the earlier chip on ties; From itself when there is none.
int TagNeighbour(const QList<TTagCloudLayout>& layout, int from, bool up);

}  // namespace quenlith
