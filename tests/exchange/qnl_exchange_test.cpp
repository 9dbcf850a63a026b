// The exchange commands of qnl, run as a script runs them.
#include "library_fixture.h"
#include "qnl_runner.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

QJsonObject JsonOf(const QByteArray& out) { return QJsonDocument::fromJson(out).object(); }

class QnlExchangeTest : public LibraryTest {
protected:
    QnlResult Qnl(QStringList args, const QByteArray& input = {}) {
        args.prepend(FFile);
        args.prepend("-l");
        return RunQnl(args, input);
    }
};

}  // namespace

TEST_F(QnlExchangeTest, ImportReplaceAndExportRoundTrip) {
    ASSERT_TRUE(QDir().mkpath(Path("src/img")));
    WriteFileBytes(Path("src/img/p.png"), "\x89PNG-bytes");
    WriteFileBytes(Path("src/Plan.md"), "# Plan\n\n![p](img/p.png)\n");
    const std::int64_t folder = FRepo->CreateFolder(0, "Inbox");

    QnlResult imported = Qnl({"import", Path("src/Plan.md"), "--folder", QString::number(folder)});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.data();
    const std::int64_t id = JsonOf(imported.out).value("id").toInteger();
    EXPECT_EQ(FRepo->GetNode(nkDocument, id).ParentID, folder);
    EXPECT_EQ(FRepo->GetNode(nkDocument, id).Title, "Plan");

    WriteFileBytes(Path("src/Plan2.md"), "Second ![p](img/p.png)\n");
    QnlResult replaced = Qnl({"replace-text", QString::number(id), Path("src/Plan2.md")});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.data();
    EXPECT_EQ(replaced.out, "{\"dbRevision\":2}\n");
    EXPECT_TRUE(FRepo->LoadDocument(id).Markdown.startsWith("Second ![p](<library:"));

    QnlResult exported = Qnl({"export-doc", QString::number(id), Path("out/Plan.md")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.data();
    EXPECT_EQ(JsonOf(exported.out).value("file").toString(), QDir::cleanPath(Path("out/Plan.md")));
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // A second export over the same file needs --force.
    QnlResult again = Qnl({"export-doc", QString::number(id), Path("out/Plan.md")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "qnl: Cannot write \"" + QDir::cleanPath(Path("out/Plan.md")).toUtf8() +
                             "\": the file already exists (--force replaces it)\n");
    again = Qnl({"export-doc", QString::number(id), Path("out/Plan.md"), "--force"});
    EXPECT_EQ(again.exitCode, 0) << again.err.data();

    QnlResult folderExport = Qnl({"export-folder", QString::number(folder), Path("tree")});
    ASSERT_EQ(folderExport.exitCode, 0) << folderExport.err.data();
    const QString root = JsonOf(folderExport.out).value("directory").toString();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Plan_%1.md").arg(id)));
}

TEST_F(QnlExchangeTest, RefusalsAndSafeNames) {
    WriteFileBytes(Path("evil.md"), "![x](../../etc/passwd)\n");
    QnlResult refused = Qnl({"import", Path("evil.md")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "qnl: Resource is outside the import directory: ../../etc/passwd\n");
    EXPECT_EQ(FRepo->GetNodes(false).size(), 0);

    QnlResult fromInput = Qnl({"import", "-"}, "from *stdin*\n");
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err.data();

    EXPECT_EQ(RunQnl({"safe-name", "con.txt"}).out, "_con.txt");
    EXPECT_EQ(RunQnl({"safe-name", "..."}).out, "document");
    EXPECT_EQ(RunQnl({"safe-name"}).exitCode, 2);
}
