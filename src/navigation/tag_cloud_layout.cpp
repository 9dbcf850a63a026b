#include "navigation/tag_cloud_layout.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace quenlith {

namespace {

constexpr int kMinFontSize = 11;
constexpr int kFontRange = 10;
constexpr int kCountFontSize = 9;

int Bottom(const QRect& r) { return r.y() + r.height(); }

}  // namespace

int ScaleFromStandard(int value, int ppi) {
    const long long product = static_cast<long long>(value) * ppi;
    const long long rounded = product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96);
    return static_cast<int>(rounded);
}

int TagFontSize(std::int64_t count, std::int64_t minCount, std::int64_t maxCount) {
    if (minCount >= maxCount) return kMinFontSize;
    const double w = std::log(static_cast<double>(count - minCount + 1)) /
                     std::log(static_cast<double>(maxCount - minCount + 1));
    // nearbyint rounds in the current mode, which is to nearest with halves to even.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const int step = static_cast<int>(std::nearbyint(kFontRange * w));
    std::fesetround(previous);
    return kMinFontSize + std::clamp(step, 0, kFontRange);
}

TTagCloudBuild BuildTagCloudLayout(const QList<TTagUsage>& tags, int clientWidth, int ppi,
                                   const TTagTextMeasure& measure) {
    TTagCloudBuild build;
    build.Layout.resize(tags.size());
    if (tags.isEmpty()) return build;

    const TTagCloudMetrics standard;
    const int margin = ScaleFromStandard(standard.Margin, ppi);
    const int gap = ScaleFromStandard(standard.Gap, ppi);
    const int padX = ScaleFromStandard(standard.PaddingX, ppi);
    const int padY = ScaleFromStandard(standard.PaddingY, ppi);

    std::int64_t minCount = tags.first().DocumentCount;
    std::int64_t maxCount = minCount;
    for (const TTagUsage& tag : tags) {
        minCount = std::min(minCount, tag.DocumentCount);
        maxCount = std::max(maxCount, tag.DocumentCount);
    }

    const int available = std::max(0, clientWidth - 2 * margin);
    int x = margin;
    int y = margin;
    int rowHeight = 0;
    int rowStart = 0;
    auto finishRow = [&](int rowEnd) {
        const int rowWidth = x - margin - gap;
        const int shift = std::max(0, (available - rowWidth) / 2);
        for (int i = rowStart; i < rowEnd; ++i) {
            QRect& r = build.Layout[i].Bounds;
            r = QRect(r.x() + shift, y, r.width(), rowHeight);
        }
        y += rowHeight + gap;
        x = margin;
        rowHeight = 0;
        rowStart = rowEnd;
    };

    for (int i = 0; i < tags.size(); ++i) {
        TTagCloudLayout& chip = build.Layout[i];
        chip.FontSize = TagFontSize(tags[i].DocumentCount, minCount, maxCount);
        const QSize name = measure(tags[i].Name, chip.FontSize);
        chip.CountWidth = measure(QString::number(tags[i].DocumentCount), kCountFontSize).width();
        const int width = std::min(available, name.width() + chip.CountWidth + gap + 2 * padX);
        const int height = name.height() + 2 * padY;
        if (i > rowStart && x + width > clientWidth - margin) finishRow(i);
        chip.Bounds = QRect(x, y, width, height);
        rowHeight = std::max(rowHeight, height);
        x += width + gap;
    }
    finishRow(static_cast<int>(tags.size()));
    build.ContentHeight = y + margin;
    return build;
}

int FirstVisibleTag(const QList<TTagCloudLayout>& layout, int scroll) {
    int lo = 0;
    int hi = static_cast<int>(layout.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Bottom(layout[mid].Bounds) > scroll)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int TagAt(const QList<TTagCloudLayout>& layout, const QPoint& point, int scroll, int clientHeight) {
    for (int i = FirstVisibleTag(layout, scroll); i < layout.size(); ++i) {
        const QRect r = layout[i].Bounds.translated(0, -scroll);
        if (r.y() >= clientHeight) break;
        if (r.contains(point)) return i;
    }
    return -1;
}

int TagNeighbour(const QList<TTagCloudLayout>& layout, int from, bool up) {
    if (from < 0 || from >= layout.size()) return from;
    // Doubled centres keep the arithmetic in whole numbers; the order of the
    // scores is the same.
    auto centre = [&](int i) {
        const QRect& r = layout[i].Bounds;
        return QPoint(2 * r.x() + r.width(), 2 * r.y() + r.height());
    };
    const QPoint origin = centre(from);
    int best = from;
    long long bestScore = 0;
    for (int i = 0; i < layout.size(); ++i) {
        const QPoint c = centre(i);
        if (up ? c.y() >= origin.y() : c.y() <= origin.y()) continue;
        const long long score = std::llabs(c.y() - origin.y()) * 1000LL + std::llabs(c.x() - origin.x());
        if (best == from || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace quenlith
