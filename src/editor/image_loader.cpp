#include "editor/image_loader.h"

#include "editor/strings.h"
#include "platform/local_file.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cstring>

namespace quenlith {
namespace {

const QLatin1String kDataImage("data:image/");
const QLatin1String kBase64Marker(";base64,");

bool SizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width * height <= kMDMaxImagePixels;
}

// Inflates gzip data of at most Limit bytes; False when it is broken or
// larger.
bool Gunzip(const QByteArray& in, std::int64_t limit, QByteArray& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    out.clear();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        if (out.size() > limit) {
            result = Z_MEM_ERROR;
            break;
        }
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

bool SelfContainedSVG(const QByteArray& xml, int depth);

// Images embedded in an SVG are decoded by the same readers: an embedded
// SVG must be self-contained as well.
bool SelfContainedImage(const QByteArray& bytes, int depth) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "svg") return SelfContainedSVG(bytes, depth);
    if (format == "svgz") {
        QByteArray xml;
        return Gunzip(bytes, kMDMaxImageBytes, xml) && SelfContainedSVG(xml, depth);
    }
    return true;
}

// The content of a data URI.
QByteArray DataURIContent(QStringView uri) {
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const QStringView header = uri.left(comma);
    const QByteArray content = uri.mid(comma + 1).toLatin1();
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) return QByteArray::fromBase64(content);
    return QByteArray::fromPercentEncoding(content);
}

// An SVG image may only use what it carries: every href is a fragment or a
// data URI (whose image is self-contained in turn), never a file or an
// address that the SVG reader would open.
bool SelfContainedSVG(const QByteArray& xml, int depth) {
    if (depth > 4) return false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (attribute.name() != QLatin1String("href")) continue;
            const QStringView value = attribute.value().trimmed();
            if (value.startsWith(QLatin1Char('#'))) continue;
            if (!value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return false;
            if (!SelfContainedImage(DataURIContent(value), depth + 1)) return false;
        }
    }
    return true;
}

}  // namespace

bool IsRemoteImageKey(const QString& key) {
    return key.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           key.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool ReadLocalImageBytes(const QString& key, QByteArray& bytes, QString& error) {
    bytes.clear();
    error.clear();
    if (key.startsWith(kDataImage, Qt::CaseInsensitive)) {
        const qsizetype marker = key.indexOf(kBase64Marker, 0, Qt::CaseInsensitive);
        if (marker < 0 || key.size() >= kMDMaxDataURIChars) {
            error = LookupText(SMDDataURIError);
            return false;
        }
        bytes = QByteArray::fromBase64(QStringView(key).mid(marker + kBase64Marker.size()).toLatin1());
        if (bytes.size() > kMDMaxImageBytes) {
            bytes.clear();
            error = LookupText(SMDImageBytesError);
            return false;
        }
        return true;
    }
    // Other data URIs are not images and never file names.
    if (key.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        error = LookupText(SMDDataURIError);
        return false;
    }
    if (key.startsWith(QLatin1String("invalid:")) || IsRemoteImageKey(key) || !QDir::isAbsolutePath(key)) {
        error = LookupText(SMDImagePathError);
        return false;
    }
    // Without blocking, regular files only, at most 8 MiB + 1 bytes read.
    TLocalRead read = ReadLocalFile(key, kMDMaxImageBytes, true);
    switch (read.Status) {
        case lrsRead:
            bytes = std::move(read.Bytes);
            return true;
        case lrsMissing:
            error = LookupText(SMDImageFileMissing);
            return false;
        case lrsLink:
        case lrsNotRegular:
            error = LookupText(SMDImageNotRegular);
            return false;
        case lrsTooLarge:
            error = LookupText(SMDImageBytesError);
            return false;
        case lrsFailed:
            break;
    }
    error = read.ErrorText.isEmpty() ? LookupText(SMDImagePathError) : read.ErrorText;
    return false;
}

void DecodeImageBytes(const QByteArray& bytes, TMDImageData& data) {
    data.Status = imsMissing;
    data.Width = 0;
    data.Height = 0;
    data.Pixels = QByteArray();
    data.Error.clear();
    if (bytes.isEmpty() || bytes.size() > kMDMaxImageBytes) {
        data.Error = LookupText(SMDImageEmptyError);
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "svgz") {
        // Inflated here, within the byte limit, and read as plain SVG.
        QByteArray xml;
        if (!Gunzip(bytes, kMDMaxImageBytes, xml)) {
            data.Error = LookupText(SMDImageEmptyError);
            return;
        }
        buffer.close();
        buffer.setData(xml);
        buffer.open(QIODevice::ReadOnly);
    }
    if ((format == "svg" || format == "svgz") && !SelfContainedSVG(buffer.data(), 0)) {
        data.Error = LookupText(SMDImageExternalSVG);
        return;
    }
    // The format comes from the bytes alone; the file name's extension may lie.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize announced = reader.size();
    if (announced.isValid() && !SizeAllowed(announced.width(), announced.height())) {
        data.Error = LookupText(SMDImagePixelsError);
        return;
    }
    if (!announced.isValid() && announced != QSize(-1, -1)) {
        data.Error = LookupText(SMDImagePixelsError);
        return;
    }
    // Only the first frame of an animation.
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        data.Error = reader.errorString();
        if (data.Error.isEmpty()) data.Error = LookupText(SMDImageEmptyError);
        return;
    }
    if (!SizeAllowed(image.width(), image.height())) {
        data.Error = LookupText(SMDImagePixelsError);
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        data.Error = LookupText(SMDImageEmptyError);
        return;
    }
    const std::int64_t rowBytes = std::int64_t{image.width()} * 4;
    const std::int64_t total = rowBytes * image.height();
    QByteArray pixels(static_cast<qsizetype>(total), Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + y * rowBytes, image.constScanLine(y), static_cast<size_t>(rowBytes));
    data.Width = image.width();
    data.Height = image.height();
    data.Pixels = pixels;
    data.Status = imsReady;
}

TMDImageData LoadLocalImage(const QString& key) {
    TMDImageData data;
    data.Key = key;
    data.Status = imsMissing;
    QByteArray bytes;
    QString error;
    if (!ReadLocalImageBytes(key, bytes, error)) {
        data.Error = error;
        return data;
    }
    DecodeImageBytes(bytes, data);
    return data;
}

}  // namespace quenlith
