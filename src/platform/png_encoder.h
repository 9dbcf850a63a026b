#pragma once

// PNG encoding with a chosen zlib compression level and set of row filters
// (Qt's own writer cannot choose the filters).

#include <QByteArray>
#include <QImage>

namespace quenlith {

// libpng's filter flags: PNG_FILTER_NONE 0x08, SUB 0x10, UP 0x20, AVG 0x40, PAETH 0x80.
constexpr int kPngFilterNone = 0x08;
constexpr int kPngFilterSub = 0x10;
constexpr int kPngFilterUp = 0x20;
constexpr int kPngFilterAverage = 0x40;
constexpr int kPngFilterPaeth = 0x80;

// Encodes the image as 8-bit RGB, or RGBA when it has an alpha channel.
// Raises EArgumentError for a null image and EFileError when libpng fails.
QByteArray EncodePNG(const QImage& image, int compressionLevel, int pngFilterMask);

}  // namespace quenlith
