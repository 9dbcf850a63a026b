#include "platform/png_encoder.h"

#include "platform/errors.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace quenlith {

namespace {

struct WriteTarget {
    std::vector<unsigned char>* bytes;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    target->bytes->insert(target->bytes->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool EncodeRows(const unsigned char* pixels, int width, int height, qsizetype stride, bool alpha,
                int compressionLevel, int filterMask, WriteTarget* target, const unsigned char** rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, target, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filterMask);
    for (int y = 0; y < height; ++y) rows[y] = pixels + static_cast<qsizetype>(y) * stride;
    png_set_rows(png, info, const_cast<png_bytepp>(rows));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

QByteArray EncodePNG(const QImage& image, int compressionLevel, int pngFilterMask) {
    if (image.isNull()) throw EArgumentError(QStringLiteral("Image"));
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::vector<unsigned char> bytes;
    std::vector<const unsigned char*> rows(static_cast<size_t>(pixels.height()));
    WriteTarget target{&bytes};
    if (!EncodeRows(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), alpha,
                    compressionLevel, pngFilterMask, &target, rows.data()))
        throw EFileError(QStringLiteral("PNG encoding failed"));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace quenlith
