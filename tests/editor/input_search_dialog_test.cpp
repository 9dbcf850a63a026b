// The find and replace dialog, driven with real keys and clicks.
#include "editor/search_dialog.h"
#include "input_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quenlith;
using namespace quenlith::test;

namespace {

QPushButton* Action(TMDSearchDialog& d, int tag) {
    return d.findChild<QPushButton*>(QStringLiteral("SearchAction%1").arg(tag));
}

QString Selected(const TMDSession& s) { return s.SelectedText(); }

}  // namespace

TEST(SearchDialogTest, SelectionOnOneLineBecomesTheQuery) {
    TMDSession session;
    LoadMarkdown(session, "alpha beta\n\ngamma\n");
    TMDSearchDialog dialog;
    session.SetSelection({0, 6}, {0, 10});
    dialog.Prepare(&session, false);
    EXPECT_EQ(dialog.Query(), "beta");
    EXPECT_EQ(dialog.windowTitle(), "Find");
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("ReplaceEdit")->isVisible());
    // A selection over two paragraphs keeps the previous query.
    session.SetSelection({0, 0}, {1, 2});
    dialog.Prepare(&session, true);
    EXPECT_EQ(dialog.Query(), "beta");
    EXPECT_EQ(dialog.windowTitle(), "Find and replace");
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("ReplaceEdit")->isVisible());
    EXPECT_TRUE(Action(dialog, 4)->isVisible());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("FindEdit")->selectedText(), "beta");
}

TEST(SearchDialogTest, StatusLineReportsEachOutcome) {
    TMDSession session;
    LoadMarkdown(session, "one two\n\n| a | two |\n|---|---|\n| x | y |\n");
    TMDSearchDialog dialog;
    dialog.Prepare(&session, false);
    auto* find = dialog.findChild<QLineEdit*>("FindEdit");
    auto* status = dialog.findChild<QLabel*>("SearchStatusLabel");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(status->text(), "Enter text to find.");
    QTest::keyClicks(find, "two");
    EXPECT_EQ(status->text(), "Enter: next; F3 / Shift+F3: repeat in the editor.");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(status->text(), "The match is selected in the document.");
    EXPECT_EQ(session.Caret(), TMDPosition(0, 7));
    QTest::mouseClick(Action(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(session.Caret(), TMDPosition(1, 1, 3));
    QTest::mouseClick(Action(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(status->text(), "Reached the end of the document; search wrapped around.");
    QTest::mouseClick(Action(dialog, 2), Qt::LeftButton);
    EXPECT_EQ(session.Caret(), TMDPosition(1, 1, 3));
    auto* matchCase = dialog.findChild<QCheckBox*>("MatchCaseCheck");
    QTest::mouseClick(matchCase, Qt::LeftButton, {}, QPoint(8, matchCase->height() / 2));
    EXPECT_EQ(status->text(), "Enter: next; F3 / Shift+F3: repeat in the editor.");
    EXPECT_EQ(dialog.Options(), SearchOptionBit(soMatchCase));
    find->setText("TWO");
    EXPECT_FALSE(dialog.Find(false));
    EXPECT_EQ(status->text(), "No matches found.");
}

TEST(SearchDialogTest, ReplaceFirstSelectsThenReplaces) {
    TMDSession session;
    LoadMarkdown(session, "cat and cat and cat\n");
    TMDSearchDialog dialog;
    dialog.Prepare(&session, true);
    dialog.SetQuery("cat");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("ReplaceEdit"), "dog");
    auto* replace = Action(dialog, 3);
    QTest::mouseClick(replace, Qt::LeftButton);
    EXPECT_EQ(dialog.Status(), "Match found; click Replace to change it.");
    EXPECT_EQ(Selected(session), "cat");
    QTest::mouseClick(replace, Qt::LeftButton);
    EXPECT_EQ(dialog.Status(), "Text replaced. The match is selected in the document.");
    EXPECT_EQ(SessionMarkdown(session), "dog and cat and cat\n");
    EXPECT_EQ(session.Caret(), TMDPosition(0, 11));
}

TEST(SearchDialogTest, ReplaceAllIsOneUndoStep) {
    TMDSession session;
    LoadMarkdown(session, "cat and cat\n\n- cat\n");
    TMDSearchDialog dialog;
    dialog.Prepare(&session, true);
    dialog.SetQuery("cat");
    dialog.findChild<QLineEdit*>("ReplaceEdit")->setText("dog");
    QTest::mouseClick(Action(dialog, 4), Qt::LeftButton);
    EXPECT_EQ(dialog.Status(), "Replaced: 3. Ctrl+Z undoes the entire operation.");
    EXPECT_EQ(SessionMarkdown(session), "dog and dog\n\n- dog\n");
    session.Undo();
    EXPECT_EQ(SessionMarkdown(session), "cat and cat\n\n- cat\n");
}

TEST(SearchDialogTest, EscapeHidesAndHandsTheFocusBack) {
    TMDSession session;
    TMDSearchDialog dialog;
    int hidden = 0;
    dialog.SetOnHide([&] { ++hidden; });
    dialog.Prepare(&session, false);
    QTest::keyClick(dialog.findChild<QLineEdit*>("FindEdit"), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(hidden, 1);
    // Without a session every button but Close does nothing.
    dialog.Prepare(nullptr, true);
    dialog.SetQuery("x");
    QTest::mouseClick(Action(dialog, 4), Qt::LeftButton);
    EXPECT_EQ(dialog.Status(), "Enter: next; F3 / Shift+F3: repeat in the editor.");
    QTest::mouseClick(Action(dialog, 0), Qt::LeftButton);
    EXPECT_EQ(hidden, 2);
}
