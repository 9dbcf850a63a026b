#include "diagrams/visual_painter.h"

#include "diagrams/visual_text.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace quenlith {

TMDVisualColors LightVisualColors() { return {0xF0F3F8, 0x202C40, 0x69778E, 0xFFFFFF, 0x69778E}; }
TMDVisualColors DarkVisualColors() { return {0x292929, 0xE6E6E6, 0xACACAC, 0x1F1F1F, 0xACACAC}; }

QColor ResolveColor(std::uint32_t value, const TMDVisualColors& colors) {
    switch (value) {
        case kThemeFill: value = colors.Fill; break;
        case kThemeText: value = colors.Text; break;
        case kThemeBorder: value = colors.Border; break;
        case kThemeBackground: value = colors.Background; break;
        case kThemeMuted: value = colors.Muted; break;
        default: break;
    }
    if (value == kVisualNone) return QColor(0, 0, 0, 0);
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

namespace {

QPainterPath MakePath(const TMDVisualItem& item) {
    QPainterPath path;
    const auto& pts = item.Points;
    if (pts.empty()) return path;
    path.moveTo(pts[0].X, pts[0].Y);
    if (item.Kind == vpBezier) {
        // A start point, then three points per cubic segment; a short tail is drawn as lines.
        size_t i = 1;
        for (; i + 2 < pts.size(); i += 3)
            path.cubicTo(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
        for (; i < pts.size(); ++i) path.lineTo(pts[i].X, pts[i].Y);
    } else {
        for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].X, pts[i].Y);
    }
    if (item.Closed || item.Kind == vpPolygon) path.closeSubpath();
    return path;
}

QPen MakePen(const TMDVisualItem& item, const QColor& color) {
    if (color.alpha() == 0 || item.StrokeWidth <= 0) return QPen(Qt::NoPen);
    QPen pen(color, item.StrokeWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    if (item.Dashed) pen.setDashPattern({4.0, 3.0});
    return pen;
}

}  // namespace

TMDVisualPainter::TMDVisualPainter() = default;
TMDVisualPainter::~TMDVisualPainter() = default;

void TMDVisualPainter::Prepare(const IMDVisualScenePtr& scene) {
    if (!scene || FPrepared.contains(scene->GetID())) return;
    auto prepared = std::make_shared<TMDVisualPrepared>();
    prepared->Scene = scene;
    const int count = scene->GetCount();
    prepared->Paths.resize(static_cast<size_t>(count));
    prepared->Layouts.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TMDVisualItem& item = scene->GetItem(i);
        if (item.Kind == vpPolygon || item.Kind == vpPolyline || item.Kind == vpBezier)
            prepared->Paths[static_cast<size_t>(i)] = MakePath(item);
        else if (item.Kind == vpText)
            if (const auto* text = dynamic_cast<const TMDVisualTextLayout*>(item.Text.get()))
                prepared->Layouts[static_cast<size_t>(i)] = std::shared_ptr<QTextLayout>(text->CreateLayout());
    }
    FPrepared.insert(scene->GetID(), prepared);
    ++FPrepareCount;
}

void TMDVisualPainter::Retain(const std::vector<std::int64_t>& ids) {
    for (auto it = FPrepared.begin(); it != FPrepared.end();) {
        if (std::find(ids.begin(), ids.end(), it.key()) == ids.end()) it = FPrepared.erase(it);
        else ++it;
    }
}

void TMDVisualPainter::Draw(const IMDVisualScenePtr& scene, QPainter& painter, const TMDVisualColors& colors,
                            double x, double y, double scale) {
    if (!scene) return;
    Prepare(scene);
    const std::shared_ptr<TMDVisualPrepared> prepared = FPrepared.value(scene->GetID());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(x, y);
    painter.scale(scale, scale);
    for (int i = 0; i < scene->GetCount(); ++i) {
        const TMDVisualItem& item = scene->GetItem(i);
        const QColor fill = ResolveColor(item.Fill, colors);
        const QColor stroke = ResolveColor(item.Stroke, colors);
        const QRectF box(item.Bounds.Left, item.Bounds.Top, item.Bounds.Width(), item.Bounds.Height());
        switch (item.Kind) {
            case vpRectangle:
            case vpRoundedRectangle:
            case vpEllipse: {
                painter.setBrush(fill.alpha() ? QBrush(fill) : QBrush(Qt::NoBrush));
                painter.setPen(MakePen(item, stroke));
                if (item.Kind == vpRectangle) painter.drawRect(box);
                else if (item.Kind == vpEllipse) painter.drawEllipse(box);
                else painter.drawRoundedRect(box, item.Radius, item.Radius);
                break;
            }
            case vpPolygon:
            case vpPolyline:
            case vpBezier: {
                const QPainterPath& path = prepared->Paths[static_cast<size_t>(i)];
                const bool closed = item.Closed || item.Kind == vpPolygon;
                if (closed && fill.alpha()) painter.fillPath(path, fill);
                const QPen pen = MakePen(item, stroke);
                if (pen.style() != Qt::NoPen) painter.strokePath(path, pen);
                break;
            }
            case vpText: {
                const auto& layout = prepared->Layouts[static_cast<size_t>(i)];
                if (!layout || fill.alpha() == 0) break;
                painter.setPen(fill);
                layout->draw(&painter, QPointF(item.Bounds.Left, item.Bounds.Top));
                break;
            }
        }
    }
    painter.restore();
}

}  // namespace quenlith
