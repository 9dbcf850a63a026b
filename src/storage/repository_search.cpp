// Search text, search, tag usage and the per-library state store.
#include "platform/errors.h"
#include "storage/node_rows.h"
#include "storage/repository.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QStringList>

namespace quenlith {

namespace {

constexpr std::int32_t CDefaultSearchLimit = 1000;
constexpr std::int32_t CMaxSearchLimit = 5000;

QString SearchStatement(const TSearchFilter& filter, const QString& query, bool useIndex) {
    QString condition = filter.Trash ? QStringLiteral("d.deleted_at IS NOT NULL") : QStringLiteral("d.deleted_at IS NULL");
    if (filter.FavoritesOnly) condition += QStringLiteral(" AND d.favorite=1");
    if (filter.RecentOnly) condition += QStringLiteral(" AND d.opened_at IS NOT NULL");
    QStringList lines;
    lines << QStringLiteral("SELECT %1,%2,d.plain_text")
                 .arg(QLatin1String(CDocumentColumns), QLatin1String(CDocumentTagsText));
    lines << (useIndex ? QStringLiteral(",s.normalized_text FROM documents d LEFT JOIN document_search s ON "
                                        "s.document_id=d.id")
                       : QStringLiteral(",NULL normalized_text FROM documents d"));
    lines << QStringLiteral("WHERE ") + condition;
    if (useIndex && !query.isEmpty())
        lines << QStringLiteral("AND (s.document_id IS NULL OR instr(s.normalized_text,:query)>0)");
    if (!filter.Tag.isEmpty())
        lines << QStringLiteral("AND EXISTS(SELECT 1 FROM document_tags dt JOIN tags t ON t.id=dt.tag_id WHERE "
                                "dt.document_id=d.id AND t.normalized_name=:tag)");
    if (filter.FolderID != 0)
        lines << QStringLiteral("AND d.folder_id IN (WITH RECURSIVE scope(id) AS (SELECT id FROM folders WHERE "
                                "id=:folder UNION SELECT f.id FROM folders f JOIN scope s ON f.parent_id=s.id) "
                                "SELECT id FROM scope)");
    lines << (filter.RecentOnly ? QStringLiteral(" ORDER BY d.opened_at DESC,d.id DESC")
                                : QStringLiteral(" ORDER BY d.sort_order,d.id"));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void TBrindleRepository::IndexDocument(TSqliteConnection& connection, std::int64_t documentID, const QString& title,
                                       const QString& plainText) {
    connection.Exec(CCreateDocumentSearch);
    TSqliteStatement upsert(connection,
                            "INSERT INTO document_search(document_id,plain_text,normalized_text) "
                            "VALUES(:id,:plain,:normalized) ON CONFLICT(document_id) DO UPDATE SET "
                            "plain_text=excluded.plain_text,normalized_text=excluded.normalized_text");
    upsert.Bind(":id", documentID)
        .Bind(":plain", plainText)
        .Bind(":normalized", NormalizeText(title + QLatin1Char('\n') + plainText))
        .Execute();
}

QList<TLibraryNode> TBrindleRepository::Search(const TSearchFilter& filter) {
    const QString query = NormalizeText(filter.Query);
    std::int32_t limit = filter.Limit;
    if (limit < 1) limit = CDefaultSearchLimit;
    if (limit > CMaxSearchLimit) limit = CMaxSearchLimit;
    const QString tagKey = filter.Tag.isEmpty() ? QString() : NormalizeText(NormalizeTagName(filter.Tag));

    auto connection = OpenReader();
    auto open = [&](bool useIndex) {
        auto statement = std::make_unique<TSqliteStatement>(*connection, SearchStatement(filter, query, useIndex));
        if (useIndex && !query.isEmpty()) statement->Bind(":query", query);
        if (!filter.Tag.isEmpty()) statement->Bind(":tag", tagKey);
        if (filter.FolderID != 0) statement->Bind(":folder", filter.FolderID);
        return statement;
    };
    std::unique_ptr<TSqliteStatement> statement;
    bool hasRow = false;
    try {
        statement = open(true);
        hasRow = statement->Step();
    } catch (const EDatabaseError&) {
        // The search text table may have been dropped: match in the program.
        statement.reset();
        statement = open(false);
        hasRow = statement->Step();
    }

    QList<TLibraryNode> nodes;
    const int normalizedColumn = statement->ColumnIndex("normalized_text");
    const int titleColumn = statement->ColumnIndex("title");
    const int plainColumn = statement->ColumnIndex("plain_text");
    const TNodeColumns columns = NodeColumns(*statement, nkDocument);
    for (; hasRow && nodes.size() < limit; hasRow = statement->Step()) {
        bool matches = query.isEmpty() || !statement->IsNull(normalizedColumn);
        if (!matches) {
            const QString text = statement->Text(titleColumn) + QLatin1Char('\n') + statement->Text(plainColumn);
            matches = NormalizeText(text).contains(query);
        }
        if (matches) nodes.append(ReadNode(*statement, nkDocument, columns));
    }
    return nodes;
}

QList<TTagUsage> TBrindleRepository::GetTagUsage() {
    auto connection = OpenReader(true);
    TSqliteStatement query(*connection,
                           "SELECT t.name,t.normalized_name,count(*) document_count FROM tags t JOIN document_tags dt "
                           "ON dt.tag_id=t.id JOIN documents d ON d.id=dt.document_id WHERE d.deleted_at IS NULL "
                           "GROUP BY t.id,t.name,t.normalized_name ORDER BY t.normalized_name");
    QList<TTagUsage> usage;
    while (query.Step()) usage.append(TTagUsage{query.Text(0), query.Text(1), query.Int(2)});
    return usage;
}

QList<TLibraryNode> TBrindleRepository::GetTaggedDocuments(const QString& tag) {
    const QString tagKey = tag.isEmpty() ? QString() : NormalizeText(NormalizeTagName(tag));
    auto connection = OpenReader(true);
    QString sql = QStringLiteral("SELECT %1,%2 FROM documents d WHERE d.deleted_at IS NULL")
                      .arg(QLatin1String(CDocumentColumns), QLatin1String(CDocumentTagsText));
    if (!tag.isEmpty())
        sql += QStringLiteral(" AND EXISTS(SELECT 1 FROM document_tags dt JOIN tags t ON t.id=dt.tag_id WHERE "
                              "dt.document_id=d.id AND t.normalized_name=:tag)");
    sql += QStringLiteral(" ORDER BY d.sort_order,d.id");
    TSqliteStatement query(*connection, sql);
    if (!tag.isEmpty()) query.Bind(":tag", tagKey);
    QList<TLibraryNode> nodes;
    const TNodeColumns columns = NodeColumns(query, nkDocument);
    while (query.Step()) nodes.append(ReadNode(query, nkDocument, columns));
    return nodes;
}

void TBrindleRepository::RebuildSearch() {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    connection->Exec("DROP TABLE IF EXISTS document_search");
    connection->Exec("CREATE TABLE document_search(document_id INTEGER PRIMARY KEY REFERENCES documents(id) "
                     "ON DELETE CASCADE,plain_text TEXT NOT NULL,normalized_text TEXT NOT NULL)");
    TSqliteStatement documents(*connection, "SELECT id,title,plain_text FROM documents");
    while (documents.Step()) IndexDocument(*connection, documents.Int(0), documents.Text(1), documents.Text(2));
    transaction.Commit();
}

QString TBrindleRepository::GetState(const QString& key) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT value FROM library_state WHERE key=:key");
    query.Bind(":key", key);
    return query.Step() ? query.Text(0) : QString();
}

void TBrindleRepository::SetState(const QString& key, const QString& value) {
    auto connection = OpenWriter();
    TSqliteStatement upsert(*connection, "INSERT INTO library_state(key,value) VALUES(:key,:value) "
                                         "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    upsert.Bind(":key", key).Bind(":value", value).Execute();
}

}  // namespace quenlith
