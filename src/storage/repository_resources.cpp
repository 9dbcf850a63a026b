// Resources stored in the library, whole-document imports and online backup.
#include "platform/durable_file.h"
#include "platform/errors.h"
#include "storage/repository.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

namespace {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Two paths name the same file when their canonical paths agree or, for
// existing files, when they share device and inode (hard links, bind mounts).
bool IsSameFile(const QString& a, const QString& b) {
    if (a == b) return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && canonicalA == canonicalB) return true;
    struct stat statA {};
    struct stat statB {};
    if (::stat(QFile::encodeName(a).constData(), &statA) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &statB) != 0) return false;
    return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

void SyncDirectory(const QString& directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw EFileError(SystemErrorText(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw EFileError(SystemErrorText(error));
}

void SyncFile(const QString& fileName) {
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError(SystemErrorText(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw EFileError(SystemErrorText(error));
}

// Copies the live database into Target page by page; other connections keep
// working meanwhile and the copy is one consistent snapshot.
void CopyDatabase(sqlite3* source, const QString& target) {
    sqlite3* destination = nullptr;
    const QByteArray path = target.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &destination,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE, nullptr);
    auto fail = [&](const QString& message) {
        sqlite3_close_v2(destination);
        throw EDatabaseError(message);
    };
    if (rc != SQLITE_OK)
        fail(destination ? QString::fromUtf8(sqlite3_errmsg(destination)) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(destination, 5000);
    sqlite3_exec(destination, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) fail(QString::fromUtf8(sqlite3_errmsg(destination)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    do {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(20);
        else
            break;
    } while (true);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(QString::fromUtf8(sqlite3_errstr(rc)));
    rc = sqlite3_errcode(destination);
    if (rc != SQLITE_OK) fail(QString::fromUtf8(sqlite3_errmsg(destination)));
    if (sqlite3_close(destination) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(destination));
        sqlite3_close_v2(destination);
        throw EDatabaseError(message);
    }
}

constexpr const char* kBackupSideSuffixes[] = {"", "-journal", "-wal", "-shm"};

// The temporary file of one backup, created empty and held under an flock
// until the backup ends; SQLite's own locks are fcntl locks and do not meet
// it. A temporary file that nobody holds was left by a killed backup.
class TBackupTemporary {
public:
    explicit TBackupTemporary(const QString& name) : FName(name) {
        FFd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FFd < 0) throw EFileError(SystemErrorText(errno));
        ::flock(FFd, LOCK_EX);
    }
    ~TBackupTemporary() {
        for (const char* suffix : kBackupSideSuffixes)
            ::unlink(QFile::encodeName(FName + QLatin1String(suffix)).constData());
        ::close(FFd);
    }
    TBackupTemporary(const TBackupTemporary&) = delete;
    TBackupTemporary& operator=(const TBackupTemporary&) = delete;

private:
    QString FName;
    int FFd = -1;
};

// Removes what killed backups to Target left beside it: Target + ".tmp-" +
// an id, with SQLite's side files, when no running backup holds the file.
void RemoveAbandonedTemporaries(const QString& target) {
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QStringLiteral(".tmp-");
    QSet<QString> stems;
    const QStringList entries = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (!entry.startsWith(prefix)) continue;
        const QString stem = entry.left(prefix.size() + 36);
        const QString suffix = entry.mid(stem.size());
        if (QUuid::fromString(stem.mid(prefix.size())).isNull()) continue;
        if (std::none_of(std::begin(kBackupSideSuffixes), std::end(kBackupSideSuffixes),
                         [&](const char* known) { return suffix == QLatin1String(known); }))
            continue;
        stems.insert(info.absolutePath() + QLatin1Char('/') + stem);
    }
    for (const QString& stem : stems) {
        const int fd = ::open(QFile::encodeName(stem).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;  // a backup is writing it
        }
        for (const char* suffix : kBackupSideSuffixes)
            ::unlink(QFile::encodeName(stem + QLatin1String(suffix)).constData());
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

void TBrindleRepository::InsertResource(TSqliteConnection& connection, const TResourceData& resource) {
    if (resource.ID.isEmpty() || resource.Data.size() > CMaxResourceSize)
        throw EArgumentError(LookupText(SLibInvalidResource));
    TSqliteStatement insert(connection,
                            "INSERT INTO resources(id,mime_type,name,data) VALUES(:id,:mime,:name,:data) "
                            "ON CONFLICT(id) DO NOTHING");
    insert.Bind(":id", resource.ID)
        .Bind(":mime", resource.MimeType)
        .Bind(":name", resource.Name)
        .BindBlob(":data", resource.Data)
        .Execute();
    if (connection.Changes() != 1) throw EDatabaseError(LookupText(SLibResourceExists));
}

TResourceData TBrindleRepository::GetResource(const QString& id) {
    auto connection = OpenReader();
    TSqliteStatement query(*connection, "SELECT * FROM resources WHERE id=:id");
    query.Bind(":id", id);
    TResourceData resource;
    if (!query.Step()) return resource;
    resource.ID = query.TextOf("id");
    resource.Name = query.TextOf("name");
    resource.MimeType = query.TextOf("mime_type");
    resource.Data = query.BlobOf("data");
    return resource;
}

QByteArray TBrindleRepository::ReadResource(const QString& id) { return GetResource(id).Data; }

void TBrindleRepository::PutResource(const QString& id, const QByteArray& bytes) {
    TResourceData resource;
    resource.ID = id;
    resource.MimeType = QStringLiteral("application/octet-stream");
    resource.Data = bytes;
    if (resource.ID.isEmpty() || resource.Data.size() > CMaxResourceSize)
        throw EArgumentError(LookupText(SLibInvalidResource));
    auto connection = OpenWriter();
    InsertResource(*connection, resource);
}

void TBrindleRepository::StoreResources(const QList<TResourceData>& resources) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    for (const TResourceData& resource : resources) InsertResource(*connection, resource);
    transaction.Commit();
}

std::int64_t TBrindleRepository::ImportDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                                const QString& plainText, const QList<TResourceData>& resources) {
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    for (const TResourceData& resource : resources) InsertResource(*connection, resource);
    const std::int64_t id = InsertDocument(*connection, folderID, title, markdown, plainText, drPrompt);
    transaction.Commit();
    return id;
}

void TBrindleRepository::Backup(const QString& destination) {
    if (destination.trimmed().isEmpty()) throw EArgumentError(LookupText(SLibInvalidPath));
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    if (IsSameFile(target, FFileName)) throw EArgumentError(LookupText(SLibBackupSamePath));
    // The copy replaces a link at the target itself, so only what is not a
    // link must be a regular file.
    struct stat existing {};
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode))
        CheckWriteTarget(target, TReplaceOptions{});
    const QString directory = QFileInfo(target).absolutePath();
    QDir().mkpath(directory);
    RemoveAbandonedTemporaries(target);
    const QString temporary = target + QStringLiteral(".tmp-") + NewUID();
    const TBackupTemporary held(temporary);
    {
        auto source = OpenReader();
        CopyDatabase(source->Handle(), temporary);
    }
    SyncFile(temporary);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        throw EFileError(SystemErrorText(errno));
    SyncDirectory(directory);
}

}  // namespace quenlith
