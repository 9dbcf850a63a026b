#include "platform/durable_file.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {
namespace {

QString osError(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

[[noreturn]] void RefuseTarget(const QString& fileName, const char* reason) {
    throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, QLatin1String(reason)));
}

constexpr const char* kNotRegular = "it is not a regular file";
constexpr const char* kIsLink = "it is a symbolic link";
constexpr const char* kExists = "the file already exists";

// Renames Source to Target unless Target exists, atomically where the file
// system can (renameat2), else through a hard link.
int RenameNoReplace(const char* source, const char* target) {
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(source, target) != 0) return -1;
    ::unlink(source);
    return 0;
}

}  // namespace

void CheckWriteTarget(const QString& fileName, TReplaceOptions options) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return;
    if (S_ISLNK(info.st_mode)) {
        if (!options.FollowFinalLink) RefuseTarget(fileName, kIsLink);
        // A dangling link is written through like a missing file.
        if (::stat(path.constData(), &info) != 0) return;
    }
    if (!S_ISREG(info.st_mode)) RefuseTarget(fileName, kNotRegular);
    if (!options.Overwrite) RefuseTarget(fileName, kExists);
}

void WriteFileDurably(const QString& fileName, const QByteArray& bytes) {
    {
        // The rename replaces a link itself, so only what is not a link is judged.
        struct stat info {};
        if (::lstat(QFile::encodeName(fileName).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISLNK(info.st_mode))
            RefuseTarget(fileName, kNotRegular);
    }
    const QString tempName =
        fileName + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".tmp");
    const QByteArray tempPath = QFile::encodeName(tempName);
    const QByteArray targetPath = QFile::encodeName(fileName);

    int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw EFileError(osError(QStringLiteral("Cannot create file"), tempName, errno));

    auto fail = [&](const QString& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempPath.constData());
        throw EFileError(osError(what, fileName, err));
    };

    qsizetype written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(QStringLiteral("Cannot write file"), errno);
        }
        written += n;
    }
    if (::fsync(fd) != 0) fail(QStringLiteral("Cannot flush file"), errno);
    if (::close(fd) != 0) {
        fd = -1;
        fail(QStringLiteral("Cannot close file"), errno);
    }
    fd = -1;
    if (::rename(tempPath.constData(), targetPath.constData()) != 0)
        fail(QStringLiteral("Cannot replace file"), errno);

    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

QString ShortTemporaryName(const QString& folder) {
    const quint64 random = QRandomGenerator::global()->generate64();
    QString name = QStringLiteral(".qnl-%1.tmp").arg(random, 16, 16, QLatin1Char('0'));
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

namespace {

// Follows symbolic links at the end of FileName (at most 40, as the kernel
// does) to the path that a write should replace.
QString FinalTarget(const QString& fileName) {
    QString path = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        const QString link = QFileInfo(path).symLinkTarget();
        if (link.isEmpty()) return path;
        path = QDir::cleanPath(link);
    }
    throw EFileError(osError(QStringLiteral("Cannot resolve link"), fileName, ELOOP));
}

}  // namespace

QString ReplaceFileDurably(const QString& fileName, const QByteArray& bytes, TReplaceOptions options) {
    CheckWriteTarget(fileName, options);
    const QString target =
        options.FollowFinalLink ? FinalTarget(fileName) : QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    const QString folder = QFileInfo(target).absolutePath();
    struct stat existing {};
    const bool exists = ::lstat(QFile::encodeName(target).constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) RefuseTarget(fileName, S_ISLNK(existing.st_mode) ? kIsLink : kNotRegular);
    if (exists && !options.Overwrite) RefuseTarget(fileName, kExists);

    QString tempName;
    QByteArray tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tempName = ShortTemporaryName(folder);
        tempPath = QFile::encodeName(tempName);
        // A new file gets the usual 0666 less the umask; an existing one is
        // written privately and gets the target's bits before the rename.
        fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw EFileError(osError(QStringLiteral("Cannot create file"), tempName, errno));

    auto fail = [&](const QString& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempPath.constData());
        throw EFileError(osError(what, fileName, err));
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(QStringLiteral("Cannot write file"), errno);
        }
        written += n;
    }
    if (exists && ::fchmod(fd, existing.st_mode & 0777) != 0) fail(QStringLiteral("Cannot write file"), errno);
    if (::fsync(fd) != 0) fail(QStringLiteral("Cannot flush file"), errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(QStringLiteral("Cannot close file"), errno);
    const QByteArray targetPath = QFile::encodeName(target);
    if (options.Overwrite) {
        if (::rename(tempPath.constData(), targetPath.constData()) != 0) fail(QStringLiteral("Cannot replace file"), errno);
    } else if (RenameNoReplace(tempPath.constData(), targetPath.constData()) != 0) {
        if (errno == EEXIST) {
            ::unlink(tempPath.constData());
            RefuseTarget(fileName, kExists);
        }
        fail(QStringLiteral("Cannot create file"), errno);
    }
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return target;
}

}  // namespace quenlith
