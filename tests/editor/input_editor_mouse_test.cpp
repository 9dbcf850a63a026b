// The editor control driven with the mouse and the input method: clicks,
// word selection, dragging with automatic scrolling, Ctrl+click on links,
// images, the context menu, composition and commit.
#include "editor/editor_errors.h"
#include "editor/layout.h"
#include "editor/link_opener.h"
#include "input_test_support.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// The viewport point of a document position (the middle of its caret).
QPoint PointOf(TMarkdownEditor& editor, const TMDPosition& p, bool trailing = false) {
    editor.EnsureLayout();
    const QRectF caret = editor.DocumentLayout().CaretRect(p, trailing);
    return QPoint(static_cast<int>(editor.ToPixels(static_cast<float>(caret.left()))),
                  static_cast<int>(editor.ToPixels(static_cast<float>(caret.center().y()) - editor.ScrollPosition())));
}

void Click(TMarkdownEditor& editor, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, mods, at);
}

struct Errors {
    QStringList messages;
    Errors() { SetEditorErrorHandler([this](QWidget*, const QString& m) { messages << m; }); }
    ~Errors() { SetEditorErrorHandler({}); }
};

}  // namespace

TEST(EditorMouseTest, ClickPlacesTheCaretAndShiftClickExtends) {
    auto editor = ShownEditor("alpha beta gamma\n\nsecond line\n");
    Click(*editor, PointOf(*editor, {0, 6}));
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 6));
    Click(*editor, PointOf(*editor, {1, 6}), Qt::ShiftModifier);
    EXPECT_EQ(editor->Session().Anchor(), TMDPosition(0, 6));
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(1, 6));
}

TEST(EditorMouseTest, DoubleClickRightOfAWordSelectsThatWord) {
    auto editor = ShownEditor("alpha beta gamma\n");
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(*editor, {0, 10}, true) - QPoint(1, 0));
    EXPECT_EQ(editor->Session().SelectedText(), "beta");
}

TEST(EditorMouseTest, DraggingSelectsAndScrollsPastTheEdge) {
    QString text;
    for (int i = 0; i < 80; ++i) text += QStringLiteral("Line %1\n\n").arg(i);
    auto editor = ShownEditor(text, {500, 300});
    const QPoint start = PointOf(*editor, {0, 0});
    QTest::mousePress(editor->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(editor->viewport(), QPoint(start.x() + 30, editor->viewport()->height() + 40));
    const float before = editor->ScrollPosition();
    QTest::qWait(200);
    EXPECT_GT(editor->ScrollPosition(), before);
    QTest::mouseRelease(editor->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(start.x() + 30, editor->viewport()->height() + 40));
    EXPECT_EQ(editor->Session().Anchor(), TMDPosition(0, 0));
    EXPECT_GT(editor->Session().Caret().Block, 5);
    const TMDPosition caret = editor->Session().Caret();
    QTest::qWait(100);  // the drag has ended: no more scrolling
    EXPECT_EQ(editor->Session().Caret(), caret);
}

TEST(EditorMouseTest, CtrlClickOpensLinksThroughTheOpener) {
    auto editor = ShownEditor("see [docs](https://example.org/docs) and [old](ftp://example.org/x)\n");
    QList<QUrl> opened;
    SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    Errors errors;
    const QPoint docs = PointOf(*editor, {0, 6});
    Click(*editor, docs);
    EXPECT_TRUE(opened.isEmpty());
    QString url;
    EXPECT_TRUE(editor->LinkAtPoint(docs.x(), docs.y(), url));
    EXPECT_EQ(url, "https://example.org/docs");
    Click(*editor, docs, Qt::ControlModifier);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).toString(), "https://example.org/docs");
    Click(*editor, PointOf(*editor, {0, 16}), Qt::ControlModifier);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(errors.messages, QStringList{"Only http, https and mailto links can be opened. Edit the address with Ctrl+K."});
    // Beside the text of a link is no link.
    EXPECT_FALSE(editor->LinkAtPoint(editor->viewport()->width() - 5, docs.y(), url));
    // A host handler replaces the opening.
    QStringList hosted;
    editor->SetOnOpenLink([&](TMarkdownEditor&, const QString& u) { hosted << u; });
    Click(*editor, PointOf(*editor, {0, 16}), Qt::ControlModifier);
    EXPECT_EQ(hosted, QStringList{"ftp://example.org/x"});
    SetUrlOpener({});
}

TEST(EditorMouseTest, HoverOverALinkShowsItsAddressAndTheHandWithCtrl) {
    auto editor = ShownEditor("see [docs](https://example.org/docs) here\n");
    auto hover = [&](QPoint at, Qt::KeyboardModifiers mods) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), editor->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, mods);
        QApplication::sendEvent(editor->viewport(), &move);
    };
    const QPoint at = PointOf(*editor, {0, 6});
    hover(at, Qt::NoModifier);
    EXPECT_EQ(editor->viewport()->toolTip(), QString::fromUtf8("https://example.org/docs \u00B7 Ctrl+click to open"));
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::IBeamCursor);
    hover(at, Qt::ControlModifier);
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::PointingHandCursor);
    hover(PointOf(*editor, {0, 1}), Qt::ControlModifier);
    EXPECT_TRUE(editor->viewport()->toolTip().isEmpty());
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST(EditorImeTest, CompositionIsDrawnNotTypedAndCommitTypes) {
    auto editor = ShownEditor("ab\n");
    editor->Session().SetSelection({0, 1}, {0, 1});
    QInputMethodEvent compose(QStringLiteral("ni"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QApplication::sendEvent(editor.get(), &compose);
    EXPECT_TRUE(editor->InputPending());
    EXPECT_EQ(editor->PreeditText(), "ni");
    EXPECT_EQ(editor->ExportMarkdown(), "ab\n");
    EXPECT_FALSE(editor->Session().CanUndo());
    // The composition shows at the caret.
    const QImage with = editor->viewport()->grab().toImage();
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
    QApplication::sendEvent(editor.get(), &commit);
    EXPECT_FALSE(editor->InputPending());
    EXPECT_TRUE(editor->PreeditText().isEmpty());
    EXPECT_EQ(editor->Session().Document().Block(0)->Text(), QString::fromUtf8("a\xE4\xBD\xA0" "b"));
    editor->Session().Undo();
    EXPECT_EQ(editor->ExportMarkdown(), "ab\n");
    EXPECT_NE(with, editor->viewport()->grab().toImage());
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImSurroundingText).toString(), "ab");
}

TEST(EditorMouseTest, ContextMenuFromTheKeyboardActsOnTheCaret) {
    auto editor = ShownEditor("text\n\n```\ncode\n```\n");
    editor->Session().SetSelection({1, 2}, {1, 2});
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(-1, -1), QPoint());
    QApplication::sendEvent(editor->viewport(), &event);
    QMenu* menu = editor->ContextMenu();
    EXPECT_TRUE(menu->isVisible());
    QAction* copyCode = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == "ContextCopyCode") copyCode = a;
    ASSERT_NE(copyCode, nullptr);
    EXPECT_TRUE(copyCode->isEnabled());
    copyCode->trigger();
    menu->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "code");
}
