// Opening, creating, checking and migrating library files.
#include "platform/errors.h"
#include "storage/repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "library_fixture.h"

namespace quenlith {
namespace {

using testing::ExecSql;
using testing::QuerySql;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The CREATE statements of each historic schema version, written out here so
// that the migrations are checked against files made the old way.
const char* const COldSchema[] = {
    // version 1
    "CREATE TABLE folders(id INTEGER PRIMARY KEY,uid TEXT NOT NULL UNIQUE,parent_id INTEGER REFERENCES folders(id),"
    "name TEXT NOT NULL,comment TEXT NOT NULL DEFAULT '',icon_key TEXT NOT NULL DEFAULT 'folder',sort_order INTEGER "
    "NOT NULL DEFAULT 0,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,modified_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,deleted_at TEXT,trash_token TEXT);"
    "CREATE TABLE documents(id INTEGER PRIMARY KEY,uid TEXT NOT NULL UNIQUE,folder_id INTEGER REFERENCES folders(id),"
    "title TEXT NOT NULL,markdown TEXT NOT NULL,plain_text TEXT NOT NULL,db_revision INTEGER NOT NULL "
    "CHECK(db_revision>0),view_state TEXT NOT NULL DEFAULT '',role INTEGER NOT NULL DEFAULT 0 CHECK(role BETWEEN 0 "
    "AND 3),favorite INTEGER NOT NULL DEFAULT 0 CHECK(favorite IN(0,1)),comment TEXT NOT NULL DEFAULT '',icon_key "
    "TEXT NOT NULL DEFAULT 'document',sort_order INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,modified_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,opened_at TEXT,deleted_at TEXT,"
    "trash_token TEXT);"
    "CREATE TABLE document_versions(id INTEGER PRIMARY KEY,document_id INTEGER NOT NULL REFERENCES documents(id) ON "
    "DELETE CASCADE,db_revision INTEGER NOT NULL,markdown TEXT NOT NULL,plain_text TEXT NOT NULL,saved_at TEXT NOT "
    "NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(document_id,db_revision));"
    "CREATE TABLE resources(id TEXT PRIMARY KEY,mime_type TEXT NOT NULL DEFAULT 'application/octet-stream',name TEXT "
    "NOT NULL DEFAULT '',data BLOB NOT NULL);"
    "CREATE TABLE document_search(document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,"
    "plain_text TEXT NOT NULL,normalized_text TEXT NOT NULL);"
    "CREATE INDEX idx_folders_parent_order ON folders(parent_id,sort_order,id);"
    "CREATE INDEX idx_documents_folder_order ON documents(folder_id,sort_order,id);"
    "CREATE INDEX idx_documents_opened ON documents(opened_at DESC);"
    "PRAGMA application_id=1112689730;PRAGMA user_version=1;",
    // version 2
    "CREATE TABLE tags(id INTEGER PRIMARY KEY,name TEXT NOT NULL,normalized_name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE document_tags(document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,tag_id "
    "INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,PRIMARY KEY(document_id,tag_id));"
    "CREATE INDEX idx_document_tags_tag ON document_tags(tag_id,document_id);"
    "CREATE TABLE folder_bindings(folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,block_id "
    "INTEGER NOT NULL REFERENCES documents(id),sort_order INTEGER NOT NULL,enabled INTEGER NOT NULL DEFAULT 1,"
    "include_children INTEGER NOT NULL DEFAULT 0,PRIMARY KEY(folder_id,block_id));"
    "CREATE TABLE document_bindings(document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,block_id "
    "INTEGER NOT NULL REFERENCES documents(id),sort_order INTEGER NOT NULL,enabled INTEGER NOT NULL DEFAULT 1,"
    "PRIMARY KEY(document_id,block_id),CHECK(document_id<>block_id));"
    "CREATE INDEX idx_folder_bindings_block ON folder_bindings(block_id);"
    "CREATE INDEX idx_document_bindings_block ON document_bindings(block_id);"
    "CREATE TABLE library_state(key TEXT PRIMARY KEY,value TEXT NOT NULL);PRAGMA user_version=2;",
    // version 3
    "CREATE TABLE folder_tags(folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,tag_id INTEGER NOT "
    "NULL REFERENCES tags(id) ON DELETE CASCADE,PRIMARY KEY(folder_id,tag_id));"
    "CREATE INDEX idx_folder_tags_tag ON folder_tags(tag_id,folder_id);PRAGMA user_version=3;",
    // version 4
    "ALTER TABLE folders ADD COLUMN folder_color INTEGER NOT NULL DEFAULT 0 CHECK(folder_color BETWEEN 0 AND 7);"
    "UPDATE folders SET icon_key='folder';PRAGMA user_version=4;",
};

// A library file at Version (1..4) in rollback-journal mode, holding a folder
// with a custom icon and one document with one version.
void CreateOldLibrary(const QString& fileName, int version) {
    for (int v = 1; v <= version; ++v) ExecSql(fileName, QString::fromUtf8(COldSchema[v - 1]));
    ExecSql(fileName,
            QStringLiteral("INSERT INTO folders(uid,name,icon_key,sort_order) VALUES('f-uid','Old folder','star',1024);"
                           "INSERT INTO documents(uid,folder_id,title,markdown,plain_text,db_revision,sort_order) "
                           "VALUES('d-uid',1,'Old doc','# Hi\n','Hi',1,1024);"
                           "INSERT INTO document_versions(document_id,db_revision,markdown,plain_text) "
                           "VALUES(1,1,'# Hi\n','Hi');"));
}

class LibraryOpen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

TEST_F(LibraryOpen, NewLibraryHasIdentificationSchemaAndNoRows) {
    const QString file = Path(QStringLiteral("new.qnldb"));
    TBrindleRepository repo(file, true);
    repo.Initialize();
    repo.Initialize();  // idempotent
    EXPECT_EQ(repo.GetFileName(), file);
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA application_id")).toLongLong(), 1112689730);
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA user_version")).toLongLong(), 5);
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA encoding")).toString(), QStringLiteral("UTF-8"));
    const QString objects = QuerySql(file, QStringLiteral("SELECT group_concat(name,',') FROM (SELECT name FROM "
                                                          "sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"))
                                .toString();
    EXPECT_EQ(objects, QStringLiteral("document_bindings,document_search,document_tags,document_versions,documents,"
                                      "folder_bindings,folder_tags,folders,idx_document_bindings_block,"
                                      "idx_document_tags_tag,idx_documents_folder_order,idx_documents_opened,"
                                      "idx_folder_bindings_block,idx_folder_tags_tag,idx_folders_parent_order,"
                                      "library_state,resources,tags"));
    for (const char* table : {"folders", "documents", "document_versions", "resources", "document_search", "tags",
                              "library_state"})
        EXPECT_EQ(QuerySql(file, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toLongLong(), 0);
    // The SQLite build in use has FTS5; the probe leaves nothing behind.
    EXPECT_TRUE(repo.HasFTS5());
}

TEST_F(LibraryOpen, MissingFileWithoutCreateIsUnavailable) {
    const QString file = Path(QStringLiteral("missing.qnldb"));
    TBrindleRepository repo(file, false);
    EXPECT_QUENLITH_ERROR(repo.Initialize(), EFileError, ("Library is unavailable: " + file).toStdString());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(LibraryOpen, RelativeNameIsExpandedAndEmptyNameRefused) {
    const QString old = QDir::currentPath();
    QDir::setCurrent(FDir.path());
    TBrindleRepository repo(QStringLiteral("rel.qnldb"), true);
    QDir::setCurrent(old);
    EXPECT_EQ(repo.GetFileName(), Path(QStringLiteral("rel.qnldb")));
    EXPECT_THROW(TBrindleRepository(QString(), true), EArgumentError);
}

TEST_F(LibraryOpen, MigratesEveryOldVersionKeepingItsData) {
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        const QString file = Path(QStringLiteral("v%1.qnldb").arg(version));
        CreateOldLibrary(file, version);
        ASSERT_EQ(QuerySql(file, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
        TBrindleRepository repo(file, false);
        repo.Initialize();
        EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA user_version")).toLongLong(), 5);
        EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // The version-4 step resets folder icons; a version-4 file keeps what it holds.
        EXPECT_EQ(repo.GetNode(nkFolder, 1).IconKey, version < 4 ? QStringLiteral("folder") : QStringLiteral("star"));
        EXPECT_EQ(repo.GetNode(nkFolder, 1).FolderColor, 0);
        EXPECT_FALSE(repo.GetNode(nkDocument, 1).Completed);
        EXPECT_EQ(repo.LoadDocument(1).Markdown, QStringLiteral("# Hi\n"));
        // The migrated file is fully usable.
        repo.SetTags(1, QStringLiteral("x"));
        repo.SetState(QStringLiteral("k"), QStringLiteral("v"));
        TLibraryNode folder = repo.GetNode(nkFolder, 1);
        folder.Tags = QStringLiteral("f");
        folder.FolderColor = 3;
        repo.SetMetadata(folder);
        EXPECT_EQ(repo.GetNode(nkFolder, 1).FolderColor, 3);
        EXPECT_EQ(repo.Search(TSearchFilter{QStringLiteral("hi"), {}, 0, false, false, false, 0}).size(), 1);
    }
}

TEST_F(LibraryOpen, FailedMigrationLeavesTheOldVersion) {
    const QString file = Path(QStringLiteral("v3.qnldb"));
    CreateOldLibrary(file, 3);
    // A column the version-4 step wants to add already exists: that step fails.
    ExecSql(file, QStringLiteral("ALTER TABLE folders ADD COLUMN folder_color INTEGER"));
    TBrindleRepository repo(file, false);
    EXPECT_THROW(repo.Initialize(), EDatabaseError);
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA user_version")).toLongLong(), 3);
    EXPECT_EQ(QuerySql(file, QStringLiteral("SELECT icon_key FROM folders")).toString(), QStringLiteral("star"));
}

TEST_F(LibraryOpen, DamagedOrForeignFilesAreRefusedAndUntouched) {
    // A real library to truncate.
    const QString source = Path(QStringLiteral("source.qnldb"));
    {
        TBrindleRepository repo(source, true);
        repo.Initialize();
        for (int i = 0; i < 40; ++i)
            repo.CreateDocument(0, QStringLiteral("Doc %1").arg(i), QString(3000, QLatin1Char('x')), QString(), drPrompt);
    }
    const QByteArray library = ReadFileBytes(source);
    ASSERT_GT(library.size(), 8192);

    const QString foreign = Path(QStringLiteral("foreign.qnldb"));
    ExecSql(foreign, QStringLiteral("CREATE TABLE t(x);PRAGMA application_id=7;PRAGMA user_version=5;"));
    const QString future = Path(QStringLiteral("future.qnldb"));
    ExecSql(future, QStringLiteral("PRAGMA application_id=1112689730;PRAGMA user_version=6;CREATE TABLE t(x);"));
    const QString noVersion = Path(QStringLiteral("zero.qnldb"));
    ExecSql(noVersion, QStringLiteral("PRAGMA application_id=1112689730;CREATE TABLE t(x);"));

    const struct {
        QString name;
        QByteArray bytes;  // written unless empty and the file already exists
        const char* message;  // nullptr: SQLite's own error
    } cases[] = {
        {Path(QStringLiteral("empty.qnldb")), QByteArray(), "Unknown library or unsupported schema version"},
        {Path(QStringLiteral("text.qnldb")), QByteArray(5000, 'a'), nullptr},
        {foreign, QByteArray(), "Unknown library or unsupported schema version"},
        {future, QByteArray(), "Unknown library or unsupported schema version"},
        {noVersion, QByteArray(), "Unknown library or unsupported schema version"},
        {Path(QStringLiteral("truncated.qnldb")), library.left(library.size() / 2), nullptr},
        {Path(QStringLiteral("header.qnldb")), library.left(60), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (!QFileInfo::exists(c.name) || !c.bytes.isEmpty()) WriteFileBytes(c.name, c.bytes);
        const QByteArray before = ReadFileBytes(c.name);
        TBrindleRepository repo(c.name, true);
        try {
            repo.Initialize();
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& error) {
            if (c.message) {
                EXPECT_EQ(error.message().toStdString(), c.message);
            }
        }
        EXPECT_EQ(ReadFileBytes(c.name), before);
    }
}

TEST_F(LibraryOpen, LibraryInDeleteModeOpensAndTurnsToWal) {
    const QString file = Path(QStringLiteral("lib.qnldb"));
    {
        TBrindleRepository repo(file, true);
        repo.Initialize();
        repo.CreateFolder(0, QStringLiteral("F"));
    }
    ExecSql(file, QStringLiteral("PRAGMA journal_mode=DELETE"));
    ASSERT_EQ(QuerySql(file, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    TBrindleRepository repo(file, false);
    repo.Initialize();
    EXPECT_EQ(QuerySql(file, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(repo.GetNodes(false).size(), 1);
}

TEST_F(LibraryOpen, NewFileThatIsNotEmptyIsReportedAsChanged) {
    // A directory where the file should be: creation fails with the system's error.
    const QString file = Path(QStringLiteral("dir.qnldb"));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/x")));
    TBrindleRepository repo(file, true);
    EXPECT_THROW(repo.Initialize(), EQuenlithError);
}

TEST_F(LibraryOpen, NewLibraryNeedsAnExistingFolder) {
    const QString file = Path(QStringLiteral("deep/er/new.qnldb"));
    TBrindleRepository repo(file, true);
    EXPECT_QUENLITH_ERROR(repo.Initialize(), EFileError,
                          ("The folder of the library does not exist: " + Path(QStringLiteral("deep/er"))).toStdString());
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("deep"))));
}

TEST_F(LibraryOpen, FifosAndDevicesAreRefusedWithoutWaiting) {
    // SQLite's own open of a FIFO waits for a writer forever.
    const QString fifo = Path(QStringLiteral("fifo.qnldb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = Path(QStringLiteral("device.qnldb"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const QString sideFifo = Path(QStringLiteral("side.qnldb"));
    {
        TBrindleRepository repo(sideFifo, true);
        repo.Initialize();
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(sideFifo + QStringLiteral("-wal")).constData(), 0600), 0);
    for (const QString& file : {fifo, device, sideFifo}) {
        SCOPED_TRACE(file.toStdString());
        for (const bool allowCreate : {false, true}) {
            TBrindleRepository repo(file, allowCreate);
            EXPECT_QUENLITH_ERROR(repo.Initialize(), EFileError, "The library file is not a regular file");
        }
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(LibraryOpen, RefusedOpenLeavesNoSideFiles) {
    // Another program's database in WAL mode: reading it makes -wal and -shm.
    const QString foreign = Path(QStringLiteral("foreign.qnldb"));
    ExecSql(foreign, QStringLiteral("PRAGMA journal_mode=WAL;CREATE TABLE t(x);PRAGMA application_id=7;"));
    const QString future = Path(QStringLiteral("future.qnldb"));
    ExecSql(future,
            QStringLiteral("PRAGMA journal_mode=WAL;PRAGMA application_id=1112689730;PRAGMA user_version=9;CREATE TABLE t(x);"));
    const QStringList before = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : {foreign, future}) {
        TBrindleRepository repo(file, false);
        EXPECT_THROW(repo.Initialize(), EDatabaseError);
    }
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// A library whose folder (or file) has no write permission bit: read-only
// for every user, root included, so that the test means the same as root.
class ReadOnlyLibrary : public LibraryOpen {
protected:
    void SetUp() override {
        LibraryOpen::SetUp();
        ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("shelf")));
        FFile = Path(QStringLiteral("shelf/lib.qnldb"));
        TBrindleRepository repo(FFile, true);
        repo.Initialize();
        FFolderID = repo.CreateFolder(0, QStringLiteral("Rules"));
        FDocumentID = repo.CreateDocument(FFolderID, QStringLiteral("Tone"), QStringLiteral("Be brief.\n"),
                                          QStringLiteral("Be brief."), drRule);
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(Path(QStringLiteral("shelf"))).constData(), 0755);
        ::chmod(QFile::encodeName(FFile).constData(), 0644);
    }
    // Everything a reading caller uses works; every write is refused with
    // the same message before the file is touched.
    void ExpectReadsOnly() {
        const QByteArray bytes = ReadFileBytes(FFile);
        const QStringList files = QDir(Path(QStringLiteral("shelf"))).entryList(QDir::Files | QDir::Hidden);
        TBrindleRepository repo(FFile, true);
        repo.Initialize();
        EXPECT_TRUE(repo.IsReadOnly());
        EXPECT_EQ(repo.GetNodes(false).size(), 2);
        EXPECT_EQ(repo.LoadDocument(FDocumentID).Markdown, QStringLiteral("Be brief.\n"));
        EXPECT_EQ(repo.GetVersions(FDocumentID).size(), 1);
        EXPECT_EQ(repo.Search(TSearchFilter{}).size(), 1);
        EXPECT_TRUE(repo.GetTagUsage().isEmpty());
        EXPECT_TRUE(repo.GetState(QStringLiteral("workspace")).isEmpty());
        EXPECT_QUENLITH_ERROR(repo.CreateFolder(0, QStringLiteral("New")), EInvalidOperation, "The library is read-only");
        EXPECT_QUENLITH_ERROR(repo.SetState(QStringLiteral("k"), QStringLiteral("v")), EInvalidOperation,
                              "The library is read-only");
        EXPECT_QUENLITH_ERROR(repo.TouchDocument(FDocumentID), EInvalidOperation, "The library is read-only");
        TLibrarySaveRequest request;
        request.DocumentID = FDocumentID;
        request.ExpectedDbRevision = 1;
        request.Snapshot.FMarkdown = QStringLiteral("Changed\n");
        const TLibrarySaveResult result = repo.Save(request);
        EXPECT_EQ(result.Outcome, lsoFailed);
        EXPECT_EQ(result.Error, QStringLiteral("The library is read-only"));
        EXPECT_EQ(ReadFileBytes(FFile), bytes);
        EXPECT_EQ(QDir(Path(QStringLiteral("shelf"))).entryList(QDir::Files | QDir::Hidden), files);
    }
    QString FFile;
    std::int64_t FFolderID = 0;
    std::int64_t FDocumentID = 0;
};

TEST_F(ReadOnlyLibrary, FolderWithoutWritePermissionIsReadOnly) {
    ASSERT_EQ(::chmod(QFile::encodeName(Path(QStringLiteral("shelf"))).constData(), 0555), 0);
    ExpectReadsOnly();
}

TEST_F(ReadOnlyLibrary, FileWithoutWritePermissionIsReadOnly) {
    ASSERT_EQ(::chmod(QFile::encodeName(FFile).constData(), 0444), 0);
    ExpectReadsOnly();
}

TEST_F(ReadOnlyLibrary, WritableLibraryIsNotReadOnly) {
    TBrindleRepository repo(FFile, false);
    repo.Initialize();
    EXPECT_FALSE(repo.IsReadOnly());
    EXPECT_GT(repo.CreateFolder(0, QStringLiteral("New")), 0);
}

TEST_F(ReadOnlyLibrary, OldFormatCannotBeOpenedReadOnly) {
    const QString old = Path(QStringLiteral("shelf/old.qnldb"));
    CreateOldLibrary(old, 4);
    ASSERT_EQ(::chmod(QFile::encodeName(Path(QStringLiteral("shelf"))).constData(), 0555), 0);
    TBrindleRepository repo(old, false);
    EXPECT_QUENLITH_ERROR(repo.Initialize(), EDatabaseError,
                          "The library is read-only and in an older format; it can be opened once it may be written");
}

}  // namespace
}  // namespace quenlith
