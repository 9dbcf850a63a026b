#include "app/status_panels.h"

#include "app/window_rules.h"

#include <QMouseEvent>
#include <QPainter>

namespace quenlith {
namespace {

double scaleOf(const QWidget* widget) { return widget->logicalDpiX() / 96.0; }

}  // namespace

TStatusPanel::TStatusPanel(const QString& name, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setContentsMargins(4, 0, 4, 0);
}

void TStatusPanel::SetClickable(bool clickable) {
    FClickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TStatusPanel::SetPanelText(const QString& text) {
    setText(text);
    setAccessibleName(text);
}

void TStatusPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Q_EMIT LeftClicked();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        Q_EMIT RightClicked(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

TSpellingPanel::TSpellingPanel(QWidget* parent) : TStatusPanel(QStringLiteral("SpellingPanel"), parent) {}

void TSpellingPanel::SetState(bool on, const QString& language, const QIcon& checked, const QIcon& unchecked) {
    FOn = on;
    FChecked = checked;
    FUnchecked = unchecked;
    SetPanelText(language);
    update();
}

void TSpellingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double scale = scaleOf(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const int side = static_cast<int>(16 * scale + 0.5);
    const int left = static_cast<int>(4 * scale + 0.5);
    const QRect iconRect(left, (height() - side) / 2, side, side);
    (FOn ? FChecked : FUnchecked).paint(&painter, iconRect);
    const int textLeft = iconRect.right() + 1 + static_cast<int>(5 * scale + 0.5);
    const QRect textRect(textLeft, 0, width() - textLeft - static_cast<int>(4 * scale + 0.5), height());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

TMainStatusBar::TMainStatusBar(QWidget* window) : QStatusBar(window), FWindow(window) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    FPanels[0] = new TStatusPanel(QStringLiteral("StatusPanel0"), this);
    FPanels[1] = new TStatusPanel(QStringLiteral("StatusPanel1"), this);
    FPanels[2] = new TStatusPanel(QStringLiteral("StatusPanel2"), this);
    FSpelling = new TSpellingPanel(this);
    FPanels[3] = FSpelling;
    FPanels[4] = new TStatusPanel(QStringLiteral("StatusPanel4"), this);
    FPanels[4]->setAlignment(Qt::AlignCenter);
    for (TStatusPanel* panel : FPanels) panel->setMinimumWidth(0);
    addWidget(FPanels[0], 1);
    for (int i = 1; i < 5; ++i) addPermanentWidget(FPanels[i]);
    UpdateWidths();
}

void TMainStatusBar::UpdateWidths() {
    const std::array<int, 5> widths = StatusPanelWidths(width(), FWindow ? FWindow->width() : width(), scaleOf(this));
    FPanels[0]->setMinimumWidth(static_cast<int>(100 * scaleOf(this) + 0.5));
    for (int i = 1; i < 5; ++i) FPanels[i]->setFixedWidth(widths[i]);
}

void TMainStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    UpdateWidths();
}

}  // namespace quenlith
