// The tag-cloud layout, the folder animation and the outline's headings:
// the rules below the navigation widgets.

#include "markdown/codec.h"
#include "navigation/folder_animation.h"
#include "navigation/outline_model.h"
#include "navigation/tag_cloud_layout.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TTagUsage Tag(const QString& name, std::int64_t count) { return {name, name.toLower(), count}; }

// Ten pixels per character whatever the size; twice the point size tall.
QSize FixedMeasure(const QString& text, int pointSize) {
    if (pointSize == 9) return QSize(5 * static_cast<int>(text.size()), 18);
    return QSize(10 * static_cast<int>(text.size()), 2 * pointSize);
}

TEST(TagCloudLayout, SizesGrowWithTheCountAndRoundHalvesToEven) {
    EXPECT_EQ(TagFontSize(1, 1, 16), 11);
    // ln 2 / ln 16 is exactly 0.25: 10 x 0.25 = 2.5 rounds to 2, so 13 pt.
    EXPECT_EQ(TagFontSize(2, 1, 16), 13);
    EXPECT_EQ(TagFontSize(16, 1, 16), 21);
    EXPECT_EQ(TagFontSize(5, 5, 5), 11);
    EXPECT_EQ(TagFontSize(0, 0, 0), 11);

    const TTagCloudBuild build =
        BuildTagCloudLayout({Tag("a", 1), Tag("b", 2), Tag("c", 16)}, 400, 96, FixedMeasure);
    ASSERT_EQ(build.Layout.size(), 3);
    EXPECT_EQ(build.Layout[0].FontSize, 11);
    EXPECT_EQ(build.Layout[1].FontSize, 13);
    EXPECT_EQ(build.Layout[2].FontSize, 21);
}

TEST(TagCloudLayout, RowsWrapAreCentredAndShareOneHeight) {
    // Chip width = name 40 + count 5 + gap 6 + padding 18 = 69.
    const QList<TTagUsage> tags{Tag("abcd", 1), Tag("efgh", 9), Tag("ijkl", 1)};
    const TTagCloudBuild build = BuildTagCloudLayout(tags, 200, 96, FixedMeasure);
    ASSERT_EQ(build.Layout.size(), 3);
    // Row 1 is 144 wide in 180: shifted by 18. The 21 pt chip makes it 56 tall.
    EXPECT_EQ(build.Layout[0].Bounds, QRect(28, 10, 69, 56));
    EXPECT_EQ(build.Layout[1].Bounds, QRect(103, 10, 69, 56));
    EXPECT_EQ(build.Layout[2].Bounds, QRect(65, 72, 69, 36));
    EXPECT_EQ(build.Layout[0].CountWidth, 5);
    EXPECT_EQ(build.ContentHeight, 72 + 36 + 6 + 10);

    // Twice the pixels per inch doubles every constant.
    const TTagCloudBuild scaled = BuildTagCloudLayout({Tag("abcd", 1)}, 400, 192, FixedMeasure);
    EXPECT_EQ(scaled.Layout[0].Bounds.height(), 22 + 28);
    EXPECT_EQ(scaled.Layout[0].Bounds.width(), 40 + 5 + 12 + 36);
}

TEST(TagCloudLayout, AWideNameTakesExactlyTheAvailableWidth) {
    const TTagCloudBuild build =
        BuildTagCloudLayout({Tag(QString(50, QLatin1Char('w')), 3), Tag("x", 1)}, 120, 96, FixedMeasure);
    EXPECT_EQ(build.Layout[0].Bounds, QRect(10, 10, 100, 2 * 21 + 14));
    EXPECT_EQ(build.Layout[1].Bounds.top(), 10 + 56 + 6);

    const TTagCloudBuild none = BuildTagCloudLayout({}, 120, 96, FixedMeasure);
    EXPECT_TRUE(none.Layout.isEmpty());
    EXPECT_EQ(none.ContentHeight, 0);
}

TEST(TagCloudLayout, LookupsStayInsideTheChips) {
    const QList<TTagCloudLayout> layout =
        BuildTagCloudLayout({Tag("abcd", 1), Tag("efgh", 1), Tag("ijkl", 1)}, 200, 96, FixedMeasure).Layout;
    // Rows: chips 0 and 1 at y 10..46, chip 2 at y 52..88.
    EXPECT_EQ(FirstVisibleTag(layout, 0), 0);
    EXPECT_EQ(FirstVisibleTag(layout, 45), 0);
    EXPECT_EQ(FirstVisibleTag(layout, 46), 2);
    EXPECT_EQ(FirstVisibleTag(layout, 1000), 3);
    EXPECT_EQ(FirstVisibleTag({}, 0), 0);

    EXPECT_EQ(TagAt(layout, QPoint(30, 10), 0, 200), 0);
    EXPECT_EQ(TagAt(layout, QPoint(100, 10), 0, 200), -1);  // the gap between two chips
    EXPECT_EQ(TagAt(layout, QPoint(70, 15), 40, 200), 2);
    EXPECT_EQ(TagAt(layout, QPoint(70, 60), 0, 45), -1);  // starts below the client area
    EXPECT_EQ(TagAt({}, QPoint(0, 0), 0, 100), -1);

    EXPECT_EQ(TagNeighbour(layout, 2, true), 0);  // the nearer centre above
    EXPECT_EQ(TagNeighbour(layout, 1, false), 2);
    EXPECT_EQ(TagNeighbour(layout, 0, true), 0);  // nothing above the first row
    EXPECT_EQ(TagNeighbour(layout, 2, false), 2);
    EXPECT_EQ(TagNeighbour(layout, 7, false), 7);
}

TEST(FolderAnimation, FramesEaseOverTheDurationAndReverseFromWhereTheyAre) {
    TFolderAnimator animator;
    EXPECT_EQ(animator.Frame(1, true, 0), 8);
    EXPECT_EQ(animator.Frame(1, false, 0), 0);
    animator.Start(1, true, 1000);
    EXPECT_EQ(animator.Frame(1, true, 1000), 0);
    EXPECT_EQ(animator.Frame(1, true, 1090), 4);  // halfway eases to 0.5
    EXPECT_TRUE(animator.Tick(1100));
    animator.Start(1, false, 1090);  // closing from 0.5
    EXPECT_EQ(animator.Frame(1, false, 1090), 4);
    EXPECT_EQ(animator.Frame(1, false, 1180), 2);
    EXPECT_EQ(animator.Frame(1, false, 1270), 0);
    EXPECT_FALSE(animator.Tick(1270));
    EXPECT_TRUE(animator.Empty());
    EXPECT_EQ(animator.Frame(1, false, 1300), 0);
}

QList<TDocumentHeading> HeadingsOf(const QString& markdown) {
    const auto document = ReadMarkdown(markdown);
    return CollectHeadings(document.get());
}

TEST(OutlineHeadings, ParentsAreTheLastHeadingOfTheNearestLowerLevel) {
    const QList<TDocumentHeading> headings =
        HeadingsOf(QStringLiteral("### C\n\n# A\n\ntext\n\n## B\n\n## B2\n\n#### D\n\n# E\n"));
    ASSERT_EQ(headings.size(), 6);
    const int parents[] = {-1, -1, 1, 1, 3, -1};
    const int levels[] = {3, 1, 2, 2, 4, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(headings[i].ParentIndex, parents[i]) << i;
        EXPECT_EQ(headings[i].Level, levels[i]) << i;
    }
    EXPECT_EQ(headings[2].Title, QStringLiteral("B"));
    EXPECT_EQ(headings[2].BlockIndex, 3);
    EXPECT_TRUE(CollectHeadings(nullptr).isEmpty());
}

TEST(OutlineHeadings, TitlesUseImageDescriptionsAndNameEmptyHeadings) {
    const QList<TDocumentHeading> headings =
        HeadingsOf(QStringLiteral("# ![Logo](logo.png)\n\n## *Mixed* `code`\n\n#\n"));
    ASSERT_EQ(headings.size(), 3);
    EXPECT_EQ(headings[0].Title, QStringLiteral("Logo"));
    EXPECT_EQ(headings[1].Title, QStringLiteral("Mixed code"));
    EXPECT_EQ(headings[2].Title, QStringLiteral("Untitled heading"));
}

TEST(OutlineHeadings, OnlyIdentityTitleLevelOrNestingChangeTheStructure) {
    const QList<TDocumentHeading> shown = HeadingsOf(QStringLiteral("# A\n\n## B\n"));
    QList<TDocumentHeading> moved = shown;
    moved[1].BlockIndex += 3;
    EXPECT_FALSE(HeadingStructureChanged(shown, moved, true));
    EXPECT_TRUE(HeadingStructureChanged(shown, moved, false));
    QList<TDocumentHeading> renamed = shown;
    renamed[1].Title = QStringLiteral("b");
    EXPECT_TRUE(HeadingStructureChanged(shown, renamed, true));
    QList<TDocumentHeading> other = shown;
    other[0].BlockID += 1;
    EXPECT_TRUE(HeadingStructureChanged(shown, other, true));
    EXPECT_TRUE(HeadingStructureChanged(shown, shown.mid(0, 1), true));
}

TEST(OutlineModel, ShowsEachHeadingUnderItsParent) {
    TOutlineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.SetBaseFont(QFont(), 13, 1.0);
    model.Rebuild(HeadingsOf(QStringLiteral("# A\n\n## B\n\n#### C\n\n## D\n\n# E\n")));
    EXPECT_EQ(model.rowCount(), 2);
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(model.rowCount(a), 2);
    const QModelIndex c = model.index(0, 0, model.index(0, 0, a));
    EXPECT_EQ(model.data(c).toString(), QStringLiteral("C"));
    EXPECT_EQ(model.parent(c), model.index(0, 0, a));
    EXPECT_EQ(model.data(c, Qt::ToolTipRole).toString(), QStringLiteral("H4 \u2014 C"));
    EXPECT_TRUE(model.data(a, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.data(a, Qt::FontRole).value<QFont>().pixelSize(), 15);
    EXPECT_FALSE(model.data(c, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.HeadingOf(QModelIndex()), -1);
    EXPECT_EQ(model.RebuildCount(), 1);
}

}  // namespace
}  // namespace quenlith
