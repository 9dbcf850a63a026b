#pragma once

// Reading tree nodes from query rows, and the column lists every node query
// shares (tree, Trash, search, tagged documents).

#include "storage/types.h"

namespace quenlith {

class TSqliteStatement;

// Tag display names of a folder (alias f) or document (alias d), ordered by
// their normalised key and joined with ", ".
inline constexpr const char* CFolderTagsText =
    "(SELECT group_concat(name, ', ') FROM (SELECT t.name FROM tags t JOIN folder_tags ft ON ft.tag_id=t.id "
    "WHERE ft.folder_id=f.id ORDER BY t.normalized_name)) tags_text";
inline constexpr const char* CDocumentTagsText =
    "(SELECT group_concat(name, ', ') FROM (SELECT t.name FROM tags t JOIN document_tags dt ON dt.tag_id=t.id "
    "WHERE dt.document_id=d.id ORDER BY t.normalized_name)) tags_text";
inline constexpr const char* CDocumentColumns =
    "d.id,d.uid,d.folder_id,d.title,d.comment,d.icon_key,d.sort_order,d.role,d.favorite,d.completed,d.deleted_at";

// Table and column names of a node kind.
inline const char* NodeTable(TNodeKind kind) { return kind == nkFolder ? "folders" : "documents"; }
inline const char* NodeParentColumn(TNodeKind kind) { return kind == nkFolder ? "parent_id" : "folder_id"; }
inline const char* NodeTitleColumn(TNodeKind kind) { return kind == nkFolder ? "name" : "title"; }

// Where the node fields stand in the rows of one node query (-1: absent).
struct TNodeColumns {
    int ID = -1, UID = -1, Comment = -1, IconKey = -1, SortOrder = -1, DeletedAt = -1, TagsText = -1;
    int Parent = -1, Title = -1, FolderColor = -1, Role = -1, Favorite = -1, Completed = -1;
};

// Resolves the columns once, so that reading many rows does no name lookups.
TNodeColumns NodeColumns(TSqliteStatement& query, TNodeKind kind);

// One node of the given kind from the current row of a node query.
TLibraryNode ReadNode(const TSqliteStatement& row, TNodeKind kind, const TNodeColumns& columns);
inline TLibraryNode ReadNode(TSqliteStatement& row, TNodeKind kind) {
    return ReadNode(row, kind, NodeColumns(row, kind));
}

}  // namespace quenlith
