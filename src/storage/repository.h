#pragma once

// The library repository: one SQLite file behind the application and
// document interfaces. It keeps no connection between calls; each operation
// opens its own, so any thread and any number of processes may use one file
// at once. SQLite's locking (WAL, immediate write transactions, a 5000 ms
// busy timeout) and the revision check of Save serialise the writers.

#include "storage/library_types.h"
#include "storage/schema.h"
#include "storage/types.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace quenlith {

class TSqliteConnection;

class TBrindleRepository final : public IAppRepository, public ILibraryRepository {
public:
    // Expands FileName to a full path; opens nothing. Raises EArgumentError
    // for an empty path.
    TBrindleRepository(const QString& fileName, bool allowCreate);

    // ---- file (open, check, create, migrate) ----
    void Initialize() override;
    QString GetFileName() const override { return FFileName; }
    bool IsReadOnly() const override { return FReadOnly; }
    bool HasFTS5() const override { return FFTS5; }
    // The application id and schema version the file holds now, read as
    // every reading operation reads.
    TLibraryIdentity Identity() const;

    // ---- tree nodes, metadata, Trash and tags ----
    QList<TLibraryNode> GetNodes(bool trash) override;
    TLibraryNode GetNode(TNodeKind kind, std::int64_t id) override;
    QList<TLibraryItem> ListItems() override;
    std::int64_t CreateFolder(std::int64_t parentID, const QString& title) override;
    std::int64_t CreateDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                const QString& plainText, TDocumentRole role) override;
    void Rename(TNodeKind kind, std::int64_t id, const QString& title) override;
    void SetMetadata(const TLibraryNode& node) override;
    void Move(TNodeKind kind, std::int64_t id, std::int64_t parentID, std::int64_t beforeID) override;
    void SetDeleted(TNodeKind kind, std::int64_t id, bool deleted) override;
    void SetTags(std::int64_t documentID, const QString& tags) override;
    void TouchDocument(std::int64_t documentID) override;

    // ---- documents, revisions and versions ----
    TLibraryDocument LoadDocument(std::int64_t documentID) override;
    TLibrarySaveResult Save(const TLibrarySaveRequest& request) override;
    void SaveView(std::int64_t documentID, const QString& viewState) override;
    std::int32_t VersionCount(std::int64_t documentID) override;
    QList<TDocumentVersion> GetVersions(std::int64_t documentID) override;
    TDocumentVersion ReadVersion(std::int64_t documentID, std::int64_t revision) override;
    QString SearchText(std::int64_t documentID) override;

    // ---- search, tag usage and library state ----
    QList<TLibraryNode> Search(const TSearchFilter& filter) override;
    QList<TTagUsage> GetTagUsage() override;
    QList<TLibraryNode> GetTaggedDocuments(const QString& tag) override;
    void RebuildSearch() override;
    QString GetState(const QString& key) override;
    void SetState(const QString& key, const QString& value) override;

    // ---- linked context blocks ----
    QList<TBlockBinding> GetBindings(TNodeKind kind, std::int64_t id) override;
    void SetBindings(TNodeKind kind, std::int64_t id, const QList<TBlockBinding>& bindings) override;
    QList<TBlockBinding> EffectiveBindings(std::int64_t documentID) override;

    // ---- resources and backup ----
    void StoreResources(const QList<TResourceData>& resources) override;
    std::int64_t ImportDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                const QString& plainText, const QList<TResourceData>& resources) override;
    TResourceData GetResource(const QString& id) override;
    QByteArray ReadResource(const QString& id) override;
    void PutResource(const QString& id, const QByteArray& bytes) override;
    void Backup(const QString& destination) override;

    // Writes the search row of one document inside the caller's transaction.
    static void IndexDocument(TSqliteConnection& connection, std::int64_t documentID, const QString& title,
                              const QString& plainText);

private:
    std::unique_ptr<TSqliteConnection> OpenConnection(bool create, bool readOnly) const;
    // A connection for an operation that only reads: read-write as the
    // library's connections are (ReadOnly asks for a read-only one), and
    // always read-only, without side files where possible, in a read-only
    // library.
    std::unique_ptr<TSqliteConnection> OpenReader(bool readOnly = false) const;
    // A connection for an operation that writes; raises "The library is
    // read-only" in a read-only library before anything is opened.
    std::unique_ptr<TSqliteConnection> OpenWriter() const;

    // GetNode and GetBindings on a connection the caller holds.
    static TLibraryNode ReadNodeOn(TSqliteConnection& connection, TNodeKind kind, std::int64_t id);
    static QList<TBlockBinding> ReadBindingsOn(TSqliteConnection& connection, TNodeKind kind, std::int64_t id);
    static void CheckFolder(TSqliteConnection& connection, std::int64_t folderID);
    static std::int64_t InsertDocument(TSqliteConnection& connection, std::int64_t folderID, const QString& title,
                                       const QString& markdown, const QString& plainText, TDocumentRole role);
    static void ReplaceTags(TSqliteConnection& connection, TNodeKind kind, std::int64_t id, const QString& tags);
    static void InsertResource(TSqliteConnection& connection, const TResourceData& resource);

    QString FFileName;
    bool FAllowCreate = false;
    std::atomic<bool> FInitialized{false};
    std::atomic<bool> FFTS5{false};
    std::atomic<bool> FReadOnly{false};
};

}  // namespace quenlith
