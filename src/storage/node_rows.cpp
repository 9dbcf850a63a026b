#include "storage/node_rows.h"

#include "platform/errors.h"
#include "storage/sqlite.h"

namespace quenlith {

namespace {

int Require(TSqliteStatement& query, const char* name) {
    const int index = query.ColumnIndex(name);
    if (index < 0) throw EDatabaseError(QStringLiteral("No column %1 in the result").arg(QLatin1String(name)));
    return index;
}

}  // namespace

TNodeColumns NodeColumns(TSqliteStatement& query, TNodeKind kind) {
    TNodeColumns c;
    c.ID = Require(query, "id");
    c.UID = Require(query, "uid");
    c.Comment = Require(query, "comment");
    c.IconKey = Require(query, "icon_key");
    c.SortOrder = Require(query, "sort_order");
    c.DeletedAt = Require(query, "deleted_at");
    c.TagsText = query.ColumnIndex("tags_text");
    if (kind == nkFolder) {
        c.Parent = Require(query, "parent_id");
        c.Title = Require(query, "name");
        c.FolderColor = Require(query, "folder_color");
    } else {
        c.Parent = Require(query, "folder_id");
        c.Title = Require(query, "title");
        c.Role = Require(query, "role");
        c.Favorite = Require(query, "favorite");
        c.Completed = Require(query, "completed");
    }
    return c;
}

TLibraryNode ReadNode(const TSqliteStatement& row, TNodeKind kind, const TNodeColumns& c) {
    TLibraryNode node;
    node.Kind = kind;
    node.ID = row.Int(c.ID);
    node.UID = row.Text(c.UID);
    node.Comment = row.Text(c.Comment);
    node.IconKey = row.Text(c.IconKey);
    node.SortOrder = row.Int(c.SortOrder);
    node.Deleted = !row.IsNull(c.DeletedAt);
    if (c.TagsText >= 0) node.Tags = row.Text(c.TagsText);
    node.ParentID = row.Int(c.Parent);  // NULL reads 0: the root
    node.Title = row.Text(c.Title);
    if (kind == nkFolder) {
        node.FolderColor = static_cast<std::int32_t>(row.Int(c.FolderColor));
    } else {
        node.Role = static_cast<TDocumentRole>(row.Int(c.Role));
        node.Favorite = row.Int(c.Favorite) != 0;
        node.Completed = row.Int(c.Completed) != 0;
    }
    return node;
}

}  // namespace quenlith
