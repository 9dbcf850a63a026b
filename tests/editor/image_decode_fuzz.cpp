// Feeds arbitrary bytes to the image decoder: every result is a placeholder
// with an error, or pixels within the size limits.
#include "editor/image_loader.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

using namespace quenlith;

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "editor_image_fuzz";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EnsureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMDImageData image;
    DecodeImageBytes(bytes, image);
    if (image.Status == imsReady) {
        Require(image.Width > 0 && image.Height > 0);
        Require(std::int64_t{image.Width} * image.Height <= kMDMaxImagePixels);
        Require(image.Pixels.size() == std::int64_t{image.Width} * image.Height * 4);
        Require(image.Error.isEmpty());
        Require(!image.ToImage().isNull());
    } else {
        Require(image.Status == imsMissing);
        Require(!image.Error.isEmpty());
        Require(image.Pixels.isEmpty());
    }
    return 0;
}
