#include "library_fixture.h"

#include <QFile>

#include <sqlite3.h>

namespace quenlith::testing {

namespace {

sqlite3* OpenRaw(const QString& fileName) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fileName.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << fileName.toStdString() << ": " << sqlite3_errmsg(db);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

}  // namespace

void ExecSql(const QString& fileName, const QString& sql) {
    sqlite3* db = OpenRaw(fileName);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << " in " << sql.toStdString();
    sqlite3_free(error);
    sqlite3_close(db);
}

QVariant QuerySql(const QString& fileName, const QString& sql) {
    sqlite3* db = OpenRaw(fileName);
    sqlite3_stmt* statement = nullptr;
    QVariant result;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << sqlite3_errmsg(db) << " in " << sql.toStdString();
    } else if (sqlite3_step(statement) == SQLITE_ROW) {
        switch (sqlite3_column_type(statement, 0)) {
            case SQLITE_INTEGER: result = QVariant::fromValue<qint64>(sqlite3_column_int64(statement, 0)); break;
            case SQLITE_NULL: result = QVariant(); break;
            default:
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

QByteArray ReadFileBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

void WriteFileBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void LibraryTest::SetUp() {
    ASSERT_TRUE(FDir.isValid());
    FFile = FDir.filePath(QStringLiteral("library.qnldb"));
    FRepo = std::make_shared<TBrindleRepository>(FFile, true);
    FRepo->Initialize();
}

std::int64_t LibraryTest::AddDocument(std::int64_t folderID, const QString& title, TDocumentRole role,
                                      const QString& markdown) {
    return FRepo->CreateDocument(folderID, title, markdown, markdown.trimmed(), role);
}

TLibrarySaveResult LibraryTest::SaveText(std::int64_t documentID, std::int64_t expected, const QString& markdown,
                                         bool failBeforeCommit, bool inputPending) {
    TLibrarySaveRequest request;
    request.DocumentID = documentID;
    request.ExpectedDbRevision = expected;
    request.Snapshot = TMDDocumentSnapshot(QUuid::createUuid(), 1, markdown, markdown.trimmed(), inputPending);
    request.ViewState = QStringLiteral("{\"v\":1}");
    request.FailBeforeCommit = failBeforeCommit;
    return FRepo->Save(request);
}

}  // namespace quenlith::testing
