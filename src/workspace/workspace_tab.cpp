#include "workspace/workspace_tab.h"

#include "workspace/strings.h"

#include <algorithm>
#include <cmath>

namespace quenlith {

int PinFrameAt(int fromFrame, int targetFrame, std::uint64_t elapsedMs) {
    const double t = std::min(1.0, static_cast<double>(elapsedMs) / kPinAnimationMs);
    const double eased = t * t * (3 - 2 * t);
    return fromFrame + static_cast<int>(std::lround(eased * (targetFrame - fromFrame)));
}

QString ShortenTitle(const QString& text, int maxLength) {
    QString result = text;
    for (QChar& c : result)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    if (result.size() <= maxLength) return result;
    qsizetype cut = std::max(1, maxLength - 1);
    if (cut < result.size() && result.at(cut).isLowSurrogate() && result.at(cut - 1).isHighSurrogate()) --cut;
    while (cut > 0 && cut < result.size() && result.at(cut).unicode() >= 0x0300 && result.at(cut).unicode() <= 0x036F)
        --cut;
    result.truncate(cut);
    while (!result.isEmpty() && result.back().unicode() <= 0x20) result.chop(1);
    return result + QChar(0x2026);
}

QString TabStateMark(const TWorkspaceTab& tab) {
    const TLibraryController* controller = tab.Controller.get();
    if (!tab.LastFileError.isEmpty() || (controller && !controller->LastError().isEmpty())) return QStringLiteral(" !");
    if (controller && controller->SaveInFlight()) return QStringLiteral(" \u2026");
    if (controller && controller->HasPendingSave()) return QStringLiteral(" *");
    if (tab.Editor && tab.Editor->Modified()) return QStringLiteral(" *");
    return QString();
}

QString TabCaption(const TWorkspaceTab& tab) {
    return ShortenTitle(tab.Title, 32) + TabStateMark(tab) + QString(17, QLatin1Char(' '));
}

QString TabHint(const TWorkspaceTab& tab) {
    if (tab.FileSource) return LookupText(SExternalFile) + QLatin1Char('\n') + tab.FileSource->FileName();
    return tab.Title;
}

}  // namespace quenlith
