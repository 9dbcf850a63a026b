#include "diagrams/visual_canvas.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

constexpr double kWheelStep = 66;   // layout units per wheel notch
constexpr double kZoomStep = 10;    // percent per wheel notch or key press

bool ValidSize(const IMDVisualScenePtr& scene) {
    return scene && std::isfinite(scene->GetWidth()) && std::isfinite(scene->GetHeight()) && scene->GetWidth() > 0 &&
           scene->GetHeight() > 0;
}

}  // namespace

TMDVisualCanvas::TMDVisualCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

TMDVisualCanvas::~TMDVisualCanvas() = default;

void TMDVisualCanvas::SetScene(IMDVisualScenePtr scene) {
    if (FScene) FPainter.Retain({});
    FScene = std::move(scene);
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TMDVisualCanvas::SetColors(const TMDVisualColors& colors) {
    FColors = colors;
    viewport()->update();
}

double TMDVisualCanvas::Ppi() const { return std::max(96.0, static_cast<double>(logicalDpiX())); }

double TMDVisualCanvas::PixelScale() const { return FZoom / 100.0 * Ppi() / 96.0; }

QSizeF TMDVisualCanvas::ContentSize() const {
    if (!ValidSize(FScene)) return {};
    const double margin = kMargin * Ppi() / 96.0;
    const double s = PixelScale();
    return {FScene->GetWidth() * s + 2 * margin, FScene->GetHeight() * s + 2 * margin};
}

QPoint TMDVisualCanvas::ScrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TMDVisualCanvas::UpdateScrollBars() {
    const QSizeF content = ContentSize();
    const QSize view = viewport()->size();
    FUpdatingBars = true;
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.width())) - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.height())) - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
    FUpdatingBars = false;
}

void TMDVisualCanvas::SetZoomPercent(double value) {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, kMinZoom, kMaxZoom);
    if (std::abs(value - FZoom) < 0.0001) return;
    const double ratio = value / FZoom;
    const QPoint scroll = ScrollPosition();
    FZoom = value;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(scroll.x() * ratio)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(scroll.y() * ratio)));
    viewport()->update();
    if (FOnZoom) FOnZoom(*this);
}

void TMDVisualCanvas::Fit() {
    if (ValidSize(FScene)) {
        const double ppi = Ppi();
        const QSize client = viewport()->size();
        const double zx = (client.width() * 96.0 / ppi - 2 * kMargin) / FScene->GetWidth();
        const double zy = (client.height() * 96.0 / ppi - 2 * kMargin) / FScene->GetHeight();
        SetZoomPercent(100.0 * std::min(zx, zy));
    }
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void TMDVisualCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    QColor background = ResolveColor(kThemeBackground, FColors);
    if (background.alpha() == 0) background = palette().color(QPalette::Base);
    painter.fillRect(viewport()->rect(), background);
    if (!ValidSize(FScene)) return;
    const QSizeF content = ContentSize();
    const QSize view = viewport()->size();
    const double margin = kMargin * Ppi() / 96.0;
    // A scene smaller than the view is centred in it.
    const double x = content.width() < view.width() ? (view.width() - content.width()) / 2 + margin
                                                    : margin - horizontalScrollBar()->value();
    const double y = content.height() < view.height() ? (view.height() - content.height()) / 2 + margin
                                                      : margin - verticalScrollBar()->value();
    FPainter.Draw(FScene, painter, FColors, x, y, PixelScale());
}

void TMDVisualCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TMDVisualCanvas::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta.y() != 0) SetZoomPercent(FZoom + std::round(delta.y() / 120.0 * kZoomStep));
    } else {
        const double step = kWheelStep * Ppi() / 96.0;
        const bool sideways = delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
        const int amount = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = sideways ? horizontalScrollBar() : verticalScrollBar();
        bar->setValue(bar->value() - static_cast<int>(std::lround(amount / 120.0 * step)));
    }
    event->accept();
}

void TMDVisualCanvas::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                SetZoomPercent(FZoom + kZoomStep);
                return;
            case Qt::Key_Minus:
                SetZoomPercent(FZoom - kZoomStep);
                return;
            case Qt::Key_0:
                Fit();
                return;
            default: break;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TMDVisualCanvas::scrollContentsBy(int, int) {
    if (!FUpdatingBars) viewport()->update();
}

QSize TMDVisualCanvas::sizeHint() const { return {640, 480}; }

}  // namespace quenlith
