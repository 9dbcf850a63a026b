#pragma once

// Documents with images and hand-made image bytes for the image tests.

#include "markdown/model.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace quenlith::test {

inline std::unique_ptr<TMDDocument> DocumentWithImages(const QString& base, const QStringList& sources) {
    auto document = std::make_unique<TMDDocument>(true);
    document->SetBaseDirectory(base);
    for (const QString& source : sources) {
        auto block = std::make_unique<TMDBlock>(bkParagraph);
        block->SetRuns({MakeRun(QStringLiteral("see "), 0), MakeImageRun(source, QStringLiteral("alt"), QString())});
        document->Add(std::move(block));
    }
    return document;
}

inline QByteArray PNGBytes(int width, int height, const QColor& color = QColor(10, 20, 30)) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 80);  // fast, light compression
    return bytes;
}

// A 4096 x 4096 image: 64 MiB of pixels, the largest side that loads.
inline const QByteArray& LargestPNG() {
    static const QByteArray bytes = PNGBytes(4096, 4096);
    return bytes;
}

inline std::uint32_t Crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void AppendBigEndian(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>(v >> 24));
    out.append(static_cast<char>(v >> 16));
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}

inline void AppendChunk(QByteArray& out, const QByteArray& type, const QByteArray& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const QByteArray chunk = type + data;
    out.append(chunk);
    AppendBigEndian(out, Crc32(chunk));
}

// A PNG whose header announces Width x Height RGBA pixels, with a few bytes
// of pixel data: what a hostile header looks like.
inline QByteArray PNGHeader(std::uint32_t width, std::uint32_t height) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBigEndian(header, width);
    AppendBigEndian(header, height);
    header.append(QByteArray("\x08\x06\x00\x00\x00", 5));
    AppendChunk(out, "IHDR", header);
    AppendChunk(out, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    AppendChunk(out, "IEND", QByteArray());
    return out;
}

// A 1 x 1 GIF with two frames: palette index 0 (red), then 1 (blue).
inline QByteArray AnimatedGIF() {
    QByteArray g("GIF89a", 6);
    g.append(QByteArray("\x01\x00\x01\x00\x80\x00\x00", 7));         // screen, 2-colour table
    g.append(QByteArray("\xff\x00\x00\x00\x00\xff", 6));             // red, blue
    g.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    const QByteArray frames[] = {QByteArray("\x02\x02\x44\x01\x00", 5), QByteArray("\x02\x02\x4c\x01\x00", 5)};
    for (const QByteArray& lzw : frames) {
        g.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8));  // 100 ms
        g.append(QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10));
        g.append(lzw);
    }
    g.append(';');
    return g;
}

inline QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

}  // namespace quenlith::test
