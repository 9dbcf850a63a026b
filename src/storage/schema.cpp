#include "storage/schema.h"

#include "storage/sqlite.h"

namespace quenlith {

namespace {

// Version 1: the tree, documents with their versions, resources and search text.
constexpr const char* CSchemaVersion1 =
    "CREATE TABLE folders(id INTEGER PRIMARY KEY,uid TEXT NOT NULL UNIQUE,parent_id INTEGER REFERENCES folders(id),"
    "name TEXT NOT NULL,comment TEXT NOT NULL DEFAULT '',icon_key TEXT NOT NULL DEFAULT 'folder',"
    "sort_order INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "modified_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,deleted_at TEXT,trash_token TEXT);"
    "CREATE TABLE documents(id INTEGER PRIMARY KEY,uid TEXT NOT NULL UNIQUE,folder_id INTEGER REFERENCES folders(id),"
    "title TEXT NOT NULL,markdown TEXT NOT NULL,plain_text TEXT NOT NULL,"
    "db_revision INTEGER NOT NULL CHECK(db_revision>0),view_state TEXT NOT NULL DEFAULT '',"
    "role INTEGER NOT NULL DEFAULT 0 CHECK(role BETWEEN 0 AND 3),"
    "favorite INTEGER NOT NULL DEFAULT 0 CHECK(favorite IN(0,1)),comment TEXT NOT NULL DEFAULT '',"
    "icon_key TEXT NOT NULL DEFAULT 'document',sort_order INTEGER NOT NULL DEFAULT 0,"
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,modified_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "opened_at TEXT,deleted_at TEXT,trash_token TEXT);"
    "CREATE TABLE document_versions(id INTEGER PRIMARY KEY,"
    "document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,db_revision INTEGER NOT NULL,"
    "markdown TEXT NOT NULL,plain_text TEXT NOT NULL,saved_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "UNIQUE(document_id,db_revision));"
    "CREATE TABLE resources(id TEXT PRIMARY KEY,mime_type TEXT NOT NULL DEFAULT 'application/octet-stream',"
    "name TEXT NOT NULL DEFAULT '',data BLOB NOT NULL);"
    "CREATE TABLE document_search(document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,"
    "plain_text TEXT NOT NULL,normalized_text TEXT NOT NULL);"
    "CREATE INDEX idx_folders_parent_order ON folders(parent_id,sort_order,id);"
    "CREATE INDEX idx_documents_folder_order ON documents(folder_id,sort_order,id);"
    "CREATE INDEX idx_documents_opened ON documents(opened_at DESC);"
    "PRAGMA application_id=1112689730;"
    "PRAGMA user_version=1;";

// Version 2: tags, linked context blocks and per-library state.
constexpr const char* CSchemaVersion2 =
    "CREATE TABLE tags(id INTEGER PRIMARY KEY,name TEXT NOT NULL,normalized_name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE document_tags(document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
    "tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,PRIMARY KEY(document_id,tag_id));"
    "CREATE INDEX idx_document_tags_tag ON document_tags(tag_id,document_id);"
    "CREATE TABLE folder_bindings(folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,"
    "block_id INTEGER NOT NULL REFERENCES documents(id),sort_order INTEGER NOT NULL,"
    "enabled INTEGER NOT NULL DEFAULT 1,include_children INTEGER NOT NULL DEFAULT 0,"
    "PRIMARY KEY(folder_id,block_id));"
    "CREATE TABLE document_bindings(document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
    "block_id INTEGER NOT NULL REFERENCES documents(id),sort_order INTEGER NOT NULL,"
    "enabled INTEGER NOT NULL DEFAULT 1,PRIMARY KEY(document_id,block_id),CHECK(document_id<>block_id));"
    "CREATE INDEX idx_folder_bindings_block ON folder_bindings(block_id);"
    "CREATE INDEX idx_document_bindings_block ON document_bindings(block_id);"
    "CREATE TABLE library_state(key TEXT PRIMARY KEY,value TEXT NOT NULL);"
    "PRAGMA user_version=2;";

// Version 3: tags on folders.
constexpr const char* CSchemaVersion3 =
    "CREATE TABLE folder_tags(folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,"
    "tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,PRIMARY KEY(folder_id,tag_id));"
    "CREATE INDEX idx_folder_tags_tag ON folder_tags(tag_id,folder_id);"
    "PRAGMA user_version=3;";

// Version 4: folder colours; folders all show the folder icon.
constexpr const char* CSchemaVersion4 =
    "ALTER TABLE folders ADD COLUMN folder_color INTEGER NOT NULL DEFAULT 0 CHECK(folder_color BETWEEN 0 AND 7);"
    "UPDATE folders SET icon_key='folder';"
    "PRAGMA user_version=4;";

// Version 5: the completed mark of documents.
constexpr const char* CSchemaVersion5 =
    "ALTER TABLE documents ADD COLUMN completed INTEGER NOT NULL DEFAULT 0 CHECK(completed IN(0,1));"
    "PRAGMA user_version=5;";

constexpr const char* CMigrationSteps[] = {CSchemaVersion1, CSchemaVersion2, CSchemaVersion3, CSchemaVersion4,
                                           CSchemaVersion5};

}  // namespace

void MigrateSchema(TSqliteConnection& connection, std::int64_t fromVersion) {
    TSqliteTransaction transaction(connection);
    for (std::int64_t version = fromVersion; version < CLibrarySchemaVersion; ++version)
        connection.Exec(CMigrationSteps[version]);
    transaction.Commit();
}

}  // namespace quenlith
