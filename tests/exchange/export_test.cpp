// Export of documents and folders with their resources in side folders, and
// the PNG side folder of external files.
#include "exchange/export.h"
#include "exchange/image_assets.h"
#include "exchange/import_plan.h"
#include "library_fixture.h"
#include "markdown/codec.h"
#include "platform/errors.h"
#include "storage/types.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

const QByteArray kBOM("\xEF\xBB\xBF");
const QByteArray kPNG("\x89PNG\r\n\x1a\n-export-bytes", 22);

QStringList FilesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

class ExportTest : public LibraryTest {
protected:
    TSnapshotOf Stored() {
        return [this](std::int64_t id) {
            const TLibraryDocument document = FRepo->LoadDocument(id);
            return TMDDocumentSnapshot(QUuid(), 0, document.Markdown, document.PlainText, false);
        };
    }
};

}  // namespace

TEST_F(ExportTest, ADocumentWithoutResourcesIsWrittenAsItIs) {
    const QString markdown = "Odd  *spacing* kept\n";
    TMarkdownExchange::ExportDocument(Path("out/a.md"), markdown, *FRepo, false);
    EXPECT_EQ(ReadFileBytes(Path("out/a.md")), kBOM + markdown.toUtf8());
    EXPECT_EQ(FilesBelow(Path("out")), QStringList({"a.md"}));
}

TEST_F(ExportTest, ResourcesGoToANewSideFolderWithRelativeLinks) {
    FRepo->StoreResources({{"r1", "image/png", "My photo.PNG", kPNG}, {"r2", "application/octet-stream", "", "raw"}});
    const QString markdown = "![a](library:r1) ![b](LIBRARY:r1) [file](library:r2)\n";
    TMarkdownExchange::ExportDocument(Path("out/Notes.md"), markdown, *FRepo, false);
    TMarkdownExchange::ExportDocument(Path("out/Notes.md"), markdown, *FRepo, true);

    const QStringList folders = QDir(Path("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 2) << "every export makes its own side folder";
    const QString text = QString::fromUtf8(ReadFileBytes(Path("out/Notes.md")).mid(3));
    const QString lastFolder = text.section("](<", 1, 1).section('/', 0, 0);
    ASSERT_TRUE(folders.contains(lastFolder));
    const QStringList assets = QDir(Path("out/" + lastFolder)).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(assets.size(), 2);
    const QString photo = assets.filter(".PNG").value(0);
    EXPECT_TRUE(photo.startsWith("My photo-") && photo.endsWith(".PNG")) << photo.toStdString();
    EXPECT_EQ(ReadFileBytes(Path("out/" + lastFolder + "/" + photo)), kPNG);
    EXPECT_EQ(assets.filter(".bin"), QStringList({"r2.bin"}));
    const QString photoLink = lastFolder + "/" + QString(photo).replace(" ", "%20");
    EXPECT_EQ(text.count(photoLink), 2);
    EXPECT_TRUE(text.contains(lastFolder + "/r2.bin"));

    // The exported file imports again with the same bytes.
    const TPreparedImport back = PrepareImport(Path("out/Notes.md"), *FRepo);
    ASSERT_EQ(back.Resources.size(), 1) << "the link to the .bin file is a link, not an image";
    EXPECT_EQ(back.Resources[0].Data, kPNG);
}

TEST_F(ExportTest, AMissingResourceLeavesTheTargetAndNoAssets) {
    FRepo->StoreResources({{"r1", "image/png", "a.png", kPNG}});
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    WriteFileBytes(Path("out/keep.md"), "before");
    EXPECT_QUENLITH_ERROR(TMarkdownExchange::ExportDocument(Path("out/keep.md"),
                                                            "![a](library:r1) ![b](library:gone)\n", *FRepo, true),
                          EFileError, "Export resource not found: gone");
    EXPECT_EQ(ReadFileBytes(Path("out/keep.md")), "before");
    EXPECT_EQ(FilesBelow(Path("out")), QStringList({"keep.md"}));
}

TEST_F(ExportTest, LinksSpecialFilesAndUnconfirmedOverwritesAreRefusedBeforeWriting) {
    FRepo->StoreResources({{"r1", "image/png", "a.png", kPNG}});
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    WriteFileBytes(Path("elsewhere.md"), "not mine");
    ASSERT_TRUE(QFile::link(Path("elsewhere.md"), Path("out/link.md")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("out/fifo.md")).constData(), 0600), 0);
    WriteFileBytes(Path("out/keep.md"), "before");
    const struct {
        const char* name;
        bool overwrite;
        const char* reason;
    } cases[] = {
        {"out/link.md", true, "it is a symbolic link"},
        {"out/fifo.md", true, "it is not a regular file"},
        {"out/keep.md", false, "the file already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QUENLITH_ERROR(TMarkdownExchange::ExportDocument(Path(c.name), "![a](library:r1)\n", *FRepo, c.overwrite),
                              EFileError, QStringLiteral("Cannot write \"%1\": %2").arg(Path(c.name), c.reason).toStdString());
    }
    EXPECT_EQ(ReadFileBytes(Path("elsewhere.md")), "not mine");
    EXPECT_EQ(ReadFileBytes(Path("out/keep.md")), "before");
    EXPECT_TRUE(QFileInfo(Path("out/link.md")).isSymLink());
    // No side folder was made for any of them.
    EXPECT_TRUE(QDir(Path("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ExportTest, FolderExportNestsOnlyFoldersThatHoldDocuments) {
    const std::int64_t top = FRepo->CreateFolder(0, "Top");
    const std::int64_t empty = FRepo->CreateFolder(top, "Empty");
    const std::int64_t middle = FRepo->CreateFolder(top, "Mid/dle");
    const std::int64_t deep = FRepo->CreateFolder(middle, "Deep");
    const std::int64_t report = AddDocument(deep, "Report: Q1?");
    const std::int64_t twin = AddDocument(deep, "Report: Q1?");
    AddDocument(0, "Outside");
    const std::int64_t trashed = AddDocument(deep, "Trashed");
    FRepo->SetDeleted(nkDocument, trashed, true);
    (void)empty;

    const QString root = TMarkdownExchange::ExportFolder(Path("exp"), top, *FRepo, Stored());
    EXPECT_TRUE(QFileInfo(root).fileName().startsWith("Markdown-"));
    const QString dir = QStringLiteral("Mid_dle_%1/Deep_%2/").arg(middle).arg(deep);
    EXPECT_EQ(FilesBelow(root), QStringList({QStringLiteral("Mid_dle_%1").arg(middle), dir.chopped(1),
                                             dir + QStringLiteral("Report_ Q1__%1.md").arg(report),
                                             dir + QStringLiteral("Report_ Q1__%1.md").arg(twin)}));
    EXPECT_EQ(ReadFileBytes(root + "/" + dir + QStringLiteral("Report_ Q1__%1.md").arg(report)), kBOM + "Text\n");

    const QString whole = TMarkdownExchange::ExportFolder(Path("exp"), 0, *FRepo, Stored());
    EXPECT_TRUE(FilesBelow(whole).contains(QStringLiteral("Top_%1/%2").arg(top).arg(dir.chopped(1))));
}

TEST_F(ExportTest, FolderExportStopsOnPendingInputMissingFoldersAndParentCycles) {
    const std::int64_t folder = FRepo->CreateFolder(0, "F");
    AddDocument(folder, "Doc");
    EXPECT_QUENLITH_ERROR(TMarkdownExchange::ExportFolder(Path("exp"), folder, *FRepo,
                                                          [](std::int64_t) {
                                                              return TMDDocumentSnapshot(QUuid(), 0, "x", "x", true);
                                                          }),
                          EInvalidOperation, "Finish the current text input first");
    EXPECT_QUENLITH_ERROR(TMarkdownExchange::ExportFolder(Path("exp"), 999, *FRepo, Stored()), EDatabaseError,
                          "Folder is unavailable");

    const std::int64_t a = FRepo->CreateFolder(0, "A");
    const std::int64_t b = FRepo->CreateFolder(a, "B");
    AddDocument(b, "In the loop");
    ExecSql(FFile, QStringLiteral("UPDATE folders SET parent_id=%1 WHERE id=%2").arg(b).arg(a));
    EXPECT_QUENLITH_ERROR(TMarkdownExchange::ExportFolder(Path("exp"), 0, *FRepo, Stored()), EDatabaseError,
                          "Parent folder cycle");
}

TEST(ExternalPNGAssets, WritesEachImageOnceAndNeverReplacesOtherData) {
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.md");
    const QString uri = "data:image/png;base64," + QString::fromLatin1(kPNG.toBase64());
    for (int save = 0; save < 2; ++save) {
        auto document = ReadMarkdown("![a](" + uri + ") ![b](" + uri + ")\n");
        TExternalPNGAssets assets(file);
        assets.Rewrite(*document);
        assets.Commit();
        EXPECT_EQ(WriteMarkdown(*document).count("notes.assets/image-"), 2);
    }
    const QStringList written = QDir(dir.filePath("notes.assets")).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(ReadFileBytes(dir.filePath("notes.assets/" + written[0])), kPNG);

    // Other bytes under the same name stop the save.
    WriteFileBytes(dir.filePath("notes.assets/" + written[0]), "other");
    auto document = ReadMarkdown("![a](" + uri + ")\n");
    TExternalPNGAssets assets(file);
    EXPECT_QUENLITH_ERROR(assets.Rewrite(*document), EFileError,
                          ("The image file could not be saved without replacing existing data: " +
                           dir.filePath("notes.assets/" + written[0]))
                              .toStdString());
}

TEST(ExternalPNGAssets, AnUncommittedSaveRemovesWhatItAdded) {
    QTemporaryDir dir;
    const QString uri = "data:image/png;base64," + QString::fromLatin1(kPNG.toBase64());
    {
        auto document = ReadMarkdown("![a](" + uri + ")\n");
        TExternalPNGAssets assets(dir.filePath("x.md"));
        assets.Rewrite(*document);
        EXPECT_TRUE(QDir(dir.filePath("x.assets")).exists());
    }
    EXPECT_FALSE(QDir(dir.filePath("x.assets")).exists());
}
