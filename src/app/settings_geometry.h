#pragma once

#include "shell/app_settings.h"

#include <QWidget>

namespace quenlith {

// Window coordinates in Qt are device-independent pixels, which play the part
// of 96 pixels per inch; bounds stored at another density are scaled from it.
inline constexpr int kWindowCoordinatePPI = 96;

// Stores the window's normal bounds, its maximized state and its density.
void CaptureGeometry(const QWidget& form, TBrindleAppSettings& settings);
// Places the window inside the work area of the screen nearest to the stored
// bounds, scaled to that screen, and restores the maximized state.
void RestoreGeometry(QWidget& form, const TBrindleAppSettings& settings);

// The bounds RestoreGeometry gives for stored Bounds at StoredPPI on a work
// area of the given density.
QRect FitWindowBounds(const QRect& bounds, int storedPPI, const QRect& workArea, int workAreaPPI);

}  // namespace quenlith
