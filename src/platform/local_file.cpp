#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

TLocalRead ReadLocalFile(const QString& fileName, qsizetype limit, bool followFinalLink) {
    TLocalRead result;
    const QByteArray path = QFile::encodeName(fileName);
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!followFinalLink) flags |= O_NOFOLLOW;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            result.Status = lrsMissing;
        } else if (error == ELOOP && !followFinalLink) {
            result.Status = lrsLink;
        } else if (error == ENXIO || error == EWOULDBLOCK) {
            result.Status = lrsNotRegular;  // a socket or a FIFO that cannot be opened
        } else {
            result.ErrorText = QString::fromLocal8Bit(std::strerror(error));
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.ErrorText = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.Status = lrsNotRegular;
        return result;
    }
    QByteArray bytes;
    const qsizetype want = limit + 1;
    bytes.resize(std::min<qsizetype>(want, std::max<qsizetype>(info.st_size, 0) + 1));
    qsizetype got = 0;
    while (got < want) {
        if (got == bytes.size()) bytes.resize(std::min<qsizetype>(want, bytes.size() * 2 + 4096));
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            result.ErrorText = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        got += n;
    }
    ::close(fd);
    if (got > limit) {
        result.Status = lrsTooLarge;
        return result;
    }
    bytes.resize(got);
    result.Bytes = std::move(bytes);
    result.Status = lrsRead;
    return result;
}

bool IsSameFile(const QString& a, const QString& b) {
    struct stat infoA {};
    struct stat infoB {};
    const bool hasA = ::stat(QFile::encodeName(a).constData(), &infoA) == 0;
    const bool hasB = ::stat(QFile::encodeName(b).constData(), &infoB) == 0;
    if (hasA && hasB) return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QString ResolveFolderPart(const QString& fileName) {
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), buffer)) return QString();
    QString resolved = QFile::decodeName(buffer);
    if (!resolved.endsWith(QLatin1Char('/'))) resolved += QLatin1Char('/');
    return resolved + info.fileName();
}

}  // namespace quenlith
