#include "editor/code_copy_button.h"

#include "editor/palette.h"
#include "editor/strings.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <cmath>

namespace quenlith {

TMDCodeCopyButton::TMDCodeCopyButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void TMDCodeCopyButton::SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border,
                                  std::uint32_t background) {
    if (fill == FFill && text == FText && border == FBorder && background == FBackground) return;
    FFill = fill;
    FText = text;
    FBorder = border;
    FBackground = background;
    update();
}

void TMDCodeCopyButton::SetGlyph(const QIcon& icon, const QString& glyph) {
    if (glyph == FGlyph && icon.cacheKey() == FIcon.cacheKey()) return;
    FIcon = icon;
    FGlyph = glyph;
    setText(icon.isNull() ? glyph : QString());
    update();
}

void TMDCodeCopyButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect r = rect();
    p.fillRect(r, PaletteColor(FFill));
    const bool pressed = isDown();
    if (pressed || underMouse()) {
        const qreal radius = std::max(2.0, std::round(4.0 * logicalDpiY() / 96.0));
        p.setPen(PaletteColor(FBorder));
        p.setBrush(PaletteColor(pressed ? FBorder : FBackground));
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (!FIcon.isNull()) {
        const int side = std::min(r.width(), r.height()) - 6;
        const QRect box((r.width() - side) / 2, (r.height() - side) / 2, side, side);
        FIcon.paint(&p, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        return;
    }
    p.setPen(PaletteColor(FText));
    p.setFont(font());
    const QFontMetricsF metrics(font());
    const bool drawable = !FGlyph.isEmpty() && std::all_of(FGlyph.begin(), FGlyph.end(), [&](QChar c) {
        return c.isSurrogate() || metrics.inFont(c);
    });
    if (drawable) {
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FGlyph);
        return;
    }
    // The font lacks the glyph: a drawn check mark, or two overlapping sheets.
    const qreal unit = std::min(r.width(), r.height()) / 24.0;
    const QPointF c = QRectF(r).center();
    QPen pen(PaletteColor(FText), std::max(1.0, 1.4 * unit));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (FGlyph == LookupText(SMDCodeCopiedGlyph)) {
        const QPointF points[] = {c + QPointF(-5 * unit, 0), c + QPointF(-1.5 * unit, 3.5 * unit),
                                  c + QPointF(5 * unit, -4 * unit)};
        p.drawPolyline(points, 3);
        return;
    }
    p.setBrush(PaletteColor(FFill));
    const qreal side = 9 * unit;
    p.drawRoundedRect(QRectF(c.x() - side / 2 - 1.5 * unit, c.y() - side / 2 - 1.5 * unit, side, side), unit, unit);
    p.drawRoundedRect(QRectF(c.x() - side / 2 + 1.5 * unit, c.y() - side / 2 + 1.5 * unit, side, side), unit, unit);
}

}  // namespace quenlith
