#include "exchange/import_plan.h"

#include "exchange/exchange.h"
#include "exchange/strings.h"
#include "markdown/codec.h"
#include "markdown/images.h"
#include "platform/errors.h"
#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quenlith {
namespace {

QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool IsRooted(const QString& reference) {
    return reference.startsWith(QLatin1Char('/')) || reference.startsWith(QLatin1Char('\\'));
}

QString FileKey(const QString& fullPath) {
    struct stat info {};
    if (::stat(QFile::encodeName(fullPath).constData(), &info) != 0) return QString();
    return QStringLiteral("%1:%2").arg(static_cast<qulonglong>(info.st_dev)).arg(static_cast<qulonglong>(info.st_ino));
}

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

TMarkdownImportPlan::TMarkdownImportPlan(IAppRepository& repository, bool embeddedOnly)
    : FRepository(repository), FEmbeddedOnly(embeddedOnly) {}

void TMarkdownImportPlan::Include(const TMDDocument& document) {
    const QString base = document.BaseDirectory();
    VisitReferences(document, [this, &base](const QString& reference, bool isImage) {
        MapReference(reference, isImage, base, true);
    });
}

std::unique_ptr<TMDDocument> TMarkdownImportPlan::Rewrite(const TMDDocument& document) {
    auto copy = document.Clone();
    const QString base = document.BaseDirectory();
    RewriteReferences(*copy, [this, &base](const QString& reference, bool isImage) {
        return MapReference(reference, isImage, base, false);
    });
    copy->SetBaseDirectory(QString());
    return copy;
}

QString TMarkdownImportPlan::AddResource(const QString& name, const QString& mimeType, const QByteArray& data) {
    TResourceData resource;
    resource.ID = NewUID();
    resource.Name = name.isEmpty() ? QStringLiteral("image-%1.png").arg(resource.ID) : name;
    resource.MimeType = mimeType;
    resource.Data = data;
    FResources.append(resource);
    return resource.ID;
}

QString TMarkdownImportPlan::MapReference(const QString& reference, bool isImage, const QString& baseDirectory,
                                          bool collect) {
    if (IsPNGDataURI(reference)) {
        QString id = FPaths.value(reference);
        if (id.isEmpty()) {
            if (!collect)
                throw EFileError(LookupText(SImportResourceMissing) + LookupText(SImportPastedImage));
            id = AddResource(QString(), QStringLiteral("image/png"), DecodePNGDataURI(reference));
            FPaths.insert(reference, id);
        }
        return QLatin1String(kLibraryPrefix) + id;
    }
    if (FEmbeddedOnly || reference.isEmpty() || reference.startsWith(QLatin1Char('#'))) return reference;
    for (const char* scheme : {"https:", "http:", "mailto:", "data:"})
        if (reference.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return reference;
    if (IsLibraryReference(reference)) {
        if (collect) {
            const QString id = reference.mid(static_cast<qsizetype>(sizeof(kLibraryPrefix) - 1));
            if (FRepository.GetResource(id).ID.isEmpty())
                throw EFileError(LookupText(SImportResourceMissing) + reference);
        }
        return reference;
    }
    // Links to other files are not the document's content: they stay.
    if (!isImage) return reference;
    return MapLocalFile(reference, baseDirectory, collect);
}

QString TMarkdownImportPlan::MapLocalFile(const QString& reference, const QString& baseDirectory, bool collect) {
    if (baseDirectory.isEmpty() || reference.contains(QLatin1Char(':')) || IsRooted(reference))
        throw EFileError(LookupText(SImportRelativePath) + reference);
    const QString base = WithSlash(QDir::cleanPath(baseDirectory));
    const QString full = ResolveImageSource(reference, baseDirectory);
    if (full.startsWith(QLatin1String("invalid:")) || !full.startsWith(base))
        throw EFileError(LookupText(SImportOutsideFolder) + reference);

    QString id = FPaths.value(full);
    if (!id.isEmpty()) return QLatin1String(kLibraryPrefix) + id;
    if (!collect) throw EFileError(LookupText(SImportFileMissing) + full);

    // The lexical check stops "..": the resolved one stops folders that are
    // symbolic links to somewhere else.
    const QString resolvedBase = ResolveFolderPart(base + QLatin1Char('x'));
    const QString resolvedFile = ResolveFolderPart(full);
    if (resolvedBase.isEmpty() || resolvedFile.isEmpty()) throw EFileError(LookupText(SImportFileMissing) + full);
    if (!resolvedFile.startsWith(resolvedBase.chopped(1)))
        throw EFileError(LookupText(SImportOutsideFolder) + reference);

    const TLocalRead read = ReadLocalFile(resolvedFile, kMaxImageBytes, false);
    switch (read.Status) {
        case lrsRead: break;
        case lrsMissing: throw EFileError(LookupText(SImportFileMissing) + full);
        case lrsLink:  // a final symbolic link is never followed, wherever it points
        case lrsNotRegular: throw EFileError(LookupText(SImportNotRegular) + full);
        case lrsTooLarge: throw EFileError(LookupText(SImportFileTooLarge) + full);
        case lrsFailed: throw EFileError(LookupText(SExchangeCannotRead).arg(full, read.ErrorText));
    }
    const QString fileKey = FileKey(resolvedFile);
    id = fileKey.isEmpty() ? QString() : FFiles.value(fileKey);
    if (id.isEmpty()) {
        id = AddResource(QFileInfo(full).fileName(), MimeTypeForFile(full), read.Bytes);
        if (!fileKey.isEmpty()) FFiles.insert(fileKey, id);
    }
    FPaths.insert(full, id);
    return QLatin1String(kLibraryPrefix) + id;
}

QString ImportTitle(const QString& fileName) {
    QString title = QFileInfo(fileName).completeBaseName();
    if (title.size() > 240) {
        qsizetype cut = 240;
        if (title.at(cut - 1).isHighSurrogate()) --cut;
        title.truncate(cut);
    }
    return title;
}

TPreparedImport PrepareImportBytes(const QByteArray& bytes, const QString& baseDirectory, const QString& title,
                                   IAppRepository& repository) {
    if (bytes.size() > kMaxImportMarkdownBytes) throw EFileError(LookupText(SImportTooLarge));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw EFileError(LookupText(SImportInvalidUTF8));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    ValidateMarkdownText(text);

    auto document = ReadMarkdown(text);
    document->SetBaseDirectory(baseDirectory.isEmpty() ? QString() : WithSlash(baseDirectory));
    TMarkdownImportPlan plan(repository, false);
    plan.Include(*document);
    auto rewritten = plan.Rewrite(*document);

    TPreparedImport prepared;
    prepared.Title = title;
    prepared.Markdown = WriteMarkdown(*rewritten);
    prepared.PlainText = rewritten->PlainText();
    prepared.Resources = plan.Resources();
    return prepared;
}

TPreparedImport PrepareImport(const QString& fileName, IAppRepository& repository) {
    const QString full = QFileInfo(fileName).absoluteFilePath();
    const TLocalRead read = ReadLocalFile(full, kMaxImportMarkdownBytes, true);
    switch (read.Status) {
        case lrsRead: break;
        case lrsMissing: throw EFileError(LookupText(SExchangeCannotRead).arg(full, SystemText(ENOENT)));
        case lrsLink:
        case lrsNotRegular: throw EFileError(LookupText(SExchangeNotRegularFile) + full);
        case lrsTooLarge: throw EFileError(LookupText(SImportTooLarge));
        case lrsFailed: throw EFileError(LookupText(SExchangeCannotRead).arg(full, read.ErrorText));
    }
    return PrepareImportBytes(read.Bytes, QFileInfo(full).absolutePath(), ImportTitle(full), repository);
}

}  // namespace quenlith
