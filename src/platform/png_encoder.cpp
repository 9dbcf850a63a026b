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

bool StartBands(png_structp png, png_infop info, int width, int height, int compressionLevel, int filterMask,
                WriteTarget* target) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, target, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filterMask);
    png_write_info(png, info);
    return true;
}

bool WriteBandRows(png_structp png, const unsigned char* pixels, int rows, qsizetype stride) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int y = 0; y < rows; ++y) png_write_row(png, const_cast<png_bytep>(pixels + static_cast<qsizetype>(y) * stride));
    return true;
}

bool EndBands(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

struct TPNGBandEncoder::State {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    std::vector<unsigned char> Bytes;
    WriteTarget Target{nullptr};
    int Width = 0;
    int Height = 0;
    int Written = 0;
    bool Failed = false;
};

TPNGBandEncoder::TPNGBandEncoder(int width, int height, int compressionLevel, int pngFilterMask)
    : FState(new State) {
    FState->Target.bytes = &FState->Bytes;
    FState->Width = width;
    FState->Height = height;
    if (width < 1 || height < 1) {
        delete FState;
        throw EArgumentError(QStringLiteral("Image"));
    }
    FState->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (FState->Png) FState->Info = png_create_info_struct(FState->Png);
    if (!FState->Png || !FState->Info ||
        !StartBands(FState->Png, FState->Info, width, height, compressionLevel, pngFilterMask, &FState->Target)) {
        png_destroy_write_struct(&FState->Png, FState->Info ? &FState->Info : nullptr);
        delete FState;
        throw EFileError(QStringLiteral("PNG encoding failed"));
    }
}

TPNGBandEncoder::~TPNGBandEncoder() {
    if (FState->Png) png_destroy_write_struct(&FState->Png, &FState->Info);
    delete FState;
}

void TPNGBandEncoder::Append(const QImage& band) {
    if (FState->Failed || !FState->Png) throw EInvalidOperation(QStringLiteral("PNG encoding failed"));
    if (band.isNull() || band.width() != FState->Width || band.height() > FState->Height - FState->Written)
        throw EInvalidOperation(QStringLiteral("The picture band does not fit"));
    const QImage rgb = band.convertToFormat(QImage::Format_RGB888);
    if (!WriteBandRows(FState->Png, rgb.constBits(), rgb.height(), rgb.bytesPerLine())) {
        FState->Failed = true;
        throw EFileError(QStringLiteral("PNG encoding failed"));
    }
    FState->Written += rgb.height();
}

QByteArray TPNGBandEncoder::Finish() {
    if (FState->Failed || !FState->Png || FState->Written != FState->Height)
        throw EInvalidOperation(QStringLiteral("PNG encoding failed"));
    if (!EndBands(FState->Png, FState->Info)) {
        FState->Failed = true;
        throw EFileError(QStringLiteral("PNG encoding failed"));
    }
    png_destroy_write_struct(&FState->Png, &FState->Info);
    FState->Png = nullptr;
    FState->Info = nullptr;
    return QByteArray(reinterpret_cast<const char*>(FState->Bytes.data()),
                      static_cast<qsizetype>(FState->Bytes.size()));
}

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
