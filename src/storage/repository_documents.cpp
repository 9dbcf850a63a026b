// Loading and saving document text, view state and the version history.
#include "platform/errors.h"
#include "storage/repository.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

namespace quenlith {

TLibraryDocument TBrindleRepository::LoadDocument(std::int64_t documentID) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT id,folder_id,title,markdown,plain_text,db_revision,view_state "
                                        "FROM documents WHERE id=:id AND deleted_at IS NULL");
    query.Bind(":id", documentID);
    if (!query.Step()) throw EDatabaseError(LookupText(SLibDocumentNotFound));
    TLibraryDocument document;
    document.ID = documentID;
    document.FolderID = query.Int(1);
    document.Title = query.Text(2);
    document.Markdown = query.Text(3);
    document.PlainText = query.Text(4);
    document.DbRevision = query.Int(5);
    document.ViewState = query.Text(6);
    return document;
}

TLibrarySaveResult TBrindleRepository::Save(const TLibrarySaveRequest& request) {
    TLibrarySaveResult result;
    result.Request = request;
    result.Outcome = lsoFailed;
    if (request.Snapshot.FInputPending) {
        result.Error = LookupText(SLibFinishInput);
        return result;
    }
    try {
        auto connection = OpenWriter();
        TSqliteTransaction transaction(*connection);
        TSqliteStatement update(*connection,
                                "UPDATE documents SET markdown=:md,plain_text=:plain,view_state=:view,"
                                "db_revision=db_revision+1,modified_at=CURRENT_TIMESTAMP "
                                "WHERE id=:id AND db_revision=:expected AND deleted_at IS NULL");
        update.Bind(":md", request.Snapshot.FMarkdown)
            .Bind(":plain", request.Snapshot.FPlainText)
            .Bind(":view", request.ViewState)
            .Bind(":id", request.DocumentID)
            .Bind(":expected", request.ExpectedDbRevision)
            .Execute();
        if (connection->Changes() != 1) {
            transaction.Rollback();
            result.Outcome = lsoConflict;
            result.Error = LookupText(SLibSaveConflict);
            return result;
        }
        const std::int64_t revision = request.ExpectedDbRevision + 1;
        TSqliteStatement version(*connection,
                                 "INSERT INTO document_versions(document_id,db_revision,markdown,plain_text) "
                                 "VALUES(:id,:rev,:md,:plain)");
        version.Bind(":id", request.DocumentID)
            .Bind(":rev", revision)
            .Bind(":md", request.Snapshot.FMarkdown)
            .Bind(":plain", request.Snapshot.FPlainText)
            .Execute();
        TSqliteStatement title(*connection, "SELECT title FROM documents WHERE id=:id");
        title.Bind(":id", request.DocumentID);
        const QString currentTitle = title.Step() ? title.Text(0) : QString();
        IndexDocument(*connection, request.DocumentID, currentTitle, request.Snapshot.FPlainText);
        if (request.FailBeforeCommit) throw EDatabaseError(LookupText(SLibTestFailure));
        transaction.Commit();
        result.Outcome = lsoSaved;
        result.DbRevision = revision;
    } catch (const EQuenlithError& error) {
        result.Outcome = lsoFailed;
        result.Error = error.message();
        result.DbRevision = 0;
    } catch (const std::exception& error) {
        result.Outcome = lsoFailed;
        result.Error = QString::fromUtf8(error.what());
        result.DbRevision = 0;
    }
    return result;
}

void TBrindleRepository::SaveView(std::int64_t documentID, const QString& viewState) {
    auto connection = OpenWriter();
    TSqliteStatement update(*connection, "UPDATE documents SET view_state=:view WHERE id=:id");
    update.Bind(":view", viewState).Bind(":id", documentID).Execute();
}

std::int32_t TBrindleRepository::VersionCount(std::int64_t documentID) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT count(*) FROM document_versions WHERE document_id=:id");
    query.Bind(":id", documentID);
    return query.Step() ? static_cast<std::int32_t>(query.Int(0)) : 0;
}

QList<TDocumentVersion> TBrindleRepository::GetVersions(std::int64_t documentID) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT db_revision,saved_at FROM document_versions WHERE document_id=:id "
                                        "ORDER BY db_revision DESC");
    query.Bind(":id", documentID);
    QList<TDocumentVersion> versions;
    while (query.Step()) {
        TDocumentVersion version;
        version.Revision = query.Int(0);
        version.SavedAt = query.Text(1);
        versions.append(version);
    }
    return versions;
}

TDocumentVersion TBrindleRepository::ReadVersion(std::int64_t documentID, std::int64_t revision) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT db_revision,saved_at,markdown,plain_text FROM document_versions "
                                        "WHERE document_id=:id AND db_revision=:rev");
    query.Bind(":id", documentID).Bind(":rev", revision);
    if (!query.Step()) throw EDatabaseError(LookupText(SLibVersionNotFound));
    TDocumentVersion version;
    version.Revision = revision;
    version.SavedAt = query.Text(1);
    version.Markdown = query.Text(2);
    version.PlainText = query.Text(3);
    return version;
}

QString TBrindleRepository::SearchText(std::int64_t documentID) { return LoadDocument(documentID).PlainText; }

}  // namespace quenlith
