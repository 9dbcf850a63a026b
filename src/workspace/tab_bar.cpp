#include "workspace/tab_bar.h"

#include "workspace/strings.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStylePainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace quenlith {
namespace {

int Scaled(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }

constexpr int kPinnedImage = 79;
constexpr int kUnpinnedImage = 71;
constexpr int kHoverImageOffset = 9;

}  // namespace

TWorkspaceTabBar::TWorkspaceTabBar(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("WorkspaceTabBar"));
    setMouseTracking(true);
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
}

double TWorkspaceTabBar::Scale() const { return std::max(96, logicalDpiX()) / 96.0; }

void TWorkspaceTabBar::SetDark(bool dark) {
    FDark = dark;
    update();
}

QRect TWorkspaceTabBar::CloseButtonRect(const QRect& tab, double scale) {
    const int size = Scaled(16, scale);
    const int left = tab.x() + tab.width() - Scaled(4, scale) - size;
    const int top = tab.y() + (tab.height() - size) / 2;
    return QRect(left, top, size, size);
}

QRect TWorkspaceTabBar::PinButtonRect(const QRect& tab, double scale) {
    const QRect close = CloseButtonRect(tab, scale);
    const int size = Scaled(20, scale);
    const int right = close.x() - Scaled(4, scale);  // exclusive right edge
    const int top = close.y() + close.height() / 2 - size / 2;
    return QRect(right - size, top, size, size);
}

TTabHeaderInfo TWorkspaceTabBar::InfoOf(int index) const {
    if (FInfo && index >= 0 && index < count()) return FInfo(index);
    TTabHeaderInfo info;
    info.Caption = tabText(index);
    info.TextColor = palette().color(QPalette::WindowText);
    return info;
}

TTabHeaderButton TWorkspaceTabBar::ButtonAt(const QPoint& point, int& index) const {
    index = tabAt(point);
    if (index < 0) return thbNone;
    if (CloseButtonRect(index).contains(point)) return thbClose;
    if (PinButtonRect(index).contains(point)) return thbPin;
    return thbNone;
}

void TWorkspaceTabBar::ForgetIndex(int index) {
    if (FHotIndex == index) SetHot(thbNone, -1);
    if (FPressedIndex == index) {
        FPressed = thbNone;
        FPressedIndex = -1;
    }
}

void TWorkspaceTabBar::SetHot(TTabHeaderButton button, int index) {
    if (button == thbNone) index = -1;
    if (button == FHot && index == FHotIndex) return;
    FHot = button;
    FHotIndex = index;
    update();
}

QSize TWorkspaceTabBar::tabSizeHint(int index) const {
    const double s = Scale();
    const TTabHeaderInfo info = InfoOf(index);
    QFont font = this->font();
    font.setItalic(info.Italic);
    // A little room beyond the advance: eliding measures the laid-out line.
    const int text = QFontMetrics(font).horizontalAdvance(info.Caption.trimmed()) + Scaled(6, s);
    const int width = Scaled(7 + 16 + 7, s) + text + Scaled(7 + 20 + 4 + 16 + 4, s);
    const int height = std::max(QFontMetrics(font).height() + Scaled(12, s), Scaled(30, s));
    return QSize(width, height);
}

void TWorkspaceTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    for (int i = 0; i < count(); ++i)
        if (tabRect(i).intersects(rect())) PaintTab(painter, i);
}

void TWorkspaceTabBar::PaintTab(QPainter& painter, int index) {
    const double s = Scale();
    const QRect tab = tabRect(index);
    const TTabHeaderInfo info = InfoOf(index);
    const bool active = index == currentIndex();
    const QPalette& pal = palette();

    painter.save();
    painter.setClipRect(tab);
    painter.fillRect(tab, pal.color(active ? QPalette::Base : QPalette::Button));
    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.drawLine(tab.topRight(), tab.bottomRight());
    if (active) painter.fillRect(QRect(tab.left(), tab.top(), tab.width(), Scaled(2, s)), pal.color(QPalette::Highlight));
    else painter.drawLine(tab.bottomLeft(), tab.bottomRight());

    const int iconSize = Scaled(16, s);
    const QRect iconRect(tab.left() + Scaled(7, s), tab.top() + (tab.height() - iconSize) / 2, iconSize, iconSize);
    if (!info.Icon.isNull()) info.Icon.paint(&painter, iconRect);

    const QRect pin = PinButtonRect(tab, s);
    const QRect close = CloseButtonRect(tab, s);
    const bool hotPin = !info.Closing && FHotIndex == index && FHot == thbPin;
    const bool hotClose = !info.Closing && FHotIndex == index && FHot == thbClose;

    QFont font = this->font();
    font.setItalic(info.Italic);
    painter.setFont(font);
    painter.setPen(info.TextColor.isValid() ? info.TextColor : pal.color(QPalette::WindowText));
    const QRect textRect(iconRect.right() + 1 + Scaled(7, s), tab.top(), pin.left() - Scaled(7, s) - iconRect.right() - 1 - Scaled(7, s),
                         tab.height());
    const QString caption = QFontMetrics(font).elidedText(info.Caption.trimmed(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);

    const QColor hotBack(FDark ? 0x374558 : 0xE2EDFD);
    const qreal radius = 5 * s;
    painter.setPen(Qt::NoPen);
    painter.setBrush(hotBack);
    if (hotPin) painter.drawRoundedRect(pin, radius, radius);
    if (hotClose) painter.drawRoundedRect(close, radius, radius);
    painter.setBrush(Qt::NoBrush);

    if (FImages) {
        int image = info.PinAnimating ? kUnpinnedImage + std::clamp(info.PinFrame, 0, kPinFrames)
                                      : (info.Pinned ? kPinnedImage : kUnpinnedImage);
        if (hotPin) image += kHoverImageOffset;
        const QSize size(iconSize, iconSize);
        const QImage glyph = FImages(image, size * devicePixelRatioF());
        if (!glyph.isNull()) {
            const QRect target(pin.center().x() - iconSize / 2 + 1, pin.center().y() - iconSize / 2 + 1, iconSize,
                               iconSize);
            painter.drawImage(target, glyph);
        }
    }
    PaintClose(painter, close, hotClose);
    painter.restore();
}

void TWorkspaceTabBar::PaintClose(QPainter& painter, const QRect& button, bool hot) {
    const double s = Scale();
    const QColor color = hot ? QColor(FDark ? 0x93C5FD : 0x2563EB) : palette().color(QPalette::WindowText);
    painter.setPen(QPen(color, std::max(1.0, s), Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = QRectF(button).center();
    const qreal arm = 3 * s;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

bool TWorkspaceTabBar::PressButton(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();  // the active tab stays; the context menu follows
        return true;
    }
    if (event->button() != Qt::LeftButton) return false;
    int index = -1;
    const TTabHeaderButton button = ButtonAt(event->position().toPoint(), index);
    if (button != thbNone && !InfoOf(index).Closing) {
        FPressed = button;
        FPressedIndex = index;
        event->accept();
        return true;
    }
    const int target = tabAt(event->position().toPoint());
    if (target >= 0 && target != currentIndex() && AllowPageChange && !AllowPageChange(target)) {
        event->accept();
        return true;
    }
    return false;
}

void TWorkspaceTabBar::mousePressEvent(QMouseEvent* event) {
    if (!PressButton(event)) QTabBar::mousePressEvent(event);
}

void TWorkspaceTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!PressButton(event)) QTabBar::mouseDoubleClickEvent(event);
}

void TWorkspaceTabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (FPressed == thbNone) {
        QTabBar::mouseReleaseEvent(event);
        return;
    }
    int index = -1;
    const TTabHeaderButton over = ButtonAt(event->position().toPoint(), index);
    const TTabHeaderButton pressed = std::exchange(FPressed, thbNone);
    const int pressedIndex = std::exchange(FPressedIndex, -1);
    event->accept();
    update();
    if (event->button() != Qt::LeftButton || over != pressed || index != pressedIndex) return;
    if (pressed == thbClose) Q_EMIT CloseClicked(index);
    else Q_EMIT PinClicked(index);
}

void TWorkspaceTabBar::mouseMoveEvent(QMouseEvent* event) {
    int index = -1;
    const TTabHeaderButton button = ButtonAt(event->position().toPoint(), index);
    SetHot(index >= 0 && !InfoOf(index).Closing ? button : thbNone, index);
    if (FPressed == thbNone) QTabBar::mouseMoveEvent(event);
}

void TWorkspaceTabBar::leaveEvent(QEvent* event) {
    SetHot(thbNone, -1);
    QToolTip::hideText();
    QTabBar::leaveEvent(event);
}

void TWorkspaceTabBar::contextMenuEvent(QContextMenuEvent* event) {
    int index = -1;
    QPoint global;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        if (index >= 0) global = mapToGlobal(tabRect(index).bottomLeft());
    } else {
        index = tabAt(event->pos());
        global = event->globalPos();
    }
    event->accept();
    if (index >= 0) Q_EMIT MenuRequested(index, global);
}

void TWorkspaceTabBar::keyPressEvent(QKeyEvent* event) {
    int target = -1;
    if (event->key() == Qt::Key_Left) target = currentIndex() - 1;
    else if (event->key() == Qt::Key_Right) target = currentIndex() + 1;
    if (target >= 0 && target < count() && AllowPageChange && !AllowPageChange(target)) {
        event->accept();
        return;
    }
    QTabBar::keyPressEvent(event);
}

void TWorkspaceTabBar::wheelEvent(QWheelEvent* event) {
    const int step = event->angleDelta().y() > 0 ? -1 : 1;
    const int target = currentIndex() + step;
    if (target >= 0 && target < count() && AllowPageChange && !AllowPageChange(target)) {
        event->accept();
        return;
    }
    QTabBar::wheelEvent(event);
}

bool TWorkspaceTabBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int index = -1;
        const TTabHeaderButton button = ButtonAt(help->pos(), index);
        QString hint;
        if (index >= 0) {
            const TTabHeaderInfo info = InfoOf(index);
            if (button == thbClose) hint = LookupText(SCloseTab);
            else if (button == thbPin) hint = LookupText(info.Pinned ? SUnpinTab : SPinTab);
            else hint = info.Hint;
        }
        if (hint.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), hint, this, tabRect(index));
        return true;
    }
    return QTabBar::event(event);
}

// ---- pages -------------------------------------------------------------------------------

TWorkspacePages::TWorkspacePages(QWidget* parent) : QTabWidget(parent), FBar(new TWorkspaceTabBar(this)) {
    setTabBar(FBar);
    setDocumentMode(true);
    setMovable(false);
    setTabsClosable(false);
}

void TWorkspacePages::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && count() > 1) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const int target = (currentIndex() + (back ? count() - 1 : 1)) % count();
        if (!FBar->AllowPageChange || FBar->AllowPageChange(target)) setCurrentIndex(target);
        event->accept();
        return;
    }
    QTabWidget::keyPressEvent(event);
}

}  // namespace quenlith
