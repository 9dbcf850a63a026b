#include "editor/image_loader.h"
#include "editor/strings.h"
#include "image_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quenlith {
namespace {

using test::AnimatedGIF;
using test::PNGBytes;
using test::PNGHeader;
using test::WriteFile;

std::string Describe(const TMDImageData& data) {
    return QStringLiteral("status %1, %2x%3, error \"%4\"")
        .arg(data.Status)
        .arg(data.Width)
        .arg(data.Height)
        .arg(data.Error)
        .toStdString();
}

TEST(ImageLoaderTest, DecodesToPremultipliedBGRA) {
    TMDImageData data;
    DecodeImageBytes(PNGBytes(3, 2, QColor(255, 0, 0, 128)), data);
    ASSERT_EQ(data.Status, imsReady) << Describe(data);
    EXPECT_EQ(data.Width, 3);
    EXPECT_EQ(data.Height, 2);
    ASSERT_EQ(data.Pixels.size(), 3 * 2 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(data.Pixels.constData());
    EXPECT_EQ(p[0], 0);    // blue
    EXPECT_EQ(p[1], 0);    // green
    EXPECT_EQ(p[2], 128);  // red, premultiplied
    EXPECT_EQ(p[3], 128);  // alpha
    EXPECT_EQ(data.ToImage().pixelColor(2, 1).alpha(), 128);
    EXPECT_TRUE(data.Error.isEmpty());
}

TEST(ImageLoaderTest, HostileBytesGivePlaceholdersWithErrors) {
    const QByteArray png = PNGBytes(40, 30);
    QByteArray bmpZero("BM", 2);
    bmpZero.append(QByteArray(52, '\0'));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString error;  // empty: any error
    };
    const Case cases[] = {
        {"empty", QByteArray(), LookupText(SMDImageEmptyError)},
        {"above 8 MiB", QByteArray(kMDMaxImageBytes + 1, 'x'), LookupText(SMDImageEmptyError)},
        {"65536 x 65536 header", PNGHeader(65536, 65536), LookupText(SMDImagePixelsError)},
        {"5000 x 4000 header", PNGHeader(5000, 4000), LookupText(SMDImagePixelsError)},
        {"zero width", PNGHeader(0, 10), QString()},
        {"truncated", png.left(png.size() / 2), QString()},
        {"garbage", QByteArray("this is not an image at all"), QString()},
        {"zero-size bitmap", bmpZero, QString()},
        {"svg reading a file",
         QByteArray("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='9' "
                    "height='9'><image xlink:href='/dev/zero' width='9' height='9'/></svg>"),
         LookupText(SMDImageExternalSVG)},
        {"svg in an svg reading a file",
         QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><image href='data:image/svg+xml;"
                    "base64,") +
             QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><image href='/dev/zero' "
                        "width='9' height='9'/></svg>")
                 .toBase64() +
             QByteArray("' width='9' height='9'/></svg>"),
         LookupText(SMDImageExternalSVG)},
        {"svg with a huge size", QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>"),
         LookupText(SMDImagePixelsError)},
    };
    for (const Case& c : cases) {
        TMDImageData data;
        DecodeImageBytes(c.bytes, data);
        EXPECT_EQ(data.Status, imsMissing) << c.name << ": " << Describe(data);
        EXPECT_TRUE(data.Pixels.isEmpty()) << c.name;
        EXPECT_FALSE(data.Error.isEmpty()) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(data.Error, c.error) << c.name;
        }
    }
}

TEST(ImageLoaderTest, AcceptsTheLargestAllowedAndSelfContainedImages) {
    TMDImageData data;
    // The first frame of an animation.
    DecodeImageBytes(AnimatedGIF(), data);
    ASSERT_EQ(data.Status, imsReady) << Describe(data);
    EXPECT_EQ(data.ToImage().pixelColor(0, 0), QColor(255, 0, 0));

    DecodeImageBytes(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                "<rect width='20' height='10' fill='#00ff00'/><image href='data:image/png;base64,") +
                         PNGBytes(2, 2).toBase64() + QByteArray("' width='2' height='2'/></svg>"),
                     data);
    ASSERT_EQ(data.Status, imsReady) << Describe(data);
    EXPECT_EQ(data.Width, 20);

    DecodeImageBytes(test::LargestPNG(), data);
    ASSERT_EQ(data.Status, imsReady) << Describe(data);
    EXPECT_EQ(data.Pixels.size(), std::int64_t{4096} * 4096 * 4);
}

TEST(ImageLoaderTest, LocalKeysOfEveryKind) {
    QTemporaryDir dir;
    const QString png = WriteFile(dir.filePath(QStringLiteral("really-a-png.jpg")), PNGBytes(5, 4));
    const QString big = WriteFile(dir.filePath(QStringLiteral("big.png")), QByteArray(kMDMaxImageBytes + 1, 'x'));
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString base64 = QString::fromLatin1(PNGBytes(2, 2).toBase64());

    struct Case {
        QString key;
        TMDImageStatus status;
        QString error;  // empty: any error, or none when ready
    };
    const Case cases[] = {
        {png, imsReady, {}},  // the extension lies; the bytes decide
        {QStringLiteral("data:image/png;base64,") + base64, imsReady, {}},
        {QStringLiteral("DATA:IMAGE/PNG;BASE64,") + base64, imsReady, {}},
        {QStringLiteral("data:image/png,") + base64, imsMissing, LookupText(SMDDataURIError)},
        {QStringLiteral("data:text/plain;base64,aGVsbG8="), imsMissing, LookupText(SMDDataURIError)},
        {QStringLiteral("data:image/png;base64,") + QString(12 * 1024 * 1024, QLatin1Char('A')), imsMissing,
         LookupText(SMDImageBytesError)},
        {QStringLiteral("invalid:ftp://host/a.png"), imsMissing, LookupText(SMDImagePathError)},
        {QStringLiteral("relative.png"), imsMissing, LookupText(SMDImagePathError)},
        {big, imsMissing, LookupText(SMDImageBytesError)},
        {dir.filePath(QStringLiteral("missing.png")), imsMissing, LookupText(SMDImageFileMissing)},
        {fifo, imsMissing, LookupText(SMDImageNotRegular)},
        {QStringLiteral("/dev/zero"), imsMissing, LookupText(SMDImageNotRegular)},
        {dir.path(), imsMissing, LookupText(SMDImageNotRegular)},
        {QStringLiteral("/proc/self/status"), imsMissing, {}},
    };
    QElapsedTimer timer;
    timer.start();
    for (const Case& c : cases) {
        const TMDImageData data = LoadLocalImage(c.key);
        EXPECT_EQ(data.Key, c.key);
        EXPECT_EQ(data.Status, c.status) << c.key.left(60).toStdString() << ": " << Describe(data);
        if (c.status == imsMissing) {
            EXPECT_FALSE(data.Error.isEmpty()) << c.key.left(60).toStdString();
            if (!c.error.isEmpty()) {
                EXPECT_EQ(data.Error, c.error) << c.key.left(60).toStdString();
            }
        }
    }
    // Nothing above may wait for a writer or read without end.
    EXPECT_LT(timer.elapsed(), 5000);
}

}  // namespace
}  // namespace quenlith
