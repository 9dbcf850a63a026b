// The tab headers: button geometry, a button acts only when released over
// itself, right clicks and refused switches keep the page, hints, and how
// the headers look in both appearances.
#include "shell/themes.h"
#include "ui_workspace_support.h"
#include "workspace/tab_bar.h"

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

struct TabFixture {
    struct AppFirst {
        AppFirst() { WidgetApp(); }
    } app;
    TWorkspacePages pages;
    std::vector<TTabHeaderInfo> infos;
    TIconList icons;
    bool allow = true;
    QList<int> asked;

    explicit TabFixture(bool dark = false) {
        SelectVisualStyle(dark);
        LoadThemeIcons(icons, dark);
        pages.Bar()->SetDark(dark);
        pages.Bar()->SetInfoProvider([this](int index) { return infos.at(static_cast<size_t>(index)); });
        pages.Bar()->SetImageProvider([this](int image, const QSize& size) { return icons.Render(image, size); });
        pages.Bar()->AllowPageChange = [this](int index) {
            asked << index;
            return allow;
        };
        const auto add = [&](const QString& caption, bool pinned, bool italic, QColor color = QColor()) {
            TTabHeaderInfo info;
            info.Caption = caption;
            info.Hint = "Hint of " + caption;
            info.Pinned = pinned;
            info.Italic = italic;
            info.TextColor = color;  // invalid: the window text colour
            info.Icon = icons.Icon(IndexOfGeneralIcon("document"));
            infos.push_back(info);
            pages.addTab(new QWidget, caption);
        };
        add("Release notes", true, false);
        add("Preview of a rather long document title" + QString(QChar(0x2026)), false, true);
        add("notes.md *", true, false, QColor(dark ? 0x77CCEE : 0x005E8F));
        pages.resize(900, 200);
        pages.show();
        (void)QTest::qWaitForWindowExposed(&pages);
    }
    TWorkspaceTabBar& Bar() { return *pages.Bar(); }
};

}  // namespace

TEST(TabBar, ButtonsSitAtTheRightOfEachHeader) {
    const QRect tab(100, 0, 200, 30);
    EXPECT_EQ(TWorkspaceTabBar::CloseButtonRect(tab, 1.0), QRect(280, 7, 16, 16));
    EXPECT_EQ(TWorkspaceTabBar::PinButtonRect(tab, 1.0), QRect(256, 5, 20, 20));
    EXPECT_EQ(TWorkspaceTabBar::CloseButtonRect(tab, 2.0), QRect(260, -1, 32, 32));
}

TEST(TabBar, AButtonActsOnlyWhenReleasedOverItself) {
    TabFixture f;
    QSignalSpy closed(&f.Bar(), &TWorkspaceTabBar::CloseClicked);
    QSignalSpy pinned(&f.Bar(), &TWorkspaceTabBar::PinClicked);
    const QPoint close = f.Bar().CloseButtonRect(1).center();
    QTest::mousePress(&f.Bar(), Qt::LeftButton, {}, close);
    EXPECT_TRUE(f.Bar().ButtonPressed());
    EXPECT_EQ(f.pages.currentIndex(), 0) << "pressing a button does not activate its tab";
    QTest::mouseRelease(&f.Bar(), Qt::LeftButton, {}, f.Bar().tabRect(1).topLeft() + QPoint(30, 10));
    EXPECT_EQ(closed.count(), 0) << "released outside the button";
    QTest::mouseClick(&f.Bar(), Qt::LeftButton, {}, close);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 1);
    QTest::mouseClick(&f.Bar(), Qt::LeftButton, {}, f.Bar().PinButtonRect(2).center());
    ASSERT_EQ(pinned.count(), 1);
    EXPECT_EQ(pinned.at(0).at(0).toInt(), 2);
}

TEST(TabBar, RightClicksAndRefusedSwitchesKeepThePage) {
    TabFixture f;
    QSignalSpy menu(&f.Bar(), &TWorkspaceTabBar::MenuRequested);
    const QPoint body = f.Bar().tabRect(1).topLeft() + QPoint(40, 12);
    QTest::mouseClick(&f.Bar(), Qt::RightButton, {}, body);
    EXPECT_EQ(f.pages.currentIndex(), 0);
    QContextMenuEvent context(QContextMenuEvent::Mouse, body, f.Bar().mapToGlobal(body));
    QApplication::sendEvent(&f.Bar(), &context);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toInt(), 1);

    f.allow = false;
    QTest::mouseClick(&f.Bar(), Qt::LeftButton, {}, body);
    EXPECT_EQ(f.pages.currentIndex(), 0);
    EXPECT_EQ(f.asked, QList<int>({1}));
    QTest::keyClick(&f.pages, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.pages.currentIndex(), 0);
    f.allow = true;
    QTest::mouseClick(&f.Bar(), Qt::LeftButton, {}, body);
    EXPECT_EQ(f.pages.currentIndex(), 1);
    QTest::keyClick(&f.pages, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.pages.currentIndex(), 2);
    QTest::keyClick(&f.pages, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.pages.currentIndex(), 0) << "wraps around";
    QTest::keyClick(&f.pages, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.pages.currentIndex(), 2);
}

TEST(TabBar, HintsNameTheButtonsAndThePage) {
    TabFixture f;
    auto hintAt = [&](const QPoint& p) {
        QHelpEvent help(QEvent::ToolTip, p, f.Bar().mapToGlobal(p));
        QApplication::sendEvent(&f.Bar(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(hintAt(f.Bar().CloseButtonRect(0).center()), "Close tab");
    EXPECT_EQ(hintAt(f.Bar().PinButtonRect(0).center()), "Unpin tab");
    EXPECT_EQ(hintAt(f.Bar().PinButtonRect(1).center()), "Pin tab");
    EXPECT_EQ(hintAt(f.Bar().tabRect(1).topLeft() + QPoint(40, 12)), "Hint of " + f.infos[1].Caption);
}

TEST(TabBar, HeadersInBothAppearances) {
    for (const bool dark : {false, true}) {
        TabFixture f(dark);
        const QPointF over = f.Bar().PinButtonRect(1).center();
        QMouseEvent move(QEvent::MouseMove, over, f.Bar().mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&f.Bar(), &move);
        EXPECT_EQ(f.Bar().HotButton(), thbPin);
        f.pages.repaint();

        const QString file = SaveScreenshot(f.pages, "tab-bar", dark);
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}
