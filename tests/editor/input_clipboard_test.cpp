// Copy and paste on the session with real clipboard contents, and link opening.
#include "editor/editor_clipboard.h"
#include "editor/link_opener.h"
#include "input_test_support.h"
#include "markdown/clipboard.h"
#include "platform/errors.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>

using namespace quenlith;
using namespace quenlith::test;

namespace {

void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void SetClipboardImage(const QString& text = {}) {
    auto* data = new QMimeData;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    data->setImageData(image);
    if (!text.isEmpty()) data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

const TMDRun& LastRun(const TMDSession& s, int block) { return s.Document().Block(block)->Runs().last(); }

}  // namespace

TEST(EditorClipboardTest, OwnMarkdownIsRebasedOntoTheTargetFolder) {
    TMDSession from;
    LoadMarkdown(from, "See ![chart](img/chart.png) **here**\n");
    auto moved = ReadMarkdown(SessionMarkdown(from));
    moved->SetBaseDirectory("/docs/a");
    from.Load(std::move(moved));
    from.SelectAll();
    CopySelectionMarkdown(from);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(kMimeMarkdown));

    TMDSession to;
    auto target = ReadMarkdown("x\n");
    target->SetBaseDirectory("/docs/b");
    to.Load(std::move(target));
    to.SetSelection({0, 1}, {0, 1});
    PasteWithMode(to, pmAuto, {});
    EXPECT_EQ(SessionMarkdown(to), "xSee ![chart](<../a/img/chart.png>) **here**\n");
    // Plain text mode takes the plain text (the Markdown source) as it is.
    to.SelectAll();
    PasteWithMode(to, pmPlainText, {});
    EXPECT_EQ(to.Document().Block(0)->Text(), "See ![chart](<img/chart.png>) **here**");
}

TEST(EditorClipboardTest, ModesDecideHowOutsideTextIsRead) {
    const QString code = "procedure Run;";
    const struct {
        TMDPasteMode mode;
        QString clip;
        QString markdown;
    } cases[] = {
        {pmAuto, code, "```pascal\nprocedure Run;\n```\n"},
        {pmCode, "a *b*", "```\na *b*\n```\n"},
        {pmMarkdown, "a *b*", "a *b*\n"},
        {pmPlainText, "a *b*", "a \\*b\\*\n"},
        {pmAuto, "two plain\nlines", "two plain\n\nlines\n"},
        {pmAuto, " https://x.org/a ", " [https://x.org/a](<https://x.org/a>) \n"},
    };
    for (const auto& c : cases) {
        TMDSession s;
        SetClipboardText(c.clip);
        PasteWithMode(s, c.mode, {});
        EXPECT_EQ(SessionMarkdown(s), c.markdown) << int(c.mode) << " " << c.clip.toStdString();
    }
}

TEST(EditorClipboardTest, APathPastesAsCodeAndKeepsTheTypingStyles) {
    TMDSession s;
    s.ToggleStyle(msBold);
    SetClipboardText("notes/today.md");
    int begins = 0, ends = 0;
    TMDPasteHost host;
    host.BeginUpdate = [&] { ++begins; };
    host.EndUpdate = [&] { ++ends; };
    PasteWithMode(s, pmAuto, host);
    EXPECT_EQ(SessionMarkdown(s), "`notes/today.md`\n");
    EXPECT_EQ(s.TypingStyles(), StyleBit(msBold));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

TEST(EditorClipboardTest, ClipboardImagesBecomeDataImagesOrWhatTheHostStores) {
    TMDSession s;
    SetClipboardImage();
    EXPECT_TRUE(CanPasteMode(s, pmMarkdown));
    EXPECT_FALSE(CanPasteMode(s, pmPlainText));
    PasteWithMode(s, pmMarkdown, {});
    const TMDRun& image = LastRun(s, 0);
    ASSERT_TRUE(image.IsImage);
    EXPECT_TRUE(image.ImageSource().startsWith("data:image/png;base64,iVBOR"));
    EXPECT_EQ(image.ImageAlt(), "Pasted image");

    TMDPasteHost host;
    QByteArray stored;
    host.StoreImage = [&](const QByteArray& png, QString& source) {
        stored = png;
        source = "res://7";
    };
    PasteWithMode(s, pmAuto, host);
    EXPECT_TRUE(stored.startsWith("\x89PNG"));
    EXPECT_EQ(LastRun(s, 0).ImageSource(), "res://7");
    const int steps = s.UndoCount();
    host.StoreImage = [](const QByteArray&, QString& source) { source.clear(); };
    PasteWithMode(s, pmAuto, host);
    EXPECT_EQ(s.UndoCount(), steps);
}

TEST(EditorClipboardTest, InCodeAnImagePastesTheClipboardText) {
    TMDSession s;
    LoadMarkdown(s, "```\nx\n```\n");
    s.SetSelection({0, 1}, {0, 1});
    SetClipboardImage("text too");
    EXPECT_TRUE(CanPasteMode(s, pmAuto));
    PasteWithMode(s, pmAuto, {});
    EXPECT_EQ(s.Document().Block(0)->Text(), "xtext too");
    SetClipboardImage();
    EXPECT_FALSE(CanPasteMode(s, pmAuto));
    PasteWithMode(s, pmAuto, {});
    EXPECT_EQ(s.Document().Block(0)->Text(), "xtext too");
}

TEST(EditorClipboardTest, CopyAsTextAndCut) {
    TMDSession s;
    LoadMarkdown(s, "one **two**\n\nthree\n");
    s.SetSelection({0, 4}, {1, 5});
    CopySelectionText(s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two\r\nthree");
    CutSelection(s);
    EXPECT_EQ(SessionMarkdown(s), "one \n");
    EXPECT_EQ(QString::fromUtf8(QGuiApplication::clipboard()->mimeData()->data(kMimeMarkdown)).chopped(1),
              "**two**\n\nthree\n");
}

TEST(LinkOpenerTest, OnlyStrictlyParsedWebAndMailLinksOpen) {
    const struct {
        const char* address;
        const char* opened;  // null: refused
    } cases[] = {
        {"  https://example.org/a?b=1  ", "https://example.org/a?b=1"},
        {"HTTP://Example.org", "http://example.org"},
        {"mailto:me@example.org", "mailto:me@example.org"},
        {"ftp://example.org/file", nullptr},
        {"https://", nullptr},
        {"https:///path", nullptr},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"https://exa mple.org", nullptr},
        {"https://example.org/\x01x", nullptr},
        {"https://example.org/\xC2\x85x", nullptr},
        {"mailto:", nullptr},
        {"", nullptr},
    };
    QList<QUrl> opened;
    SetUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    for (const auto& c : cases) {
        opened.clear();
        try {
            OpenDocumentLink(QString::fromUtf8(c.address));
            ASSERT_EQ(opened.size(), 1) << c.address;
            EXPECT_EQ(opened.at(0).toString(), QString::fromUtf8(c.opened)) << c.address;
        } catch (const EArgumentError& error) {
            EXPECT_EQ(c.opened, nullptr) << c.address;
            EXPECT_EQ(error.message(), "Only http, https and mailto links can be opened. Edit the address with Ctrl+K.");
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    SetUrlOpener([](const QUrl&) { return false; });
    try {
        OpenDocumentLink("https://example.org");
        ADD_FAILURE();
    } catch (const EInvalidOperation& error) {
        EXPECT_EQ(error.message(), "Could not open the link");
    }
    SetUrlOpener({});
}
