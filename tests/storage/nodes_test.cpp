// Tree nodes, metadata, moves, the Trash and tags.
#include "platform/errors.h"

#include "library_fixture.h"

namespace quenlith {
namespace {

using NodeTest = testing::LibraryTest;
using testing::ExecSql;

QList<std::int64_t> DocumentIDsIn(const QList<TLibraryNode>& nodes, std::int64_t parent, TNodeKind kind) {
    QList<std::int64_t> ids;
    for (const TLibraryNode& node : nodes)
        if (node.Kind == kind && node.ParentID == parent) ids.append(node.ID);
    return ids;
}

TEST_F(NodeTest, CreatedNodesReadBackWithDefaults) {
    const std::int64_t a = FRepo->CreateFolder(0, QStringLiteral("A"));
    const std::int64_t b = FRepo->CreateFolder(a, QStringLiteral("B"));
    const std::int64_t c = FRepo->CreateFolder(0, QStringLiteral("C"));
    // Sort orders come from the whole table, whatever the parent.
    EXPECT_EQ(FRepo->GetNode(nkFolder, a).SortOrder, 1024);
    EXPECT_EQ(FRepo->GetNode(nkFolder, b).SortOrder, 2048);
    EXPECT_EQ(FRepo->GetNode(nkFolder, c).SortOrder, 3072);

    const std::int64_t d = FRepo->CreateDocument(b, QStringLiteral("Doc"), QStringLiteral("# T\n"),
                                                 QStringLiteral("T"), drSkill);
    const TLibraryNode doc = FRepo->GetNode(nkDocument, d);
    EXPECT_EQ(doc.Kind, nkDocument);
    EXPECT_EQ(doc.ParentID, b);
    EXPECT_EQ(doc.Title, QStringLiteral("Doc"));
    EXPECT_EQ(doc.IconKey, QStringLiteral("document"));
    EXPECT_EQ(doc.Role, drSkill);
    EXPECT_EQ(doc.UID.size(), 36);
    EXPECT_EQ(doc.SortOrder, 1024);
    EXPECT_FALSE(doc.Deleted);
    EXPECT_EQ(FRepo->GetNode(nkFolder, b).IconKey, QStringLiteral("folder"));
    EXPECT_EQ(FRepo->VersionCount(d), 1);
    EXPECT_EQ(Query(QStringLiteral("SELECT normalized_text FROM document_search WHERE document_id=%1").arg(d)).toString(),
              QStringLiteral("doc\nt"));

    const QList<TLibraryNode> nodes = FRepo->GetNodes(false);
    ASSERT_EQ(nodes.size(), 4);
    EXPECT_EQ(nodes.last().Kind, nkDocument);  // folders first

    const QList<TLibraryItem> items = FRepo->ListItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1].NodeID, -b);
    EXPECT_EQ(items[1].ParentID, -a);
    EXPECT_EQ(items[1].DocumentID, 0);
    EXPECT_EQ(items[3].NodeID, d);
    EXPECT_EQ(items[3].DocumentID, d);
    EXPECT_EQ(items[3].ParentID, -b);
}

TEST_F(NodeTest, CreationErrors) {
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    FRepo->SetDeleted(nkFolder, f, true);
    EXPECT_QUENLITH_ERROR(FRepo->CreateFolder(f, QStringLiteral("X")), EDatabaseError, "Folder is unavailable");
    EXPECT_QUENLITH_ERROR(FRepo->CreateFolder(999, QStringLiteral("X")), EDatabaseError, "Folder is unavailable");
    EXPECT_QUENLITH_ERROR(AddDocument(f, QStringLiteral("X")), EDatabaseError, "Folder is unavailable");
    EXPECT_QUENLITH_ERROR(FRepo->CreateFolder(0, QStringLiteral("  ")), EArgumentError,
                          "Name must contain 1 to 240 characters");
    EXPECT_QUENLITH_ERROR(AddDocument(0, QString(241, QLatin1Char('x'))), EArgumentError,
                          "Name must contain 1 to 240 characters");
    EXPECT_QUENLITH_ERROR(FRepo->GetNode(nkDocument, 42), EDatabaseError, "Library item not found");
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM documents")).toLongLong(), 0);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM folders")).toLongLong(), 1);
}

TEST_F(NodeTest, RenameKeepsRevisionAndReindexes) {
    const std::int64_t d = AddDocument(0, QStringLiteral("Old"));
    FRepo->Rename(nkDocument, d, QStringLiteral("Brand NEW"));
    EXPECT_EQ(FRepo->GetNode(nkDocument, d).Title, QStringLiteral("Brand NEW"));
    EXPECT_EQ(FRepo->LoadDocument(d).DbRevision, 1);
    EXPECT_EQ(FRepo->Search(TSearchFilter{QStringLiteral("brand new"), {}, 0, false, false, false, 0}).size(), 1);
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    FRepo->Rename(nkFolder, f, QStringLiteral("G"));
    EXPECT_EQ(FRepo->GetNode(nkFolder, f).Title, QStringLiteral("G"));
    FRepo->SetDeleted(nkDocument, d, true);
    EXPECT_QUENLITH_ERROR(FRepo->Rename(nkDocument, d, QStringLiteral("X")), EDatabaseError, "Item is unavailable");
    EXPECT_QUENLITH_ERROR(FRepo->Rename(nkFolder, 77, QStringLiteral("X")), EDatabaseError, "Item is unavailable");
}

TEST_F(NodeTest, SetMetadataWritesFieldsTagsAndValidatesFirst) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    TLibraryNode node = FRepo->GetNode(nkDocument, d);
    node.Title = QStringLiteral("Renamed");
    node.Comment = QStringLiteral("note");
    node.IconKey = QStringLiteral("star");
    node.Role = drRule;
    node.Favorite = true;
    node.Completed = true;
    node.Tags = QStringLiteral("zeta; Alpha");
    FRepo->SetMetadata(node);
    const TLibraryNode back = FRepo->GetNode(nkDocument, d);
    EXPECT_EQ(back.Title, QStringLiteral("Renamed"));
    EXPECT_EQ(back.Comment, QStringLiteral("note"));
    EXPECT_EQ(back.IconKey, QStringLiteral("star"));
    EXPECT_EQ(back.Role, drRule);
    EXPECT_TRUE(back.Favorite);
    EXPECT_TRUE(back.Completed);
    EXPECT_EQ(back.Tags, QStringLiteral("Alpha, zeta"));

    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    TLibraryNode folder = FRepo->GetNode(nkFolder, f);
    folder.IconKey = QStringLiteral("star");
    folder.FolderColor = 7;
    folder.Tags = QStringLiteral("ftag");
    FRepo->SetMetadata(folder);
    EXPECT_EQ(FRepo->GetNode(nkFolder, f).IconKey, QStringLiteral("folder"));
    EXPECT_EQ(FRepo->GetNode(nkFolder, f).FolderColor, 7);
    EXPECT_EQ(FRepo->GetNode(nkFolder, f).Tags, QStringLiteral("ftag"));

    const struct {
        void (*change)(TLibraryNode&);
        TNodeKind kind;
        const char* message;
    } refusals[] = {
        {[](TLibraryNode& n) { n.Title = QString(); }, nkDocument, "Name must contain 1 to 240 characters"},
        {[](TLibraryNode& n) { n.Comment = QString(16001, QLatin1Char('c')); }, nkDocument,
         "Comment exceeds 16000 characters"},
        {[](TLibraryNode& n) { n.IconKey = QString(65, QLatin1Char('i')); }, nkDocument, "Invalid icon key"},
        {[](TLibraryNode& n) { n.FolderColor = 8; }, nkFolder, "Choose one of the eight folder colors."},
        {[](TLibraryNode& n) { n.FolderColor = -1; }, nkFolder, "Choose one of the eight folder colors."},
        {[](TLibraryNode& n) { n.Tags = QString(101, QLatin1Char('t')); }, nkDocument, "Tag exceeds 100 characters"},
    };
    for (const auto& r : refusals) {
        TLibraryNode changed = FRepo->GetNode(r.kind, r.kind == nkFolder ? f : d);
        const TLibraryNode before = changed;
        changed.Title = QStringLiteral("Changed");
        r.change(changed);
        if (r.kind == nkFolder) EXPECT_QUENLITH_ERROR(FRepo->SetMetadata(changed), EArgumentError, r.message);
        else EXPECT_QUENLITH_ERROR(FRepo->SetMetadata(changed), EArgumentError, r.message);
        EXPECT_EQ(FRepo->GetNode(r.kind, before.ID).Title, before.Title) << r.message;
        EXPECT_EQ(FRepo->GetNode(r.kind, before.ID).Tags, before.Tags) << r.message;
    }
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM document_search WHERE normalized_text LIKE 'changed%'"))
                  .toLongLong(), 0);

    FRepo->SetDeleted(nkDocument, d, true);
    TLibraryNode deleted = FRepo->GetNode(nkDocument, d);
    EXPECT_QUENLITH_ERROR(FRepo->SetMetadata(deleted), EDatabaseError, "Item is unavailable");
}

TEST_F(NodeTest, MoveReordersSiblingsAndRefusesBadTargets) {
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    const std::int64_t d9 = AddDocument(f, QStringLiteral("nine"));
    const std::int64_t d12 = AddDocument(f, QStringLiteral("twelve"));
    const std::int64_t d5 = AddDocument(0, QStringLiteral("five"));
    FRepo->Move(nkDocument, d5, f, d9);
    auto orderIn = [&](std::int64_t folder) {
        QList<std::pair<std::int64_t, std::int64_t>> order;
        for (const TLibraryNode& n : FRepo->GetNodes(false))
            if (n.Kind == nkDocument && n.ParentID == folder) order.append({n.ID, n.SortOrder});
        return order;
    };
    using Order = QList<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(orderIn(f), (Order{{d5, 1024}, {d9, 2048}, {d12, 3072}}));
    FRepo->Move(nkDocument, d5, f, 0);
    EXPECT_EQ(orderIn(f), (Order{{d9, 1024}, {d12, 2048}, {d5, 3072}}));

    EXPECT_QUENLITH_ERROR(FRepo->Move(nkDocument, d5, f, 999), EArgumentError,
                          "The destination position no longer exists");
    EXPECT_QUENLITH_ERROR(FRepo->Move(nkDocument, d5, 0, d9), EArgumentError,
                          "The destination position no longer exists");
    EXPECT_EQ(orderIn(f), (Order{{d9, 1024}, {d12, 2048}, {d5, 3072}}));

    // Folder cycles.
    const std::int64_t child = FRepo->CreateFolder(f, QStringLiteral("child"));
    const std::int64_t grandchild = FRepo->CreateFolder(child, QStringLiteral("grandchild"));
    EXPECT_QUENLITH_ERROR(FRepo->Move(nkFolder, f, f, 0), EArgumentError,
                          "A folder cannot contain itself or its ancestors");
    EXPECT_QUENLITH_ERROR(FRepo->Move(nkFolder, f, grandchild, 0), EArgumentError,
                          "A folder cannot contain itself or its ancestors");
    FRepo->Move(nkFolder, grandchild, 0, 0);
    EXPECT_EQ(FRepo->GetNode(nkFolder, grandchild).ParentID, 0);
    EXPECT_EQ(DocumentIDsIn(FRepo->GetNodes(false), 0, nkFolder), (QList<std::int64_t>{f, grandchild}));
    FRepo->Move(nkFolder, grandchild, 0, f);
    EXPECT_EQ(DocumentIDsIn(FRepo->GetNodes(false), 0, nkFolder), (QList<std::int64_t>{grandchild, f}));

    FRepo->SetDeleted(nkDocument, d12, true);
    EXPECT_QUENLITH_ERROR(FRepo->Move(nkDocument, d12, 0, 0), EDatabaseError, "The item being moved is unavailable");
    FRepo->SetDeleted(nkFolder, child, true);
    EXPECT_QUENLITH_ERROR(FRepo->Move(nkDocument, d5, child, 0), EDatabaseError, "Folder is unavailable");
}

TEST_F(NodeTest, TrashGroupsDeleteAndRestoreTogether) {
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    const std::int64_t sub = FRepo->CreateFolder(f, QStringLiteral("Sub"));
    const std::int64_t d1 = AddDocument(f, QStringLiteral("d1"));
    const std::int64_t d2 = AddDocument(sub, QStringLiteral("d2"));
    const std::int64_t earlier = AddDocument(f, QStringLiteral("earlier"));
    FRepo->SetDeleted(nkDocument, earlier, true);
    FRepo->SetDeleted(nkFolder, f, true);

    EXPECT_EQ(Query(QStringLiteral("SELECT count(DISTINCT trash_token) FROM (SELECT trash_token FROM folders UNION ALL "
                                   "SELECT trash_token FROM documents WHERE id<>%1)")
                        .arg(earlier))
                  .toLongLong(),
              1);
    EXPECT_EQ(FRepo->GetNodes(false).size(), 0);
    const QList<TLibraryNode> trash = FRepo->GetNodes(true);
    EXPECT_EQ(trash.size(), 5);
    EXPECT_EQ(FRepo->GetNode(nkFolder, sub).ParentID, f);

    EXPECT_QUENLITH_ERROR(FRepo->SetDeleted(nkDocument, d2, false), EDatabaseError, "Folder is unavailable");
    FRepo->SetDeleted(nkFolder, f, true);  // already deleted: nothing happens
    EXPECT_QUENLITH_ERROR(FRepo->SetDeleted(nkFolder, sub, false), EDatabaseError, "Folder is unavailable");
    FRepo->SetDeleted(nkFolder, f, false);  // restores the whole group
    EXPECT_FALSE(FRepo->GetNode(nkFolder, f).Deleted);
    EXPECT_FALSE(FRepo->GetNode(nkFolder, sub).Deleted);
    EXPECT_FALSE(FRepo->GetNode(nkDocument, d2).Deleted);
    EXPECT_FALSE(FRepo->GetNode(nkDocument, d1).Deleted);
    EXPECT_TRUE(FRepo->GetNode(nkDocument, earlier).Deleted);
    FRepo->SetDeleted(nkDocument, d1, false);  // live: nothing happens
    EXPECT_QUENLITH_ERROR(FRepo->SetDeleted(nkDocument, 999, true), EDatabaseError, "Item not found");

    ExecSql(FFile, QStringLiteral("UPDATE documents SET trash_token='' WHERE id=%1").arg(earlier));
    EXPECT_QUENLITH_ERROR(FRepo->SetDeleted(nkDocument, earlier, false), EDatabaseError, "Invalid Trash group");
}

TEST_F(NodeTest, TagsAreCleanedDeduplicatedAndKeepTheirFirstSpelling) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    const std::int64_t e = AddDocument(0, QStringLiteral("E"));
    FRepo->SetTags(e, QStringLiteral("ALPHA"));
    FRepo->SetTags(d, QStringLiteral("#Alpha; alpha, ,Beta"));
    EXPECT_EQ(FRepo->GetNode(nkDocument, d).Tags, QStringLiteral("ALPHA, Beta"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tags")).toLongLong(), 2);
    FRepo->SetTags(d, QString());
    EXPECT_EQ(FRepo->GetNode(nkDocument, d).Tags, QString());
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tags")).toLongLong(), 2);  // never pruned

    FRepo->SetTags(d, QStringLiteral("keep"));
    EXPECT_QUENLITH_ERROR(FRepo->SetTags(d, QStringLiteral("ok,") + QString(101, QLatin1Char('x'))), EArgumentError,
                          "Tag exceeds 100 characters");
    EXPECT_EQ(FRepo->GetNode(nkDocument, d).Tags, QStringLiteral("keep"));
    FRepo->SetDeleted(nkDocument, d, true);
    EXPECT_QUENLITH_ERROR(FRepo->SetTags(d, QStringLiteral("x")), EDatabaseError, "Document is unavailable");
}

TEST_F(NodeTest, TouchDocumentRecordsOpeningOfLiveDocumentsOnly) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    const std::int64_t gone = AddDocument(0, QStringLiteral("G"));
    FRepo->SetDeleted(nkDocument, gone, true);
    FRepo->TouchDocument(d);
    FRepo->TouchDocument(gone);
    FRepo->TouchDocument(12345);
    EXPECT_EQ(Query(QStringLiteral("SELECT length(opened_at) FROM documents WHERE id=%1").arg(d)).toLongLong(), 23);
    EXPECT_FALSE(Query(QStringLiteral("SELECT opened_at FROM documents WHERE id=%1").arg(gone)).isValid());
}

}  // namespace
}  // namespace quenlith
