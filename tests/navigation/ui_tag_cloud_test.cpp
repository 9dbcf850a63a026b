#include "navigation/tag_cloud.h"

#include "navigation_ui_support.h"
#include "shell/visual_style.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

namespace quenlith {
namespace {

TTagUsage Tag(const QString& name, std::int64_t count) { return {name, name.toLower(), count}; }

class TagCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        FCloud = std::make_unique<TPromptTagCloud>();
        FCloud->resize(360, 220);
        FCloud->SetOnSelectionChanged([this](TPromptTagCloud&) { ++FChanges; });
        FCloud->show();
        FCloud->activateWindow();
        QApplication::setActiveWindow(FCloud.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FCloud.get()));
        FCloud->setFocus();
    }
    QPoint Centre(int index) { return FCloud->ItemBounds(index).center(); }
    // Sends a key and tells whether the cloud consumed it.
    bool Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(FCloud.get(), &press);
        return press.isAccepted();
    }

    std::unique_ptr<TPromptTagCloud> FCloud;
    int FChanges = 0;
};

TEST_F(TagCloudTest, ChipsGrowWithTheirCountsRoundingHalvesToEven) {
    FCloud->SetTags({Tag("one", 1), Tag("two", 2), Tag("many", 16)});
    EXPECT_EQ(FCloud->ItemFontSize(0), 11);
    EXPECT_EQ(FCloud->ItemFontSize(1), 13);
    EXPECT_EQ(FCloud->ItemFontSize(2), 21);
    EXPECT_GT(FCloud->ItemBounds(2).height(), FCloud->ItemBounds(1).height() - 1);
    // Out of range: nothing, and no index past the chips.
    EXPECT_EQ(FCloud->ItemFontSize(3), 0);
    EXPECT_EQ(FCloud->ItemFontSize(-1), 0);
    EXPECT_TRUE(FCloud->ItemBounds(7).isEmpty());
    EXPECT_EQ(FCloud->ItemAt(QPoint(-5, -5)), -1);
    FCloud->SetTags({});
    EXPECT_EQ(FCloud->ItemAt(QPoint(20, 20)), -1);
    EXPECT_EQ(FCloud->ContentHeight(), 0);
}

TEST_F(TagCloudTest, AWideNameFillsTheWidthAndKeepsItsCount) {
    FCloud->SetTags({Tag(QString(200, QLatin1Char('w')), 5), Tag("x", 1)});
    const int available = FCloud->viewport()->width() - 20;
    EXPECT_EQ(FCloud->ItemBounds(0).width(), available);
    EXPECT_EQ(FCloud->ItemBounds(0).left(), 10);
}

TEST_F(TagCloudTest, TheSameTagsAgainChangeNothing) {
    FCloud->SetTags({Tag("alpha", 2), Tag("beta", 1)});
    FCloud->SetSelectedKey(QStringLiteral("beta"));
    EXPECT_EQ(FChanges, 1);
    const int builds = FCloud->LayoutBuildCount();
    FCloud->SetTags({Tag("alpha", 2), Tag("beta", 1)});
    EXPECT_EQ(FCloud->LayoutBuildCount(), builds);
    FCloud->SetSelectedKey(QStringLiteral("beta"));
    EXPECT_EQ(FChanges, 1);
    FCloud->SetSelectedKey(QStringLiteral("BETA"));  // no tag has exactly that key
    EXPECT_EQ(FCloud->SelectedKey(), QString());
    EXPECT_EQ(FChanges, 2);
    FCloud->SetSelectedKey(QStringLiteral("beta"));
    FCloud->SetTags({Tag("alpha", 2)});  // the selected tag is gone
    EXPECT_EQ(FCloud->SelectedKey(), QString());
    EXPECT_EQ(FChanges, 4);
    FCloud->ItemBounds(0);
    EXPECT_GT(FCloud->LayoutBuildCount(), builds);
}

TEST_F(TagCloudTest, AClickSelectsOnlyWhenReleasedOnThePressedChip) {
    FCloud->SetTags({Tag("alpha", 2), Tag("beta", 1), Tag("gamma", 1)});
    QTest::mousePress(FCloud->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0));
    QTest::mouseRelease(FCloud->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1));
    EXPECT_EQ(FCloud->SelectedKey(), QString());
    EXPECT_EQ(FChanges, 0);
    QTest::mouseClick(FCloud->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(2));
    EXPECT_EQ(FCloud->SelectedKey(), QStringLiteral("gamma"));
    QTest::mouseClick(FCloud->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(2));
    EXPECT_EQ(FCloud->SelectedKey(), QStringLiteral("gamma"));  // a selected chip stays selected
    EXPECT_EQ(FChanges, 1);
    EXPECT_EQ(FCloud->FocusIndex(), 2);
}

TEST_F(TagCloudTest, KeysMoveTheFocusAndSelect) {
    QList<TTagUsage> tags;
    for (int i = 0; i < 12; ++i) tags.append(Tag(QStringLiteral("tag%1").arg(i), i % 3 + 1));
    FCloud->SetTags(tags);
    EXPECT_TRUE(Key(Qt::Key_Right));
    EXPECT_TRUE(Key(Qt::Key_Right));
    EXPECT_EQ(FCloud->FocusIndex(), 2);
    EXPECT_TRUE(Key(Qt::Key_Left));
    EXPECT_EQ(FCloud->FocusIndex(), 1);
    Key(Qt::Key_Home);
    EXPECT_TRUE(Key(Qt::Key_Up));  // nothing above the first row
    EXPECT_EQ(FCloud->FocusIndex(), 0);
    Key(Qt::Key_Down);
    const int below = FCloud->FocusIndex();
    EXPECT_GT(FCloud->ItemBounds(below).top(), FCloud->ItemBounds(0).top());
    Key(Qt::Key_End);
    EXPECT_EQ(FCloud->FocusIndex(), 11);
    Key(Qt::Key_Right);
    EXPECT_EQ(FCloud->FocusIndex(), 11);
    EXPECT_TRUE(Key(Qt::Key_Return));
    EXPECT_EQ(FCloud->SelectedKey(), QStringLiteral("tag11"));
    EXPECT_FALSE(Key(Qt::Key_A));  // not handled, not consumed
    EXPECT_TRUE(Key(Qt::Key_Escape));
    EXPECT_EQ(FCloud->SelectedKey(), QString());
    EXPECT_EQ(FChanges, 2);
}

TEST_F(TagCloudTest, WithoutTagsOnlyEscapeIsTaken) {
    FCloud->SetTags({});
    EXPECT_TRUE(Key(Qt::Key_Escape));
    EXPECT_FALSE(Key(Qt::Key_Right));
    EXPECT_FALSE(Key(Qt::Key_Return));
}

TEST_F(TagCloudTest, ScrollingFollowsWheelPagesAndTheFocus) {
    QList<TTagUsage> tags;
    for (int i = 0; i < 200; ++i) tags.append(Tag(QStringLiteral("tag number %1").arg(i), i % 7 + 1));
    FCloud->SetTags(tags);
    ASSERT_GT(FCloud->ContentHeight(), 3 * FCloud->viewport()->height());
    // The scroll bar appears, the client narrows and the layout follows.
    EXPECT_TRUE(test::PumpUntil([&] { return FCloud->verticalScrollBar()->isVisible(); }, 1000));
    test::Pump(20);
    EXPECT_LE(FCloud->ItemBounds(0).right(), FCloud->viewport()->width());
    // A page down, then the first chip in view takes the focus and is shown whole.
    Key(Qt::Key_PageDown);
    EXPECT_GT(FCloud->ScrollPosition(), FCloud->viewport()->height() / 2);
    EXPECT_LE(FCloud->ScrollPosition(), FCloud->viewport()->height());
    EXPECT_EQ(FCloud->ItemBounds(FCloud->FocusIndex()).top(), 0);
    QTest::keyClick(FCloud.get(), Qt::Key_End);
    EXPECT_GT(FCloud->ScrollPosition(), FCloud->viewport()->height());
    EXPECT_LE(FCloud->ItemBounds(199).top() + FCloud->ItemBounds(199).height(), FCloud->viewport()->height());
    Key(Qt::Key_Home);
    EXPECT_EQ(FCloud->ScrollPosition(), 10);  // the first chip's top
    QWheelEvent wheel(QPointF(50, 50), FCloud->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(FCloud->viewport(), &wheel);
    EXPECT_EQ(FCloud->ScrollPosition(), 10 + 72);

    FCloud->SetTags({Tag("short", 1)});
    Key(Qt::Key_PageDown);
    QApplication::sendEvent(FCloud->viewport(), &wheel);
    EXPECT_EQ(FCloud->ScrollPosition(), 0);
}

TEST_F(TagCloudTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    FCloud->SetTags({Tag("writing", 14), Tag("code", 9), Tag("review", 3), Tag("release", 1), Tag("weekly", 2),
                     Tag("tone", 5), Tag("style guide", 7), Tag("summaries", 1), Tag("api", 4)});
    FCloud->SetSelectedKey(QStringLiteral("code"));
    QTest::mouseMove(FCloud->viewport(), Centre(5));
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        FCloud->setPalette(QApplication::palette());
        FCloud->SetDarkTheme(dark);
        test::Pump(30);
        test::SaveShot(*FCloud, dark ? QStringLiteral("cloud-dark") : QStringLiteral("cloud-light"));
    }
    TPromptTagCloud empty;
    empty.resize(360, 120);
    test::SaveShot(empty, QStringLiteral("cloud-empty-dark"));
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
