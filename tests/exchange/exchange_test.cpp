// Names, URL encoding and the reference walk shared by import and export.
#include "exchange/exchange.h"
#include "markdown/codec.h"
#include "markdown/session.h"

#include <gtest/gtest.h>

using namespace quenlith;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

TEST(SafeFileName, ReplacesReservedCharactersAndDeviceNames) {
    const std::pair<QString, QString> cases[] = {
        {"con.txt", "_con.txt"},       {"COM1", "_COM1"},          {"COM0", "COM0"},
        {"lpt9.md", "_lpt9.md"},       {"Nul", "_Nul"},            {"console", "console"},
        {"a:b?.", "a_b_"},             {"...", "document"},        {"", "document"},
        {"  x . . ", "x"},             {"Report: Q1?", "Report_ Q1_"}, {"a/b\\c|d\"e*f<g>h", "a_b_c_d_e_f_g_h"},
        {QString("tab\there"), "tab_here"}, {"../../etc/passwd", ".._.._etc_passwd"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(SafeFileName(title), expected) << title.toStdString();
}

TEST(SafeFileName, StaysWithin80CharactersAnd120BytesOnACodePointBoundary) {
    EXPECT_EQ(SafeFileName(QString(100, QLatin1Char('a'))).size(), 80);
    // Three bytes per character: 40 characters fill the 120 bytes.
    const QString cjk = SafeFileName(QString(100, QChar(0x4E2D)));
    EXPECT_EQ(cjk.toUtf8().size(), 120);
    // Four bytes per emoji: never half a surrogate pair.
    QString emoji;
    for (int i = 0; i < 50; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cut = SafeFileName(emoji);
    EXPECT_EQ(cut.toUtf8().size(), 120);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    // A cut that lands before a space or dot leaves none at the end.
    EXPECT_EQ(SafeFileName(QString(79, QLatin1Char('a')) + " b"), QString(79, QLatin1Char('a')));
}

TEST(ExchangeNames, MimeTypesAndURLComponents) {
    EXPECT_EQ(MimeTypeForFile("/x/A.PNG"), "image/png");
    EXPECT_EQ(MimeTypeForFile("a.jpeg"), "image/jpeg");
    EXPECT_EQ(MimeTypeForFile("a.svg"), "image/svg+xml");
    EXPECT_EQ(MimeTypeForFile("a.tar.gz"), "application/octet-stream");
    EXPECT_EQ(MimeTypeForFile("dir.png/file"), "application/octet-stream");
    EXPECT_EQ(EncodeURLComponent("My photo-1.PNG"), "My%20photo-1.PNG");
    EXPECT_EQ(EncodeURLComponent("a/b#c%d"), "a%2Fb%23c%25d");
    EXPECT_EQ(EncodeURLComponent("!$'()*-.@_"), "!$'()*-.@_");
    EXPECT_EQ(EncodeURLComponent(QString::fromUtf8("ü\xF0\x9F\x98\x80")), "%C3%BC%F0%9F%98%80");
}

TEST(RewriteReferences, MapsImagesAndLinksOutsideCodeIncludingTableCells) {
    auto document = ReadMarkdown(
        "![i](a.png) [l](b.md \"title b.md\")\n\n```\n![c](c.png)\n```\n\n| h |\n|---|\n| ![t](t.png) |\n\n"
        "");
    QStringList seen;
    const bool changed = RewriteReferences(*document, [&seen](const QString& reference, bool isImage) {
        seen << (isImage ? "image:" : "link:") + reference;
        return reference == "b.md" ? QStringLiteral("B") : reference;
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(seen, QStringList({"image:a.png", "link:b.md", "image:t.png"}));
    EXPECT_EQ(WriteMarkdown(*document).section('\n', 0, 0), "![i](<a.png>) [l](<B> \"title b.md\")");
    EXPECT_FALSE(RewriteReferences(*document, [](const QString& r, bool) { return r; }));
}

TEST(HasEmbeddedPNG, LooksThroughTheWholeHistory) {
    TMDSession session;
    session.Load(ReadMarkdown("text\n"));
    EXPECT_FALSE(HasEmbeddedPNG(session));
    session.InsertImage("DATA:image/png;base64,iVBORw0KGgo=", "p", "");
    EXPECT_TRUE(HasEmbeddedPNG(session));
    session.Undo();
    EXPECT_TRUE(HasEmbeddedPNG(session)) << "the image is still in the redo history";
}
