// The editor through Qt's accessibility interfaces, as a screen reader or an
// end-to-end test uses it.
#include "view_test_support.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>

using namespace quenlith;
using namespace quenlith::test;

namespace {

struct Accessible {
    QAccessibleInterface* iface = nullptr;
    QAccessibleTextInterface* text = nullptr;
    QAccessibleEditableTextInterface* edit = nullptr;
    explicit Accessible(TMarkdownEditor& editor) {
        iface = QAccessible::queryAccessibleInterface(&editor);
        if (!iface) return;
        text = iface->textInterface();
        edit = iface->editableTextInterface();
    }
};

}  // namespace

TEST(EditorAccessibleTest, PlainTextCaretAndSelectionAreReadable) {
    auto editor = ShownEditor(QStringLiteral("# Title\n\nSee ![logo](x.png) here\n\n| a | b |\n|---|---|\n| c | d |\n"));
    Accessible a(*editor);
    ASSERT_TRUE(a.iface);
    ASSERT_TRUE(a.text);
    ASSERT_TRUE(a.edit);
    EXPECT_EQ(a.iface->role(), QAccessible::EditableText);
    EXPECT_EQ(a.iface->text(QAccessible::Name), QStringLiteral("Markdown editor"));
    EXPECT_TRUE(a.iface->state().editable);
    const QString plain = QStringLiteral("Title\nSee logo here\na\tb\nc\td");
    EXPECT_EQ(a.text->text(0, a.text->characterCount()), plain);
    EXPECT_EQ(a.iface->text(QAccessible::Value), plain);
    EXPECT_EQ(editor->ExportPlainText(), plain);

    // After the image, the caret is past its alt text.
    editor->Session().SetSelection({1, 5}, {1, 5});
    EXPECT_EQ(a.text->cursorPosition(), plain.indexOf(QStringLiteral(" here")));
    editor->Session().SetSelection({2, 3, 0}, {2, 3, 1});
    int start = -1, end = -1;
    ASSERT_EQ(a.text->selectionCount(), 1);
    a.text->selection(0, &start, &end);
    EXPECT_EQ(plain.mid(start, end - start), QStringLiteral("d"));

    a.text->setSelection(0, 0, 5);
    EXPECT_EQ(editor->Session().Anchor(), TMDPosition(0, 0));
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 5));
    a.text->setCursorPosition(plain.indexOf(QLatin1Char('c')));
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(2, 2, 0));
    EXPECT_EQ(a.text->selectionCount(), 0);

    // The character under a point is the one drawn there.
    const QRect r = a.text->characterRect(2);
    EXPECT_GT(r.width(), 0);
    EXPECT_EQ(a.text->offsetAtPoint(r.center() - QPoint(r.width() / 4, 0)), 2);
}

TEST(EditorAccessibleTest, InsertionsAndDeletionsAreUndoableEdits) {
    auto editor = ShownEditor(QStringLiteral("first\n\nsecond\n"));
    Accessible a(*editor);
    ASSERT_TRUE(a.edit);
    a.edit->insertText(5, QStringLiteral(" line"));
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("first line\n\nsecond\n"));
    EXPECT_EQ(a.text->cursorPosition(), 10);
    EXPECT_TRUE(editor->Modified());

    // Deleting across the line break joins the paragraphs.
    a.edit->deleteText(10, 11);
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("first linesecond\n"));
    a.edit->replaceText(0, 5, QStringLiteral("one"));
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("one linesecond\n"));
    a.edit->insertText(8, QStringLiteral("\n"));
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("one line\n\nsecond\n"));

    editor->Undo();
    editor->Undo();
    editor->Undo();
    editor->Undo();
    EXPECT_EQ(editor->ExportMarkdown(), QStringLiteral("first\n\nsecond\n"));
    EXPECT_FALSE(editor->Modified());
}
