// qnl diagram check, scene and png, run as the real program.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qnl_runner.h"

namespace {


QString WriteSource(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

class QnlDiagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QnlProgram())) GTEST_SKIP() << "qnl is not built";
    }
    QTemporaryDir FDir;
};

}  // namespace

TEST_F(QnlDiagramTest, CheckReportsStatusAndMessage) {
    const QnlResult ok = RunQnl({QStringLiteral("diagram"), QStringLiteral("check"),
                            WriteSource(FDir, "ok.mmd", "graph LR\r\nA-->B\r\n")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(ok.out).object();
    EXPECT_EQ(j.value(QStringLiteral("status")).toString(), QStringLiteral("vsReady"));
    EXPECT_EQ(j.value(QStringLiteral("message")).toString(), QString());
    EXPECT_EQ(j.value(QStringLiteral("items")).toInt(), 6);
    EXPECT_GT(j.value(QStringLiteral("width")).toDouble(), 0);
    EXPECT_TRUE(ok.out.startsWith("{\"status\":\"vsReady\",\"message\":\"\",\"parseMs\":"));

    const QnlResult bad = RunQnl({QStringLiteral("diagram"), QStringLiteral("check"),
                             WriteSource(FDir, "bad.mmd", "graph TD\nA-->B\nclick A cb\n")});
    EXPECT_EQ(bad.exitCode, 1);
    const QJsonObject b = QJsonDocument::fromJson(bad.out).object();
    EXPECT_EQ(b.value(QStringLiteral("status")).toString(), QStringLiteral("vsUnsupported"));
    EXPECT_EQ(b.value(QStringLiteral("message")).toString(),
              QStringLiteral("Unsupported diagram construct: click. Line 3, column 1."));
    EXPECT_EQ(b.value(QStringLiteral("items")).toInt(), 0);
}

TEST_F(QnlDiagramTest, SceneAndPng) {
    const QString source = WriteSource(FDir, "s.mmd", "sequenceDiagram\nA->>B: hi\n");
    const QnlResult scene = RunQnl({QStringLiteral("diagram"), QStringLiteral("scene"), source});
    EXPECT_EQ(scene.exitCode, 0) << scene.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(scene.out).object();
    const QJsonArray items = j.value(QStringLiteral("items")).toArray();
    ASSERT_FALSE(items.isEmpty());
    const QJsonObject first = items.first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("kind")).toString(), QStringLiteral("vpPolyline"));
    EXPECT_EQ(first.value(QStringLiteral("bounds")).toArray().size(), 4);
    EXPECT_EQ(first.value(QStringLiteral("objectId")).toString(), QStringLiteral("A"));

    const QString out = FDir.filePath(QStringLiteral("d.png"));
    const QnlResult png = RunQnl({QStringLiteral("diagram"), QStringLiteral("png"), source, QStringLiteral("-o"), out,
                             QStringLiteral("--dark")});
    EXPECT_EQ(png.exitCode, 0) << png.err.toStdString();
    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(j.value(QStringLiteral("width")).toDouble())));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x1F, 0x1F, 0x1F));

    const QnlResult usage = RunQnl({QStringLiteral("diagram"), QStringLiteral("png"), source});
    EXPECT_EQ(usage.exitCode, 2);
    const QnlResult failed = RunQnl({QStringLiteral("diagram"), QStringLiteral("png"),
                                WriteSource(FDir, "e.mmd", "graph TD\nend\n"), QStringLiteral("-o"), out});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, QByteArray("qnl: Syntax error near \"end\". Line 2, column 1.\n"));
}
