// External Markdown files: encodings, line endings and the final line ending
// kept byte for byte; the changed-on-disk and read-only refusals; hostile
// files; pasted images as PNG files beside the file.
#include "library_fixture.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "qnl_runner.h"
#include "workspace/external_file.h"
#include "workspace/session_editor.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

QByteArray UTF16(const QString& text, bool bigEndian) {
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

class ExternalFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
    TSessionEditor FEditor;
    TExternalMarkdownFile FFile;
};

struct EncodingCase {
    const char* name;
    std::function<QByteArray(const QString&)> encode;  // text with LF line breaks -> file bytes
    TMarkdownFileEncoding encoding;
};

}  // namespace

TEST_F(ExternalFileTest, EncodingsLineEndingsAndTheFinalLineEndingSurviveAnEdit) {
    auto utf8 = [](const QString& t) { return t.toUtf8(); };
    auto bom = [](const QString& t) { return QByteArray("\xEF\xBB\xBF") + t.toUtf8(); };
    auto le = [](const QString& t) { return UTF16(t, false); };
    auto be = [](const QString& t) { return UTF16(t, true); };
    const EncodingCase encodings[] = {{"utf8", utf8, mfeUTF8},
                                      {"utf8-bom", bom, mfeUTF8BOM},
                                      {"utf16le", le, mfeUTF16LE},
                                      {"utf16be", be, mfeUTF16BE}};
    const std::pair<const char*, const char*> newlines[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
    for (const EncodingCase& encoding : encodings) {
        for (const auto& [newlineName, newline] : newlines) {
            for (const bool finalNewline : {true, false}) {
                SCOPED_TRACE(std::string(encoding.name) + " " + newlineName + (finalNewline ? " final" : " open"));
                auto text = [&](const QString& body) {
                    QString t = body;
                    if (!finalNewline) t.chop(1);
                    return encoding.encode(t.replace("\n", newline));
                };
                const QString file = Path(QStringLiteral("%1-%2-%3.md").arg(encoding.name, newlineName).arg(finalNewline));
                WriteFileBytes(file, text("# Title \u00E9\n\nBody \U0001F600 text\n\n- item\n"));
                TSessionEditor editor;
                TExternalMarkdownFile external;
                external.Load(editor, file);
                EXPECT_EQ(external.Encoding(), encoding.encoding);
                EXPECT_EQ(external.FinalNewline(), finalNewline);
                EXPECT_EQ(external.Newline(), QString::fromLatin1(newline));

                external.Save(editor);
                EXPECT_FALSE(external.LastSaveWrote()) << "unchanged text is not written";
                editor.Session().SetSelection(TMDPosition(1, 0), TMDPosition(1, 0));
                editor.Session().TypeText("New ");
                external.Save(editor);
                EXPECT_TRUE(external.LastSaveWrote());
                EXPECT_EQ(ReadFileBytes(file), text("# Title \u00E9\n\nNew Body \U0001F600 text\n\n- item\n"));
            }
        }
    }
}

TEST_F(ExternalFileTest, MixedLineEndingsAreWrittenAsCRLFAndAnEmptyFileStaysEmpty) {
    WriteFileBytes(Path("mixed.md"), "a\r\n\nb\n");
    FFile.Load(FEditor, Path("mixed.md"));
    EXPECT_EQ(FFile.Newline(), "\r\n");
    FEditor.Session().TypeText("x");
    FFile.Save(FEditor);
    EXPECT_EQ(ReadFileBytes(Path("mixed.md")), "xa\r\n\r\nb\r\n");

    WriteFileBytes(Path("empty.md"), "");
    TSessionEditor editor;
    TExternalMarkdownFile empty;
    empty.Load(editor, Path("empty.md"));
    EXPECT_EQ(empty.Encoding(), mfeUTF8);
    EXPECT_FALSE(empty.FinalNewline());
    empty.Save(editor);
    EXPECT_EQ(ReadFileBytes(Path("empty.md")), "");
}

TEST_F(ExternalFileTest, UnreadableFilesAreRefusedAndChangeNothing) {
    FEditor.LoadMarkdown("Keep me\n");
    WriteFileBytes(Path("bad.md"), "bad \xC3\x28");
    WriteFileBytes(Path("odd.md"), QByteArray("\xFF\xFE" "a\0b", 5));
    WriteFileBytes(Path("lone.md"), QByteArray("\xFF\xFE\x3D\xD8" "a\0", 6));
    WriteFileBytes(Path("nul.md"), QByteArray("a\0b", 3));
    QFile big(Path("big.md"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(16777217));
    big.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.md")).constData(), 0600), 0);

    const QString encodingMessage = "Markdown must be valid UTF-8 or UTF-16 with a byte-order mark.";
    const QString textMessage = "Markdown must contain valid UTF-16 text without NUL characters.";
    const std::pair<QString, QString> cases[] = {
        {"bad.md", encodingMessage},
        {"odd.md", encodingMessage},
        {"lone.md", textMessage},
        {"nul.md", textMessage},
        {"big.md", "Markdown exceeds 16 MB: " + Path("big.md")},
        {"pipe.md", "Not a regular file: " + Path("pipe.md")},
        {"missing.md", "Cannot read file \"" + Path("missing.md") + "\": No such file or directory"},
    };
    for (const auto& [name, message] : cases) {
        try {
            FFile.Load(FEditor, Path(name));
            ADD_FAILURE() << "loaded " << name.toStdString();
        } catch (const EQuenlithError& error) {
            EXPECT_EQ(error.message(), message) << name.toStdString();
        }
        EXPECT_EQ(FEditor.ExportMarkdown(), "Keep me\n");
        EXPECT_TRUE(FFile.FileName().isEmpty());
    }
    FEditor.SetInputPending(true);
    WriteFileBytes(Path("fine.md"), "fine\n");
    EXPECT_QUENLITH_ERROR(FFile.Load(FEditor, Path("fine.md")), EInvalidOperation, "Finish the current text input first");
}

TEST_F(ExternalFileTest, AFileChangedOnDiskIsNotOverwritten) {
    WriteFileBytes(Path("a.md"), "Original\n");
    FFile.Load(FEditor, Path("a.md"));
    WriteFileBytes(Path("a.md"), "Other program\n");
    FEditor.Session().TypeText("mine ");
    EXPECT_QUENLITH_ERROR(FFile.Save(FEditor), EFileError,
                          ("The file has changed on disk. Reload it or use Save As to save a separate copy: " +
                           Path("a.md")).toStdString());
    EXPECT_EQ(ReadFileBytes(Path("a.md")), "Other program\n");
    EXPECT_TRUE(FEditor.Modified());

    FFile.Save(FEditor, Path("copy.md"));  // Save As
    EXPECT_EQ(ReadFileBytes(Path("copy.md")), "mine Original\n");
    EXPECT_EQ(FFile.FileName(), Path("copy.md"));

    FFile.Load(FEditor, Path("a.md"));  // reload, then save again
    FEditor.Session().TypeText("again ");
    FFile.Save(FEditor);
    EXPECT_EQ(ReadFileBytes(Path("a.md")), "again Other program\n");

    ASSERT_TRUE(QFile::remove(Path("a.md")));
    FEditor.Session().TypeText("x");
    EXPECT_THROW(FFile.Save(FEditor), EFileError) << "a deleted file counts as changed";
}

TEST_F(ExternalFileTest, ReadOnlyFilesAreRefusedSymbolicLinksAreWrittenThrough) {
    WriteFileBytes(Path("ro.md"), "Read only\n");
    ::chmod(QFile::encodeName(Path("ro.md")).constData(), 0444);
    FFile.Load(FEditor, Path("ro.md"));
    FEditor.Session().TypeText("x");
    EXPECT_QUENLITH_ERROR(FFile.Save(FEditor), EFileError,
                          ("The file is read-only. Use Save As to choose another file: " + Path("ro.md")).toStdString());
    FFile.Save(FEditor, Path("writable.md"));
    EXPECT_EQ(ReadFileBytes(Path("writable.md")), "xRead only\n");

    ASSERT_TRUE(QDir().mkpath(Path("real")));
    WriteFileBytes(Path("real/target.md"), "Target\n");
    ::chmod(QFile::encodeName(Path("real/target.md")).constData(), 0600);
    ASSERT_TRUE(QFile::link(Path("real/target.md"), Path("link.md")));
    TSessionEditor editor;
    TExternalMarkdownFile linked;
    linked.Load(editor, Path("link.md"));
    editor.Session().TypeText("y");
    linked.Save(editor);
    EXPECT_TRUE(QFileInfo(Path("link.md")).isSymLink());
    EXPECT_EQ(ReadFileBytes(Path("real/target.md")), "yTarget\n");
    struct stat info {};
    ::stat(QFile::encodeName(Path("real/target.md")).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ExternalFileTest, PastedImagesGoToTheSideFolderOnce) {
    const QByteArray png("\x89PNG\r\n\x1a\npixels", 14);
    WriteFileBytes(Path("notes.md"), "Text\n");
    FFile.Load(FEditor, Path("notes.md"));
    FEditor.Session().InsertImage("data:image/png;base64," + QString::fromLatin1(png.toBase64()), "shot", "");
    FFile.Save(FEditor);
    const QString markdown = FEditor.ExportMarkdown();
    EXPECT_TRUE(markdown.contains("(<notes.assets/image-")) << markdown.toStdString();
    EXPECT_FALSE(markdown.contains("data:")) << "the editor shows the references that were written";
    const QStringList images = QDir(Path("notes.assets")).entryList(QDir::Files);
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(ReadFileBytes(Path("notes.assets/" + images[0])), png);
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Path("notes.md"))), markdown);

    // A failed write removes the images this save added.
    TSessionEditor editor;
    TExternalMarkdownFile other;
    WriteFileBytes(Path("ro.md"), "x\n");
    other.Load(editor, Path("ro.md"));
    ::chmod(QFile::encodeName(Path("ro.md")).constData(), 0444);
    editor.Session().InsertImage("data:image/png;base64," + QString::fromLatin1(png.toBase64()), "", "");
    EXPECT_THROW(other.Save(editor), EFileError);
    EXPECT_FALSE(QDir(Path("ro.assets")).exists());
}

TEST_F(ExternalFileTest, ANewFileNeedsATargetAndIsWrittenAsPlainUTF8) {
    FEditor.LoadMarkdown("Draft\n");
    EXPECT_QUENLITH_ERROR(FFile.Save(FEditor), EArgumentError, "Save document");
    FFile.Save(FEditor, Path("new.md"));
    EXPECT_EQ(ReadFileBytes(Path("new.md")), "Draft\n");
    EXPECT_TRUE(FFile.SaveChoiceMade());
    EXPECT_FALSE(FEditor.Modified());
}

TEST_F(ExternalFileTest, QnlOpensEditsAndSavesAsTheEditorDoes) {
    WriteFileBytes(Path("q.md"), UTF16("Hello\r\n", true));
    QnlResult info = RunQnl({"ext", "info", Path("q.md")});
    ASSERT_EQ(info.exitCode, 0) << info.err.data();
    const QJsonObject json = QJsonDocument::fromJson(info.out).object();
    EXPECT_EQ(json.value("encoding").toString(), "mfeUTF16BE");
    EXPECT_EQ(json.value("lineEnding").toString(), "crlf");
    EXPECT_TRUE(json.value("finalNewline").toBool());
    EXPECT_EQ(json.value("markdown").toString(), "Hello\n");
    const QString hash = json.value("sha256").toString();
    EXPECT_EQ(hash.size(), 64);

    WriteFileBytes(Path("ops.txt"), "TypeText \"Say \"\n");
    QnlResult saved = RunQnl({"ext", "save", Path("q.md"), "--ops", Path("ops.txt")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.data();
    EXPECT_EQ(saved.out, "{\"written\":true,\"file\":\"" + Path("q.md").toUtf8() + "\"}\n");
    EXPECT_EQ(ReadFileBytes(Path("q.md")), UTF16("Say Hello\r\n", true));

    QnlResult unchanged = RunQnl({"ext", "save", Path("q.md"), "--to", Path("q2.md")});
    EXPECT_EQ(unchanged.out, "{\"written\":true,\"file\":\"" + Path("q2.md").toUtf8() + "\"}\n");
    QnlResult stale = RunQnl({"ext", "save", Path("q.md"), "--ops", Path("ops.txt"), "--loaded-sha256", hash});
    EXPECT_EQ(stale.exitCode, 1);
    EXPECT_TRUE(stale.err.startsWith("qnl: The file has changed on disk."));
}
