#pragma once

// Document-level records used by the per-tab document controller, and the
// repository interface it loads and saves through.

#include "markdown/api.h"
#include "storage/types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace quenlith {

enum class TLibrarySaveOutcome : std::uint8_t { lsoSaved = 0, lsoConflict = 1, lsoFailed = 2 };
using enum TLibrarySaveOutcome;

// The live tree in one id space: folders carry their id negated.
struct TLibraryItem {
    std::int64_t NodeID = 0;
    std::int64_t ParentID = 0;
    std::int64_t DocumentID = 0;
    QString Title;
};

struct TLibraryDocument {
    std::int64_t ID = 0;
    std::int64_t FolderID = 0;
    std::int64_t DbRevision = 0;
    QString Title;
    QString Markdown;
    QString PlainText;
    QString ViewState;
};

struct TLibrarySaveRequest {
    std::int64_t DocumentID = 0;
    std::int64_t ExpectedDbRevision = 0;
    TMDDocumentSnapshot Snapshot;
    QString ViewState;
    bool FailBeforeCommit = false;  // fault injection: fail after all writes, before the commit
};

struct TLibrarySaveResult {
    TLibrarySaveRequest Request;
    TLibrarySaveOutcome Outcome = lsoSaved;
    std::int64_t DbRevision = 0;
    QString Error;
};

// The repository as the document controller and the editor's resource access
// use it. Save never raises: conflicts and failures come back in its result.
class ILibraryRepository {
public:
    virtual ~ILibraryRepository() = default;

    virtual void Initialize() = 0;
    virtual QList<TLibraryItem> ListItems() = 0;
    virtual TLibraryDocument LoadDocument(std::int64_t documentID) = 0;
    virtual TLibrarySaveResult Save(const TLibrarySaveRequest& request) = 0;
    virtual void SaveView(std::int64_t documentID, const QString& viewState) = 0;
    virtual QByteArray ReadResource(const QString& id) = 0;
    virtual void PutResource(const QString& id, const QByteArray& bytes) = 0;
    virtual std::int32_t VersionCount(std::int64_t documentID) = 0;
    virtual QString SearchText(std::int64_t documentID) = 0;
};

}  // namespace quenlith
