#include "platform/durable_file.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

}  // namespace quenlith
