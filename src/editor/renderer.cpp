#include "editor/renderer.h"

#include "diagrams/visual_painter.h"
#include "editor/layout.h"
#include "editor/strings.h"
#include "markdown/session.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quenlith {

struct TMDRenderer::Frame {
    Frame(QPainter& painter, const TMDLayout& layout, const TMDSession& session, const TMDSpellMarks& spelling)
        : Painter(painter), Layout(layout), Session(session), Spelling(spelling) {}
    QPainter& Painter;
    const TMDLayout& Layout;
    const TMDSession& Session;
    const TMDSpellMarks& Spelling;
    float ScrollY = 0;
    float ViewWidth = 0;
    float ViewHeight = 0;
    qreal DeviceScale = 1;  // device pixels per layout unit
    QColor Text, Muted, Code, Selection, Border, SpellingColor, Link, Background;
    TMDPosition SelectionStart, SelectionEnd;
    bool HasSelection = false;
};

namespace {

QColor WithAlpha(std::uint32_t rgb, qreal alpha) {
    QColor c = PaletteColor(rgb);
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// A pen of a width in layout units.
QPen Pen(const QColor& color, qreal width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

}  // namespace

TMDVisualColors VisualColorsOf(const TMDColorPalette& p) {
    TMDVisualColors c;
    c.Fill = p.Code;
    c.Text = p.Text;
    c.Border = p.Muted;
    c.Background = p.Background;
    c.Muted = p.Muted;
    return c;
}

TMDRenderer::TMDRenderer() : FColors(BuiltInPalette(mtLight)) {}

TMDRenderer::~TMDRenderer() = default;

void TMDRenderer::SetForceSoftware(bool value) {
    if (value == FForceSoftware) return;
    FForceSoftware = value;
    DiscardResources();
}

void TMDRenderer::SetColors(const TMDColorPalette& colors) {
    FColors = colors;
    FCustomColors = true;
    ApplyTheme(FTheme);
}

void TMDRenderer::ApplyTheme(TMDTheme theme) {
    FTheme = theme;
    if (!FCustomColors) FColors = BuiltInPalette(theme);
}

TMDColorPalette TMDRenderer::PaletteForTheme(TMDTheme theme) const {
    return FCustomColors ? FColors : BuiltInPalette(theme);
}

void TMDRenderer::DiscardResources() { FBitmaps.clear(); }

QString TMDRenderer::Backend() const {
    return FFrames == 0 ? LookupText(SMDBackendPending) : LookupText(SMDBackendRaster);
}

void TMDRenderer::PrepareVisuals(const TMDLayout& layout) {
    if (!FVisualPainter) {
        bool any = false;
        for (int i = 0; i < layout.Count() && !any; ++i) any = layout.GetView(i).VisualPreview;
        if (!any) return;
        FVisualPainter = std::make_unique<TMDVisualPainter>();
    }
    std::vector<std::int64_t> ids;
    for (int i = 0; i < layout.Count(); ++i) {
        const TMDBlockView& view = layout.GetView(i);
        if (!view.VisualPreview || !view.VisualScene) continue;
        FVisualPainter->Prepare(view.VisualScene);
        ids.push_back(view.VisualScene->GetID());
    }
    FVisualPainter->Retain(ids);
}

bool TMDRenderer::Draw(QPainter& painter, int width, int height, int dpi, const TMDLayout& layout,
                       const TMDSession& session, const TMDSpellMarks& spelling, float scrollY, TMDTheme theme,
                       bool drawCaret, bool caretTrailing, bool focused) {
    if (width <= 0 || height <= 0) return true;
    if (theme != FTheme) ApplyTheme(theme);
    ++FFrames;
    const qreal scale = std::max(96, dpi) / 96.0;
    Frame frame(painter, layout, session, spelling);
    frame.ScrollY = scrollY;
    frame.ViewWidth = static_cast<float>(width / scale);
    frame.ViewHeight = static_cast<float>(height / scale);
    const qreal deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    frame.DeviceScale = scale * deviceRatio;
    frame.Text = PaletteColor(FColors.Text);
    frame.Muted = PaletteColor(FColors.Muted);
    frame.Code = PaletteColor(FColors.Code);
    frame.Border = PaletteColor(FColors.Border);
    frame.SpellingColor = PaletteColor(FColors.Spelling);
    frame.Link = PaletteColor(FColors.Link);
    frame.Background = PaletteColor(FColors.Background);
    // Selection at 60 % alpha; an unfocused selection is paler still.
    frame.Selection = WithAlpha(FColors.Selection, 0.6 * (focused ? 1.0 : 0.55));
    frame.HasSelection = session.HasSelection();
    session.SelectionBounds(frame.SelectionStart, frame.SelectionEnd);

    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(QRectF(0, 0, frame.ViewWidth, frame.ViewHeight), frame.Background);
    painter.setClipRect(QRectF(0, 0, frame.ViewWidth, frame.ViewHeight));

    if (layout.Count() > 0) {
        for (int i = layout.FindBlock(scrollY); i < layout.Count(); ++i) {
            const TMDBlockView& view = layout.GetView(i);
            if (view.Y > scrollY + frame.ViewHeight) break;
            DrawBlock(frame, view, i);
        }
        if (drawCaret && !frame.HasSelection) {
            const TMDPosition caret = session.Caret();
            const int block = std::clamp(caret.Block, 0, layout.Count() - 1);
            if (!layout.GetView(block).VisualPreview) {
                const QRectF r = layout.CaretRect(caret, caretTrailing);
                painter.fillRect(r.translated(0, -scrollY), frame.Text);
            }
        }
    }
    painter.restore();
    return true;
}

void TMDRenderer::DrawBlock(Frame& frame, const TMDBlockView& view, int blockIndex) {
    QPainter& p = frame.Painter;
    const float sy = frame.ScrollY;
    const float z = view.ZoomKey > 0 ? view.ZoomKey : 1;
    switch (view.Kind) {
        case bkThematicBreak: {
            int lo = 0, hi = 0;
            if (frame.Session.SelectionRange(blockIndex, -1, lo, hi) && lo < hi)
                p.fillRect(QRectF(view.X, view.Y + 5 * z - sy, view.Width, 16 * z), frame.Selection);
            p.setPen(Pen(frame.Border, 1.5 * z));
            p.drawLine(QPointF(view.X, view.Y + 13 * z - sy), QPointF(view.X + view.Width, view.Y + 13 * z - sy));
            return;
        }
        case bkTable: {
            if (view.TableColumns <= 0 || view.Cells.empty()) return;
            for (int r = view.RowAt(sy); r < view.TableRows; ++r) {
                const TMDBlockView* first = view.Cells[static_cast<size_t>(r) * view.TableColumns];
                if (!first || first->Y > sy + frame.ViewHeight) break;
                for (int c = 0; c < view.TableColumns; ++c) {
                    const int index = r * view.TableColumns + c;
                    const TMDBlockView* cell = view.Cells[static_cast<size_t>(index)];
                    if (!cell) continue;
                    const QRectF rect(cell->X, cell->Y - sy, cell->Width, cell->Height);
                    if (r == 0) p.fillRect(rect, frame.Code);
                    p.setPen(Pen(frame.Border, 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(rect);
                    p.save();
                    p.setClipRect(rect, Qt::IntersectClip);
                    DrawTextView(frame, *cell, blockIndex, index);
                    p.restore();
                }
            }
            return;
        }
        case bkCode:
        case bkRaw: {
            const QRectF box(view.X, view.Y - sy, view.Width, std::max(0.0f, view.Height - 12 * z));
            p.setPen(Pen(frame.Border, 1));
            p.setBrush(frame.Code);
            p.drawRoundedRect(box, 6, 6);
            p.setBrush(Qt::NoBrush);
            if (view.Kind == bkRaw) {
                p.save();
                QPainterPath clip;
                clip.addRoundedRect(box, 6, 6);
                p.setClipPath(clip, Qt::IntersectClip);
                p.fillRect(QRectF(box.left(), box.top(), 3, box.height()), frame.Muted);
                p.restore();
            }
            if (view.LabelLayout) {
                p.save();
                const QPointF origin(view.TextX, view.Y + 6 * z - sy);
                p.setClipRect(QRectF(origin, QSizeF(view.LabelWidth, view.LabelHeight)), Qt::IntersectClip);
                p.setPen(frame.Muted);
                view.LabelLayout->draw(&p, origin);
                p.restore();
            }
            if (view.VisualPreview && view.VisualScene && FVisualPainter) {
                FVisualPainter->Draw(view.VisualScene, p, VisualColorsOf(FColors), view.TextX, view.TextY - sy,
                                     view.VisualScale);
                int lo = 0, hi = 0;
                if (frame.Session.SelectionRange(blockIndex, -1, lo, hi) && lo < hi) {
                    QColor shade = frame.Selection;
                    shade.setAlphaF(shade.alphaF() * 0.18f);
                    p.fillRect(QRectF(view.TextX, view.TextY - sy, view.VisualScene->GetWidth() * view.VisualScale,
                                      view.TextHeight),
                               shade);
                }
                return;
            }
            DrawTextView(frame, view, blockIndex, -1);
            return;
        }
        default:
            DrawTextView(frame, view, blockIndex, -1);
            return;
    }
}

void TMDRenderer::DrawTextView(Frame& frame, const TMDBlockView& view, int blockIndex, int cell) {
    if (!view.TextLayout) return;
    QPainter& p = frame.Painter;
    const float sy = frame.ScrollY;
    const QPointF origin(view.TextX, view.TextY - sy);

    for (const TMDTextRange& range : view.CodeRanges)
        for (const QRectF& r : view.RangeRects(range.Start, range.Length))
            p.fillRect(QRectF(origin.x() + r.left(), origin.y() + r.top(), std::max<qreal>(1, r.width()), r.height()),
                       frame.Code);

    int lo = 0, hi = 0;
    const bool selected = frame.Session.SelectionRange(blockIndex, cell, lo, hi);
    if (selected) {
        for (const QRectF& r : view.RangeRects(lo, hi - lo)) p.fillRect(r.translated(origin), frame.Selection);
        // The selected line break after a block's text.
        if (cell < 0 && frame.SelectionEnd.Block > blockIndex) {
            int li = -1;
            const float x = view.CaretX(static_cast<int>(view.Text.size()), false, &li);
            if (li >= 0) {
                const TMDLineMetrics& m = view.Lines[static_cast<size_t>(li)];
                p.fillRect(QRectF(origin.x() + x, origin.y() + m.Top, 6, m.Height), frame.Selection);
            }
        }
    }

    if (view.MarkerLayout && (view.Kind == bkBullet || view.Kind == bkNumber)) {
        p.setPen(frame.Muted);
        view.MarkerLayout->draw(&p, QPointF(view.X, view.TextY - sy));
    }

    QList<QTextLayout::FormatRange> links;
    for (const TMDTextRange& range : view.LinkRanges) {
        QTextLayout::FormatRange f;
        f.start = range.Start;
        f.length = range.Length;
        f.format.setForeground(frame.Link);
        links.push_back(f);
    }
    p.setPen(frame.Text);
    // Lines outside the viewport are skipped.
    view.TextLayout->draw(&p, origin, links, QRectF(0, 0, frame.ViewWidth, frame.ViewHeight));

    DrawImages(frame, view, selected ? lo : 0, selected ? hi : 0);
    DrawSpelling(frame, view);
}

void TMDRenderer::DrawImages(Frame& frame, const TMDBlockView& view, int lo, int hi) {
    if (view.Images.empty()) return;
    QPainter& p = frame.Painter;
    const QPointF origin(view.TextX, view.TextY - frame.ScrollY);
    for (const TMDImageView& image : view.Images) {
        const QRectF box = view.ImageRect(image).translated(origin);
        if (box.bottom() < 0 || box.top() > frame.ViewHeight) continue;
        DrawImage(frame, image, box);
        if (image.Offset >= lo && image.Offset < hi) {
            const float z = view.ZoomKey > 0 ? view.ZoomKey : 1;
            p.setPen(Pen(frame.Link, 2 * z));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
        }
    }
}

void TMDRenderer::DrawImage(Frame& frame, const TMDImageView& image, const QRectF& box) {
    QPainter& p = frame.Painter;
    const float z = frame.Layout.Zoom() > 0 ? frame.Layout.Zoom() : 1;
    if (image.Ready()) {
        const QSize target(std::max(1, static_cast<int>(std::lround(box.width() * frame.DeviceScale))),
                           std::max(1, static_cast<int>(std::lround(box.height() * frame.DeviceScale))));
        // Pictures shown smaller than their pixels are scaled once per size
        // and revision; larger ones are scaled while drawing.
        const bool shrink = target.width() < image.Pixels.width() || target.height() < image.Pixels.height();
        QImage bitmap = image.Pixels;
        if (shrink) {
            TMDDeviceImage& cached = FBitmaps[image.Data.Key];
            if (cached.Bitmap.isNull() || cached.Revision != image.Data.Revision || cached.Bitmap.size() != target) {
                cached.Revision = image.Data.Revision;
                cached.Bitmap = image.Pixels.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            bitmap = cached.Bitmap;
            if (bitmap.isNull()) FBitmaps.remove(image.Data.Key);
        }
        if (!bitmap.isNull()) {
            p.drawImage(box, bitmap);
            return;
        }
        // An image that cannot be drawn shows its placeholder; the frame goes on.
        const QString label = image.Alt + QChar::LineSeparator + LookupText(SMDImageDrawError);
        const float size = 11 * z;
        auto layout = TMDTextFactory::NewLayout(label,
                                                TMDTextFactory::MakeFont(frame.Layout.Fonts().Text, size, 400, false, false),
                                                size, true, Qt::AlignLeft);
        std::vector<TMDLineMetrics> lines;
        TMDTextFactory::PlaceLines(*layout, std::max<float>(1, static_cast<float>(box.width()) - 12 * z), size, true,
                                   {}, lines);
        p.fillRect(box, frame.Code);
        p.setPen(Pen(frame.Border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        p.setPen(frame.Muted);
        layout->draw(&p, box.topLeft() + QPointF(6 * z, 6 * z));
        p.restore();
        return;
    }
    p.fillRect(box, frame.Code);
    p.setPen(Pen(frame.Border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    if (image.LabelLayout) {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        p.setPen(frame.Muted);
        image.LabelLayout->draw(&p, box.topLeft() + QPointF(6 * z, 6 * z));
        p.restore();
    }
}

void TMDRenderer::DrawSpelling(Frame& frame, const TMDBlockView& view) {
    if (!frame.Spelling) return;
    const std::vector<TMDSpellMark> marks = frame.Spelling(view.ID, view.Revision);
    if (marks.empty()) return;
    QPainter& p = frame.Painter;
    const float z = view.ZoomKey > 0 ? view.ZoomKey : 1;
    const qreal c = std::max(1.5, 2.0 * z);
    p.setPen(Pen(frame.SpellingColor, 1));
    p.setBrush(Qt::NoBrush);
    for (const TMDSpellMark& mark : marks) {
        for (const QRectF& r : view.RangeRects(mark.Offset, mark.Count)) {
            const qreal y0 = view.TextY + r.top() + r.height() - 2 * z - frame.ScrollY;
            if (y0 < -c || y0 > frame.ViewHeight + c) continue;
            QPainterPath path;
            qreal x = view.TextX + r.left();
            const qreal right = view.TextX + r.right();
            bool down = true;
            path.moveTo(x, y0);
            while (x < right) {
                const qreal step = std::min(c, right - x);
                x += step;
                path.lineTo(x, down ? y0 + c / 2 : y0);
                down = !down;
            }
            p.drawPath(path);
        }
    }
}

}  // namespace quenlith
