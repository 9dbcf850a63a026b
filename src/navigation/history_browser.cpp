#include "navigation/history_browser.h"

#include "navigation/strings.h"

namespace quenlith {

void THistoryBrowser::Load(IAppRepository& repository, std::int64_t documentID) {
    FDocumentID = documentID;
    FShown = TDocumentVersion();
    FShownLine = -1;
    FVersions = repository.GetVersions(documentID);
}

QStringList THistoryBrowser::Lines() const {
    QStringList lines;
    for (const TDocumentVersion& version : FVersions)
        lines.append(LookupText(SHistoryLine).arg(version.Revision).arg(version.SavedAt));
    return lines;
}

void THistoryBrowser::Select(IAppRepository& repository, int line) {
    FShown = TDocumentVersion();
    FShownLine = -1;
    if (line < 0 || line >= FVersions.size()) return;
    FShown = repository.ReadVersion(FDocumentID, FVersions[line].Revision);
    FShownLine = line;
}

}  // namespace quenlith
