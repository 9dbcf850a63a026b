#include "app/window_rules.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quenlith {

TSearchFilter NavigationFilter(int tab, const QString& searchText, const QString& tagText, bool scopeChecked,
                               std::int64_t scopeFolderID) {
    TSearchFilter filter;
    if (tab == ntSearch) {
        filter.Query = searchText.trimmed();
        filter.Tag = tagText.trimmed();
        if (scopeChecked) filter.FolderID = scopeFolderID;
    }
    filter.FavoritesOnly = tab == ntFavorites;
    filter.RecentOnly = tab == ntRecent;
    filter.Trash = tab == ntTrash;
    return filter;
}

TNavigationContent NavigationContentFor(int tab, const TSearchFilter& filter) {
    if (tab == ntOutline) return ncOutline;
    if (tab == ntTagCloud) return ncTaggedList;
    const bool filtered = !filter.Query.isEmpty() || !filter.Tag.isEmpty();
    if (filtered || tab == ntFavorites || tab == ntRecent || tab == ntSearch) return ncSearch;
    if (tab == ntTrash) return ncTrashList;
    return ncHierarchy;
}

std::array<int, 5> StatusPanelWidths(int barWidth, int clientWidth, double scale) {
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    std::array<int, 5> widths{};
    widths[1] = scaled(120);
    widths[2] = std::min(scaled(440), clientWidth / 3);
    widths[3] = scaled(106);
    widths[4] = scaled(100);
    widths[0] = std::max(scaled(100), barWidth - widths[1] - widths[2] - widths[3] - widths[4] - scaled(20));
    return widths;
}

const QList<int>& ZoomPresets() {
    static const QList<int> presets{60, 75, 90, 100, 110, 125, 150, 175, 200, 225, 240};
    return presets;
}

bool ParseZoomText(const QString& text, int& zoom) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    for (QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < 60 || value > 240) return false;
    zoom = value;
    return true;
}

double EasedProgress(qint64 elapsedMs) {
    const double t = std::clamp(static_cast<double>(elapsedMs) / kAnimationMs, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

int SidebarFrameIndex(double progress) {
    return 19 + static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * 8.0));
}

QString ExpandedFoldersText(const QList<std::int64_t>& ids) {
    nlohmann::json array = nlohmann::json::array();
    for (std::int64_t id : ids) array.push_back(id);
    return QString::fromStdString(array.dump(-1, ' ', true));
}

QList<std::int64_t> ParseExpandedFolders(const QString& text) {
    QList<std::int64_t> ids;
    const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!parsed.is_array()) return ids;
    for (const nlohmann::json& element : parsed) {
        // Each element's text as a 64-bit number; anything else counts as 0.
        QString elementText;
        if (element.is_string())
            elementText = QString::fromStdString(element.get<std::string>());
        else if (element.is_number_integer())
            elementText = QString::fromStdString(element.dump());
        bool ok = false;
        const qlonglong value = elementText.trimmed().toLongLong(&ok);
        ids.append(ok ? value : 0);
    }
    return ids;
}

bool TStateWriteThrottle::BeginAttempt(qint64 nowMs) {
    if (nowMs - FLastAttemptMs < IntervalMs) return false;
    FLastAttemptMs = nowMs;
    return true;
}

QString BackupFileName(const QDateTime& now) {
    return QStringLiteral("library-backup-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".qnldb");
}

}  // namespace quenlith
