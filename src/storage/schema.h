#pragma once

// The library file format: identification, the schema of the current
// version and the migration of older files.

#include <QString>

#include <cstdint>

namespace quenlith {

class TSqliteConnection;

inline constexpr std::int64_t CLibraryApplicationID = 0x42524C42;  // "BRLB"
inline constexpr std::int64_t CLibrarySchemaVersion = 5;

// The search text table; IndexDocument recreates it when it was dropped.
inline constexpr const char* CCreateDocumentSearch =
    "CREATE TABLE IF NOT EXISTS document_search(document_id INTEGER PRIMARY KEY REFERENCES documents(id) "
    "ON DELETE CASCADE,plain_text TEXT NOT NULL,normalized_text TEXT NOT NULL)";

// What identifies a library file: its application id and schema version.
struct TLibraryIdentity {
    std::int64_t ApplicationID = 0;
    std::int64_t UserVersion = 0;
};

// Brings a file from FromVersion (0 = new and empty) to the current version
// in one transaction. On any error the transaction is rolled back and the
// file keeps its old version.
void MigrateSchema(TSqliteConnection& connection, std::int64_t fromVersion);

}  // namespace quenlith
