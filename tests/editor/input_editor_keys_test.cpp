// The editor control driven with real keys: typing and deleting across
// blocks, cells and images, Enter and Tab in lists, tables and code, the
// shortcuts, find and the mends of typed text.
#include "editor/editor_commands.h"
#include "editor/editor_errors.h"
#include "editor/search_dialog.h"
#include "input_test_support.h"
#include "markdown/clipboard.h"
#include "platform/errors.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

using namespace quenlith;
using namespace quenlith::test;

namespace {

void Type(TMarkdownEditor& editor, const QString& text) { QTest::keyClicks(&editor, text); }
void Key(TMarkdownEditor& editor, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&editor, key, mods);
}

}  // namespace

TEST(EditorKeysTest, TypingDeletingAndEnterAcrossBlocks) {
    auto editor = ShownEditor("one\n\ntwo\n");
    editor->Session().SetSelection({0, 3}, {0, 3});
    Type(*editor, " more");
    Key(*editor, Qt::Key_Return);
    Type(*editor, "new");
    EXPECT_EQ(editor->ExportMarkdown(), "one more\n\nnew\n\ntwo\n");
    Key(*editor, Qt::Key_Down);
    Key(*editor, Qt::Key_Home);
    Key(*editor, Qt::Key_Backspace);  // joins "two" onto "new"
    EXPECT_EQ(editor->ExportMarkdown(), "one more\n\nnewtwo\n");
    Key(*editor, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(editor->ExportMarkdown(), "one more\n\ntwo\n");
    Key(*editor, Qt::Key_End);
    Key(*editor, Qt::Key_Left, Qt::ShiftModifier);
    Key(*editor, Qt::Key_Left, Qt::ShiftModifier);
    Key(*editor, Qt::Key_Delete);
    EXPECT_EQ(editor->ExportMarkdown(), "one more\n\nt\n");
    // Every change goes back with Ctrl+Z, and forward with Ctrl+Y.
    for (int i = 0; i < 20 && editor->Session().CanUndo(); ++i) Key(*editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->ExportMarkdown(), "one\n\ntwo\n");
    Key(*editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NE(editor->ExportMarkdown(), "one\n\ntwo\n");
}

TEST(EditorKeysTest, CellsAndImagesAreEditedLikeText) {
    auto editor = ShownEditor("| a | b |\n|---|---|\n| c | d |\n\nx ![i](i.png) y\n");
    editor->Session().SetSelection({0, 0, 1}, {0, 0, 1});
    Type(*editor, "1");
    Key(*editor, Qt::Key_Tab);  // next cell
    Type(*editor, "2");
    Key(*editor, Qt::Key_Tab, Qt::ShiftModifier);
    Type(*editor, "3");
    EXPECT_EQ(editor->Session().Document().Block(0)->Table()->Cell(0)->Text(), "3a1");
    EXPECT_EQ(editor->Session().Document().Block(0)->Table()->Cell(1)->Text(), "2b");
    // Backspace after an image deletes the image.
    editor->Session().SetSelection({1, 3}, {1, 3});
    Key(*editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->Session().Document().Block(1)->Text(), "x  y");
    // Ctrl+PageDown in a cell adds a row; Ctrl+End a column.
    editor->Session().SetSelection({0, 0, 0}, {0, 0, 0});
    Key(*editor, Qt::Key_PageDown, Qt::ControlModifier);
    Key(*editor, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(editor->Session().Document().Block(0)->Table()->Rows(), 3);
    EXPECT_EQ(editor->Session().Document().Block(0)->Table()->Columns(), 3);
}

TEST(EditorKeysTest, TabIndentsListsAndCodeAndLeavesParagraphs) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TMarkdownEditor(&window);
    editor->SetLayoutFonts(PinnedFonts());
    auto* after = new QLineEdit(&window);
    layout->addWidget(editor);
    layout->addWidget(after);
    window.resize(600, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    editor->LoadMarkdown("- one\n- two\n\n```\ncode\n```\n\npara\n");
    editor->setFocus();
    editor->Session().SetSelection({1, 1}, {1, 1});
    Key(*editor, Qt::Key_Tab);
    EXPECT_EQ(editor->ExportMarkdown(), "- one\n  - two\n\n```\ncode\n```\n\npara\n");
    Key(*editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor->Session().Document().Block(1)->ListLevel(), 0);
    editor->Session().SetSelection({2, 0}, {2, 0});
    Key(*editor, Qt::Key_Tab);
    EXPECT_EQ(editor->Session().Document().Block(2)->Text(), "    code");
    // Ctrl+Enter leaves the code block.
    Key(*editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(editor->Session().Document().Block(3)->Kind(), bkParagraph);
    EXPECT_EQ(editor->Session().Caret().Block, 3);
    // In a paragraph Tab moves the focus on.
    editor->Session().SetSelection({4, 0}, {4, 0});
    const QString before = editor->ExportMarkdown();
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(editor->ExportMarkdown(), before);
    EXPECT_TRUE(after->hasFocus());
}

TEST(EditorKeysTest, ShortcutsFormatAndControlCharactersAreNeverTyped) {
    auto editor = ShownEditor();
    Type(*editor, "a ");
    Key(*editor, Qt::Key_B, Qt::ControlModifier);
    Type(*editor, "bold");
    Key(*editor, Qt::Key_B, Qt::ControlModifier);
    Type(*editor, " ");
    Key(*editor, Qt::Key_I, Qt::ControlModifier);
    Type(*editor, "it");
    EXPECT_EQ(editor->ExportMarkdown(), "a **bold** *it*\n");
    // Keys whose text is a control character, or that come with Ctrl or Alt, type nothing.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    QTest::keyClick(editor.get(), Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_D, Qt::AltModifier);
    QKeyEvent raw(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x85)) + QChar(0x02));
    QApplication::sendEvent(editor.get(), &raw);
    EXPECT_EQ(editor->Session().Document().Block(0)->Text(), "a bold it");
    // A character outside the BMP arriving in two key events types once.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QKeyEvent high(QEvent::KeyPress, 0, Qt::NoModifier, smile.left(1));
    QApplication::sendEvent(editor.get(), &high);
    EXPECT_TRUE(editor->InputPending());
    EXPECT_THROW(editor->LoadMarkdown("x"), EInvalidOperation);
    QKeyEvent low(QEvent::KeyPress, 0, Qt::NoModifier, smile.mid(1));
    QApplication::sendEvent(editor.get(), &low);
    EXPECT_FALSE(editor->InputPending());
    EXPECT_TRUE(editor->Session().Document().Block(0)->Text().endsWith(smile));
    QKeyEvent lone(QEvent::KeyPress, 0, Qt::NoModifier, smile.mid(1));
    QApplication::sendEvent(editor.get(), &lone);
    EXPECT_TRUE(editor->Session().Document().Block(0)->Text().endsWith(smile));
}

TEST(EditorKeysTest, PasteModesFromTheKeyboard) {
    auto editor = ShownEditor();
    QGuiApplication::clipboard()->setText("a *b* c");
    Key(*editor, Qt::Key_V, Qt::ControlModifier);
    Key(*editor, Qt::Key_Return);
    Key(*editor, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    Key(*editor, Qt::Key_Return);
    Key(*editor, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(editor->ExportMarkdown(), "a *b* c\n\na \\*b\\* c\n\n```\na *b* c\n```\n");
    // Copy and cut put the editor's own format.
    editor->Session().SelectAll();
    Key(*editor, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(kMimeMarkdown));
    EXPECT_EQ(editor->ExportMarkdown(), "");
    Key(*editor, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(editor->ExportMarkdown(), "a *b* c\n\na \\*b\\* c\n\n```\na *b* c\n```\n");
}

TEST(EditorKeysTest, FindDialogFromCtrlFAndF3) {
    auto editor = ShownEditor("cat and cat\n");
    editor->Session().SetSelection({0, 0}, {0, 3});
    Key(*editor, Qt::Key_F, Qt::ControlModifier);
    TMDSearchDialog* dialog = editor->SearchDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Query(), "cat");
    QTest::keyClick(dialog->findChild<QLineEdit*>("FindEdit"), Qt::Key_Return);
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 11));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    Key(*editor, Qt::Key_F3);
    EXPECT_EQ(dialog->Status(), "Reached the end of the document; search wrapped around.");
    Key(*editor, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 11));
    Key(*editor, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(dialog->windowTitle(), "Find and replace");
}

TEST(EditorKeysTest, PageKeysMoveByAPageAndHostKeysPassThrough) {
    QString text;
    for (int i = 0; i < 60; ++i) text += QStringLiteral("Line %1\n\n").arg(i);
    auto editor = ShownEditor(text, {500, 300});
    Key(*editor, Qt::Key_PageDown, Qt::ControlModifier);  // outside a table: a page down
    const int afterOne = editor->Session().Caret().Block;
    EXPECT_GT(afterOne, 3);
    EXPECT_EQ(editor->Session().Document().Count(), 60);
    Key(*editor, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_GT(editor->Session().Caret().Block, afterOne);
    EXPECT_EQ(editor->Session().Anchor().Block, afterOne);
    EXPECT_GT(editor->ScrollPosition(), 0);
    Key(*editor, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 0));
    // Keys the editor does not own are left to the window.
    for (const auto& [key, mods] : {std::pair{Qt::Key_D, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                    std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                    std::pair{Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(editor.get(), &event);
        EXPECT_FALSE(event.isAccepted()) << key;
    }
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QApplication::sendEvent(editor.get(), &save);
    EXPECT_FALSE(save.isAccepted());
    int saves = 0;
    editor->SetOnSaveRequested([&](TMarkdownEditor&) { ++saves; });
    Key(*editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
}

TEST(EditorKeysTest, ADocumentWrittenAndFormattedWithTheKeyboardAlone) {
    auto editor = ShownEditor();
    TEditorCommands commands(editor->CommandTarget(), editor->ContextMenu());
    Type(*editor, "Plan with ");
    Key(*editor, Qt::Key_B, Qt::ControlModifier);
    Type(*editor, "bold");
    Key(*editor, Qt::Key_B, Qt::ControlModifier);
    Type(*editor, " and ");
    Key(*editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);  // select "and "
    WhenModalOpens([](QWidget* dialog) {
        QWidget* address = dialog->focusWidget();
        QTest::keyClicks(address, "https://example.org");
        QTest::keyClick(address, Qt::Key_Return);
    });
    Key(*editor, Qt::Key_K, Qt::ControlModifier);
    Key(*editor, Qt::Key_End);
    Key(*editor, Qt::Key_Return, Qt::ControlModifier);  // outside a list this is Enter
    Type(*editor, "next");
    // The context menu from the keyboard, then Table > New 3 x 3 table.
    Key(*editor, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = editor->ContextMenu();
    ASSERT_TRUE(menu->isVisible());
    for (int i = 0; i < 30 && menu->activeAction() != commands.TableMenu()->menuAction(); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), commands.TableMenu()->menuAction());
    QTest::keyClick(menu, Qt::Key_Right);
    QMenu* table = commands.TableMenu();
    ASSERT_TRUE(table->isVisible());
    if (!table->activeAction()) QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_FALSE(menu->isVisible());
    Type(*editor, "cell");
    EXPECT_EQ(editor->ExportMarkdown(),
              "Plan with **bold** [and ](<https://example.org>)\n\nnext\n\n| cell |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n");
}
