#pragma once

#include "storage/types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

// The rules behind the navigation pane, the status bar and the housekeeping
// tick that need no window: the search filter of each navigation tab, the
// status panel widths, the zoom choices, the sidebar animation and the stored
// lists of expanded folders.
namespace quenlith {

enum TNavigationTab : int {
    ntAll = 0,
    ntFavorites = 1,
    ntRecent = 2,
    ntTrash = 3,
    ntTagCloud = 4,
    ntSearch = 5,
    ntOutline = 6,
};
inline constexpr int kNavigationTabCount = 7;

// What the tree shows for a tab and a filter.
enum TNavigationContent : int {
    ncOutline,      // the outline replaces the tree
    ncHierarchy,    // the folder hierarchy
    ncSearch,       // a flat search result
    ncTrashList,    // every deleted node, flat, in Trash mode
    ncTaggedList,   // the documents with the selected tag, flat
};

// The filter a tab sends to the library: the search box, tag box and scope
// only count on the Search tab.
TSearchFilter NavigationFilter(int tab, const QString& searchText, const QString& tagText, bool scopeChecked,
                               std::int64_t scopeFolderID);
TNavigationContent NavigationContentFor(int tab, const TSearchFilter& filter);

// Status panel widths in pixels, panel 0 first; Scale is pixels per inch / 96.
std::array<int, 5> StatusPanelWidths(int barWidth, int clientWidth, double scale);

// The zoom menu's presets, in menu order.
const QList<int>& ZoomPresets();
// A trimmed whole number from 60 to 240; false for anything else.
bool ParseZoomText(const QString& text, int& zoom);

// Animation progress: t = min(1, elapsed / 180 ms) eased as t^2 (3 - 2t).
inline constexpr int kAnimationMs = 180;
double EasedProgress(qint64 elapsedMs);
// Image index of the sidebar button for a progress from 0 (hidden) to 1.
int SidebarFrameIndex(double progress);

// "expandedFolders": a compact JSON array of folder ids; reading takes each
// element's text as a 64-bit number (0 when it is not one).
QString ExpandedFoldersText(const QList<std::int64_t>& ids);
QList<std::int64_t> ParseExpandedFolders(const QString& text);

// The workspace state is written at most once a second and only when it
// changed since the last write.
class TStateWriteThrottle {
public:
    static constexpr qint64 IntervalMs = 1000;
    // True when a write attempt may start now; records the attempt's time.
    bool BeginAttempt(qint64 nowMs);
    void Reset() { FLastAttemptMs = -IntervalMs; }

private:
    qint64 FLastAttemptMs = -IntervalMs;
};

// "library-backup-yyyymmdd-hhnnss.qnldb" for a local date and time.
QString BackupFileName(const QDateTime& now);

}  // namespace quenlith
