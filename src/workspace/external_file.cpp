#include "workspace/external_file.h"

#include "exchange/image_assets.h"
#include "markdown/codec.h"
#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/local_file.h"
#include "storage/strings.h"
#include "workspace/strings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {
namespace {

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString FullPath(const QString& fileName) { return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()); }

// The bytes of a file as Load and the changed-on-disk check read them.
TLocalRead ReadMarkdownFileBytes(const QString& path) { return ReadLocalFile(path, TExternalMarkdownFile::MaxBytes, true); }

// Read-only as a user sees it: no write bit at all, or not writable by
// this process (which also holds for root on a file without write bits).
bool IsReadOnly(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) return false;
    return (info.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
}

QString DecodeUTF16(const QByteArray& bytes, bool bigEndian) {
    QString text;
    text.resize((bytes.size() - 2) / 2);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned a = data[2 * i];
        const unsigned b = data[2 * i + 1];
        text[i] = QChar(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return text;
}

QByteArray EncodeUTF16(const QString& text, bool bigEndian) {
    QByteArray bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

}  // namespace

const char* EncodingName(TMarkdownFileEncoding encoding) {
    switch (encoding) {
        case mfeUTF8: return "mfeUTF8";
        case mfeUTF8BOM: return "mfeUTF8BOM";
        case mfeUTF16LE: return "mfeUTF16LE";
        case mfeUTF16BE: return "mfeUTF16BE";
    }
    return "mfeUTF8";
}

QString TExternalMarkdownFile::Decode(const QByteArray& bytes, TMarkdownFileEncoding& encoding) {
    const bool le = bytes.size() >= 2 && bytes.startsWith("\xFF\xFE");
    const bool be = bytes.size() >= 2 && bytes.startsWith("\xFE\xFF");
    if (le || be) {
        if (bytes.size() % 2 != 0) throw EEncodingError(LookupText(SExtEncoding));
        encoding = le ? mfeUTF16LE : mfeUTF16BE;
        return DecodeUTF16(bytes, be);
    }
    // The byte-order mark is kept as U+FEFF so that it can be told apart.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw EEncodingError(LookupText(SExtEncoding));
    encoding = mfeUTF8;
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
        encoding = mfeUTF8BOM;
    }
    return text;
}

QByteArray TExternalMarkdownFile::Encode(const QString& markdown) const {
    QString text = markdown;
    if (!FFinalNewline && text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (FNewline != QLatin1String("\n")) text.replace(QLatin1Char('\n'), FNewline);
    switch (FEncoding) {
        case mfeUTF16LE: return EncodeUTF16(text, false);
        case mfeUTF16BE: return EncodeUTF16(text, true);
        case mfeUTF8BOM: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        case mfeUTF8: break;
    }
    return text.toUtf8();
}

void TExternalMarkdownFile::Load(IDocumentEditor& editor, const QString& fileName) {
    if (editor.InputPending()) throw EInvalidOperation(LookupText(SLibFinishInput));
    const QString path = FullPath(fileName);
    const TLocalRead read = ReadMarkdownFileBytes(path);
    switch (read.Status) {
        case lrsRead: break;
        case lrsTooLarge: throw EFileError(LookupText(SExtTooLarge) + path);
        case lrsMissing:
            throw EFileError(LookupText(SExtCannotRead).arg(path, QString::fromLocal8Bit(std::strerror(ENOENT))));
        case lrsLink:
        case lrsNotRegular: throw EFileError(LookupText(SExtNotRegular) + path);
        case lrsFailed: throw EFileError(LookupText(SExtCannotRead).arg(path, read.ErrorText));
    }
    TMarkdownFileEncoding encoding = mfeUTF8;
    const QString text = Decode(read.Bytes, encoding);

    editor.BeginUpdate();
    try {
        editor.LoadMarkdown(text);
        editor.SetBaseDirectory(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    } catch (...) {
        editor.EndUpdate();
        throw;
    }
    editor.EndUpdate();

    FFileName = path;
    FEncoding = encoding;
    FExpectedHash = Sha256(read.Bytes);
    FLastSavedMarkdown = editor.ExportMarkdown();
    if (text.contains(QLatin1String("\r\n"))) FNewline = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) FNewline = QStringLiteral("\r");
    else FNewline = QStringLiteral("\n");
    FFinalNewline = text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
}

void TExternalMarkdownFile::Save(IDocumentEditor& editor, const QString& target) {
    if (target.isEmpty() && FFileName.isEmpty()) throw EArgumentError(LookupText(SSaveDocumentTitle));
    const QString path = FullPath(target.isEmpty() ? FFileName : target);
    QString committedHash = FExpectedHash;
    bool wrote = false;
    editor.SaveToFile(path, [&](const QString& fileName, TMDDocument& document) {
        QString text = WriteMarkdown(document);
        if (!FFileName.isEmpty() && IsSameFile(fileName, FFileName)) {
            const TLocalRead current = ReadMarkdownFileBytes(FFileName);
            if (current.Status != lrsRead || Sha256(current.Bytes) != FExpectedHash)
                throw EFileError(LookupText(SExtChangedOnDisk) + fileName);
            if (text == FLastSavedMarkdown) return;
        }
        if (QFileInfo::exists(fileName) && IsReadOnly(fileName))
            throw EFileError(LookupText(SExtReadOnly) + fileName);
        TExternalPNGAssets assets(fileName);
        assets.Rewrite(document);
        text = WriteMarkdown(document);
        const QByteArray bytes = Encode(text);
        if (bytes.size() > MaxBytes) throw EFileError(LookupText(SExtTooLarge) + fileName);
        ReplaceFileDurably(fileName, bytes);
        assets.Commit();
        committedHash = Sha256(bytes);
        wrote = true;
    });
    FFileName = path;
    FExpectedHash = committedHash;
    FLastSavedMarkdown = editor.ExportMarkdown();
    FSaveChoiceMade = true;
    FLastSaveWrote = wrote;
}

}  // namespace quenlith
