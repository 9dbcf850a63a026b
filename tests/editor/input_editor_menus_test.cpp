// The editor's context menu, images, drops and code-copy buttons with the
// real control.
#include "editor/code_copy_button.h"
#include "editor/layout.h"
#include "input_test_support.h"

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quenlith;
using namespace quenlith::test;

namespace {

QAction* MenuItem(TMarkdownEditor& editor, const QString& name) {
    for (QAction* a : editor.ContextMenu()->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

QPoint PointOf(TMarkdownEditor& editor, const TMDPosition& p) {
    editor.EnsureLayout();
    const QRectF caret = editor.DocumentLayout().CaretRect(p, false);
    return QPoint(static_cast<int>(editor.ToPixels(static_cast<float>(caret.left()))) + 1,
                  static_cast<int>(editor.ToPixels(static_cast<float>(caret.center().y()) - editor.ScrollPosition())));
}

void RightClick(TMarkdownEditor& editor, QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor.viewport()->mapToGlobal(at));
    QApplication::sendEvent(editor.viewport(), &event);
    editor.ContextMenu()->hide();
}

}  // namespace

TEST(EditorMenusWithEditorTest, LoadExternalImagesAsksOncePerDocument) {
    const QString markdown = "![remote](http://127.0.0.1:9/a.png)\n";
    auto editor = ShownEditor(markdown);
    QTest::qWait(100);  // the image pump marks the remote image as waiting
    RightClick(*editor, QPoint(5, 5));
    QAction* load = MenuItem(*editor, "ContextLoadExternalImages");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->text(), "Load external images");
    EXPECT_TRUE(load->isEnabled());
    load->trigger();
    EXPECT_TRUE(editor->Images().AllowRemote());
    RightClick(*editor, QPoint(5, 5));
    EXPECT_FALSE(load->isEnabled());
    // The consent ends with the document: a new one asks again.
    editor->LoadMarkdown("![other](http://127.0.0.1:9/b.png)\n");
    EXPECT_FALSE(editor->Images().AllowRemote());
    QTest::qWait(100);
    RightClick(*editor, QPoint(5, 5));
    EXPECT_TRUE(load->isEnabled());
}

TEST(EditorMenusWithEditorTest, RightClickInsideTheSelectionKeepsIt) {
    auto editor = ShownEditor("alpha beta gamma\n");
    editor->Session().SetSelection({0, 6}, {0, 10});
    RightClick(*editor, PointOf(*editor, {0, 8}));
    EXPECT_EQ(editor->Session().SelectedText(), "beta");
    EXPECT_TRUE(MenuItem(*editor, "ContextCut")->isEnabled());
    RightClick(*editor, PointOf(*editor, {0, 2}));
    EXPECT_FALSE(editor->Session().HasSelection());
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 2));
    MenuItem(*editor, "ContextSelectAll")->trigger();
    EXPECT_EQ(editor->Session().SelectedText(), "alpha beta gamma");
    RightClick(*editor, PointOf(*editor, {0, 3}));
    MenuItem(*editor, "ContextDelete")->trigger();
    EXPECT_EQ(editor->ExportMarkdown(), "");
    RightClick(*editor, QPoint(5, 5));
    MenuItem(*editor, "ContextUndo")->trigger();
    EXPECT_EQ(editor->ExportMarkdown(), "alpha beta gamma\n");
}

TEST(EditorMenusWithEditorTest, AClickOnAnImageSelectsIt) {
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(dir.filePath("pic.png")));
    auto editor = ShownEditor();
    editor->LoadFromFile([&] {
        const QString file = dir.filePath("doc.md");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("see ![pic](pic.png) here\n");
        return file;
    }());
    editor->Images().WaitUntilDone(2000);
    QTest::qWait(120);
    editor->EnsureLayout();
    const TMDBlockView& view = editor->DocumentLayout().TextView({0, 4});
    ASSERT_EQ(view.Images.size(), 1u);
    const QRectF box = view.ImageRect(view.Images[0]).translated(view.TextX, view.TextY);
    const QPoint inside(static_cast<int>(editor->ToPixels(static_cast<float>(box.center().x()))),
                        static_cast<int>(editor->ToPixels(static_cast<float>(box.center().y()))));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(editor->Session().Anchor(), TMDPosition(0, 4));
    EXPECT_EQ(editor->Session().Caret(), TMDPosition(0, 5));
    TMDPosition p;
    TMDRun run;
    EXPECT_TRUE(editor->Session().ImageAtCaret(p, run));
    EXPECT_EQ(run.ImageSource(), "pic.png");
}

TEST(EditorMenusWithEditorTest, DroppedFilesReachTheHostOnce) {
    auto editor = ShownEditor("text\n");
    QList<QStringList> drops;
    editor->SetOnFilesDropped([&](TMarkdownEditor&, const QStringList& files) { drops << files; });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.md"), QUrl("https://example.org/x"), QUrl::fromLocalFile("/tmp/b c.md"),
                  QUrl::fromLocalFile("/tmp/d.png")});
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops.at(0), QStringList({"/tmp/a.md", "/tmp/b c.md", "/tmp/d.png"}));
    EXPECT_EQ(editor->ExportMarkdown(), "text\n");
}

TEST(EditorMenusWithEditorTest, ACodeCopyButtonFreedByItsOwnClickGoesLater) {
    auto editor = ShownEditor("```\nline one\nline two\n```\n", {500, 300});
    QApplication::processEvents();
    std::vector<TMDCodeCopyButton*> buttons = editor->CodeCopyButtons();
    ASSERT_EQ(buttons.size(), 1u);
    QPointer<TMDCodeCopyButton> button = buttons[0];
    // While the click is handled the code block goes away, and with it the button.
    auto connection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, editor.get(),
                                       [&] { editor->LoadMarkdown("plain\n"); });
    QTest::mouseClick(button.data(), Qt::LeftButton);
    QObject::disconnect(connection);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "line one\nline two");
    EXPECT_TRUE(editor->CodeCopyButtons().empty());
    EXPECT_FALSE(button.isNull());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.isNull());
}
