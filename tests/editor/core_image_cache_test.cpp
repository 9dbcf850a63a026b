#include "editor/image_cache.h"
#include "editor/strings.h"
#include "markdown/model.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quenlith {
namespace {

std::unique_ptr<TMDDocument> DocumentWithImages(const QString& base, const QStringList& sources) {
    auto document = std::make_unique<TMDDocument>(true);
    document->SetBaseDirectory(base);
    for (const QString& source : sources) {
        auto block = std::make_unique<TMDBlock>(bkParagraph);
        block->SetRuns({MakeRun(QStringLiteral("see "), 0), MakeImageRun(source, QStringLiteral("alt"), QString())});
        document->Add(std::move(block));
    }
    return document;
}

TEST(ImageCacheTest, LoadsALocalFileAsPremultipliedPixels) {
    QTemporaryDir dir;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("a.png"))));

    TMDImageCache cache;
    cache.Schedule(*DocumentWithImages(dir.path(), {QStringLiteral("a.png")}));
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    const TMDImageData data = cache.Read(QStringLiteral("a.png"), dir.path());
    EXPECT_EQ(data.Status, imsReady) << data.Error.toStdString();
    EXPECT_EQ(data.Width, 3);
    EXPECT_EQ(data.Height, 2);
    ASSERT_EQ(data.Pixels.size(), 3 * 2 * 4);
    // Premultiplied B, G, R, A.
    EXPECT_EQ(static_cast<unsigned char>(data.Pixels[0]), 0);
    EXPECT_EQ(static_cast<unsigned char>(data.Pixels[2]), 128);
    EXPECT_EQ(static_cast<unsigned char>(data.Pixels[3]), 128);
    EXPECT_EQ(data.ToImage().pixelColor(2, 1).alpha(), 128);
}

}  // namespace
}  // namespace quenlith
