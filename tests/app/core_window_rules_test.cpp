#include "app/window_rules.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TEST(NavigationRules, OnlyTheSearchTabUsesTheFilterBoxes) {
    const TSearchFilter all = NavigationFilter(ntAll, QStringLiteral(" text "), QStringLiteral("#tag"), true, 7);
    EXPECT_TRUE(all.Query.isEmpty());
    EXPECT_TRUE(all.Tag.isEmpty());
    EXPECT_EQ(all.FolderID, 0);
    EXPECT_EQ(NavigationContentFor(ntAll, all), ncHierarchy);

    const TSearchFilter search = NavigationFilter(ntSearch, QStringLiteral(" text "), QStringLiteral(" #tag "), true, 7);
    EXPECT_EQ(search.Query, QStringLiteral("text"));
    EXPECT_EQ(search.Tag, QStringLiteral("#tag"));
    EXPECT_EQ(search.FolderID, 7);
    EXPECT_EQ(NavigationFilter(ntSearch, QString(), QString(), false, 7).FolderID, 0);
    // An empty search still runs and shows its result flat.
    EXPECT_EQ(NavigationContentFor(ntSearch, NavigationFilter(ntSearch, QString(), QString(), false, 0)), ncSearch);

    EXPECT_TRUE(NavigationFilter(ntFavorites, {}, {}, false, 0).FavoritesOnly);
    EXPECT_TRUE(NavigationFilter(ntRecent, {}, {}, false, 0).RecentOnly);
    const TSearchFilter trash = NavigationFilter(ntTrash, {}, {}, false, 0);
    EXPECT_TRUE(trash.Trash);
    EXPECT_EQ(NavigationContentFor(ntTrash, trash), ncTrashList);
    EXPECT_EQ(NavigationContentFor(ntFavorites, NavigationFilter(ntFavorites, {}, {}, false, 0)), ncSearch);
    EXPECT_EQ(NavigationContentFor(ntTagCloud, NavigationFilter(ntTagCloud, {}, {}, false, 0)), ncTaggedList);
    EXPECT_EQ(NavigationContentFor(ntOutline, NavigationFilter(ntOutline, {}, {}, false, 0)), ncOutline);
}

TEST(StatusRules, PanelWidthsFollowTheBarAndTheWindow) {
    auto widths = StatusPanelWidths(1280, 1280, 1.0);
    EXPECT_EQ(widths[1], 120);
    EXPECT_EQ(widths[2], 426);  // a third of the window
    EXPECT_EQ(widths[3], 106);
    EXPECT_EQ(widths[4], 100);
    EXPECT_EQ(widths[0], 1280 - 120 - 426 - 106 - 100 - 20);
    widths = StatusPanelWidths(1800, 1800, 1.0);
    EXPECT_EQ(widths[2], 440);
    // The status line never becomes narrower than 100 (scaled).
    widths = StatusPanelWidths(500, 900, 1.5);
    EXPECT_EQ(widths[0], 150);
    EXPECT_EQ(widths[1], 180);
}

TEST(StatusRules, ZoomTextIsAWholeNumberFrom60To240) {
    struct Case {
        const char* text;
        bool ok;
        int zoom;
    } cases[] = {{"60", true, 60},   {" 240 ", true, 240}, {"125", true, 125}, {"59", false, 0},
                 {"241", false, 0},  {"", false, 0},       {"1e2", false, 0},  {"+100", false, 0},
                 {"100%", false, 0}, {"99.5", false, 0}};
    for (const Case& c : cases) {
        int zoom = 0;
        EXPECT_EQ(ParseZoomText(QString::fromLatin1(c.text), zoom), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(zoom, c.zoom) << c.text;
        }
    }
    EXPECT_EQ(ZoomPresets().size(), 11);
}

TEST(SidebarAnimation, EasesOver180MillisecondsThroughNineFrames) {
    EXPECT_DOUBLE_EQ(EasedProgress(0), 0.0);
    EXPECT_DOUBLE_EQ(EasedProgress(90), 0.5);
    EXPECT_DOUBLE_EQ(EasedProgress(180), 1.0);
    EXPECT_DOUBLE_EQ(EasedProgress(500), 1.0);
    EXPECT_NEAR(EasedProgress(45), 0.15625, 1e-12);
    EXPECT_EQ(SidebarFrameIndex(0.0), 19);
    EXPECT_EQ(SidebarFrameIndex(0.5), 23);
    EXPECT_EQ(SidebarFrameIndex(1.0), 27);
}

TEST(LibraryState, ExpandedFoldersAreACompactArrayReadLeniently) {
    EXPECT_EQ(ExpandedFoldersText({3, 12, 9007199254740993}), QStringLiteral("[3,12,9007199254740993]"));
    EXPECT_EQ(ExpandedFoldersText({}), QStringLiteral("[]"));
    EXPECT_EQ(ParseExpandedFolders(QStringLiteral("[3,\"12\",\"x\",1.5,null,9007199254740993]")),
              (QList<std::int64_t>{3, 12, 0, 0, 0, 9007199254740993}));
    EXPECT_TRUE(ParseExpandedFolders(QStringLiteral("{\"a\":1}")).isEmpty());
    EXPECT_TRUE(ParseExpandedFolders(QStringLiteral("[1,")).isEmpty());
}

TEST(LibraryState, WorkspaceStateIsWrittenAtMostOncePerSecond) {
    TStateWriteThrottle throttle;
    EXPECT_TRUE(throttle.BeginAttempt(0));
    EXPECT_FALSE(throttle.BeginAttempt(999));
    EXPECT_TRUE(throttle.BeginAttempt(1000));
    EXPECT_FALSE(throttle.BeginAttempt(1500));
    throttle.Reset();
    EXPECT_TRUE(throttle.BeginAttempt(1500));
}

TEST(Backup, ProposedNameCarriesDateAndTime) {
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 4));
    EXPECT_EQ(BackupFileName(when), QStringLiteral("library-backup-20240307-090504.qnldb"));
}

}  // namespace
}  // namespace quenlith
