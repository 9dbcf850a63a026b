// Every file qnl reads: regular files or standard input only, at most 16 MiB.
#include "qnl_runner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs qnl with standard input read from InputFile (empty: nothing).
QnlResult RunQnlFrom(const QStringList& args, const QString& inputFile) {
    QProcess process;
    process.setProgram(QnlProgram());
    process.setArguments(args);
    if (!inputFile.isEmpty()) process.setStandardInputFile(inputFile);
    process.start();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

class QnlInput : public ::testing::Test {
protected:
    void SetUp() override {
        FLibrary = FDir.filePath("lib.qnldb");
        ASSERT_EQ(RunQnl({"-l", FLibrary, "init"}).exitCode, 0);
        Write("doc.md", "Text\n");
        ASSERT_EQ(RunQnl({"-l", FLibrary, "new", "0", "Doc", FDir.filePath("doc.md")}).out, "{\"id\":1}\n");
        // 100 MB that take no room on disk.
        FHuge = FDir.filePath("huge.md");
        QFile huge(FHuge);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(100 * 1000 * 1000));
    }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(FDir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The command lines that read FILE, each with its place for it.
    QList<QStringList> Commands(const QString& file) const {
        const QString out = FDir.filePath("out.png");
        const QString lib = FLibrary;
        return {
            {"md", "json", file},
            {"md", "write", file},
            {"render", file, "-o", out},
            {"diagram", "check", file},
            {"edit", FDir.filePath("doc.md"), "--ops", file},
            {"edit", file, "--ops", FDir.filePath("doc.md")},
            {"-l", lib, "new", "0", "T", file},
            {"-l", lib, "save", "1", "1", file},
            {"-l", lib, "meta", file},
            {"-l", lib, "bind", "document", "1", file},
            {"-l", lib, "put-resource", "r1", file},
            {"-l", lib, "import", file},
        };
    }
    QTemporaryDir FDir;
    QString FLibrary;
    QString FHuge;
};

TEST_F(QnlInput, DevicesHugeFilesAndEndlessInputAreRefusedWithTheirName) {
    const struct {
        QString file;  // the FILE argument
        QString input;  // standard input
        QByteArray message;
    } sources[] = {
        {"/dev/zero", {}, "qnl: \"/dev/zero\" is not a regular file\n"},
        {FHuge, {}, "qnl: \"" + FHuge.toUtf8() + "\" is larger than 16 MiB\n"},
        {"-", "/dev/zero", "qnl: Standard input is larger than 16 MiB\n"},
        {"-", FHuge, "qnl: Standard input is larger than 16 MiB\n"},
    };
    for (const auto& source : sources) {
        for (const QStringList& args : Commands(source.file)) {
            SCOPED_TRACE((args.join(' ') + " < " + source.input).toStdString());
            const QnlResult result = RunQnlFrom(args, source.input);
            EXPECT_EQ(result.exitCode, 1);
            // A file import has its own reader and message.
            if (!args.contains("import") || source.file == "-") {
                EXPECT_EQ(result.err, source.message);
            }
        }
    }
    // Nothing was stored by any of them.
    EXPECT_EQ(RunQnl({"-l", FLibrary, "nodes"}).out.count("\"kind\""), 1);
    EXPECT_EQ(RunQnl({"-l", FLibrary, "cat", "1"}).out, "Text\n");
}

TEST_F(QnlInput, InputUpToTheLimitIsRead) {
    QByteArray text;
    const QByteArray line = QByteArray(99, 'a') + '\n';
    while (text.size() + line.size() <= 16 * 1024 * 1024) text += line;
    Write("big.md", text);
    const QnlResult result = RunQnlFrom({"-l", FLibrary, "save", "1", "1", FDir.filePath("big.md")}, {});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(RunQnlFrom({"md", "plain", "-"}, FDir.filePath("big.md")).exitCode, 0);
}

}  // namespace
