#pragma once

// One application object for the workspace's widget tests, the light and
// dark appearance, and screenshots to look at.

#include "shell/visual_style.h"
#include "ui_test_app.h"

#include <QDir>
#include <QWidget>

namespace quenlith::testing {

inline QApplication& WidgetApp() { return quenlith::test::App(); }

// Grabs the widget into build/screenshots/workspace/NAME-light|dark.png.
inline QString SaveScreenshot(QWidget& widget, const QString& name, bool dark) {
    const QString folder = QStringLiteral(QUENLITH_BINARY_DIR "/screenshots/workspace");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + (dark ? "-dark.png" : "-light.png");
    widget.grab().save(file);
    return file;
}

}  // namespace quenlith::testing
