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

// Encodes an opaque RGB picture band by band, for pictures too large to hold
// at once. Bands are appended top-down and must add up to the height given
// to the constructor; Finish returns the PNG bytes. Raises EFileError when
// libpng fails and EInvalidOperation when the bands do not fit.
class TPNGBandEncoder {
public:
    TPNGBandEncoder(int width, int height, int compressionLevel, int pngFilterMask);
    ~TPNGBandEncoder();
    TPNGBandEncoder(const TPNGBandEncoder&) = delete;
    TPNGBandEncoder& operator=(const TPNGBandEncoder&) = delete;

    void Append(const QImage& band);
    QByteArray Finish();

private:
    struct State;
    State* FState;
};

}  // namespace quenlith
