#include "storage/sqlite.h"

#include "platform/errors.h"

#include <QFile>

#include <sqlite3.h>

namespace quenlith {

namespace {

// A read-only connection must not ask to change the journal mode, so it asks
// for the one the file already has: header bytes 18 and 19 are both 2 in WAL.
const char* ReadOnlyJournalMode(const QString& fileName) {
    QFile file(fileName);
    if (file.size() > 19 && file.open(QIODevice::ReadOnly) && file.seek(18)) {
        const QByteArray versions = file.read(2);
        if (versions.size() == 2 && versions.at(0) == 2 && versions.at(1) == 2) return "PRAGMA journal_mode=WAL";
    }
    return "PRAGMA journal_mode=DELETE";
}

}  // namespace

// ---- TSqliteConnection -------------------------------------------------------

TSqliteConnection::TSqliteConnection(const QString& fileName, bool create, bool readOnly, bool immutable)
    : FReadOnly(readOnly || immutable) {
    int flags = SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    if (FReadOnly)
        flags |= SQLITE_OPEN_READONLY;
    else if (create)
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else
        flags |= SQLITE_OPEN_READWRITE;
    QByteArray path = fileName.toUtf8();
    if (immutable) {
        // The URI form is the only way to pass the parameter; every byte that
        // URIs give a meaning to is escaped.
        flags |= SQLITE_OPEN_URI;
        path = QByteArrayLiteral("file:") + path.toPercentEncoding("/") + QByteArrayLiteral("?immutable=1");
    }
    const int rc = sqlite3_open_v2(path.constData(), &FHandle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = FHandle ? QString::fromUtf8(sqlite3_errmsg(FHandle))
                                        : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw EDatabaseError(message);
    }
    try {
        sqlite3_extended_result_codes(FHandle, 1);
        sqlite3_busy_timeout(FHandle, 5000);
        Exec("PRAGMA locking_mode=NORMAL");
        if (create && !FReadOnly) Exec("PRAGMA encoding='UTF-8'");
        if (!immutable) Exec(FReadOnly ? ReadOnlyJournalMode(fileName) : "PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw;
    }
}

TSqliteConnection::~TSqliteConnection() {
    if (FHandle) {
        if (!sqlite3_get_autocommit(FHandle)) sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(FHandle);
    }
}

void TSqliteConnection::Fail() const { throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(FHandle))); }

void TSqliteConnection::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(FHandle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(FHandle));
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

void TSqliteConnection::Exec(const QString& sql) { Exec(sql.toUtf8().constData()); }

std::int64_t TSqliteConnection::QueryInt(const char* sql) {
    TSqliteStatement statement(*this, sql);
    return statement.Step() ? statement.Int(0) : 0;
}

std::int64_t TSqliteConnection::LastInsertRowID() const { return sqlite3_last_insert_rowid(FHandle); }

int TSqliteConnection::Changes() const { return sqlite3_changes(FHandle); }

bool TSqliteConnection::InTransaction() const { return sqlite3_get_autocommit(FHandle) == 0; }

// ---- TSqliteStatement --------------------------------------------------------

TSqliteStatement::TSqliteStatement(TSqliteConnection& connection, const QString& sql)
    : TSqliteStatement(connection, sql.toUtf8().constData()) {}

TSqliteStatement::TSqliteStatement(TSqliteConnection& connection, const char* sql) : FConnection(connection) {
    if (sqlite3_prepare_v2(connection.Handle(), sql, -1, &FStatement, nullptr) != SQLITE_OK) connection.Fail();
}

TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(FStatement); }

int TSqliteStatement::ParameterIndex(const char* name) const {
    const int index = sqlite3_bind_parameter_index(FStatement, name);
    if (index == 0) throw EDatabaseError(QStringLiteral("Unknown statement parameter %1").arg(QLatin1String(name)));
    return index;
}

TSqliteStatement& TSqliteStatement::Bind(const char* name, std::int64_t value) {
    if (sqlite3_bind_int64(FStatement, ParameterIndex(name), value) != SQLITE_OK) FConnection.Fail();
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(const char* name, const QString& value) {
    // An empty text is bound as an empty text, never as NULL.
    const QByteArray bytes = value.toUtf8();
    if (sqlite3_bind_text64(FStatement, ParameterIndex(name), bytes.constData() ? bytes.constData() : "",
                            static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        FConnection.Fail();
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(const char* name, const QByteArray& value) {
    const int index = ParameterIndex(name);
    // sqlite3_bind_blob with no bytes would store NULL; an empty blob stays a blob.
    const int rc = value.isEmpty()
                       ? sqlite3_bind_zeroblob(FStatement, index, 0)
                       : sqlite3_bind_blob64(FStatement, index, value.constData(),
                                             static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) FConnection.Fail();
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(const char* name) {
    if (sqlite3_bind_null(FStatement, ParameterIndex(name)) != SQLITE_OK) FConnection.Fail();
    return *this;
}

TSqliteStatement& TSqliteStatement::BindOptionalID(const char* name, std::int64_t id) {
    return id == 0 ? BindNull(name) : Bind(name, id);
}

bool TSqliteStatement::Step() {
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    FConnection.Fail();
}

void TSqliteStatement::Execute() {
    while (Step()) {
    }
}

void TSqliteStatement::Reset() {
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

int TSqliteStatement::ColumnIndex(const char* name) {
    if (FColumns.isEmpty()) {
        const int count = sqlite3_column_count(FStatement);
        for (int i = 0; i < count; ++i) FColumns.insert(QByteArray(sqlite3_column_name(FStatement, i)), i);
    }
    return FColumns.value(QByteArray(name), -1);
}

int TSqliteStatement::RequireColumn(const char* name) {
    const int index = ColumnIndex(name);
    if (index < 0) throw EDatabaseError(QStringLiteral("No column %1 in the result").arg(QLatin1String(name)));
    return index;
}

bool TSqliteStatement::IsNull(int column) const { return sqlite3_column_type(FStatement, column) == SQLITE_NULL; }

std::int64_t TSqliteStatement::Int(int column) const { return sqlite3_column_int64(FStatement, column); }

QString TSqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
    if (!text) return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(FStatement, column));
}

QByteArray TSqliteStatement::Blob(int column) const {
    const void* data = sqlite3_column_blob(FStatement, column);
    const int size = sqlite3_column_bytes(FStatement, column);
    if (!data || size <= 0) return QByteArray();
    return QByteArray(static_cast<const char*>(data), size);
}

// ---- TSqliteTransaction ------------------------------------------------------

TSqliteTransaction::TSqliteTransaction(TSqliteConnection& connection) : FConnection(connection) {
    FConnection.Exec(connection.ReadOnly() ? "BEGIN" : "BEGIN IMMEDIATE");
    FOpen = true;
}

TSqliteTransaction::~TSqliteTransaction() {
    if (FOpen) sqlite3_exec(FConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSqliteTransaction::Commit() {
    FConnection.Exec("COMMIT");
    FOpen = false;
}

void TSqliteTransaction::Rollback() {
    if (FOpen) sqlite3_exec(FConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    FOpen = false;
}

}  // namespace quenlith
