#include "markdown/images.h"

#include "markdown/strings.h"
#include "platform/errors.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace quenlith {
namespace {

const QString kInvalid = QStringLiteral("invalid:");

bool IsWebOrData(const QString& s) {
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Strict percent-decoding: a malformed escape or bytes that are not UTF-8
// make the reference invalid.
bool PercentDecode(const QString& s, QString& out) {
    if (!s.contains(QLatin1Char('%'))) {
        out = s;
        return true;
    }
    const QByteArray utf8 = s.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) == '%') {
            if (i + 2 >= utf8.size()) return false;
            bool ok = false;
            const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok) return false;
            bytes.append(static_cast<char>(value));
            i += 2;
        } else {
            bytes.append(utf8.at(i));
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

QString ResolveImageSource(const QString& source, const QString& baseDirectory) {
    if (IsWebOrData(source)) return source;
    QString path = source;
    if (path.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive)) {
        path = path.mid(7);  // keep the root "/"
    } else if (path.contains(QLatin1String("://"))) {
        return kInvalid + source;
    }
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) path.truncate(cut);
    if (path.isEmpty()) return QStringLiteral("invalid:empty");
    QString decoded;
    if (!PercentDecode(path, decoded) || decoded.contains(QChar(0))) return kInvalid + source;
    if (!QDir::isAbsolutePath(decoded)) {
        if (baseDirectory.isEmpty()) return kInvalid + source;
        decoded = QDir(baseDirectory).filePath(decoded);
    }
    return QDir::cleanPath(decoded);
}

bool IsPNGDataURI(const QString& source) {
    return source.startsWith(QLatin1String(kPNGDataURIPrefix), Qt::CaseInsensitive);
}

QByteArray DecodePNGDataURI(const QString& source) {
    // Base64 of 8 MiB is 11,184,812 characters; with the prefix and a little
    // room for padding no valid source is longer than this.
    constexpr qsizetype kMaxSourceLength = 11184834;
    if (source.size() > kMaxSourceLength) throw EFileError(LookupText(SMDImageBytesError));
    const qsizetype prefix = static_cast<qsizetype>(sizeof(kPNGDataURIPrefix) - 1);
    const QByteArray base64 = source.mid(prefix).toLatin1();
    QByteArray bytes = QByteArray::fromBase64(base64);
    if (bytes.isEmpty() || bytes.size() > kMaxImageBytes) throw EFileError(LookupText(SMDImageEmptyError));
    return bytes;
}

QString RebasePath(const QString& path, const QString& oldBase, const QString& newBase) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('#')) || path.contains(QLatin1Char(':')) ||
        path.startsWith(QLatin1Char('/')))
        return path;
    // Linux file names are case-sensitive: only the same folder is "equal".
    if (QDir::cleanPath(oldBase) == QDir::cleanPath(newBase)) return path;

    qsizetype split = path.size();
    for (qsizetype i = 0; i < path.size(); ++i)
        if (path.at(i) == QLatin1Char('?') || path.at(i) == QLatin1Char('#')) {
            split = i;
            break;
        }
    const QString pathPart = path.left(split);
    const QString suffix = path.mid(split);
    const QString full = ResolveImageSource(pathPart, oldBase);
    if (full.startsWith(kInvalid)) return path;

    QString relative = QDir(newBase).relativeFilePath(full);
    QString encoded;
    encoded.reserve(relative.size());
    for (QChar c : relative) {
        if (c == QLatin1Char('%')) encoded += QStringLiteral("%25");
        else if (c == QLatin1Char('#')) encoded += QStringLiteral("%23");
        else if (c == QLatin1Char('?')) encoded += QStringLiteral("%3F");
        else encoded += c;
    }
    encoded += suffix;
    if (encoded.contains(QLatin1Char(':'))) return path;
    return encoded;
}

}  // namespace quenlith
