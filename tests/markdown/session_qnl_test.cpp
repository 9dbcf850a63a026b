// qnl edit and qnl md paste, run as the real executable.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qnl_runner.h"

namespace {

QnlResult Qnl(const QStringList& args) { return RunQnl(args); }

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

class QnlEdit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QnlProgram())) GTEST_SKIP() << "qnl is not built";
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(QnlEdit, RunsOperationsAndPrintsMarkdown) {
    const QString md = Write(dir, "a.md", "# Title\n\nhello world\n");
    const QString ops = Write(dir, "a.ops",
                              "# make the second word bold\n"
                              "SetSelection 1:6 1:11\n"
                              "ToggleStyle msBold\n"
                              "\n"
                              "SetSelection 0:5 0:5\n"
                              "TypeText \"!\"\n");
    const QnlResult run = Qnl({"edit", md, "--ops", ops});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "# Title!\n\nhello **world**\n");
}

TEST_F(QnlEdit, JsonReportsStateAndEveryResult) {
    const QString md = Write(dir, "a.md", "cat dog cat\n");
    const QString ops = Write(dir, "a.ops",
                              "TypeText \"a\"\n"
                              "TypeText \"b\"\n"
                              "Wait 1500\n"
                              "TypeText \"c\"\n"
                              "FindMatches \"cat\" wholeWord\n"
                              "ReplaceMatches $matches \"cow\"\n"
                              "SetLink \"u\\nv\" \"\" \"x\"\n"
                              "Undo\n"
                              "CanRedo\n"
                              "SelectedText\n");
    const QnlResult run = Qnl({"edit", md, "--ops", ops, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(o["markdown"].toString(), "abccat dog cat\n");
    EXPECT_TRUE(o["canUndo"].toBool());
    EXPECT_TRUE(o["canRedo"].toBool());
    EXPECT_TRUE(o["modified"].toBool());
    EXPECT_EQ(o["contentVersion"].toInt(), 5);
    EXPECT_EQ(o["caret"].toArray(), QJsonArray({0, -1, 3}));
    const QJsonArray results = o["results"].toArray();
    ASSERT_EQ(results.size(), 10);
    EXPECT_TRUE(results[0].isNull());
    EXPECT_EQ(results[4].toArray().size(), 1);  // "abccat" is not the whole word
    EXPECT_EQ(results[5].toInt(), 1);
    EXPECT_EQ(results[6].toObject()["error"].toString(), "The address and title must be single-line values");
    EXPECT_TRUE(results[8].toBool());
    EXPECT_EQ(results[9].toString(), "");
}

TEST_F(QnlEdit, UnknownOperationIsAUsageErrorAndABadArgumentIsRecorded) {
    const QString md = Write(dir, "a.md", "x\n");
    EXPECT_EQ(Qnl({"edit", md, "--ops", Write(dir, "a.ops", "Frobnicate\n")}).exitCode, 2);
    EXPECT_EQ(Qnl({"edit", md}).exitCode, 2);
    const QnlResult run = Qnl({"edit", md, "--json", "--ops", Write(dir, "b.ops", "SetBlockKind bkNope\nSetSelection 0:0\nSelectAll\n")});
    ASSERT_EQ(run.exitCode, 0);
    const QJsonArray results = QJsonDocument::fromJson(run.out).object()["results"].toArray();
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].toObject().contains("error"));
    EXPECT_TRUE(results[1].toObject().contains("error"));
    EXPECT_TRUE(results[2].isNull());
}

TEST_F(QnlEdit, MdPasteReportsTheDetectedMode) {
    const QString code = Write(dir, "c.txt", "SELECT a FROM t;");
    const QJsonObject o = QJsonDocument::fromJson(Qnl({"md", "paste", code}).out).object();
    EXPECT_EQ(o["detected"].toString(), "pmCode");
    EXPECT_EQ(o["fragment"].toObject()["blocks"].toArray()[0].toObject()["info"].toString(), "sql");
    const QString prose = Write(dir, "p.txt", "just words\nand more");
    const QJsonObject plain = QJsonDocument::fromJson(Qnl({"md", "paste", prose}).out).object();
    EXPECT_EQ(plain["detected"].toString(), "pmPlainText");
    EXPECT_TRUE(plain["fragment"].isNull());
    const QJsonObject markdown = QJsonDocument::fromJson(Qnl({"md", "paste", prose, "--mode", "pmMarkdown"}).out).object();
    EXPECT_EQ(markdown["detected"].toString(), "pmMarkdown");
    EXPECT_EQ(Qnl({"md", "paste", prose, "--mode", "pmNope"}).exitCode, 2);
}
