#include "exchange/image_assets.h"

#include "exchange/exchange.h"
#include "exchange/strings.h"
#include "markdown/images.h"
#include "platform/errors.h"
#include "platform/local_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {
namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

TExternalPNGAssets::TExternalPNGAssets(const QString& markdownFile) {
    const QFileInfo info(markdownFile);
    FRelative = SafeFileName(info.completeBaseName()) + QStringLiteral(".assets");
    FDirectory = info.absolutePath() + QLatin1Char('/') + FRelative;
}

TExternalPNGAssets::~TExternalPNGAssets() {
    if (FCommitted) return;
    for (const QString& file : FCreated) QFile::remove(file);
    if (FDirectoryCreated) QDir().rmdir(FDirectory);
}

void TExternalPNGAssets::Rewrite(TMDDocument& document) {
    RewriteReferences(document, [this](const QString& reference, bool) { return MapReference(reference); });
}

QString TExternalPNGAssets::MapReference(const QString& reference) {
    if (!IsPNGDataURI(reference)) return reference;
    const auto known = FReferences.constFind(reference);
    if (known != FReferences.constEnd()) return *known;

    const QByteArray bytes = DecodePNGDataURI(reference);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString name = QStringLiteral("image-") + hash + QStringLiteral(".png");
    const QString path = FDirectory + QLatin1Char('/') + name;
    const QByteArray folder = QFile::encodeName(FDirectory);
    if (::mkdir(folder.constData(), 0777) == 0) {
        FDirectoryCreated = true;
    } else if (errno != EEXIST) {
        throw EFileError(QStringLiteral("Cannot create folder \"%1\": %2").arg(FDirectory, SystemText(errno)));
    }

    const QString conflict = LookupText(SExportImageConflict) + path;
    const TLocalRead existing = ReadLocalFile(path, kMaxImageBytes, true);
    if (existing.Status == lrsRead) {
        const QString existingHash =
            QString::fromLatin1(QCryptographicHash::hash(existing.Bytes, QCryptographicHash::Sha256).toHex());
        if (existing.Bytes.size() != bytes.size() || existingHash.compare(hash, Qt::CaseInsensitive) != 0)
            throw EFileError(conflict);
    } else if (existing.Status != lrsMissing) {
        throw EFileError(conflict);
    } else {
        const QByteArray target = QFile::encodeName(path);
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) throw EFileError(QStringLiteral("Cannot create file \"%1\": %2").arg(path, SystemText(errno)));
        FCreated.append(path);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += n;
        }
        if (written != bytes.size()) {
            ::close(fd);
            throw EFileError(conflict);
        }
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            throw EFileError(QStringLiteral("Cannot flush file \"%1\": %2").arg(path, SystemText(error)));
        }
        ::close(fd);
    }
    const QString link = EncodeURLComponent(FRelative) + QLatin1Char('/') + name;
    FReferences.insert(reference, link);
    return link;
}

}  // namespace quenlith
