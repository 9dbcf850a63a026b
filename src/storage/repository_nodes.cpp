// Tree nodes, metadata, the Trash and tags.
#include "platform/errors.h"
#include "storage/node_rows.h"
#include "storage/repository.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QRegularExpression>
#include <QSet>

namespace quenlith {

namespace {

QString FolderQuery(const char* condition) {
    return QStringLiteral("SELECT f.*,%1 FROM folders f WHERE %2").arg(QLatin1String(CFolderTagsText),
                                                                      QLatin1String(condition));
}

QString DocumentQuery(const char* condition) {
    return QStringLiteral("SELECT %1,%2 FROM documents d WHERE %3")
        .arg(QLatin1String(CDocumentColumns), QLatin1String(CDocumentTagsText), QLatin1String(condition));
}

void RequireChanged(TSqliteConnection& connection, const TextConstant& message) {
    if (connection.Changes() != 1) throw EDatabaseError(LookupText(message));
}

}  // namespace

QList<TLibraryNode> TBrindleRepository::GetNodes(bool trash) {
    auto connection = OpenReader();
    QList<TLibraryNode> nodes;
    TSqliteStatement folders(*connection, FolderQuery(trash ? "deleted_at IS NOT NULL ORDER BY sort_order,id"
                                                            : "deleted_at IS NULL ORDER BY sort_order,id"));
    const TNodeColumns folderColumns = NodeColumns(folders, nkFolder);
    while (folders.Step()) nodes.append(ReadNode(folders, nkFolder, folderColumns));
    TSqliteStatement documents(*connection,
                               DocumentQuery(trash ? "d.deleted_at IS NOT NULL ORDER BY d.sort_order,d.id"
                                                   : "d.deleted_at IS NULL ORDER BY d.sort_order,d.id"));
    const TNodeColumns documentColumns = NodeColumns(documents, nkDocument);
    while (documents.Step()) nodes.append(ReadNode(documents, nkDocument, documentColumns));
    return nodes;
}

TLibraryNode TBrindleRepository::GetNode(TNodeKind kind, std::int64_t id) {
    auto connection = OpenReader();
    return ReadNodeOn(*connection, kind, id);
}

TLibraryNode TBrindleRepository::ReadNodeOn(TSqliteConnection& connection, TNodeKind kind, std::int64_t id) {
    TSqliteStatement query(connection, kind == nkFolder ? FolderQuery("id=:id") : DocumentQuery("d.id=:id"));
    query.Bind(":id", id);
    if (!query.Step()) throw EDatabaseError(LookupText(SLibItemNotFound));
    return ReadNode(query, kind);
}

QList<TLibraryItem> TBrindleRepository::ListItems() {
    QList<TLibraryItem> items;
    for (const TLibraryNode& node : GetNodes(false)) {
        TLibraryItem item;
        item.Title = node.Title;
        item.ParentID = -node.ParentID;
        if (node.Kind == nkFolder) {
            item.NodeID = -node.ID;
        } else {
            item.NodeID = node.ID;
            item.DocumentID = node.ID;
        }
        items.append(item);
    }
    return items;
}

void TBrindleRepository::CheckFolder(TSqliteConnection& connection, std::int64_t folderID) {
    if (folderID == 0) return;
    TSqliteStatement query(connection, "SELECT count(*) FROM folders WHERE id=:id AND deleted_at IS NULL");
    query.Bind(":id", folderID);
    if (!query.Step() || query.Int(0) != 1) throw EDatabaseError(LookupText(SLibFolderUnavailable));
}

std::int64_t TBrindleRepository::CreateFolder(std::int64_t parentID, const QString& title) {
    ValidateTitle(title);
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    CheckFolder(*connection, parentID);
    TSqliteStatement insert(*connection,
                            "INSERT INTO folders(uid,parent_id,name,sort_order) VALUES(:uid,:parent,:name,"
                            "(SELECT coalesce(max(sort_order),0)+1024 FROM folders))");
    insert.Bind(":uid", NewUID()).BindOptionalID(":parent", parentID).Bind(":name", title).Execute();
    const std::int64_t id = connection->LastInsertRowID();
    transaction.Commit();
    return id;
}

std::int64_t TBrindleRepository::InsertDocument(TSqliteConnection& connection, std::int64_t folderID,
                                                const QString& title, const QString& markdown,
                                                const QString& plainText, TDocumentRole role) {
    ValidateTitle(title);
    CheckFolder(connection, folderID);
    TSqliteStatement insert(connection,
                            "INSERT INTO documents(uid,folder_id,title,markdown,plain_text,db_revision,role,sort_order) "
                            "VALUES(:uid,:folder,:title,:md,:plain,1,:role,"
                            "(SELECT coalesce(max(sort_order),0)+1024 FROM documents))");
    insert.Bind(":uid", NewUID())
        .BindOptionalID(":folder", folderID)
        .Bind(":title", title)
        .Bind(":md", markdown)
        .Bind(":plain", plainText)
        .Bind(":role", static_cast<std::int64_t>(role))
        .Execute();
    const std::int64_t id = connection.LastInsertRowID();
    TSqliteStatement version(connection,
                             "INSERT INTO document_versions(document_id,db_revision,markdown,plain_text) "
                             "VALUES(:id,1,:md,:plain)");
    version.Bind(":id", id).Bind(":md", markdown).Bind(":plain", plainText).Execute();
    IndexDocument(connection, id, title, plainText);
    return id;
}

std::int64_t TBrindleRepository::CreateDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                                const QString& plainText, TDocumentRole role) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    const std::int64_t id = InsertDocument(*connection, folderID, title, markdown, plainText, role);
    transaction.Commit();
    return id;
}

void TBrindleRepository::Rename(TNodeKind kind, std::int64_t id, const QString& title) {
    ValidateTitle(title);
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    TSqliteStatement update(*connection, QStringLiteral("UPDATE %1 SET %2=:title,modified_at=CURRENT_TIMESTAMP "
                                                        "WHERE id=:id AND deleted_at IS NULL")
                                             .arg(QLatin1String(NodeTable(kind)),
                                                  QLatin1String(NodeTitleColumn(kind))));
    update.Bind(":title", title).Bind(":id", id).Execute();
    RequireChanged(*connection, SLibItemUnavailable);
    if (kind == nkDocument) {
        TSqliteStatement plain(*connection, "SELECT plain_text FROM documents WHERE id=:id");
        plain.Bind(":id", id);
        if (plain.Step()) IndexDocument(*connection, id, title, plain.Text(0));
    }
    transaction.Commit();
}

void TBrindleRepository::SetMetadata(const TLibraryNode& node) {
    ValidateTitle(node.Title);
    if (node.Comment.size() > CMaxCommentLength) throw EArgumentError(LookupText(SLibCommentTooLong));
    if (node.IconKey.size() > CMaxIconKeyLength) throw EArgumentError(LookupText(SLibInvalidIconKey));
    if (node.Kind == nkFolder && (node.FolderColor < 0 || node.FolderColor >= CFolderColorCount))
        throw EArgumentError(LookupText(SLibFolderColorInvalid));

    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    if (node.Kind == nkDocument) {
        TSqliteStatement update(*connection,
                                "UPDATE documents SET title=:title,comment=:comment,icon_key=:icon,favorite=:favorite,"
                                "completed=:completed,role=:role,modified_at=CURRENT_TIMESTAMP "
                                "WHERE id=:id AND deleted_at IS NULL");
        update.Bind(":title", node.Title)
            .Bind(":comment", node.Comment)
            .Bind(":icon", node.IconKey)
            .Bind(":favorite", node.Favorite ? 1 : 0)
            .Bind(":completed", node.Completed ? 1 : 0)
            .Bind(":role", static_cast<std::int64_t>(node.Role))
            .Bind(":id", node.ID)
            .Execute();
        RequireChanged(*connection, SLibItemUnavailable);
        TSqliteStatement plain(*connection, "SELECT plain_text FROM documents WHERE id=:id");
        plain.Bind(":id", node.ID);
        if (plain.Step()) IndexDocument(*connection, node.ID, node.Title, plain.Text(0));
    } else {
        TSqliteStatement update(*connection,
                                "UPDATE folders SET name=:title,comment=:comment,icon_key=:icon,"
                                "folder_color=:folder_color,modified_at=CURRENT_TIMESTAMP "
                                "WHERE id=:id AND deleted_at IS NULL");
        update.Bind(":title", node.Title)
            .Bind(":comment", node.Comment)
            .Bind(":icon", QStringLiteral("folder"))
            .Bind(":folder_color", node.FolderColor)
            .Bind(":id", node.ID)
            .Execute();
        RequireChanged(*connection, SLibItemUnavailable);
    }
    ReplaceTags(*connection, node.Kind, node.ID, node.Tags);
    transaction.Commit();
}

void TBrindleRepository::Move(TNodeKind kind, std::int64_t id, std::int64_t parentID, std::int64_t beforeID) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    CheckFolder(*connection, parentID);
    if (kind == nkFolder) {
        TSqliteStatement cycle(*connection,
                               "WITH RECURSIVE ancestors(id,parent_id) AS (SELECT id,parent_id FROM folders "
                               "WHERE id=:parent UNION SELECT f.id,f.parent_id FROM folders f JOIN ancestors a "
                               "ON a.parent_id=f.id) SELECT count(*) FROM ancestors WHERE id=:id");
        cycle.Bind(":parent", parentID).Bind(":id", id);
        if (cycle.Step() && cycle.Int(0) > 0) throw EArgumentError(LookupText(SLibFolderCycle));
    }
    const QLatin1String table(NodeTable(kind));
    const QLatin1String parentColumn(NodeParentColumn(kind));
    TSqliteStatement exists(*connection,
                            QStringLiteral("SELECT count(*) FROM %1 WHERE id=:id AND deleted_at IS NULL").arg(table));
    exists.Bind(":id", id);
    if (!exists.Step() || exists.Int(0) != 1) throw EDatabaseError(LookupText(SLibMovedItemUnavailable));

    QList<std::int64_t> siblings;
    TSqliteStatement list(*connection, QStringLiteral("SELECT id FROM %1 WHERE coalesce(%2,0)=:parent AND deleted_at "
                                                      "IS NULL AND id<>:id ORDER BY sort_order,id")
                                           .arg(table, parentColumn));
    list.Bind(":parent", parentID).Bind(":id", id);
    while (list.Step()) siblings.append(list.Int(0));

    qsizetype index = siblings.size();
    if (beforeID != 0) {
        index = siblings.indexOf(beforeID);
        if (index < 0) throw EArgumentError(LookupText(SLibDestinationGone));
    }
    siblings.insert(index, id);

    TSqliteStatement update(*connection, QStringLiteral("UPDATE %1 SET %2=:parent,sort_order=:position,"
                                                        "modified_at=CURRENT_TIMESTAMP WHERE id=:id")
                                             .arg(table, parentColumn));
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        update.Reset();
        update.BindOptionalID(":parent", parentID)
            .Bind(":position", static_cast<std::int64_t>((i + 1) * 1024))
            .Bind(":id", siblings.at(i))
            .Execute();
    }
    transaction.Commit();
}

void TBrindleRepository::SetDeleted(TNodeKind kind, std::int64_t id, bool deleted) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    TSqliteStatement row(*connection, QStringLiteral("SELECT %1,trash_token,deleted_at FROM %2 WHERE id=:id")
                                          .arg(QLatin1String(NodeParentColumn(kind)),
                                               QLatin1String(NodeTable(kind))));
    row.Bind(":id", id);
    if (!row.Step()) throw EDatabaseError(LookupText(SLibTrashItemNotFound));
    const std::int64_t parentID = row.Int(0);
    const QString token = row.Text(1);
    const bool isDeleted = !row.IsNull(2);
    if (isDeleted == deleted) {
        transaction.Rollback();
        return;
    }
    if (deleted) {
        const QString newToken = NewUID();
        if (kind == nkDocument) {
            TSqliteStatement update(*connection, "UPDATE documents SET deleted_at=CURRENT_TIMESTAMP,trash_token=:token "
                                                 "WHERE id=:id");
            update.Bind(":token", newToken).Bind(":id", id).Execute();
        } else {
            static constexpr const char* subtree =
                "WITH RECURSIVE subtree(id) AS (SELECT id FROM folders WHERE id=:id UNION SELECT f.id FROM folders f "
                "JOIN subtree s ON f.parent_id=s.id) ";
            TSqliteStatement documents(*connection,
                                       QLatin1String(subtree) +
                                           QLatin1String("UPDATE documents SET deleted_at=CURRENT_TIMESTAMP,"
                                                         "trash_token=:token WHERE deleted_at IS NULL AND folder_id "
                                                         "IN (SELECT id FROM subtree)"));
            documents.Bind(":id", id).Bind(":token", newToken).Execute();
            TSqliteStatement folders(*connection,
                                     QLatin1String(subtree) +
                                         QLatin1String("UPDATE folders SET deleted_at=CURRENT_TIMESTAMP,"
                                                       "trash_token=:token WHERE deleted_at IS NULL AND id IN "
                                                       "(SELECT id FROM subtree)"));
            folders.Bind(":id", id).Bind(":token", newToken).Execute();
        }
    } else {
        CheckFolder(*connection, parentID);
        if (token.isEmpty()) throw EDatabaseError(LookupText(SLibInvalidTrashGroup));
        TSqliteStatement folders(*connection,
                                 "UPDATE folders SET deleted_at=NULL,trash_token=NULL WHERE trash_token=:token");
        folders.Bind(":token", token).Execute();
        TSqliteStatement documents(*connection,
                                   "UPDATE documents SET deleted_at=NULL,trash_token=NULL WHERE trash_token=:token");
        documents.Bind(":token", token).Execute();
    }
    transaction.Commit();
}

void TBrindleRepository::SetTags(std::int64_t documentID, const QString& tags) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    TSqliteStatement exists(*connection, "SELECT count(*) FROM documents WHERE id=:id AND deleted_at IS NULL");
    exists.Bind(":id", documentID);
    if (!exists.Step() || exists.Int(0) != 1) throw EDatabaseError(LookupText(SLibDocumentUnavailable));
    ReplaceTags(*connection, nkDocument, documentID, tags);
    transaction.Commit();
}

void TBrindleRepository::ReplaceTags(TSqliteConnection& connection, TNodeKind kind, std::int64_t id,
                                     const QString& tags) {
    const QLatin1String table(kind == nkFolder ? "folder_tags" : "document_tags");
    const QLatin1String owner(kind == nkFolder ? "folder_id" : "document_id");
    TSqliteStatement clear(connection, QStringLiteral("DELETE FROM %1 WHERE %2=:id").arg(table, owner));
    clear.Bind(":id", id).Execute();

    TSqliteStatement addTag(connection, "INSERT INTO tags(name,normalized_name) VALUES(:name,:normalized) "
                                        "ON CONFLICT(normalized_name) DO NOTHING");
    TSqliteStatement assign(connection, QStringLiteral("INSERT INTO %1(%2,tag_id) SELECT :id,id FROM tags "
                                                       "WHERE normalized_name=:normalized")
                                            .arg(table, owner));
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QSet<QString> handled;
    for (const QString& piece : tags.split(separators, Qt::SkipEmptyParts)) {
        const QString name = NormalizeTagName(piece);
        if (name.isEmpty()) continue;
        const QString key = NormalizeText(name);
        if (handled.contains(key)) continue;
        handled.insert(key);
        addTag.Reset();
        addTag.Bind(":name", name).Bind(":normalized", key).Execute();
        assign.Reset();
        assign.Bind(":id", id).Bind(":normalized", key).Execute();
    }
}

void TBrindleRepository::TouchDocument(std::int64_t documentID) {
    auto connection = OpenWriter();
    TSqliteStatement update(*connection, "UPDATE documents SET opened_at=strftime('%Y-%m-%d %H:%M:%f','now') "
                                         "WHERE id=:id AND deleted_at IS NULL");
    update.Bind(":id", documentID).Execute();
}

}  // namespace quenlith
