#include "storage/node_rows.h"

#include "storage/sqlite.h"

namespace quenlith {

TLibraryNode ReadNode(TSqliteStatement& row, TNodeKind kind) {
    TLibraryNode node;
    node.Kind = kind;
    node.ID = row.IntOf("id");
    node.UID = row.TextOf("uid");
    node.Comment = row.TextOf("comment");
    node.IconKey = row.TextOf("icon_key");
    node.SortOrder = row.IntOf("sort_order");
    node.Deleted = !row.IsNullOf("deleted_at");
    if (row.HasColumn("tags_text")) node.Tags = row.TextOf("tags_text");
    if (kind == nkFolder) {
        node.ParentID = row.IntOf("parent_id");  // NULL reads 0
        node.Title = row.TextOf("name");
        node.FolderColor = static_cast<std::int32_t>(row.IntOf("folder_color"));
    } else {
        node.ParentID = row.IntOf("folder_id");
        node.Title = row.TextOf("title");
        node.Role = static_cast<TDocumentRole>(row.IntOf("role"));
        node.Favorite = row.IntOf("favorite") != 0;
        node.Completed = row.IntOf("completed") != 0;
    }
    return node;
}

}  // namespace quenlith
