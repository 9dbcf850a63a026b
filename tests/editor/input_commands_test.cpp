// The editor commands: captions, state rules, actions and the table menu.
#include "input_test_support.h"
#include "platform/errors.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace quenlith;
using namespace quenlith::test;

namespace {

TEditorCommandState State(TStubEditor& e, int index) { return EditorCommandState(&e, index); }

// Answers the table questions in order; an empty optional cancels.
void Answer(QStringList answers) {
    SetTableQuestion([answers](QWidget*, const QString& title, const QString&, QString& answer) mutable {
        EXPECT_EQ(title, "New table");
        if (answers.isEmpty() || answers.front() == "<cancel>") return false;
        answer = answers.takeFirst();
        return true;
    });
}

}  // namespace

TEST(EditorCommandsTest, CaptionsAndIconKeys) {
    const struct {
        int index;
        const char* icon;
        const char* caption;
    } cases[] = {{0, "paragraph", "Paragraph"},      {7, "source", "Source Markdown"},
                 {9, "bold", "Bold \u00B7 Ctrl+B"},   {12, "undo", "Undo"},
                 {19, "table-insert", "New 3 \u00D7 3 table"}, {20, "table-size", "New table size\u2026"},
                 {33, "heading-6", "Heading 6"},      {34, "horizontal-rule", "Horizontal rule"}};
    for (const auto& c : cases) {
        EXPECT_EQ(EditorCommandIcon(c.index), QString::fromLatin1(c.icon));
        EXPECT_EQ(EditorCommandCaption(c.index), QString::fromUtf8(c.caption));
    }
    for (int i = 0; i < kEditorCommandCount; ++i) EXPECT_FALSE(EditorCommandCaption(i).isEmpty()) << i;
    EXPECT_TRUE(EditorCommandCaption(kEditorCommandCount).isEmpty());
}

TEST(EditorCommandsTest, BlockKindsCheckAndToggleBack) {
    TStubEditor e("## Title\n\nbody\n\nmore\n");
    e.Caret(0, 2);
    EXPECT_TRUE(State(e, ecHeading2).Checked);
    ExecuteEditorCommand(&e, ecHeading2);
    EXPECT_EQ(e.Session.Document().Block(0)->Kind(), bkParagraph);
    // From the start of a paragraph to offset 0 of the next counts one block.
    e.Session.SetSelection({1, 0}, {2, 0});
    ExecuteEditorCommand(&e, ecHeading3);
    EXPECT_EQ(e.Session.Document().Block(1)->Kind(), bkHeading3);
    EXPECT_EQ(e.Session.Document().Block(2)->Kind(), bkParagraph);
    EXPECT_TRUE(State(e, ecHeading3).Checked);
}

TEST(EditorCommandsTest, StylesFollowTheSelectionAndTheBlock) {
    TStubEditor e("```\ncode\n```\n\n**bold** and ![i](i.png)\n");
    e.Caret(0, 2);
    EXPECT_FALSE(State(e, ecBold).Available);
    e.Session.SetSelection({1, 9}, {1, 10});  // only the image
    EXPECT_FALSE(State(e, ecBold).Available);
    e.Session.SetSelection({1, 0}, {1, 4});
    EXPECT_TRUE(State(e, ecBold).Available);
    EXPECT_TRUE(State(e, ecBold).Checked);
    EXPECT_FALSE(State(e, ecItalic).Checked);
    e.Caret(1, 6);
    ExecuteEditorCommand(&e, ecItalic);
    EXPECT_TRUE(State(e, ecItalic).Checked);
}

TEST(EditorCommandsTest, TableCommandsRespectTheLimits) {
    TStubEditor e("| a |\n|---|\n");
    e.Caret(0, 0, 0);
    EXPECT_FALSE(State(e, ecRowDelete).Available);  // one row
    EXPECT_FALSE(State(e, ecColumnDelete).Available);
    EXPECT_TRUE(State(e, ecAlignLeft).Checked);
    ExecuteEditorCommand(&e, ecAlignRight);
    EXPECT_TRUE(State(e, ecAlignRight).Checked);
    EXPECT_FALSE(State(e, ecAlignLeft).Checked);
    for (int i = 1; i < 64; ++i) ExecuteEditorCommand(&e, ecColumnAfter);
    EXPECT_EQ(e.Session.Document().Block(0)->Table()->Columns(), 64);
    EXPECT_FALSE(State(e, ecColumnBefore).Available);
    EXPECT_FALSE(State(e, ecColumnAfter).Available);
    ExecuteEditorCommand(&e, ecRowAfter);
    EXPECT_TRUE(State(e, ecRowDelete).Available);
    // Outside a table cell every table command is off.
    TStubEditor text("para\n");
    for (int i = ecRowBefore; i <= ecTableDelete; ++i) EXPECT_FALSE(State(text, i).Available) << i;
}

TEST(EditorCommandsTest, NewTableSizeQuestionsAndBadAnswers) {
    TStubEditor e("text\n");
    e.Caret(0, 4);
    Answer({"4", "0"});
    ExecuteEditorCommand(&e, ecTableSize);
    const TMDTable* table = e.Session.Document().Block(1)->Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Rows(), 1);
    EXPECT_EQ(table->Columns(), 4);
    const int steps = e.Session.UndoCount();
    for (const QStringList& bad : {QStringList{"21", "2"}, QStringList{"0", "2"}, QStringList{"3", "100"},
                                   QStringList{"three", "2"}, QStringList{"3", "-1"}, QStringList{"2.5", "1"}}) {
        Answer(bad);
        try {
            ExecuteEditorCommand(&e, ecTableSize);
            ADD_FAILURE() << bad.join(',').toStdString();
        } catch (const EArgumentError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8("Enter 1\u201320 columns and 0\u201399 data rows."));
        }
    }
    for (const QStringList& cancel : {QStringList{"<cancel>"}, QStringList{"3", "<cancel>"}}) {
        Answer(cancel);
        ExecuteEditorCommand(&e, ecTableSize);
    }
    EXPECT_EQ(e.Session.UndoCount(), steps);
    SetTableQuestion({});
}

TEST(EditorCommandsTest, TheRealInputBoxAsksBothQuestions) {
    TStubEditor e("text\n");
    e.Caret(0, 4);
    QStringList prompts;
    auto answer = [&prompts](const char* text) {
        return [&prompts, text](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "New table");
            auto* edit = dialog->findChild<QLineEdit*>();
            prompts.append(edit->text());
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    };
    WhenModalOpens([&](QWidget* dialog) {
        answer("2")(dialog);
        WhenModalOpens(answer("1"));
    });
    ExecuteEditorCommand(&e, ecTableSize);
    EXPECT_EQ(prompts, QStringList({"3", "2"}));
    const TMDTable* table = e.Session.Document().Block(1)->Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Rows(), 2);
    EXPECT_EQ(table->Columns(), 2);
}

TEST(EditorCommandsTest, PendingInputOrADisabledEditorTurnsEverythingOff) {
    TStubEditor e("- item\n");
    e.Session.SetSelection({0, 0}, {0, 2});
    for (bool pending : {true, false}) {
        e.Pending = pending;
        e.Enabled = pending;  // pending input, then a disabled editor
        for (int i = 0; i < kEditorCommandCount; ++i) {
            const TEditorCommandState s = State(e, i);
            EXPECT_FALSE(s.Available || s.Checked) << i;
        }
    }
    EXPECT_FALSE(EditorCommandState(nullptr, ecParagraph).Available);
}

TEST(EditorCommandsTest, TableMenuSitsOnTopAndFollowsTheCaret) {
    TStubEditor e("| a | b |\n|---|---|\n| c | d |\n\ntext\n");
    QMenu menu;
    menu.addAction("Undo");
    bool canEdit = true;
    {
        TEditorCommands commands(&e, &menu, {}, [&] { return canEdit; });
        ASSERT_EQ(menu.actions().size(), 3);
        EXPECT_EQ(menu.actions().at(0)->menu(), commands.TableMenu());
        EXPECT_TRUE(menu.actions().at(1)->isSeparator());
        QStringList items;
        for (QAction* a : commands.TableMenu()->actions()) items.append(a->isSeparator() ? "-" : a->data().toString());
        EXPECT_EQ(items.join(' '), "19 20 - 21 22 23 - 24 25 26 - 27 28 29 - 30");
        auto item = [&](int index) {
            for (QAction* a : commands.TableMenu()->actions())
                if (!a->isSeparator() && a->data().toInt() == index) return a;
            return static_cast<QAction*>(nullptr);
        };
        e.Caret(1, 0);
        Q_EMIT menu.aboutToShow();
        EXPECT_FALSE(item(ecRowAfter)->isEnabled());
        EXPECT_TRUE(item(ecTableInsert)->isEnabled());
        e.Caret(0, 3, 0);
        Q_EMIT menu.aboutToShow();
        EXPECT_TRUE(item(ecRowAfter)->isEnabled());
        EXPECT_TRUE(item(ecAlignLeft)->isChecked());
        item(ecRowAfter)->trigger();
        EXPECT_EQ(e.Session.Document().Block(0)->Table()->Rows(), 3);
        // A host that forbids editing disables the items and ignores clicks.
        canEdit = false;
        commands.UpdateMenu();
        EXPECT_FALSE(item(ecRowAfter)->isEnabled());
        item(ecRowAfter)->trigger();
        EXPECT_EQ(e.Session.Document().Block(0)->Table()->Rows(), 3);
        canEdit = true;
        e.Pending = true;
        commands.UpdateMenu();
        EXPECT_FALSE(commands.TableMenu()->isEnabled());
    }
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().at(0)->text(), "Undo");
}
