#include "markdown/paste.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

struct Pasted {
    std::unique_ptr<TMDDocument> doc;
    TMDPasteMode detected = pmAuto;
    bool keepStyles = false;
};

Pasted Paste(const QString& text, TMDPasteMode mode, bool detect = true) {
    Pasted p;
    p.doc = BuildPasteFragment(text, mode, p.detected, detect, p.keepStyles);
    return p;
}

}  // namespace

TEST(PasteDetectCode, Languages) {
    struct Case {
        const char* text;
        bool code;
        const char* language;
    } cases[] = {
        {"procedure Foo(a: Integer);", true, "pascal"},
        {"x := 1;", true, "pascal"},
        {"begin\n  x;\nend;", true, "pascal"},
        {"function f(a) {\n  return a;\n}", true, "javascript"},
        {"function f(a: Integer): Integer;", true, "pascal"},
        {"function of the system", false, ""},
        {"import os.path", true, "python"},
        {"import", false, ""},
        {"def f(x):\n    return x", true, "python"},
        {"from a import b", true, "python"},
        {"const x = 1", true, "javascript"},
        {"xs.map(x => {", true, "javascript"},
        {"#include <stdio.h>", true, "cpp"},
        {"public static void Main()", true, "csharp"},
        {"SELECT a FROM t;", true, "sql"},
        {"create table t (a int)", true, "sql"},
        {"$x = 5", true, "powershell"},
        {"{\"a\": 1}", true, "json"},
        {"    indented\n\tlines", true, ""},
        {"// comment\nfoo(bar);", true, ""},
        {"value = 3\n    more", true, ""},
        {"Just a sentence.", false, ""},
        {"\n\n", false, ""},
    };
    for (const Case& c : cases) {
        QString language;
        EXPECT_EQ(DetectCode(QString::fromUtf8(c.text), language), c.code) << c.text;
        EXPECT_EQ(language, QString::fromUtf8(c.language)) << c.text;
    }
}

TEST(PasteFragment, WebAddressKeepsTheBlanksAround) {
    const Pasted p = Paste(" https://example.org/a?b=1 \t", pmAuto);
    ASSERT_TRUE(p.doc);
    EXPECT_EQ(p.detected, pmMarkdown);
    const TMDRuns& runs = p.doc->Block(0)->Runs();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].Text, " ");
    EXPECT_TRUE(runs[1].IsLink);
    EXPECT_EQ(runs[1].LinkURL(), "https://example.org/a?b=1");
    EXPECT_EQ(runs[2].Text, " \t");
    for (const char* notLink : {"https://", "https://?x", "http://a b"}) {
        const Pasted q = Paste(notLink, pmAuto);
        const bool link = q.doc && q.doc->Count() == 1 && !q.doc->Block(0)->Runs().isEmpty() &&
                          q.doc->Block(0)->Runs()[0].IsLink;
        EXPECT_FALSE(link) << notLink;
    }
}

TEST(PasteFragment, CodeProseAndPlainText) {
    const Pasted code = Paste("procedure Run;", pmAuto);
    ASSERT_TRUE(code.doc);
    EXPECT_EQ(code.detected, pmCode);
    EXPECT_EQ(code.doc->Block(0)->Kind(), bkCode);
    EXPECT_EQ(code.doc->Block(0)->Info(), "pascal");

    const Pasted prose = Paste("Two lines\nof prose", pmAuto);
    EXPECT_FALSE(prose.doc);
    EXPECT_EQ(prose.detected, pmPlainText);

    const Pasted markdown = Paste("Two lines\n\nof prose", pmMarkdown);
    ASSERT_TRUE(markdown.doc);
    EXPECT_EQ(markdown.doc->Count(), 2);

    const Pasted styled = Paste("some **bold** text", pmAuto);
    ASSERT_TRUE(styled.doc);
    EXPECT_EQ(styled.detected, pmMarkdown);

    const Pasted forced = Paste("a\r\nb", pmCode);
    ASSERT_TRUE(forced.doc);
    EXPECT_EQ(forced.doc->Block(0)->Text(), "a\nb");

    EXPECT_FALSE(Paste("# x", pmPlainText).doc);
    EXPECT_FALSE(Paste("   ", pmAuto).doc);
    EXPECT_EQ(Paste("```\nx\n```", pmAuto).doc->Block(0)->Kind(), bkCode);
}

TEST(PasteFragment, SingleFilePathBecomesInlineCode) {
    const Pasted p = Paste("notes/today.md", pmAuto);
    ASSERT_TRUE(p.doc);
    EXPECT_TRUE(p.keepStyles);
    EXPECT_EQ(p.doc->Block(0)->Runs()[0].Styles, StyleBit(msCode));
    // Text from this editor's own format is never detected.
    const Pasted own = Paste("notes/today.md", pmMarkdown, false);
    ASSERT_TRUE(own.doc);
    EXPECT_EQ(own.doc->Block(0)->Runs()[0].Styles, 0);
}
