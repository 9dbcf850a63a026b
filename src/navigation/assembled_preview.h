#pragma once

// What the assembled-prompt preview shows: the prompt assembled with the
// latest text of open tabs, its sources in assembly order and the summary
// line. The open tabs are reached through a small interface that the tab
// workspace implements.

#include "storage/assembler.h"
#include "storage/library_types.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace quenlith {

// The live texts of the documents open in tabs.
class IOpenTabTexts {
public:
    virtual ~IOpenTabTexts() = default;
    // The current snapshot of the open tab showing DocumentID; false when no
    // tab shows it. Raises when the tab cannot give one yet (still loading).
    virtual bool OpenTabSnapshot(std::int64_t documentID, TMDDocumentSnapshot& snapshot) = 0;
};

// Assembles the prompt DocumentID: an open tab's text where there is one
// (Tabs may be null), otherwise the stored text of the library.
TAssembledPrompt AssembleWithOpenTabs(IAppRepository& app, ILibraryRepository& library, std::int64_t documentID,
                                      IOpenTabTexts* tabs);

struct TPreviewSourceRow {
    QString Number;
    QString Name;
    QString Role;
    QString LinkedFrom;
};

// One row per source in assembly order, then the prompt itself, then one
// row without a number for each link that was skipped because its block is
// in the Trash (its name ends in " [in Trash]").
QList<TPreviewSourceRow> PreviewSourceRows(const TLibraryNode& prompt, const TAssembledPrompt& assembled,
                                           IAppRepository& repository);
// "%d linked document(s) + active prompt • %d characters. …"
QString PreviewSummary(const TAssembledPrompt& assembled);

}  // namespace quenlith
