#pragma once

// The rules of the document history dialog: the stored revisions of one
// document and the revision shown in full. Restore always applies the
// revision that is shown; when reading a revision fails nothing is shown, so
// nothing can be restored until another revision has been read.

#include "storage/types.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace quenlith {

class THistoryBrowser {
public:
    // Lists the revisions, newest first, without their texts.
    void Load(IAppRepository& repository, std::int64_t documentID);
    const QList<TDocumentVersion>& Versions() const { return FVersions; }
    // "%d — %s UTC" per revision.
    QStringList Lines() const;

    // Reads the revision of a line in full and shows it. When reading fails
    // the shown revision is cleared and the error propagates.
    void Select(IAppRepository& repository, int line);
    bool HasShown() const { return FShownLine >= 0; }
    int ShownLine() const { return FShownLine; }
    const TDocumentVersion& Shown() const { return FShown; }

private:
    std::int64_t FDocumentID = 0;
    QList<TDocumentVersion> FVersions;
    TDocumentVersion FShown;
    int FShownLine = -1;
};

}  // namespace quenlith
