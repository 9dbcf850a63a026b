// The editor control's parts around the text: code-copy buttons, images,
// diagrams and spelling marks, as the window shows them.
#include "view_test_support.h"

#include "diagrams/visual_service.h"
#include "editor/code_copy_button.h"
#include "editor/image_cache.h"
#include "editor/spelling.h"
#include "markdown/clipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTest>

#include <functional>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// Runs the event loop until Done holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

QString WritePNG(const QTemporaryDir& dir, const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

}  // namespace

TEST(EditorPartsTest, CodeBlocksGetACopyButtonThatCopiesTheirText) {
    auto editor = ShownEditor(QStringLiteral("```\nline one\nline two\n```\n"));
    QApplication::processEvents();
    auto buttons = editor->CodeCopyButtons();
    ASSERT_EQ(buttons.size(), 1u);
    TMDCodeCopyButton* button = buttons.front();
    const TMDBlockView& view = editor->DocumentLayout().GetView(0);
    EXPECT_EQ(button->geometry(), QRect(static_cast<int>(std::lround(view.X + view.Width - 6)) - 28,
                                        static_cast<int>(std::lround(view.Y + 2)), 28, 24));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copy"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Copy"));

    QApplication::clipboard()->clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
    ASSERT_EQ(editor->CodeCopyButtons().size(), 1u);
    EXPECT_EQ(editor->CodeCopyButtons().front()->toolTip(), QStringLiteral("Copied"));
    EXPECT_TRUE(WaitFor([&] { return editor->CodeCopyButtons().front()->toolTip() == QStringLiteral("Copy"); }, 3000));

    // A button left over from the previous document does nothing.
    QApplication::clipboard()->clear();
    button = editor->CodeCopyButtons().front();
    editor->LoadMarkdown(QStringLiteral("```\nother\n```\n"));
    button->click();
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

TEST(EditorPartsTest, NarrowOrBarelyVisibleCodeBlocksGetNoButton) {
    // 80 layout units wide: the text column is 40 wide, too narrow for a button.
    auto narrow = ShownEditor(QStringLiteral("```\ncode\n```\n"), QSize(80, 300));
    QApplication::processEvents();
    EXPECT_TRUE(narrow->CodeCopyButtons().empty());

    // Scrolled so that less than 28 units of the block (less its 12-unit
    // bottom margin) remain visible.
    QString text = QStringLiteral("```\ncode\n```\n\n");
    for (int i = 0; i < 40; ++i) text += QStringLiteral("p\n\n");
    auto editor = ShownEditor(text);
    QApplication::processEvents();
    EXPECT_EQ(editor->CodeCopyButtons().size(), 1u);
    const TMDBlockView& view = editor->DocumentLayout().GetView(0);
    editor->ScrollTo(view.Y + view.Height - 12 - 27);
    QApplication::processEvents();
    EXPECT_TRUE(editor->CodeCopyButtons().empty());
    editor->ScrollTo(view.Y + view.Height - 12 - 30);
    QApplication::processEvents();
    ASSERT_EQ(editor->CodeCopyButtons().size(), 1u);
    // The button stays at the top of the visible part of the block.
    EXPECT_EQ(editor->CodeCopyButtons().front()->y(), 2);
}

TEST(EditorPartsTest, LocalImagesLoadAndAnUndrawableOneShowsItsPlaceholder) {
    QTemporaryDir dir;
    WritePNG(dir, QStringLiteral("red.png"), QSize(200, 100), Qt::red);
    const QString file = dir.filePath(QStringLiteral("doc.md"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("![red](red.png)\n\n![broken](broken.png)\n\nafter\n");
    }
    WritePNG(dir, QStringLiteral("broken.png"), QSize(10, 10), Qt::blue);
    auto editor = ShownEditor();
    editor->LoadFromFile(file);
    ASSERT_TRUE(WaitFor([&] { return !editor->Images().Pending(); }));
    ASSERT_TRUE(WaitFor([&] { return editor->DocumentLayout().GetView(0).Images.at(0).Ready(); }));
    const TMDImageView& red = editor->DocumentLayout().GetView(0).Images.at(0);
    EXPECT_FLOAT_EQ(red.Width, 200);
    EXPECT_FLOAT_EQ(red.Height, 100);

    // An entry that claims to be ready but whose pixels do not fit its size
    // cannot be drawn: its placeholder says so, and the rest is drawn.
    TMDImageData bogus = editor->Images().Read(QStringLiteral("broken.png"), dir.path());
    ASSERT_EQ(bogus.Status, imsReady);
    bogus.Width = 5000;
    bogus.Height = 5000;
    editor->Images().State()->Complete(bogus.Key, bogus);
    editor->SetZoomPercent(110);
    editor->SetZoomPercent(100);
    ASSERT_TRUE(WaitFor([&] { return !editor->DocumentLayout().GetView(1).Images.at(0).Ready(); }));
    const TMDImageView& broken = editor->DocumentLayout().GetView(1).Images.at(0);
    ASSERT_TRUE(broken.LabelLayout);
    EXPECT_TRUE(broken.LabelLayout->text().contains(QStringLiteral("The image cannot be drawn")));

    const QImage shot = editor->viewport()->grab().toImage();
    const TMDBlockView& first = editor->DocumentLayout().GetView(0);
    const QRectF box = first.ImageRect(first.Images[0]).translated(first.TextX, first.TextY);
    EXPECT_EQ(shot.pixel(box.center().toPoint()) & 0xFFFFFF, 0xFF0000u);
    const TMDBlockView& second = editor->DocumentLayout().GetView(1);
    const QRectF placeholder = second.ImageRect(second.Images[0]).translated(second.TextX, second.TextY);
    EXPECT_EQ(shot.pixel(placeholder.bottomRight().toPoint() - QPoint(3, 3)) & 0xFFFFFF, 0xF0F3F8u);
}

TEST(EditorPartsTest, RelativeImagesFollowTheBaseDirectory) {
    QTemporaryDir dir;
    WritePNG(dir, QStringLiteral("only-here.png"), QSize(30, 20), Qt::green);
    auto editor = ShownEditor(QStringLiteral("![g](only-here.png)\n"));
    ASSERT_TRUE(WaitFor([&] { return !editor->Images().Pending(); }));
    QApplication::processEvents();
    EXPECT_FALSE(editor->DocumentLayout().GetView(0).Images.at(0).Ready());
    editor->SetBaseDirectory(dir.path());
    ASSERT_TRUE(WaitFor([&] { return editor->DocumentLayout().GetView(0).Images.at(0).Ready(); }));
    EXPECT_FLOAT_EQ(editor->DocumentLayout().GetView(0).Images.at(0).Width, 30);
}

TEST(EditorPartsTest, DiagramsAreDrawnInPlaceAndShowTheirSourceOnRequest) {
    auto editor = ShownEditor(QStringLiteral("```mermaid\nflowchart LR\n  A --> B\n```\n\ntext\n"));
    ASSERT_TRUE(WaitFor([&] { return !editor->VisualsPending(); }));
    ASSERT_TRUE(WaitFor([&] { return editor->DocumentLayout().GetView(0).VisualPreview; }));
    const std::int64_t id = editor->Session().Document().Block(0)->ID();
    ASSERT_NE(editor->VisualBlock(id), nullptr);
    EXPECT_EQ(editor->VisualBlock(id)->Result.Status, vsReady);

    IMDVisualScenePtr viewed;
    QString source;
    editor->SetOnViewVisual([&](TMarkdownEditor&, const IMDVisualScenePtr& scene, const QString& text) {
        viewed = scene;
        source = text;
    });
    editor->ViewVisual(id);
    EXPECT_EQ(viewed, editor->VisualBlock(id)->Result.Scene);
    EXPECT_EQ(source, QStringLiteral("flowchart LR\n  A --> B"));

    editor->ShowVisualSource(id, true);
    EXPECT_FALSE(editor->DocumentLayout().GetView(0).VisualPreview);
    editor->ShowVisualSource(id, false);
    EXPECT_TRUE(editor->DocumentLayout().GetView(0).VisualPreview);
    // A selection reaching into the diagram shows its source.
    editor->Session().SetSelection({1, 2}, {0, 3});
    EXPECT_FALSE(editor->DocumentLayout().GetView(0).VisualPreview);
}

TEST(EditorPartsTest, MisspelledWordsAreMarkedAfterThePause) {
    auto editor = ShownEditor(QStringLiteral("This sentense has a mistake.\n"));
    if (!editor->Spelling().Available()) GTEST_SKIP() << "no dictionary installed";
    editor->SetSpellLanguage(editor->Spelling().Languages().first());
    ASSERT_TRUE(WaitFor([&] { return !editor->Spelling().Pending() && editor->Spelling().ErrorCount() > 0; }));
    const TMDBlock* block = editor->Session().Document().Block(0);
    const auto issues = editor->Spelling().Issues(block->ID(), block->Revision());
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.front().Word, QStringLiteral("sentense"));

    // The zigzag under the word is drawn in the spelling colour.
    const TMDBlockView& view = editor->DocumentLayout().GetView(0);
    const auto rects = view.RangeRects(issues.front().Offset, issues.front().Count);
    ASSERT_EQ(rects.size(), 1u);
    const QImage shot = editor->viewport()->grab().toImage();
    int marked = 0;
    const int y0 = static_cast<int>(view.TextY + rects[0].bottom() - 2);
    for (int x = static_cast<int>(view.TextX + rects[0].left()); x < view.TextX + rects[0].right(); ++x)
        for (int y = y0 - 1; y <= y0 + 2; ++y) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) > 180 && qGreen(c) < 150 && qBlue(c) < 150) ++marked;
        }
    EXPECT_GT(marked, 10);

    // Turned off, nothing is reported.
    editor->SetSpellChecking(false);
    EXPECT_EQ(editor->Spelling().ErrorCount(), 0);
}
