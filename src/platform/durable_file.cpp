#include "platform/durable_file.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {
namespace {

QString osError(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

}  // namespace

void WriteFileDurably(const QString& fileName, const QByteArray& bytes) {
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

QString ReplaceFileDurably(const QString& fileName, const QByteArray& bytes) {
    const QString target = FinalTarget(fileName);
    const QString folder = QFileInfo(target).absolutePath();
    struct stat existing {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw EFileError(osError(QStringLiteral("Cannot replace file"), fileName, EISDIR));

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
    if (::rename(tempPath.constData(), QFile::encodeName(target).constData()) != 0)
        fail(QStringLiteral("Cannot replace file"), errno);
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return target;
}

}  // namespace quenlith
