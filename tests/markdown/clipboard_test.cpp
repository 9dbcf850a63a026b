#include "markdown/clipboard.h"
#include "markdown/editing_strings.h"
#include "platform/errors.h"
#include "platform/png_encoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstring>

using namespace quenlith;

namespace {

QByteArray QtPNG(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);  // no compression: bigger than our encoding
    return bytes;
}

QImage Gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

// A PNG header that claims the given size (the rest of the file is junk).
QByteArray FakeHeader(quint32 w, quint32 h) {
    QByteArray bytes = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
    for (quint32 v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((v >> shift) & 0xFF));
    bytes.append(QByteArray(40, '\0'));
    return bytes;
}

QString ErrorOf(const QByteArray& png) {
    QMimeData data;
    data.setData(kMimePNG, png);
    QByteArray out;
    try {
        ReadImagePNGFrom(data, out);
    } catch (const EFileError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

TEST(ClipboardText, MarkdownFormatsRoundTrip) {
    auto data = MakeMarkdownMimeData("# T\n\nx\n", "/docs");
    EXPECT_EQ(data->text(), "# T\r\n\r\nx\r\n");
    EXPECT_EQ(data->data(kMimeMarkdown), QByteArray("# T\n\nx\n") + '\0');
    QString text, base;
    bool fromMarkdown = false;
    ASSERT_TRUE(ReadTextFrom(*data, text, base, true, fromMarkdown));
    EXPECT_TRUE(fromMarkdown);
    EXPECT_EQ(text, "# T\n\nx\n");
    EXPECT_EQ(base, "/docs");
    ASSERT_TRUE(ReadTextFrom(*data, text, base, false, fromMarkdown));
    EXPECT_FALSE(fromMarkdown);
    EXPECT_EQ(text, "# T\r\n\r\nx\r\n");
    EXPECT_TRUE(base.isEmpty());
}

TEST(ClipboardText, BadMarkdownEntriesFallBackToPlainText) {
    for (const QByteArray& bad : {QByteArray(), QByteArray("\xC3\x28", 2), QByteArray("ok\xFF")}) {
        QMimeData data;
        data.setText("plain");
        data.setData(kMimeMarkdown, bad);
        QString text, base;
        bool fromMarkdown = true;
        ASSERT_TRUE(ReadTextFrom(data, text, base, true, fromMarkdown));
        EXPECT_FALSE(fromMarkdown);
        EXPECT_EQ(text, "plain");
    }
    // Bytes after the first NUL are never read; no NUL means the whole entry.
    QMimeData data;
    data.setData(kMimeMarkdown, QByteArray("md\0\xFF\xFF", 5));
    QString text, base;
    bool fromMarkdown = false;
    ASSERT_TRUE(ReadTextFrom(data, text, base, true, fromMarkdown));
    EXPECT_EQ(text, "md");
    data.setData(kMimeMarkdown, QByteArray("whole"));
    ASSERT_TRUE(ReadTextFrom(data, text, base, true, fromMarkdown));
    EXPECT_EQ(text, "whole");
    EXPECT_TRUE(MimeHasText(data));
    EXPECT_FALSE(MimeHasImage(data));
    QMimeData empty;
    EXPECT_FALSE(ReadTextFrom(empty, text, base, true, fromMarkdown));
}

TEST(ClipboardImage, PNGIsRecodedOnlyWhenThatIsSmaller) {
    const QImage image = Gradient(64, 48);
    const QByteArray loose = QtPNG(image);
    const QByteArray normalized = NormalizePNG(loose);
    EXPECT_LT(normalized.size(), loose.size());
    EXPECT_EQ(QImage::fromData(normalized, "PNG").convertToFormat(QImage::Format_RGB32), image);
    // Already at its smallest: the bytes come back as they were.
    EXPECT_EQ(NormalizePNG(normalized), normalized);
}

TEST(ClipboardImage, RefusesBadHeadersAndHugeImages) {
    const QString invalid = LookupText(SMDClipboardImageInvalid);
    EXPECT_EQ(ErrorOf(QByteArray(20, 'x')), invalid);
    EXPECT_EQ(ErrorOf(QByteArray(100, 'x')), invalid);
    EXPECT_EQ(ErrorOf(FakeHeader(0, 10)), invalid);
    EXPECT_EQ(ErrorOf(FakeHeader(10, 10)), invalid);  // header fine, data junk
    EXPECT_EQ(ErrorOf(FakeHeader(5000, 4000)), LookupText(SMDImagePixelsError));
    EXPECT_EQ(ErrorOf(FakeHeader(0xFFFFFFFF, 0xFFFFFFFF)), LookupText(SMDImagePixelsError));
    QMimeData none;
    QByteArray out;
    EXPECT_FALSE(ReadImagePNGFrom(none, out));
}

TEST(ClipboardImage, BitmapsAreEncodedAsPNG) {
    QMimeData data;
    data.setImageData(Gradient(20, 10));
    QByteArray out;
    ASSERT_TRUE(ReadImagePNGFrom(data, out));
    EXPECT_TRUE(out.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(out, "PNG").size(), QSize(20, 10));
}

TEST(ClipboardImage, TooManyBytesAfterEncodingIsRefused) {
    // Noise does not compress: 1500 x 1500 RGBA is 9 MB.
    QImage noise(1500, 1500, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
    }
    QMimeData data;
    data.setImageData(noise);
    QByteArray out;
    try {
        ReadImagePNGFrom(data, out);
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(e.message(), LookupText(SMDImageBytesError));
    }
}

TEST(ClipboardSystem, PutAndGetThroughTheApplicationClipboard) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "markdown_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    PutMarkdown("a\nb", "/base");
    QString text, base;
    bool fromMarkdown = false;
    ASSERT_TRUE(GetText(text, base, true, fromMarkdown));
    EXPECT_TRUE(fromMarkdown);
    EXPECT_EQ(text, "a\nb");
    EXPECT_EQ(base, "/base");
    PutText("x\ny", false);
    ASSERT_TRUE(GetText(text, base, true, fromMarkdown));
    EXPECT_FALSE(fromMarkdown);
    EXPECT_EQ(text, "x\ny");
    EXPECT_TRUE(HasText());
    EXPECT_FALSE(HasImage());
}
