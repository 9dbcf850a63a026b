// qnl render, run as the real program: sizes, margins, fills and frames of
// the picture it writes, and its measurements.
#include "core_view_test_support.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qnl_runner.h"

using namespace quenlith::test;

namespace {

class QnlRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QnlProgram())) GTEST_SKIP() << "qnl is not built";
    }

    QString Write(const char* name, const QByteArray& text) {
        const QString path = FDir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }

    // Renders Markdown and returns the printed object; the picture lands in FImage.
    QJsonObject Render(const QByteArray& markdown, const QStringList& options = {}) {
        const QString out = FDir.filePath(QStringLiteral("out.png"));
        QFile::remove(out);
        const QnlResult r =
            RunQnl(QStringList{QStringLiteral("render"), Write("doc.md", markdown), QStringLiteral("-o"), out} + options);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        FImage = QImage(out);
        return QJsonDocument::fromJson(r.out).object();
    }

    QTemporaryDir FDir;
    QImage FImage;
};

}  // namespace

TEST_F(QnlRenderTest, AnEmptyDocumentIsOneParagraphBetweenTheMargins) {
    const QJsonObject j = Render("");
    EXPECT_EQ(j.value(QStringLiteral("width")).toInt(), 1000);
    EXPECT_EQ(j.value(QStringLiteral("height")).toInt(), 104);
    EXPECT_EQ(j.value(QStringLiteral("documentHeight")).toInt(), 104);
    EXPECT_EQ(j.value(QStringLiteral("blocks")).toInt(), 1);
    EXPECT_EQ(j.value(QStringLiteral("misspelled")).toInt(), 0);
    EXPECT_TRUE(j.value(QStringLiteral("layoutMs")).isDouble());
    EXPECT_TRUE(j.value(QStringLiteral("images")).toObject().contains(QStringLiteral("deferred")));
    EXPECT_EQ(FImage.size(), QSize(1000, 104));
    EXPECT_EQ(FImage.pixel(500, 50), Rgb(0xFFFFFF));

    Render("", {QStringLiteral("--dark")});
    EXPECT_EQ(FImage.pixel(500, 50), Rgb(0x1F1F1F));
    EXPECT_EQ(Render("", {QStringLiteral("--zoom"), QStringLiteral("200")}).value(QStringLiteral("height")).toInt(), 208);
    // The zoom is clamped as the editor clamps it.
    EXPECT_EQ(Render("", {QStringLiteral("--zoom"), QStringLiteral("30")}).value(QStringLiteral("height")).toInt(), 63);
}

TEST_F(QnlRenderTest, CodeBlockBoxSitsInTheCentredColumn) {
    struct Case {
        int width, left, right;
    } cases[] = {{1000, 50, 950}, {300, 32, 268}};
    for (const Case& c : cases) {
        const QJsonObject j = Render("```\ncode\n```\n", {QStringLiteral("--width"), QString::number(c.width)});
        EXPECT_EQ(j.value(QStringLiteral("height")).toInt(), 28 + 71 + 40);
        ASSERT_EQ(FImage.width(), c.width);
        // Fill inside, frame on the edges, page background outside and below.
        EXPECT_TRUE(Near(FImage.pixel(c.right - 4, 60), Rgb(0xF0F3F8))) << c.width;
        EXPECT_TRUE(Near(FImage.pixel(c.left - 2, 60), Rgb(0xFFFFFF))) << c.width;
        EXPECT_TRUE(Near(FImage.pixel(c.right + 2, 60), Rgb(0xFFFFFF))) << c.width;
        EXPECT_FALSE(Near(FImage.pixel(c.left, 60), Rgb(0xF0F3F8), 2)) << c.width;
        EXPECT_FALSE(Near(FImage.pixel((c.left + c.right) / 2, 28), Rgb(0xFFFFFF), 2)) << c.width;
        EXPECT_TRUE(Near(FImage.pixel((c.left + c.right) / 2, 28 + 59 + 3), Rgb(0xFFFFFF))) << c.width;
    }
    Render("```\ncode\n```\n", {QStringLiteral("--dark")});
    EXPECT_TRUE(Near(FImage.pixel(946, 60), Rgb(0x292929)));
}

TEST_F(QnlRenderTest, TableHeaderRowIsFilledAndBodyRowsAreNot) {
    Render("| a | b |\n|---|---|\n| c | d |\n");
    // The table spans 50..950; its header row is 28..68, the body row 68..108.
    EXPECT_TRUE(Near(FImage.pixel(940, 40), Rgb(0xF0F3F8)));
    EXPECT_TRUE(Near(FImage.pixel(940, 90), Rgb(0xFFFFFF)));
    EXPECT_FALSE(Near(FImage.pixel(500, 68), Rgb(0xFFFFFF), 2));
}

TEST_F(QnlRenderTest, LocalImagesAreLoadedRemoteOnesWaitAndMissingOnesFail) {
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(FDir.filePath(QStringLiteral("red.png"))));
    const QJsonObject j = Render("![r](red.png)\n\n![m](missing.png)\n\n![w](https://example.invalid/x.png)\n");
    const QJsonObject images = j.value(QStringLiteral("images")).toObject();
    EXPECT_EQ(images.value(QStringLiteral("ready")).toInt(), 1);
    EXPECT_EQ(images.value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_EQ(images.value(QStringLiteral("deferred")).toInt(), 1);
    // The picture sits at the start of the text column, at its natural size.
    EXPECT_EQ(FImage.pixel(50 + 100, 28 + 50), Rgb(0xFF0000));
    EXPECT_EQ(FImage.pixel(50 + 205, 28 + 50), Rgb(0xFFFFFF));
}

TEST_F(QnlRenderTest, SpellingMarksAreCountedOnlyWhenAsked) {
    const QByteArray text = "This sentense has a mistake.\n";
    EXPECT_EQ(Render(text).value(QStringLiteral("misspelled")).toInt(), 0);
    const QnlResult r = RunQnl({QStringLiteral("render"), Write("doc.md", text), QStringLiteral("-o"),
                                FDir.filePath(QStringLiteral("s.png")), QStringLiteral("--spell"), QStringLiteral("en-US")});
    if (r.exitCode != 0) GTEST_SKIP() << "no en-US dictionary: " << r.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object().value(QStringLiteral("misspelled")).toInt(), 1);
    const QnlResult unknown = RunQnl({QStringLiteral("render"), Write("doc.md", text), QStringLiteral("-o"),
                                      FDir.filePath(QStringLiteral("u.png")), QStringLiteral("--spell"), QStringLiteral("xx-YY")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("xx-YY")) << unknown.err.toStdString();
}

TEST_F(QnlRenderTest, LongDocumentsArePaintedDownTo100000Pixels) {
    QByteArray text;
    for (int i = 0; i < 3000; ++i) text += "p\n\n";
    const QJsonObject j = Render(text, {QStringLiteral("--width"), QStringLiteral("40")});
    EXPECT_EQ(j.value(QStringLiteral("blocks")).toInt(), 3000);
    EXPECT_EQ(j.value(QStringLiteral("documentHeight")).toInt(), 28 + 3000 * 36 + 40);
    EXPECT_EQ(j.value(QStringLiteral("height")).toInt(), 100000);
    EXPECT_EQ(FImage.size(), QSize(40, 100000));
}

TEST_F(QnlRenderTest, BadArgumentsAndBadFilesAreReported) {
    const QString doc = Write("doc.md", "text");
    const QString out = FDir.filePath(QStringLiteral("x.png"));
    const QStringList usage[] = {
        {QStringLiteral("render"), doc},
        {QStringLiteral("render"), doc, QStringLiteral("-o"), out, QStringLiteral("--width"), QStringLiteral("0")},
        {QStringLiteral("render"), doc, QStringLiteral("-o"), out, QStringLiteral("--zoom"), QStringLiteral("big")},
        {QStringLiteral("render"), QStringLiteral("-o"), out},
    };
    for (const QStringList& args : usage) EXPECT_EQ(RunQnl(args).exitCode, 2) << args.join(' ').toStdString();
    const QnlResult invalid = RunQnl({QStringLiteral("render"), Write("bad.md", "\xFF\xFE"), QStringLiteral("-o"), out});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.err.contains("not valid UTF-8"));
    EXPECT_FALSE(QFile::exists(out));
}
