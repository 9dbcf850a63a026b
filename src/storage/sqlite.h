#pragma once

// A thin layer over the SQLite C API: one connection, prepared statements
// with named parameters, and a transaction guard. SQLite failures become
// EDatabaseError carrying SQLite's own message.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace quenlith {

class TSqliteConnection {
public:
    // Opens FileName with the library's connection settings. Create allows a
    // missing file to be created (UTF-8); ReadOnly opens for reading only.
    // Immutable (read-only only) tells SQLite that nothing changes the file
    // while it is open: no lock is taken and no -wal or -shm file is made,
    // so a file in a folder that cannot be written stays readable.
    TSqliteConnection(const QString& fileName, bool create, bool readOnly, bool immutable = false);
    ~TSqliteConnection();
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;

    sqlite3* Handle() const { return FHandle; }
    bool ReadOnly() const { return FReadOnly; }

    // Runs one or more statements without parameters.
    void Exec(const char* sql);
    void Exec(const QString& sql);
    // The first column of the first row of a parameterless query, as an integer.
    std::int64_t QueryInt(const char* sql);
    std::int64_t LastInsertRowID() const;
    int Changes() const;
    bool InTransaction() const;

    // Raises EDatabaseError with the connection's current error text.
    [[noreturn]] void Fail() const;

private:
    sqlite3* FHandle = nullptr;
    bool FReadOnly = false;
};

class TSqliteStatement {
public:
    TSqliteStatement(TSqliteConnection& connection, const QString& sql);
    TSqliteStatement(TSqliteConnection& connection, const char* sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Parameters by name, including the leading ':'.
    TSqliteStatement& Bind(const char* name, std::int64_t value);
    TSqliteStatement& Bind(const char* name, const QString& value);
    TSqliteStatement& BindBlob(const char* name, const QByteArray& value);
    TSqliteStatement& BindNull(const char* name);
    // Binds 0 as NULL: optional parent and folder ids.
    TSqliteStatement& BindOptionalID(const char* name, std::int64_t id);

    // Advances to the next row; false when the statement is done.
    bool Step();
    // Runs a statement that returns no rows.
    void Execute();
    void Reset();

    int ColumnIndex(const char* name);  // -1 when the row has no such column
    bool HasColumn(const char* name) { return ColumnIndex(name) >= 0; }
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    bool IsNullOf(const char* name) { return IsNull(RequireColumn(name)); }
    std::int64_t IntOf(const char* name) { return Int(RequireColumn(name)); }
    QString TextOf(const char* name) { return Text(RequireColumn(name)); }
    QByteArray BlobOf(const char* name) { return Blob(RequireColumn(name)); }

private:
    int ParameterIndex(const char* name) const;
    int RequireColumn(const char* name);

    TSqliteConnection& FConnection;
    sqlite3_stmt* FStatement = nullptr;
    QHash<QByteArray, int> FColumns;
};

// Begins a transaction (BEGIN IMMEDIATE on read-write connections) and rolls
// it back on destruction unless Commit was called.
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteConnection& connection);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction&) = delete;
    TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;

    void Commit();
    void Rollback();

private:
    TSqliteConnection& FConnection;
    bool FOpen = false;
};

}  // namespace quenlith
