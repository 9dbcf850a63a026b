// Block layout: page geometry, block heights, list gutters, tables, images,
// caching and the caret and hit-test geometry.
#include "editor/layout.h"
#include "core_view_test_support.h"

#include "diagrams/visual_service.h"
#include "editor/image_cache.h"
#include "markdown/session.h"

#include <QTextLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace quenlith;
using namespace quenlith::test;

TEST(LayoutTest, PageColumnIsCentredAtMost900TimesZoomWideWithMargins) {
    struct Case {
        float width, zoom, pageWidth, pageX;
    } cases[] = {{2000, 1, 900, 550}, {2000, 2, 1800, 100}, {50, 1, 40, 12}, {1000, 1, 900, 50}, {700, 1, 636, 32}};
    auto doc = Doc("text");
    for (const Case& c : cases) {
        PinnedLayout p;
        p.Sync(*doc, c.width, c.zoom);
        EXPECT_FLOAT_EQ(p.layout.PageWidth(), c.pageWidth) << c.width << " at " << c.zoom;
        EXPECT_FLOAT_EQ(p.layout.PageX(), c.pageX) << c.width << " at " << c.zoom;
    }
}

TEST(LayoutTest, BlockHeightsFollowLineHeightAndSpacing) {
    PinnedLayout p;
    auto doc = Doc("one line\n\n# Heading\n\n```\ncode\n```\n\n---\n");
    TMDLayout& layout = p.Sync(*doc);
    ASSERT_EQ(layout.Count(), 4);
    EXPECT_FLOAT_EQ(layout.GetView(0).TextHeight, 24);
    EXPECT_FLOAT_EQ(layout.GetView(0).Height, 36);
    EXPECT_FLOAT_EQ(layout.GetView(1).Height, 48 + 18);
    // Code: 14 x 1.5 text, a 28-unit header and 22 units below.
    EXPECT_FLOAT_EQ(layout.GetView(2).CodeHeaderHeight, 28);
    EXPECT_FLOAT_EQ(layout.GetView(2).Height, 21 + 28 + 22);
    EXPECT_FLOAT_EQ(layout.GetView(0).Y, 28);
    EXPECT_FLOAT_EQ(layout.GetView(1).Y, 28 + 36);
    EXPECT_FLOAT_EQ(layout.TotalHeight(), 28 + 36 + 66 + 71 + 36 + 40);

    TMDDocument empty;
    PinnedLayout e;
    EXPECT_FLOAT_EQ(e.Sync(empty).TotalHeight(), 28 + 36 + 40);

    PinnedLayout zoomed;
    auto para = Doc("one line");
    EXPECT_FLOAT_EQ(zoomed.Sync(*para, 1000, 1.5f).GetView(0).Height, 36 * 1.5f);
}

TEST(LayoutTest, ListGuttersAreSharedByTheGroupAndNestedItemsStartAtTheirParentsText) {
    PinnedLayout p;
    auto doc = Doc("1. one\n2. two\n   - nested\n");
    TMDLayout& layout = p.Sync(*doc);
    ASSERT_EQ(layout.Count(), 3);
    EXPECT_FLOAT_EQ(layout.GetView(0).TextX - layout.GetView(0).X, 40);
    EXPECT_FLOAT_EQ(layout.GetView(1).TextX - layout.GetView(1).X, 40);
    EXPECT_FLOAT_EQ(layout.GetView(2).X, layout.GetView(1).TextX);

    // One wide number widens the gutter of every item in its group.
    PinnedLayout wide;
    auto numbers = Doc("123456789. one\n123456790. two\n");
    TMDLayout& w = wide.Sync(*numbers);
    const float gutter = w.GetView(0).TextX - w.GetView(0).X;
    EXPECT_GT(gutter, 40);
    EXPECT_FLOAT_EQ(w.GetView(1).TextX - w.GetView(1).X, gutter);
    EXPECT_NEAR(gutter, w.GetView(0).MarkerWidth + 12, 0.01);
}

TEST(LayoutTest, ATableRowGrowsForItsTallestCellOnly) {
    PinnedLayout p;
    auto doc = Doc("| a | b |\n|---|---|\n| short | x |\n| long long long long long long long long long long long "
                   "long long long long long long long long long long | y |\n");
    TMDLayout& layout = p.Sync(*doc, 600);
    const TMDBlockView& table = layout.GetView(0);
    ASSERT_EQ(table.TableRows, 3);
    ASSERT_EQ(table.TableColumns, 2);
    EXPECT_FLOAT_EQ(table.RowHeights[0], 40);
    EXPECT_FLOAT_EQ(table.RowHeights[1], 40);
    EXPECT_GT(table.RowHeights[2], 40);
    EXPECT_FLOAT_EQ(table.Height, 12 + 40 + 40 + table.RowHeights[2]);
    // Cells are placed by column, texts 8 units inside their corner.
    const TMDBlockView& cell = *table.Cells[3];
    EXPECT_FLOAT_EQ(cell.X, table.X + table.Width / 2);
    EXPECT_FLOAT_EQ(cell.Y, table.Y + 40);
    EXPECT_FLOAT_EQ(cell.TextX, cell.X + 8);
    EXPECT_EQ(table.RowAt(table.Y + 79), 1);
    EXPECT_EQ(table.RowAt(table.Y + 1e6f), 2);
}

TEST(LayoutTest, EditingRebuildsOnlyTheChangedBlockOrCell) {
    TMDSession session;
    session.Load(Doc("first paragraph\n\nsecond paragraph\n\n| a | b |\n|---|---|\n| c | d |\n"));
    PinnedLayout p;
    TMDLayout& layout = p.Sync(session.Document());
    const int built = layout.BuildCount();
    EXPECT_EQ(built, 2 + 4);

    session.SetSelection({1, 3}, {1, 3});
    session.TypeText(QStringLiteral("x"));
    p.Sync(session.Document());
    EXPECT_EQ(layout.BuildCount(), built + 1);

    session.SetSelection({2, 3, 1}, {2, 3, 1});
    session.TypeText(QStringLiteral("y"));
    p.Sync(session.Document());
    EXPECT_EQ(layout.BuildCount(), built + 2);

    // A width change rebuilds everything.
    p.Sync(session.Document(), 800);
    EXPECT_EQ(layout.BuildCount(), built + 2 + 6);
}

TEST(LayoutTest, ImagesWaitingForTheirLoadShowAPlaceholderBox) {
    PinnedLayout p;
    auto doc = Doc("![alt text](missing.png)\n\nBefore ![x](a.png) after\n");
    TMDLayout& layout = p.Sync(*doc, 1000);
    const TMDBlockView& alone = layout.GetView(0);
    ASSERT_EQ(alone.Images.size(), 1u);
    EXPECT_FLOAT_EQ(alone.Images[0].Width, 240);
    EXPECT_FLOAT_EQ(alone.Images[0].Height, 80);
    ASSERT_TRUE(alone.Images[0].LabelLayout);
    EXPECT_EQ(alone.Images[0].LabelLayout->text(), QStringLiteral("alt text\u2028Loading\u2026"));
    // The line grows around the box, which sits on the baseline.
    EXPECT_GE(alone.TextHeight, 80);
    const QRectF box = alone.ImageRect(alone.Images[0]);
    EXPECT_NEAR(box.left(), 0, 0.5);
    EXPECT_NEAR(box.width(), 240, 0.5);
    // Text after an image starts after its box.
    const TMDBlockView& inText = layout.GetView(1);
    ASSERT_EQ(inText.Images.size(), 1u);
    const QRectF inline_ = inText.ImageRect(inText.Images[0]);
    EXPECT_NEAR(inText.CaretX(inText.Images[0].Offset + 1, false) - inline_.left(), 240, 0.5);

    // A narrow text column narrows the placeholder.
    PinnedLayout narrow;
    EXPECT_FLOAT_EQ(narrow.Sync(*doc, 200).GetView(0).Images[0].Width, 136);
}

TEST(LayoutTest, HitTestAndCaretRectAgree) {
    PinnedLayout p;
    auto doc = Doc("Hello world, this is a paragraph.\n\n| a | b |\n|---|---|\n| cell | other |\n");
    TMDLayout& layout = p.Sync(*doc);
    for (int offset : {0, 1, 5, 12, 33}) {
        const QRectF r = layout.CaretRect({0, offset}, false);
        EXPECT_FLOAT_EQ(r.width(), 1.3f);
        EXPECT_FLOAT_EQ(r.height(), 24);
        bool trailing = false;
        const TMDPosition hit = layout.HitTest(r.left() + 0.2f, r.center().y(), trailing);
        EXPECT_EQ(hit, TMDPosition(0, offset)) << offset;
    }
    // A point in the second column of the table's second row.
    const TMDBlockView& table = layout.GetView(1);
    const TMDBlockView& cell = *table.Cells[3];
    bool trailing = false;
    const TMDPosition hit = layout.HitTest(cell.TextX + 1000, cell.TextY + 5, trailing);
    EXPECT_EQ(hit, TMDPosition(1, 3, 5));
    EXPECT_TRUE(trailing);
    // Past the end of the document: the last block.
    EXPECT_EQ(layout.FindBlock(1e9f), 1);
    EXPECT_EQ(layout.FindBlock(-5), 0);
}

TEST(LayoutTest, LineEdgesAndVerticalMovesFollowVisualLines) {
    PinnedLayout p;
    auto doc = Doc("word word word word word word word word word word word word word word word word word word\n\n"
                   "second\n");
    TMDLayout& layout = p.Sync(*doc, 400);
    const TMDBlockView& view = layout.GetView(0);
    ASSERT_GE(view.Lines.size(), 2u);
    const TMDLineMetrics& first = view.Lines[0];
    // End on a wrapped line stops after its trailing space and draws there.
    const TMDPosition end = layout.LineEdge({0, 2}, true, false);
    EXPECT_EQ(end.Offset, first.Start + first.Length);
    const QRectF trailingCaret = layout.CaretRect(end, true);
    const QRectF leadingCaret = layout.CaretRect(end, false);
    EXPECT_FLOAT_EQ(trailingCaret.top(), view.TextY);
    EXPECT_GT(leadingCaret.top(), trailingCaret.top());
    EXPECT_EQ(layout.LineEdge({0, first.Length + 3}, false, false).Offset, first.Length);

    bool trailing = false;
    EXPECT_EQ(layout.Vertical({0, 3}, false, -1, 30, trailing), TMDPosition(0, 0));
    const TMDPosition down = layout.Vertical({0, 3}, false, +1, layout.CaretRect({0, 3}, false).left(), trailing);
    EXPECT_EQ(down.Block, 0);
    EXPECT_GT(down.Offset, first.Length);
    const TMDPosition last = layout.Vertical({1, 2}, false, +1, 20, trailing);
    EXPECT_EQ(last, TMDPosition(1, 6));
    const TMDPosition up = layout.Vertical({1, 2}, false, -1, layout.PageX(), trailing);
    EXPECT_EQ(up.Block, 0);
    EXPECT_GT(up.Offset, first.Length);
}

TEST(LayoutTest, ADiagramPreviewReplacesTheCodeAndTakesClicksAsStartOrEnd) {
    RegisterMermaidProvider();
    TMDSession session;
    session.Load(Doc("```mermaid\nflowchart LR\n  A --> B\n```\n"));
    TMDVisualService service;
    service.Sync(session.Document(), session.SessionID(), false, 0, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service.Pending() && std::chrono::steady_clock::now() < until) {
        service.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PinnedLayout p;
    p.layout.SetVisuals(&service);
    TMDLayout& layout = p.Sync(session.Document());
    const TMDBlockView& view = layout.GetView(0);
    ASSERT_TRUE(view.VisualPreview);
    ASSERT_TRUE(view.VisualScene);
    EXPECT_FLOAT_EQ(view.TextHeight, view.VisualScene->GetHeight() * view.VisualScale);
    EXPECT_FLOAT_EQ(view.Height, view.TextHeight + view.CodeHeaderHeight + 22);
    bool trailing = true;
    EXPECT_EQ(layout.HitTest(view.TextX + 5, view.TextY + view.TextHeight * 0.75f, trailing),
              TMDPosition(0, static_cast<int>(view.Text.size())));
    EXPECT_FALSE(trailing);
    EXPECT_EQ(layout.HitTest(view.TextX + 5, view.TextY + 2, trailing), TMDPosition(0, 0));

    // Showing the source rebuilds exactly that block.
    const int built = layout.BuildCount();
    service.SetSourceMode(session.Document().Block(0)->ID(), true);
    p.Sync(session.Document());
    EXPECT_EQ(layout.BuildCount(), built + 1);
    EXPECT_FALSE(layout.GetView(0).VisualPreview);
}

TEST(LayoutTest, AnImageErrorIsCutTo180UnitsWithoutSplittingASurrogatePair) {
    auto doc = Doc("![alt](a.png)\n\n![alt](b.png)\n");
    TMDImageCache cache;
    cache.Schedule(*doc);
    cache.WaitUntilDone(10000);
    // 179 letters and a character outside the basic plane straddle the cut.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const QString longError = QString(179, QLatin1Char('e')) + pair + QStringLiteral("tail");
    for (const char* source : {"a.png", "b.png"}) {
        TMDImageData data = cache.Read(QString::fromLatin1(source), doc->BaseDirectory());
        data.Status = imsMissing;
        data.Error = source == std::string("a.png") ? longError : QString(200, QLatin1Char('x'));
        cache.State()->Complete(data.Key, data);
    }
    PinnedLayout p;
    p.layout.SetImages(&cache);
    TMDLayout& layout = p.Sync(*doc);
    const QString cut = layout.GetView(0).Images.at(0).LabelLayout->text().section(QChar::LineSeparator, 1);
    EXPECT_EQ(cut, QString(179, QLatin1Char('e')));
    const QString plain = layout.GetView(1).Images.at(0).LabelLayout->text().section(QChar::LineSeparator, 1);
    EXPECT_EQ(plain, QString(180, QLatin1Char('x')));
}
