// Markdown import: images become library resources; everything else that a
// text names stays as written; hostile paths never reach outside the folder.
#include "exchange/import_plan.h"
#include "library_fixture.h"
#include "markdown/codec.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

const QByteArray kPNG("\x89PNG\r\n\x1a\n-image-bytes", 21);

class ImportTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("docs/img")));
        WriteFileBytes(Path("docs/img/a.png"), kPNG);
    }

    TPreparedImport Import(const QByteArray& markdown, const QString& name = QStringLiteral("docs/note.md")) {
        WriteFileBytes(Path(name), markdown);
        return PrepareImport(Path(name), *FRepo);
    }

    // The message of the error a preparation raises, or "" when it succeeds.
    QString ImportError(const QByteArray& markdown) {
        try {
            Import(markdown);
        } catch (const EQuenlithError& error) {
            return error.message();
        }
        return QString();
    }
};

}  // namespace

TEST_F(ImportTest, OneFileBecomesOneResourceHoweverItIsNamed) {
    ASSERT_EQ(::link(QFile::encodeName(Path("docs/img/a.png")).constData(),
                     QFile::encodeName(Path("docs/img/same.png")).constData()),
              0);
    const TPreparedImport prepared =
        Import("![1](img/a.png) ![2](./img/a.png) ![3](img/same.png) ![4](img/x/../a.png?v=2#top)\n");
    ASSERT_EQ(prepared.Resources.size(), 1);
    const TResourceData& resource = prepared.Resources.first();
    EXPECT_EQ(resource.Data, kPNG);
    EXPECT_EQ(resource.Name, "a.png");
    EXPECT_EQ(resource.MimeType, "image/png");
    EXPECT_EQ(prepared.Markdown.count("library:" + resource.ID), 4);
    EXPECT_EQ(prepared.Title, "note");
}

TEST_F(ImportTest, OnlyImagesAreImportedLinksAndWebReferencesStay) {
    const QByteArray text = "[chapter 2](ch2.md) [missing](gone.md) [top](#top) [mail](mailto:a@b.c) "
                            "![web](https://example.com/x.png) ![plain](http://example.com/y.png)\n\n"
                            "```\n![code](img/missing.png)\n```\n";
    const TPreparedImport prepared = Import(text);
    EXPECT_TRUE(prepared.Resources.isEmpty());
    EXPECT_EQ(prepared.Markdown, WriteMarkdown(*ReadMarkdown(QString::fromUtf8(text))));
}

TEST_F(ImportTest, PastedImagesAndLibraryReferences) {
    const TResourceData stored{"known-id", "image/png", "k.png", kPNG};
    FRepo->StoreResources({stored});
    const QString uri = "data:image/png;base64," + QString::fromLatin1(kPNG.toBase64());
    const TPreparedImport prepared =
        Import(("![p](" + uri + ") [same](" + uri + ") ![k](library:known-id)\n").toUtf8());
    ASSERT_EQ(prepared.Resources.size(), 1);
    EXPECT_EQ(prepared.Resources[0].Name, "image-" + prepared.Resources[0].ID + ".png");
    EXPECT_EQ(prepared.Markdown.count("library:" + prepared.Resources[0].ID), 2);
    EXPECT_TRUE(prepared.Markdown.contains("library:known-id"));
    EXPECT_EQ(ImportError("![k](library:nothing)\n"), "Library resource not found: library:nothing");
}

TEST_F(ImportTest, HostilePathsAreRefused) {
    WriteFileBytes(Path("outside.png"), kPNG);
    ASSERT_TRUE(QFile::link(Path("outside.png"), Path("docs/img/out-link.png")));
    ASSERT_TRUE(QFile::link(Path("docs/img/a.png"), Path("docs/img/in-link.png")));
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    WriteFileBytes(Path("elsewhere/e.png"), kPNG);
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("docs/linked-folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("docs/img/pipe.png")).constData(), 0600), 0);
    QFile big(Path("docs/img/big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(8388609));
    big.close();
    QFile exact(Path("docs/img/exact.png"));
    ASSERT_TRUE(exact.open(QIODevice::WriteOnly));
    ASSERT_TRUE(exact.resize(8388608));
    exact.close();

    const QString docs = QDir::cleanPath(Path("docs"));
    const std::pair<QByteArray, QString> cases[] = {
        {"![x](../outside.png)", "Resource is outside the import directory: ../outside.png"},
        {"![x](img/../../outside.png)", "Resource is outside the import directory: img/../../outside.png"},
        {"![x](/etc/passwd)", "Resource import requires a relative path: /etc/passwd"},
        {"![x](C:/Windows/x.png)", "Resource import requires a relative path: C:/Windows/x.png"},
        {"![x](file:///etc/passwd)", "Resource import requires a relative path: file:///etc/passwd"},
        {"![x](img/out-link.png)", "Resource is not a regular file: " + docs + "/img/out-link.png"},
        {"![x](img/in-link.png)", "Resource is not a regular file: " + docs + "/img/in-link.png"},
        {"![x](linked-folder/e.png)", "Resource is outside the import directory: linked-folder/e.png"},
        {"![x](img/pipe.png)", "Resource is not a regular file: " + docs + "/img/pipe.png"},
        {"![x](img)", "Resource is not a regular file: " + docs + "/img"},
        {"![x](img/big.png)", "Resource exceeds 8 MB: " + docs + "/img/big.png"},
        {"![x](img/none.png)", "Resource file not found: " + docs + "/img/none.png"},
        {"![x](IMG/A.PNG)", "Resource file not found: " + docs + "/IMG/A.PNG"},
    };
    for (const auto& [markdown, message] : cases) EXPECT_EQ(ImportError(markdown + "\n"), message) << markdown.data();
    EXPECT_EQ(ImportError("![x](img/exact.png)\n"), "");
}

TEST_F(ImportTest, TheMarkdownFileItselfMustBeSmallValidTextInARegularFile) {
    EXPECT_EQ(Import("\xEF\xBB\xBFHello\n").Markdown, "Hello\n");
    EXPECT_EQ(ImportError("bad \xC3\x28 bytes"), "Markdown must be valid UTF-8");
    EXPECT_EQ(ImportError("overlong \xC0\xAF"), "Markdown must be valid UTF-8");
    EXPECT_EQ(ImportError(QByteArray("nul \0 inside", 12)),
              "Markdown must contain valid UTF-16 text without NUL characters.");
    QFile big(Path("docs/big.md"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(16777217));
    big.close();
    EXPECT_QUENLITH_ERROR(PrepareImport(Path("docs/big.md"), *FRepo), EFileError, "Markdown exceeds 16 MB");
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("docs/pipe.md")).constData(), 0600), 0);
    EXPECT_QUENLITH_ERROR(PrepareImport(Path("docs/pipe.md"), *FRepo), EFileError,
                          "Not a regular file: " + QDir::cleanPath(Path("docs/pipe.md")).toStdString());
}

TEST_F(ImportTest, EmbeddedOnlyLeavesFilePathsAlone) {
    const QString uri = "data:image/png;base64," + QString::fromLatin1(kPNG.toBase64());
    auto document = ReadMarkdown("![f](img/a.png) ![g](../../etc/x.png) ![p](" + uri + ")\n");
    document->SetBaseDirectory(Path("docs") + "/");
    TMarkdownImportPlan plan(*FRepo, true);
    plan.Include(*document);
    auto rewritten = plan.Rewrite(*document);
    ASSERT_EQ(plan.Resources().size(), 1);
    const QString markdown = WriteMarkdown(*rewritten);
    EXPECT_TRUE(markdown.contains("(<img/a.png>)"));
    EXPECT_TRUE(markdown.contains("(<../../etc/x.png>)"));
    EXPECT_TRUE(markdown.contains("library:" + plan.Resources()[0].ID));
    EXPECT_TRUE(rewritten->BaseDirectory().isEmpty());
    // A reference the first pass never saw is refused by the second.
    auto other = ReadMarkdown("![q](data:image/png;base64,AAAA)\n");
    EXPECT_QUENLITH_ERROR(plan.Rewrite(*other), EFileError, "Library resource not found: Pasted image");
}

TEST_F(ImportTest, AnImportedDocumentIsStoredWithItsResourcesInOneStep) {
    const TPreparedImport prepared = Import("# Title\n\n![a](img/a.png)\n");
    const std::int64_t id =
        FRepo->ImportDocument(0, prepared.Title, prepared.Markdown, prepared.PlainText, prepared.Resources);
    const TLibraryDocument stored = FRepo->LoadDocument(id);
    EXPECT_EQ(stored.Title, "note");
    EXPECT_EQ(stored.Markdown, prepared.Markdown);
    EXPECT_EQ(FRepo->GetResource(prepared.Resources[0].ID).Data, kPNG);
}
