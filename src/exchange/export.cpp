#include "exchange/export.h"

#include "exchange/exchange.h"
#include "exchange/strings.h"
#include "markdown/codec.h"
#include "platform/durable_file.h"
#include "platform/errors.h"
#include "storage/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quenlith {
namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void MakeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw EFileError(QStringLiteral("Cannot create folder \"%1\": %2").arg(path, SystemText(errno ? errno : EACCES)));
}

// Creates a new file exclusively and writes all bytes to it.
void WriteNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw EFileError(QStringLiteral("Cannot create file \"%1\": %2").arg(path, SystemText(errno)));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(name.constData());
            throw EFileError(QStringLiteral("Cannot write file \"%1\": %2").arg(path, SystemText(error)));
        }
        written += n;
    }
    ::close(fd);
}

// The asset name of a resource: the safe stem, a new id and the safe
// extension; ".bin" after the id when the resource has no name.
QString AssetName(const TResourceData& resource) {
    if (resource.Name.isEmpty()) return SafeFileName(resource.ID) + QStringLiteral(".bin");
    const QString safeName = SafeFileName(resource.Name);
    const qsizetype dot = safeName.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? safeName.mid(dot) : QString();
    // Together with the stem and the id the name stays far below 255 bytes.
    if (extension.toUtf8().size() > 32) extension.clear();
    const qsizetype nameDot = resource.Name.lastIndexOf(QLatin1Char('.'));
    const QString stem = nameDot > 0 ? resource.Name.left(nameDot) : resource.Name;
    return SafeFileName(stem) + QLatin1Char('-') + NewUID() + extension;
}

}  // namespace

QString TMarkdownExchange::ExportDocument(const QString& filePath, const QString& markdown,
                                          IAppRepository& repository, bool overwrite) {
    const QString target = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    const TReplaceOptions replace{false, overwrite};
    CheckWriteTarget(target, replace);
    const QString folder = QFileInfo(target).absolutePath();
    MakeFolder(folder);
    const QString assets = SafeFileName(QFileInfo(target).completeBaseName()) + QStringLiteral(".assets-") + NewUID();
    const QString assetsPath = folder + QLatin1Char('/') + assets;

    QHash<QString, QString> links;  // resource id -> link
    QStringList files;
    try {
        auto document = ReadMarkdown(markdown);
        const bool changed = RewriteReferences(*document, [&](const QString& reference, bool) {
            if (!IsLibraryReference(reference)) return reference;
            const QString id = reference.mid(static_cast<qsizetype>(sizeof(kLibraryPrefix) - 1));
            const auto known = links.constFind(id);
            if (known != links.constEnd()) return *known;
            const TResourceData resource = repository.GetResource(id);
            if (resource.ID.isEmpty()) throw EFileError(LookupText(SExportResourceMissing) + id);
            const QString fileName = AssetName(resource);
            MakeFolder(assetsPath);
            const QString path = assetsPath + QLatin1Char('/') + fileName;
            WriteNewFile(path, resource.Data);
            files.append(path);
            const QString link = EncodeURLComponent(assets) + QLatin1Char('/') + EncodeURLComponent(fileName);
            links.insert(id, link);
            return link;
        });
        const QString text = changed ? WriteMarkdown(*document) : markdown;
        return ReplaceFileDurably(target, QByteArray("\xEF\xBB\xBF") + text.toUtf8(), replace);
    } catch (...) {
        for (const QString& file : files) QFile::remove(file);
        QDir().rmdir(assetsPath);
        throw;
    }
}

QString TMarkdownExchange::ExportFolder(const QString& destination, std::int64_t folderID,
                                        IAppRepository& repository, const TSnapshotOf& snapshotOf) {
    const QList<TLibraryNode> nodes = repository.GetNodes(false);
    QHash<std::int64_t, const TLibraryNode*> folders;
    for (const TLibraryNode& node : nodes)
        if (node.Kind == nkFolder) folders.insert(node.ID, &node);
    if (folderID != 0 && !folders.contains(folderID)) throw EDatabaseError(LookupText(SLibFolderUnavailable));

    const QString root = QDir::cleanPath(QFileInfo(destination).absoluteFilePath()) + QStringLiteral("/Markdown-") + NewUID();
    MakeFolder(root);
    QHash<std::int64_t, QString> directories{{folderID, root}};

    // The folder's directory, made on first use; empty outside the subtree.
    // Walks up iteratively so that a parent cycle stops instead of recursing.
    auto directoryOf = [&](std::int64_t id) -> QString {
        QList<std::int64_t> chain;
        QSet<std::int64_t> seen;
        QString base;
        for (std::int64_t current = id;; ) {
            const auto mapped = directories.constFind(current);
            if (mapped != directories.constEnd()) {
                base = *mapped;
                break;
            }
            if (current == 0 || !folders.contains(current)) return QString();
            if (seen.contains(current)) throw EDatabaseError(LookupText(SLibParentCycle));
            seen.insert(current);
            chain.append(current);
            current = folders.value(current)->ParentID;
        }
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            const TLibraryNode* folder = folders.value(chain.at(i));
            base += QLatin1Char('/') + SafeFileName(folder->Title) + QLatin1Char('_') + QString::number(folder->ID);
            MakeFolder(base);
            directories.insert(folder->ID, base);
        }
        return base;
    };

    for (const TLibraryNode& node : nodes) {
        if (node.Kind != nkDocument) continue;
        const QString directory = directoryOf(node.ParentID);
        if (directory.isEmpty()) continue;
        const TMDDocumentSnapshot snapshot = snapshotOf(node.ID);
        if (snapshot.FInputPending) throw EInvalidOperation(LookupText(SLibFinishInput));
        const QString file =
            directory + QLatin1Char('/') + SafeFileName(node.Title) + QLatin1Char('_') + QString::number(node.ID) + QStringLiteral(".md");
        ExportDocument(file, snapshot.FMarkdown, repository, false);
    }
    return root;
}

}  // namespace quenlith
