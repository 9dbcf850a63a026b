// Resources, whole-document imports and online backup.
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "library_fixture.h"

namespace quenlith {
namespace {

using ResourceTest = testing::LibraryTest;
using testing::QuerySql;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

TResourceData Resource(const QString& id, qsizetype size = 4) {
    return TResourceData{id, QStringLiteral("image/png"), QStringLiteral("a.png"), QByteArray(size, '\x89')};
}

TEST_F(ResourceTest, StoredOnceAndReadBack) {
    FRepo->StoreResources({Resource(QStringLiteral("r1"))});
    const TResourceData back = FRepo->GetResource(QStringLiteral("r1"));
    EXPECT_EQ(back.ID, QStringLiteral("r1"));
    EXPECT_EQ(back.MimeType, QStringLiteral("image/png"));
    EXPECT_EQ(back.Name, QStringLiteral("a.png"));
    EXPECT_EQ(back.Data, QByteArray(4, '\x89'));
    EXPECT_EQ(FRepo->ReadResource(QStringLiteral("never")), QByteArray());
    EXPECT_EQ(FRepo->GetResource(QStringLiteral("never")).ID, QString());

    FRepo->PutResource(QStringLiteral("plain"), QByteArray());
    EXPECT_EQ(FRepo->GetResource(QStringLiteral("plain")).MimeType, QStringLiteral("application/octet-stream"));
    EXPECT_QUENLITH_ERROR(FRepo->PutResource(QStringLiteral("plain"), QByteArray("x")), EDatabaseError,
                          "A resource with this ID already exists");
    EXPECT_QUENLITH_ERROR(FRepo->PutResource(QString(), QByteArray("x")), EArgumentError,
                          "Invalid resource or size exceeds 8 MB");
}

TEST_F(ResourceTest, SizeLimitAndAllOrNothing) {
    FRepo->PutResource(QStringLiteral("max"), QByteArray(8388608, 'm'));
    EXPECT_EQ(FRepo->ReadResource(QStringLiteral("max")).size(), 8388608);
    EXPECT_QUENLITH_ERROR(FRepo->StoreResources({Resource(QStringLiteral("big"), 8388609)}), EArgumentError,
                          "Invalid resource or size exceeds 8 MB");
    EXPECT_QUENLITH_ERROR(FRepo->StoreResources({Resource(QStringLiteral("new")), Resource(QStringLiteral("max"))}),
                          EDatabaseError, "A resource with this ID already exists");
    EXPECT_EQ(FRepo->ReadResource(QStringLiteral("new")), QByteArray());
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM resources")).toLongLong(), 1);
}

TEST_F(ResourceTest, ImportStoresDocumentAndResourcesTogether) {
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    const std::int64_t d = FRepo->ImportDocument(f, QStringLiteral("Imported"), QStringLiteral("![x](library:i1)\n"),
                                                 QStringLiteral("x"), {Resource(QStringLiteral("i1"))});
    EXPECT_EQ(FRepo->GetNode(nkDocument, d).Role, drPrompt);
    EXPECT_EQ(FRepo->VersionCount(d), 1);
    EXPECT_EQ(FRepo->ReadResource(QStringLiteral("i1")).size(), 4);

    FRepo->SetDeleted(nkFolder, f, true);
    EXPECT_QUENLITH_ERROR(FRepo->ImportDocument(f, QStringLiteral("X"), QString(), QString(),
                                                {Resource(QStringLiteral("i2"))}),
                          EDatabaseError, "Folder is unavailable");
    EXPECT_QUENLITH_ERROR(FRepo->ImportDocument(0, QString(), QString(), QString(), {Resource(QStringLiteral("i3"))}),
                          EArgumentError, "Name must contain 1 to 240 characters");
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM resources")).toLongLong(), 1);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM documents")).toLongLong(), 1);
}

TEST_F(ResourceTest, BackupCopiesAConsistentLibrary) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"), drPrompt, QStringLiteral("body\n"));
    SaveText(d, 1, QStringLiteral("second\n"));
    const QString target = Path(QStringLiteral("backups/nested/copy.qnldb"));
    FRepo->Backup(target);
    EXPECT_EQ(QuerySql(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    TBrindleRepository copy(target, false);
    copy.Initialize();
    EXPECT_EQ(copy.LoadDocument(d).Markdown, QStringLiteral("second\n"));
    EXPECT_EQ(copy.VersionCount(d), 2);

    // Replacing an existing file, with no temporary file left behind.
    SaveText(d, 2, QStringLiteral("third\n"));
    FRepo->Backup(target);
    EXPECT_EQ(TBrindleRepository(target, false).LoadDocument(d).Markdown, QStringLiteral("third\n"));
    const QStringList leftovers =
        QDir(Path(QStringLiteral("backups/nested"))).entryList({QStringLiteral("*.tmp-*")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ResourceTest, BackupWhileAnotherThreadSavesIsConsistent) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        TBrindleRepository repo(FFile, false);
        for (std::int64_t revision = 1; !stop; ) {
            TLibrarySaveRequest request;
            request.DocumentID = d;
            request.ExpectedDbRevision = revision;
            request.Snapshot.FMarkdown = QString(100000, QLatin1Char('a' + revision % 26));
            const TLibrarySaveResult r = repo.Save(request);
            if (r.Outcome == lsoSaved) revision = r.DbRevision;
        }
    });
    for (int i = 0; i < 3; ++i) FRepo->Backup(Path(QStringLiteral("copy%1.qnldb").arg(i)));
    stop = true;
    writer.join();
    for (int i = 0; i < 3; ++i) {
        const QString copy = Path(QStringLiteral("copy%1.qnldb").arg(i));
        EXPECT_EQ(QuerySql(copy, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(QuerySql(copy, QStringLiteral("SELECT count(*) FROM documents d WHERE (SELECT max(db_revision) "
                                                "FROM document_versions v WHERE v.document_id=d.id)<>d.db_revision"))
                      .toLongLong(),
                  0);
    }
}

TEST_F(ResourceTest, BackupRefusesTheLibraryItself) {
    const QByteArray before = ReadFileBytes(FFile);
    for (const QString& same : {FFile, Path(QStringLiteral("./sub/../library.qnldb"))})
        EXPECT_QUENLITH_ERROR(FRepo->Backup(same), EArgumentError, "Choose a different path for the backup");
    ASSERT_TRUE(QFile::link(FFile, Path(QStringLiteral("link.qnldb"))));
    EXPECT_QUENLITH_ERROR(FRepo->Backup(Path(QStringLiteral("link.qnldb"))), EArgumentError,
                          "Choose a different path for the backup");
    ASSERT_EQ(::link(QFile::encodeName(FFile).constData(), QFile::encodeName(Path(QStringLiteral("hard.qnldb"))).constData()), 0);
    EXPECT_QUENLITH_ERROR(FRepo->Backup(Path(QStringLiteral("hard.qnldb"))), EArgumentError,
                          "Choose a different path for the backup");
    // Linux paths are case-sensitive: another spelling is another file.
    FRepo->Backup(Path(QStringLiteral("LIBRARY.qnldb")));
    EXPECT_EQ(ReadFileBytes(FFile), before);
}

TEST_F(ResourceTest, BackupRemovesWhatKilledBackupsLeft) {
    const QString target = Path(QStringLiteral("copy.qnldb"));
    const QString killed = target + QStringLiteral(".tmp-0b8f5a6e-3c1d-4f2a-9e7b-1a2b3c4d5e6f");
    WriteFileBytes(killed, QByteArray(4096, 'p'));
    WriteFileBytes(killed + QStringLiteral("-journal"), QByteArray(512, 'j'));
    // One that a running backup holds, and names that only look alike.
    const QString running = target + QStringLiteral(".tmp-7d7b0c52-95e4-4c3e-8a51-6f0e2d9c1b3a");
    WriteFileBytes(running, QByteArray(10, 'r'));
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QStringList unrelated{target + QStringLiteral(".tmp-notes"), Path(QStringLiteral("other.qnldb.tmp-0b8f5a6e-3c1d-4f2a-9e7b-1a2b3c4d5e6f"))};
    for (const QString& name : unrelated) WriteFileBytes(name, "keep");

    FRepo->Backup(target);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(killed + QStringLiteral("-journal")));
    EXPECT_TRUE(QFileInfo::exists(running));
    for (const QString& name : unrelated) EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
    EXPECT_EQ(QuerySql(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ::close(held);
}

TEST_F(ResourceTest, BackupWritesOnlyOverRegularFiles) {
    const QString fifo = Path(QStringLiteral("fifo.qnldb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("folder.qnldb")));
    for (const QString& target : {fifo, Path(QStringLiteral("folder.qnldb"))}) {
        try {
            FRepo->Backup(target);
            ADD_FAILURE() << "backed up over " << target.toStdString();
        } catch (const EFileError& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("not a regular file"))) << error.what();
        }
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QDir(FDir.path()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files).isEmpty());
    // A link at the target is replaced itself, never written through.
    const QString elsewhere = Path(QStringLiteral("elsewhere.txt"));
    WriteFileBytes(elsewhere, "keep");
    ASSERT_TRUE(QFile::link(elsewhere, Path(QStringLiteral("link.qnldb"))));
    FRepo->Backup(Path(QStringLiteral("link.qnldb")));
    EXPECT_EQ(ReadFileBytes(elsewhere), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("link.qnldb"))).isSymLink());
}

TEST_F(ResourceTest, FailedBackupLeavesTheDestinationUntouched) {
    const QString target = Path(QStringLiteral("keep.qnldb"));
    WriteFileBytes(target, QByteArray("precious"));
    // The library file is gone: the copy fails before anything is replaced.
    TBrindleRepository missing(Path(QStringLiteral("absent.qnldb")), false);
    EXPECT_THROW(missing.Backup(target), EQuenlithError);
    EXPECT_EQ(ReadFileBytes(target), QByteArray("precious"));
    EXPECT_TRUE(QDir(FDir.path()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace quenlith
