#include "storage/repository.h"

#include "platform/errors.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QDir>
#include <QFileInfo>

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

namespace {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString FullPath(const QString& fileName) {
    if (fileName.trimmed().isEmpty() || fileName.contains(QChar(0))) throw EArgumentError(LookupText(SLibInvalidPath));
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

// Creates FileName only when it does not exist yet; another process that
// created it first makes this fail with the system's error.
void CreateFileExclusively(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) throw EFileError(SystemErrorText(errno));
    ::close(fd);
}

constexpr const char* kSideSuffixes[] = {"-wal", "-shm", "-journal"};

// Whether FileName exists, refusing anything but a regular file there (and
// at SQLite's side files). The open does not block, so a FIFO or a device is
// refused at once; SQLite's own open would wait on a FIFO for a writer.
bool LibraryFileExists(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        const int result = ::fstat(fd, &info);
        ::close(fd);
        if (result != 0) throw EFileError(SystemErrorText(errno));
    } else if (::stat(path.constData(), &info) != 0) {
        return false;  // missing, or unreachable: creating it reports why
    }
    if (!S_ISREG(info.st_mode)) throw EFileError(LookupText(SLibNotRegular));
    for (const char* suffix : kSideSuffixes) {
        const QByteArray side = path + suffix;
        if (::stat(side.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            throw EFileError(LookupText(SLibNotRegular));
    }
    return true;
}

// Whether this process may write Path. A file or folder without any write
// permission bit counts as read-only even for root.
bool MayWrite(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 && (info.st_mode & 0222) != 0 && ::access(name.constData(), W_OK) == 0;
}

// Whether a write-ahead log with content lies beside FileName: then a reader
// must take part in SQLite's locking instead of reading the file as it is.
bool HasWriteAheadLog(const QString& fileName) {
    struct stat info {};
    return ::stat(QFile::encodeName(fileName + QStringLiteral("-wal")).constData(), &info) == 0 && info.st_size > 0;
}

// Whether another process holds a SQLite lock on File (any byte of it).
bool LockedElsewhere(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// The side files SQLite may create beside FileName that are not there now.
// RemoveNew deletes those that appeared meanwhile, so that a refused open
// leaves the folder as it found it; while another process holds a lock on
// them they are its files and stay.
class TSideFiles {
public:
    explicit TSideFiles(const QString& fileName) : FFileName(fileName) {
        for (const char* suffix : kSideSuffixes) {
            const QString name = fileName + QLatin1String(suffix);
            if (!QFileInfo::exists(name)) FAbsent.append(name);
        }
    }
    void RemoveNew() const {
        if (LockedElsewhere(FFileName + QStringLiteral("-shm")) || LockedElsewhere(FFileName)) return;
        for (const QString& name : FAbsent) ::unlink(QFile::encodeName(name).constData());
    }

private:
    QString FFileName;
    QStringList FAbsent;
};

}  // namespace

TBrindleRepository::TBrindleRepository(const QString& fileName, bool allowCreate)
    : FFileName(FullPath(fileName)), FAllowCreate(allowCreate) {}

std::unique_ptr<TSqliteConnection> TBrindleRepository::OpenConnection(bool create, bool readOnly) const {
    if (!create && !LibraryFileExists(FFileName)) throw EFileError(LookupText(SLibUnavailable) + FFileName);
    return std::make_unique<TSqliteConnection>(FFileName, create, readOnly);
}

std::unique_ptr<TSqliteConnection> TBrindleRepository::OpenReader(bool readOnly) const {
    if (!FReadOnly) return OpenConnection(false, readOnly);
    if (!LibraryFileExists(FFileName)) throw EFileError(LookupText(SLibUnavailable) + FFileName);
    // Without a log nobody is writing, and nobody who sees the library as
    // read-only could: the file is read as it is, leaving no side files.
    return std::make_unique<TSqliteConnection>(FFileName, false, true, !HasWriteAheadLog(FFileName));
}

TLibraryIdentity TBrindleRepository::Identity() const {
    auto connection = OpenReader(true);
    return TLibraryIdentity{connection->QueryInt("PRAGMA application_id"), connection->QueryInt("PRAGMA user_version")};
}

std::unique_ptr<TSqliteConnection> TBrindleRepository::OpenWriter() const {
    if (FReadOnly) throw EInvalidOperation(LookupText(SLibReadOnly));
    return OpenConnection(false, false);
}

void TBrindleRepository::Initialize() {
    if (FInitialized) return;
    const bool isNew = !LibraryFileExists(FFileName);
    if (isNew && !FAllowCreate) throw EFileError(LookupText(SLibUnavailable) + FFileName);
    if (isNew) {
        const QString folder = QFileInfo(FFileName).absolutePath();
        if (!QFileInfo(folder).isDir()) throw EFileError(LookupText(SLibFolderMissing) + folder);
        CreateFileExclusively(FFileName);
    }
    const bool readOnly = !isNew && !(MayWrite(FFileName) && MayWrite(QFileInfo(FFileName).absolutePath()));
    FReadOnly = readOnly;

    std::int64_t applicationID = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
    const TSideFiles sideFiles(FFileName);
    try {
        {
            auto check = readOnly ? OpenReader(true) : OpenConnection(isNew, !isNew);
            applicationID = check->QueryInt("PRAGMA application_id");
            version = check->QueryInt("PRAGMA user_version");
            objects = check->QueryInt("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
        }
        if (isNew) {
            if (applicationID != 0 || version != 0 || objects != 0)
                throw EDatabaseError(LookupText(SLibFileChanged));
        } else if (applicationID != CLibraryApplicationID || version < 1 || version > CLibrarySchemaVersion) {
            throw EDatabaseError(LookupText(SLibUnknownSchema));
        }
        if (readOnly && version < CLibrarySchemaVersion) throw EDatabaseError(LookupText(SLibReadOnlyOldFormat));
    } catch (...) {
        if (!isNew) sideFiles.RemoveNew();
        throw;
    }

    auto connection = readOnly ? OpenReader() : OpenConnection(false, false);
    if (!readOnly) {
        if (version < CLibrarySchemaVersion) MigrateSchema(*connection, version);
        connection->Exec("PRAGMA journal_mode=WAL");
    }
    bool fts5 = false;
    try {
        connection->Exec("CREATE VIRTUAL TABLE temp.fts_probe USING fts5(text)");
        connection->Exec("DROP TABLE temp.fts_probe");
        fts5 = true;
    } catch (const EDatabaseError&) {
        fts5 = false;
    }
    connection.reset();
    FFTS5 = fts5;
    FInitialized = true;
}

}  // namespace quenlith
