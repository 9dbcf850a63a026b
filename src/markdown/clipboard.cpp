#include "markdown/clipboard.h"

#include "markdown/editing_strings.h"
#include "markdown/model.h"
#include "platform/errors.h"
#include "platform/png_encoder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringDecoder>

#include <cstring>

namespace quenlith {

namespace {

QByteArray NulTerminatedUtf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

QString WithCrLf(const QString& text) {
    QString out = NormalizeNewlines(text);
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

// A registered text entry: 1 byte to 32 MiB, valid UTF-8 up to the first NUL
// (or to the end of the data when there is none).
bool ReadRegisteredText(const QMimeData& data, const char* format, QString& text) {
    if (!data.hasFormat(QString::fromLatin1(format))) return false;
    const QByteArray bytes = data.data(QString::fromLatin1(format));
    if (bytes.size() < 1 || bytes.size() > kMaxClipboardTextBytes) return false;
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArrayView content = QByteArrayView(bytes).first(nul < 0 ? bytes.size() : nul);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(content);
    if (decoder.hasError()) return false;
    text = std::move(decoded);
    return true;
}

[[noreturn]] void ThrowInvalidImage() { throw EFileError(LookupText(SMDClipboardImageInvalid)); }

void CheckPixels(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0) ThrowInvalidImage();
    // Each side is checked first so that the product cannot overflow.
    if (width > kMaxClipboardImagePixels || height > kMaxClipboardImagePixels ||
        width * height > kMaxClipboardImagePixels) throw EFileError(LookupText(SMDImagePixelsError));
}

quint32 BigEndian32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QByteArray EncodeForPaste(const QImage& image) {
    return EncodePNG(image, kClipboardPNGCompression, kPngFilterNone | kPngFilterSub | kPngFilterUp | kPngFilterPaeth);
}

QByteArray CheckedResult(QByteArray bytes) {
    if (bytes.size() > kMaxPastedImageBytes) throw EFileError(LookupText(SMDImageBytesError));
    return bytes;
}

QClipboard& Clipboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EInvalidOperation(QStringLiteral("The clipboard needs a running application"));
    return *QGuiApplication::clipboard();
}

const QMimeData& ClipboardData() {
    static const QMimeData empty;
    const QMimeData* data = Clipboard().mimeData();
    return data ? *data : empty;
}

}  // namespace

std::unique_ptr<QMimeData> MakeMarkdownMimeData(const QString& markdown, const QString& baseDirectory) {
    auto data = std::make_unique<QMimeData>();
    data->setText(WithCrLf(markdown));
    data->setData(QString::fromLatin1(kMimeMarkdown), NulTerminatedUtf8(markdown));
    data->setData(QString::fromLatin1(kMimeResourceBase), NulTerminatedUtf8(baseDirectory));
    return data;
}

std::unique_ptr<QMimeData> MakeTextMimeData(const QString& text, bool normalizeLines) {
    auto data = std::make_unique<QMimeData>();
    data->setText(normalizeLines ? WithCrLf(text) : text);
    return data;
}

bool ReadTextFrom(const QMimeData& data, QString& text, QString& baseDirectory, bool preferMarkdown,
                  bool& fromMarkdown) {
    fromMarkdown = false;
    baseDirectory.clear();
    bool found = false;
    if (preferMarkdown && ReadRegisteredText(data, kMimeMarkdown, text)) {
        fromMarkdown = true;
        found = true;
    } else if (data.hasText()) {
        text = data.text();
        found = true;
    }
    if (fromMarkdown) {
        QString base;
        if (ReadRegisteredText(data, kMimeResourceBase, base)) baseDirectory = base;
    }
    return found;
}

bool MimeHasText(const QMimeData& data) {
    return data.hasText() || data.hasFormat(QString::fromLatin1(kMimeMarkdown));
}

bool MimeHasImage(const QMimeData& data) { return data.hasFormat(QString::fromLatin1(kMimePNG)) || data.hasImage(); }

QByteArray NormalizePNG(const QByteArray& png) {
    static constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (png.size() < 24 || std::memcmp(png.constData(), kSignature, 8) != 0 || BigEndian32(png, 8) != 13 ||
        std::memcmp(png.constData() + 12, "IHDR", 4) != 0)
        ThrowInvalidImage();
    CheckPixels(BigEndian32(png, 16), BigEndian32(png, 20));
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull()) ThrowInvalidImage();
    const QByteArray encoded = EncodeForPaste(image);
    return CheckedResult(encoded.size() >= png.size() ? png : encoded);
}

bool ReadImagePNGFrom(const QMimeData& data, QByteArray& bytes) {
    if (data.hasFormat(QString::fromLatin1(kMimePNG))) {
        const QByteArray png = data.data(QString::fromLatin1(kMimePNG));
        if (png.size() < kMinClipboardPNGBytes || png.size() > kMaxClipboardPNGBytes) ThrowInvalidImage();
        bytes = NormalizePNG(png);
        return true;
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (image.isNull()) ThrowInvalidImage();
        CheckPixels(image.width(), image.height());
        bytes = CheckedResult(EncodeForPaste(image));
        return true;
    }
    return false;
}

void PutMarkdown(const QString& markdown, const QString& baseDirectory) {
    Clipboard().setMimeData(MakeMarkdownMimeData(markdown, baseDirectory).release());
}

void PutText(const QString& text, bool normalizeLines) {
    Clipboard().setMimeData(MakeTextMimeData(text, normalizeLines).release());
}

bool GetText(QString& text, QString& baseDirectory, bool preferMarkdown, bool& fromMarkdown) {
    return ReadTextFrom(ClipboardData(), text, baseDirectory, preferMarkdown, fromMarkdown);
}

bool HasText() { return MimeHasText(ClipboardData()); }

bool HasImage() { return MimeHasImage(ClipboardData()); }

bool ReadImagePNG(QByteArray& bytes) { return ReadImagePNGFrom(ClipboardData(), bytes); }

}  // namespace quenlith
