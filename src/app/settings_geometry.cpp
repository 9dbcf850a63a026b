#include "app/settings_geometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quenlith {
namespace {

QScreen* nearestScreen(const QRect& bounds) {
    QScreen* best = QGuiApplication::primaryScreen();
    qint64 bestDistance = -1;
    const QPoint centre = bounds.center();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = centre.x() < area.left() ? area.left() - centre.x()
                          : centre.x() > area.right() ? centre.x() - area.right() : 0;
        const qint64 dy = centre.y() < area.top() ? area.top() - centre.y()
                          : centre.y() > area.bottom() ? centre.y() - area.bottom() : 0;
        const qint64 distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    return best;
}

int scale(int value, int to, int from) {
    return static_cast<int>((static_cast<qint64>(value) * to + from / 2) / from);
}

}  // namespace

QRect FitWindowBounds(const QRect& bounds, int storedPPI, const QRect& workArea, int workAreaPPI) {
    const int from = std::clamp(storedPPI, 48, 768);
    const int to = std::clamp(workAreaPPI, 48, 768);
    int width = std::max(scale(bounds.width(), to, from), 640);
    int height = std::max(scale(bounds.height(), to, from), 400);
    width = std::min(width, workArea.width());
    height = std::min(height, workArea.height());
    const int left = std::clamp(bounds.left(), workArea.left(), workArea.left() + workArea.width() - width);
    const int top = std::clamp(bounds.top(), workArea.top(), workArea.top() + workArea.height() - height);
    return QRect(left, top, width, height);
}

void CaptureGeometry(const QWidget& form, TBrindleAppSettings& settings) {
    const Qt::WindowStates state = form.windowState();
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    settings.WindowBounds = (minimized || maximized) ? form.normalGeometry() : form.geometry();
    settings.Maximized = maximized;
    settings.WindowPPI = kWindowCoordinatePPI;
}

void RestoreGeometry(QWidget& form, const TBrindleAppSettings& settings) {
    QScreen* screen = nearestScreen(settings.WindowBounds);
    if (!screen) return;
    const QRect workArea = screen->availableGeometry();
    const QRect bounds = FitWindowBounds(settings.WindowBounds, settings.WindowPPI, workArea, kWindowCoordinatePPI);
    if (form.minimumWidth() > workArea.width()) form.setMinimumWidth(workArea.width());
    if (form.minimumHeight() > workArea.height()) form.setMinimumHeight(workArea.height());
    form.setGeometry(bounds);
    form.setWindowState(settings.Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

}  // namespace quenlith
