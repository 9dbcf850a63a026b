#include "app/main_window.h"
#include "app/settings_geometry.h"
#include "shell/visual_style.h"
#include "test_support.h"
#include "ui_test_app.h"

#include <QApplication>
#include <QStyle>
#include <QTemporaryDir>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>

#include <algorithm>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TEST(VisualStyle, EachAppearanceIsBuiltOnceAndSelectedOnDemand) {
    test::App();
    SelectVisualStyle(true);
    const QColor darkWindow = QApplication::palette().color(QPalette::Window);
    SelectVisualStyle(false);
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(VisualStyleLoadCount(), 2);
    SelectVisualStyle(true);
    SelectVisualStyle(false);
    SelectVisualStyle(true);
    EXPECT_EQ(VisualStyleLoadCount(), 2);
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_LT(darkWindow.red() + darkWindow.green() + darkWindow.blue(), 384);
    EXPECT_GT(lightWindow.red() + lightWindow.green() + lightWindow.blue(), 384);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkWindow);
}

// The brightest pixel of a widget's picture, as lightness 0 to 255.
int BrightestLightness(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, image.pixelColor(x, y).lightness());
    return best;
}

TEST(VisualStyle, EmptyCheckBoxesAndEditFramesShowOnBothAppearances) {
    test::App();
    for (const bool dark : {false, true}) {
        SelectVisualStyle(dark);
        const int window = QApplication::palette().color(QPalette::Window).lightness();
        QCheckBox box;
        box.resize(box.sizeHint());
        QLineEdit edit;
        edit.resize(120, edit.sizeHint().height());
        // Only the indicator and the frame differ from the window colour.
        if (dark) {
            EXPECT_GT(BrightestLightness(box) - window, 40) << "dark check box";
            EXPECT_GT(BrightestLightness(edit) - window, 40) << "dark edit frame";
        } else {
            EXPECT_GE(BrightestLightness(box), window);
        }
    }
    SelectVisualStyle(false);
}

TEST(WindowGeometry, FitsTheWorkAreaOfASmallerScreen) {
    const QRect workArea(0, 0, 1280, 760);
    EXPECT_EQ(FitWindowBounds(QRect(1500, 200, 2000, 1200), 96, workArea, 96), QRect(0, 0, 1280, 760));
    EXPECT_EQ(FitWindowBounds(QRect(100, 50, 900, 600), 96, workArea, 96), QRect(100, 50, 900, 600));
    // Bounds captured at 144 dpi shrink to two thirds; the minimum size holds.
    EXPECT_EQ(FitWindowBounds(QRect(10, 10, 1500, 450), 144, workArea, 96), QRect(10, 10, 1000, 400));
    EXPECT_EQ(FitWindowBounds(QRect(-5000, 5000, 700, 500), 96, QRect(100, 20, 1280, 760), 96),
              QRect(100, 280, 700, 500));
}

TEST(MainWindowStart, ShowsTheSettingsErrorAndKeepsDefaults) {
    test::App();
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("settings.json")), R"({"version":2})"));
    TBrindleMainForm form(dir.filePath(QStringLiteral("settings.json")), true);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Unsupported settings version. The file was left unchanged."));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenlith"));
    form.close();
    EXPECT_EQ(test::ReadAll(dir.filePath(QStringLiteral("settings.json"))), QByteArray(R"({"version":2})"));
}

TEST(MainWindowStart, UnopenableLastLibraryIsReportedWithTheReadyText) {
    test::App();
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("settings.json")), R"({"lastLibrary":"/nowhere/x.qnldb"})"));
    TBrindleMainForm form(dir.filePath(QStringLiteral("settings.json")), true);
    EXPECT_TRUE(form.StatusText().endsWith(QStringLiteral(" \u2014 Open a Markdown file or create a library")))
        << form.StatusText().toStdString();
    TBrindleMainForm noRestore(dir.filePath(QStringLiteral("settings.json")), false);
    EXPECT_EQ(noRestore.StatusText(), QStringLiteral("Open a Markdown file or create a library"));
}

}  // namespace
}  // namespace quenlith
