#include "qnl_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

TEST(QnlMd, JsonHasTheDocumentContract) {
    QTemporaryDir dir;
    const QString file = WriteFile(dir, "a.md",
                                   "# T\n\n- a\n\n  more\n\n| x | y |\n|:-:|--:|\n| **1** | [l](u \"t\") |\n");
    const QnlResult r = RunQnl({"md", "json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.endsWith('\n'));
    // Field order is part of the contract.
    EXPECT_TRUE(r.out.startsWith(R"({"blocks":[{"kind":"heading1","runs":[{"text":"T","styles":[]}],"number":1,)"
                                 R"("level":0,"owner":-1,"info":"","emptyCodeLine":false})"))
        << r.out.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    const QJsonArray blocks = doc["blocks"].toArray();
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[2].toObject()["owner"].toInt(), 1);
    const QJsonObject table = blocks[3].toObject()["table"].toObject();
    EXPECT_EQ(table["alignments"].toArray(), (QJsonArray{"center", "right"}));
    const QJsonObject link = table["cells"].toArray()[3].toArray()[0].toObject()["link"].toObject();
    EXPECT_EQ(link["url"].toString(), "u");
    EXPECT_EQ(link["title"].toString(), "t");
    EXPECT_EQ(doc["plainText"].toString(), "T\na\nmore\nx\ty\n1\tl");
}

TEST(QnlMd, WritePlainFragmentAndStandardInput) {
    QnlResult r = RunQnl({"md", "write", "-"}, "Title\n=====\n\n* one\n* two\n");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "# Title\n\n- one\n- two\n");
    r = RunQnl({"md", "plain", "-"}, "**a** [b](c)\n");
    EXPECT_EQ(r.out, "a b");
    r = RunQnl({"md", "fragment", "-"}, "see docs/a.md\n");
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    EXPECT_TRUE(doc["pathsFound"].toBool());
}

TEST(QnlMd, ErrorsAndUsage) {
    QTemporaryDir dir;
    const QString bad = WriteFile(dir, "bad.md", "\xff\xfe bad");
    QnlResult r = RunQnl({"md", "json", bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qnl: The file is not valid UTF-8. The original file has not been changed.\n");
    EXPECT_TRUE(r.out.isEmpty());
    r = RunQnl({"md", "json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("usage:"));
    r = RunQnl({"md", "json", dir.filePath("missing.md")});
    EXPECT_EQ(r.exitCode, 1);
}

TEST(QnlMd, LargeFileIsReadInTime) {
    // 16 MB of mixed Markdown; the test's own timeout catches a reader that
    // is not linear.
    QByteArray text;
    const QByteArray chunk = "# H\n\nSome *text* with `code` and [a link](x.md).\n\n- item\n  - nested\n\n"
                             "| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n\n";
    while (text.size() + chunk.size() <= 16 * 1024 * 1024) text += chunk;
    QTemporaryDir dir;
    const QString file = WriteFile(dir, "big.md", text);
    const QnlResult r = RunQnl({"md", "write", file}, {}, 300000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_GT(r.out.size(), text.size() / 2);
}
