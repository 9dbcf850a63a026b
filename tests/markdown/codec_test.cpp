#include "markdown/codec.h"
#include "markdown/images.h"
#include "markdown/paths.h"
#include "platform/errors.h"
#include "roundtrip_check.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenlith;

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A compact description of a document: one entry per block, "kind:text"
// with the list level for list members.
QStringList Shape(const TMDDocument& doc) {
    static const char* names[] = {"p", "h1", "h2", "h3", "ul", "ol", "code", "raw", "table", "h4", "h5", "h6", "hr"};
    QStringList out;
    for (int i = 0; i < doc.Count(); ++i) {
        const TMDBlock* b = doc.Block(i);
        QString entry = QString::fromLatin1(names[b->Kind()]);
        if (b->ListMember()) entry += QString::number(b->ListLevel());
        if (b->ListOwnerID() != 0) entry += QStringLiteral("c");
        entry += QLatin1Char(':') + b->Text();
        out << entry;
    }
    return out;
}

QStringList ReadShape(const QString& text) { return Shape(*ReadMarkdown(text)); }

struct ShapeCase {
    const char* name;
    const char* markdown;
    QStringList shape;
};

}  // namespace

TEST(Reader, BlockStructure) {
    const ShapeCase cases[] = {
        {"empty text", "", {"p:"}},
        {"single line feed", "\n", {"p:"}},
        {"empty paragraph between", "a\n\n\n\nb", {"p:a", "p:", "p:b"}},
        {"fence with empty line", "```\n\n```", {"code:"}},
        {"unclosed fence", "x\n\n```js\ncode\n\nmore", {"p:x", "raw:```js\ncode\n\nmore"}},
        {"setext 1", "Title\n===", {"h1:Title"}},
        {"setext 2", "Title\n---", {"h2:Title"}},
        {"rule after empty line", "a\n\n---", {"p:a", "hr:---"}},
        {"spaced rule", "- - -", {"hr:---"}},
        {"block quote", "> quote", {"raw:> quote"}},
        {"html", "See <b>this</b>", {"raw:See <b>this</b>"}},
        {"strikethrough", "~~old~~", {"raw:~~old~~"}},
        {"nested bullets", "- a\n  - b\n- c", {"ul0:a", "ul1:b", "ul0:c"}},
        {"two lists", "- a\n\n\n- b", {"ul0:a", "p:", "ul0:b"}},
        {"indented after gap", "- a\n\n\n  b", {"raw:- a\n\n\n  b"}},
        {"continuation", "- a\n\n  para", {"ul0:a", "p0c:para"}},
        {"table", "| a | b |\n|:--|--:|\n| 1 | 2 |", {"table:a\tb\n1\t2"}},
        {"ragged table", "| a | b |\n|:--|--:|\n| 1 | 2 | 3 |", {"raw:| a | b |\n|:--|--:|\n| 1 | 2 | 3 |"}},
        {"empty link label", "[](x)", {"raw:[](x)"}},
        {"atx closing hashes", "## Title ##", {"h2:Title"}},
        {"heading with html", "# a <b>", {"raw:# a <b>"}},
        {"indented code", "    code", {"raw:    code"}},
        {"ordered", "1. a\n1. b", {"ol0:a", "ol0:b"}},
        {"item with code", "- a\n\n  ```\n  x\n  ```", {"ul0:a", "code0c:x"}},
        {"lazy continuation", "- a\nb", {"ul0:a\nb"}},
        {"lazy heading", "- a\n# b", {"raw:- a\n# b"}},
        {"reference definitions", "[a]: http://x\n\nsee [a] here", {"raw:[a]: http://x", "raw:see [a] here"}},
        {"task box", "[ ] task", {"p:[ ] task"}},
    };
    for (const ShapeCase& c : cases) EXPECT_EQ(ReadShape(QString::fromUtf8(c.markdown)), c.shape) << c.name;
}

TEST(Reader, InlineStylesLinksAndEntities) {
    auto doc = ReadMarkdown(QStringLiteral("**a *b* c** ***x*** snake_case_name `co*de` {{not *bold*}} a&#10;b &amp;"));
    const TMDRuns& runs = doc->Block(0)->Runs();
    QStringList seen;
    for (const TMDRun& r : runs) seen << QStringLiteral("%1/%2").arg(r.Text).arg(r.Styles);
    EXPECT_EQ(seen, (QStringList{"a /1", "b/3", " c/1", " /0", "x/3",
                                 " snake_case_name /0", "co*de/4", " {{not *bold*}} a\nb &amp;/0"}));

    auto link = ReadMarkdown(QStringLiteral("[x](<a b.md> \"T\") ![](x.png) [**w**](t.md)"));
    const TMDRuns& l = link->Block(0)->Runs();
    ASSERT_GE(l.size(), 4);
    EXPECT_TRUE(l[0].IsLink);
    EXPECT_EQ(l[0].LinkURL(), "a b.md");
    EXPECT_EQ(l[0].LinkTitle(), "T");
    EXPECT_TRUE(l[2].IsImage);
    EXPECT_EQ(l[2].ImageAlt(), "");
    EXPECT_EQ(l[2].ImageSource(), "x.png");
    EXPECT_TRUE(l.last().IsLink);
    EXPECT_EQ(l.last().Styles, StyleBit(msBold));
}

TEST(Reader, ListPlanNumbersAndFragmentPaths) {
    auto doc = ReadMarkdown(QStringLiteral("3. a\n1. b"));
    const auto plan = doc->ListPlan();
    EXPECT_EQ(plan[0].Number, 3);
    EXPECT_EQ(plan[1].Number, 4);

    bool found = false;
    auto frag = ReadMarkdownFragment(QStringLiteral("open docs/notes_v2.md or https://example.com/a_b_c"), found);
    EXPECT_TRUE(found);
    const TMDRuns& runs = frag->Block(0)->Runs();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[1].Text, "docs/notes_v2.md");
    EXPECT_EQ(runs[1].Styles, StyleBit(msCode));
    EXPECT_EQ(runs[2].Text, " or https://example.com/a_b_c");  // web addresses stay plain text
}

TEST(Reader, FilesAreStrictUtf8) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.md");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ok \xC3\x28 no");
    f.close();
    try {
        ReadMarkdownFile(bad);
        FAIL() << "invalid UTF-8 was accepted";
    } catch (const EEncodingError& e) {
        EXPECT_EQ(e.message(), "The file is not valid UTF-8. The original file has not been changed.");
    }
    const QString good = dir.filePath("good.md");
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("\xEF\xBB\xBF# T\n");
    g.close();
    auto doc = ReadMarkdownFile(good);
    EXPECT_EQ(Shape(*doc), QStringList{"h1:T"});
    EXPECT_EQ(doc->BaseDirectory(), QDir(dir.path()).absolutePath());
}

TEST(Writer, CanonicalForms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a", "a\n"},
        {"a\n\n\n\nb", "a\n\n\n\nb\n"},
        {"1\\. Not a list", "1\\. Not a list\n"},
        {"a\\_b {{name_1}}", "a_b {{name_1}}\n"},
        {"````\n```\n````", "````\n```\n````\n"},
        {"~~~a`b\nx\n~~~", "~~~a`b\nx\n~~~\n"},
        {"3. a\n7. b", "3. a\n4. b\n"},
        {"| &#32;x&#32; | `a\\|b` |\n|---|---|", "| &#32;x&#32; | `a\\|b` |\n| --- | --- |\n"},
        {"[**word**](target.md)", "[**word**](<target.md>)\n"},
        {"x&#10;y", "x\ny\n"},
        {"# a&#10;b", "# a&#10;b\n"},
        {"***w*** and **a *b* c**", "***w*** and **a *b* c**\n"},
        {"- a\n  - b\n\n    para", "- a\n  - b\n\n    para\n"},
        {"# &#32;padded&#32;", "# &#32;padded&#32;\n"},
    };
    for (const Case& c : cases) {
        auto doc = ReadMarkdown(QString::fromUtf8(c.in));
        EXPECT_EQ(WriteMarkdown(*doc), QString::fromUtf8(c.out)) << c.in;
    }
}

namespace {

// The places where a character of the text may or may not read as syntax.
enum Place { plLineStart, plNextLine, plInWord, plAfterSpace, plBeforeSpace, plLabel, plCell, plPlaceholders };

std::unique_ptr<TMDDocument> DocumentWith(Place place, const QString& c) {
    auto doc = std::make_unique<TMDDocument>();
    TMDBlock* block = doc->Block(0);
    switch (place) {
    case plLineStart: block->SetText(c + " x"); break;
    case plNextLine: block->SetText("a\n" + c + c + c); break;
    case plInWord: block->SetText("a" + c + "b"); break;
    case plAfterSpace: block->SetText("a " + c + "b"); break;
    case plBeforeSpace: block->SetText("a" + c + " b"); break;
    case plLabel: {
        TMDRun link = MakeRun("a" + c + "b", 0);
        link.IsLink = true;
        link.SetLinkURL("u");
        block->SetRuns({MakeRun("see ", 0), link});
        break;
    }
    case plCell:
        block->InitTable(1, 1);
        block->Table()->Cell(0)->SetText("a" + c + "b");
        break;
    case plPlaceholders: block->SetText(c + "{{p}}" + c); break;
    }
    return doc;
}

}  // namespace

TEST(Writer, EscapesOnlyWhereTheReaderWouldSeeSyntax) {
    // Per character: the written text in each place, in the order of Place.
    struct Row {
        const char* c;
        const char* written[8];
    } rows[] = {
        {"!", {"! x", "a\n!!!", "a!b", "a !b", "a! b", "see [a!b](<u>)", "| a!b |\n| --- |", "!{{p}}!"}},
        {"#", {"\\# x", "a\n\\###", "a#b", "a #b", "a# b", "see [a#b](<u>)", "| a#b |\n| --- |", "#{{p}}#"}},
        {"&", {"& x", "a\n&&&", "a&b", "a &b", "a& b", "see [a&b](<u>)", "| a&b |\n| --- |", "&{{p}}&"}},
        {"&#10;", {"\\&#10; x", "a\n\\&#10;\\&#10;\\&#10;", "a\\&#10;b", "a \\&#10;b", "a\\&#10; b",
                   "see [a\\&#10;b](<u>)", "| a\\&#10;b |\n| --- |", "\\&#10;{{p}}\\&#10;"}},
        {")", {") x", "a\n)))", "a)b", "a )b", "a) b", "see [a)b](<u>)", "| a)b |\n| --- |", "){{p}})"}},
        {"*", {"\\* x", "a\n\\*\\*\\*", "a\\*b", "a \\*b", "a\\* b", "see [a\\*b](<u>)", "| a\\*b |\n| --- |",
               "\\*{{p}}\\*"}},
        {"+", {"\\+ x", "a\n+++", "a+b", "a +b", "a+ b", "see [a+b](<u>)", "| a+b |\n| --- |", "+{{p}}+"}},
        {"-", {"\\- x", "a\n\\---", "a-b", "a -b", "a- b", "see [a-b](<u>)", "| a-b |\n| --- |", "-{{p}}-"}},
        {".", {". x", "a\n...", "a.b", "a .b", "a. b", "see [a.b](<u>)", "| a.b |\n| --- |", ".{{p}}."}},
        {"<", {"< x", "a\n<<<", "a\\<b", "a \\<b", "a< b", "see [a\\<b](<u>)", "| a\\<b |\n| --- |", "<{{p}}<"}},
        {"=", {"= x", "a\n\\===", "a=b", "a =b", "a= b", "see [a=b](<u>)", "| a=b |\n| --- |", "={{p}}="}},
        {">", {"\\> x", "a\n\\>>>", "a>b", "a >b", "a> b", "see [a>b](<u>)", "| a>b |\n| --- |", "\\>{{p}}>"}},
        {"[", {"\\[ x", "a\n\\[[[", "a[b", "a [b", "a[ b", "see [a\\[b](<u>)", "| a[b |\n| --- |", "\\[{{p}}["}},
        {"\\", {"\\ x", "a\n\\\\\\\\\\", "a\\b", "a \\b", "a\\ b", "see [a\\b](<u>)", "| a\\b |\n| --- |",
                "\\\\{{p}}\\"}},
        {"]", {"] x", "a\n]]]", "a]b", "a ]b", "a] b", "see [a\\]b](<u>)", "| a]b |\n| --- |", "]{{p}}]"}},
        {"_", {"_ x", "a\n\\_\\_\\_", "a_b", "a \\_b", "a_ b", "see [a_b](<u>)", "| a_b |\n| --- |", "\\_{{p}}_"}},
        {"`", {"` x", "a\n\\`\\`\\`", "a`b", "a `b", "a` b", "see [a`b](<u>)", "| a\\`b |\n| --- |",
               "\\`{{p}}\\`"}},
        {"|", {"| x", "a\n|||", "a|b", "a |b", "a| b", "see [a|b](<u>)", "| a\\|b |\n| --- |", "|{{p}}|"}},
        {"~", {"~ x", "a\n\\~~\\~", "a~b", "a ~b", "a~ b", "see [a~b](<u>)", "| a~b |\n| --- |", "~{{p}}~"}},
        {"{{", {"{{ x", "a\n{{{{{{", "a{{b", "a {{b", "a{{ b", "see [a{{b](<u>)", "| a{{b |\n| --- |",
                "{\\{{{p}}{{"}},
        {"\n", {"&#10; x", "a&#10;&#10;&#10;&#10;", "a\nb", "a \nb", "a\n b", "see [a\nb](u)", "| a&#10;b |\n| --- |",
                "&#10;{{p}}&#10;"}},
    };
    for (const Row& row : rows) {
        for (int place = plLineStart; place <= plPlaceholders; ++place) {
            const auto doc = DocumentWith(static_cast<Place>(place), QString::fromUtf8(row.c));
            const QString written = WriteMarkdown(*doc);
            EXPECT_EQ(written, QString::fromUtf8(row.written[place]) + "\n") << row.c << " in place " << place;
            const QString diff = roundtrip::CompareDocuments(*doc, *ReadMarkdown(written));
            EXPECT_TRUE(diff.isEmpty()) << row.c << " in place " << place << ": " << diff.toStdString();
        }
    }
}

TEST(Writer, ProseIsWrittenAsTyped) {
    // Read from the first text, written as the second.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Use `npm test` - never skip it.\nKeep answers short; e.g. 1.5 - 2.0 pages.\nDon't use C++ (or C#) here!",
         "Use `npm test` - never skip it.\nKeep answers short; e.g. 1.5 - 2.0 pages.\nDon't use C++ (or C#) here!\n"},
        {"snake_case, 2 * 3, C:\\Users\\me, a_b_c", "snake_case, 2 * 3, C:\\Users\\me, a_b_c\n"},
        {"2\\*3 and \\_x\\_", "2\\*3 and \\_x_\n"},
        {"1\\. one\n\n1\\) two\n\n10\\. ten", "1\\. one\n\n1\\) two\n\n10\\. ten\n"},
        {"- \\--\n- [ ] task\n- [x] done: yes", "- \\--\n- [ ] task\n- [x] done: yes\n"},
        {"# C# \\#", "# C# \\#\n"},
        {"\\[x](y) and see \\[x](y) or a[0]", "\\[x](y) and see \\[x](y) or a[0]\n"},
        {"a \\<b> c \\~~x\\~~", "a \\<b> c \\~~x\\~~\n"},
        {"a\n\\|---|\nb\n\\===", "a\n\\|---|\nb\n\\===\n"},
        {"\\```js", "\\`\\`\\`js\n"},
        {"- a\n  b\n  \\# c", "- a\n  b\n  \\# c\n"},
        {"- a\n\n&#32;b", "- a\n\n&#32;b\n"},
        {" b", " b\n"},
        {"see [a\nb](u) and [c](d)", "see [a\nb](u) and [c](<d>)\n"},
        {"**a**\n*b*", "**a**\n*b*\n"},
        {"[l](<a&b\\&amp;c\\\\d\\\\>)", "[l](<a&b\\&amp;c\\d\\\\>)\n"},
    };
    for (const Case& c : cases) {
        const QString problem = roundtrip::CheckRoundTrip(QString::fromUtf8(c.in));
        EXPECT_TRUE(problem.isEmpty()) << c.in << ": " << problem.toStdString();
        EXPECT_EQ(WriteMarkdown(*ReadMarkdown(QString::fromUtf8(c.in))), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(Writer, LabelsOverLinesAndReferenceDefinitions) {
    // A label that runs over lines keeps its line feeds unless its "[" starts
    // a line, where the reader checks the line on its own.
    TMDDocument doc;
    TMDRun link = MakeRun("c\nd", 0);
    link.IsLink = true;
    link.SetLinkURL("e");
    doc.Block(0)->SetRuns({MakeRun("see a[0] and ", 0), link});
    EXPECT_EQ(WriteMarkdown(doc), "see a[0] and [c\nd](e)\n");
    doc.Block(0)->SetRuns({link});
    EXPECT_EQ(WriteMarkdown(doc), "[c&#10;d](e)\n");
    // A destination that needs angle brackets could not stand on the
    // label's last line either.
    TMDRun spaced = link;
    spaced.SetLinkURL("e f");
    doc.Block(0)->SetRuns({MakeRun("see ", 0), spaced});
    EXPECT_EQ(WriteMarkdown(doc), "see [c&#10;d](<e f>)\n");
    EXPECT_TRUE(roundtrip::CompareDocuments(doc, *ReadMarkdown(WriteMarkdown(doc))).isEmpty());
    doc.Block(0)->SetRuns({link});
    EXPECT_TRUE(roundtrip::CompareDocuments(doc, *ReadMarkdown(WriteMarkdown(doc))).isEmpty());

    // A code line that reads as a reference definition makes the reader
    // strict about brackets in the whole text.
    auto code = std::make_unique<TMDBlock>(bkCode);
    code->SetText("[a]: b");
    doc.Insert(0, std::move(code));
    doc.Block(1)->SetRuns({MakeRun("see a[0] and ", 0), link});
    const QString written = WriteMarkdown(doc);
    EXPECT_EQ(written, "```\n[a]: b\n```\n\nsee a\\[0] and [c&#10;d](<e>)\n");
    EXPECT_TRUE(roundtrip::CompareDocuments(doc, *ReadMarkdown(written)).isEmpty());
}

TEST(Writer, BracesAroundAnImageStayTextAndTheImageStays) {
    TMDDocument doc;
    doc.Block(0)->SetRuns({MakeRun("{{", 0), MakeImageRun("a.png", "a", ""), MakeRun("}}", 0)});
    const QString written = WriteMarkdown(doc);
    EXPECT_EQ(written, "\\{{![a](<a.png>)}}\n");
    const auto read = ReadMarkdown(written);
    EXPECT_TRUE(roundtrip::CompareDocuments(doc, *read).isEmpty()) << written.toStdString();
    EXPECT_EQ(WriteMarkdown(*read), written);
}

TEST(Writer, PiecesMakeTheSameText) {
    // Large texts are handed over in pieces; reference definitions in code,
    // in source blocks or in text decide the brackets the same way.
    QStringList texts = {"",
                         "a\n",
                         "```\n[a]: b\n```\n\nsee a[0]\n",
                         "> [a]: b\n\nsee a[0]\n",
                         "see a[0] and b]: c\n",
                         "- [x] one\n- two\n"};
    QString large;
    for (int i = 0; i < 3000; ++i) large += QStringLiteral("Paragraph %1 with *some* `code` and a [link](u%1).\n\n").arg(i);
    texts << large << large + "```\n[a]: b\n```\n";
    QDirIterator it(QStringLiteral(QUENLITH_SOURCE_DIR "/tests/markdown/corpus/roundtrip"), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) texts << QString::fromUtf8(f.readAll());
    }
    for (const QString& text : texts) {
        const auto doc = ReadMarkdown(text);
        QString pieces;
        int count = 0;
        WriteMarkdownTo(*doc, [&](QStringView piece) {
            pieces += piece;
            ++count;
        });
        EXPECT_EQ(pieces, WriteMarkdown(*doc)) << text.left(80).toStdString();
        if (text == large) {
            EXPECT_GT(count, 1);
        }
    }
}

TEST(Writer, ImageInsideLinkAndPlaceholderProtection) {
    TMDDocument doc;
    TMDRun image = MakeImageRun("i.png", "alt", "");
    image.IsLink = true;
    image.SetLinkURL("target.md");
    doc.Block(0)->SetRuns({image});
    EXPECT_EQ(WriteMarkdown(doc), "[![alt](<i.png>)](<target.md>)\n");

    // "{{" that is no placeholder (a line break inside) must not become one.
    doc.Block(0)->SetText("{{a\nb}}");
    const QString written = WriteMarkdown(doc);
    EXPECT_EQ(ReadMarkdown(written)->Block(0)->Text(), "{{a\nb}}") << written.toStdString();
}

TEST(Writer, BytesAreTheTextInUtf8) {
    // Large texts are encoded in slices: pairs of surrogates across a slice's
    // end, lone surrogates, wide characters and one huge block all encode as
    // the whole text does.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    QString long_line;
    for (int i = 0; i < 40000; ++i) long_line += i % 7 == 0 ? pair : (i % 5 == 0 ? QStringLiteral("ä") : QStringLiteral("a"));
    QString code = QStringLiteral("```\n");
    for (int i = 0; i < 30000; ++i) code += QStringLiteral("\u4e2d\u6587 ") + pair + QLatin1Char('\n');
    code += QStringLiteral("```\n");
    QString many;
    for (int i = 0; i < 4000; ++i) many += QStringLiteral("Paragraph %1 with *some* text ").arg(i) + pair + QStringLiteral("\n\n");
    const QStringList texts = {"", "a\n", QString(QChar(0xD800)) + "x" + QChar(0xDC00) + "\n", long_line, code, many,
                               QString(16 * 1024 - 1, QLatin1Char('b')) + pair};
    for (const QString& text : texts) {
        const auto doc = ReadMarkdown(text);
        EXPECT_EQ(WriteMarkdownBytes(*doc), WriteMarkdown(*doc).toUtf8()) << text.left(40).toStdString();
    }
}

TEST(Writer, FileIsReplacedAtomically) {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.md");
    auto doc = ReadMarkdown("# Hello\n");
    WriteMarkdownFile(target, *doc);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "# Hello\n");
    f.close();
    // A target that cannot be replaced (a non-empty folder) keeps no temporary file behind.
    const QString folder = dir.filePath("folder.md");
    QDir().mkdir(folder);
    QFile inner(folder + "/x");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    EXPECT_THROW(WriteMarkdownFile(folder, *doc), EFileError);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).size(), 0);
}

TEST(RoundTrip, HandWrittenCorpus) {
    QDirIterator it(QStringLiteral(QUENLITH_SOURCE_DIR "/tests/markdown/corpus/roundtrip"), QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString problem = roundtrip::CheckRoundTrip(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(problem.isEmpty()) << f.fileName().toStdString() << ": " << problem.toStdString();
        ++files;
    }
    EXPECT_GT(files, 5);
}

TEST(RoundTrip, FuzzerFindings) {
    // Minimised inputs the round-trip fuzzer found, and how they are written.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // A source block keeps its indentation; the list before it stands as
        // far in, or it would take the source block in.
        {" -\n\n\n [", " - \n\n\n\n [\n"},
        {"  - a\n    - b\n\n\n  [x", "  - a\n    - b\n\n\n\n  [x\n"},
        {" - a\n\n\n - b\n\n\n\n\n `\n[", " - a\n\n\n\n - b\n\n\n\n\n\n `\n[\n"},
        // A reference label that starts in a code block and ends in a later
        // block makes "r[" a source block; no empty line may end the label.
        {"r[\n\n```\n[\n```\n]:", "r[\n\n```\n[\n```\n]:\n"},
        {"r[\n\n```\n[\n```\n***\n```\n```\n]: x", "r[\n\n```\n[\n```\n---\n```\n```\n]: x\n"},
        {"r[\n\n```\n[\n```\nfoo\n# h\n]: x", "r[\n\n```\n[\n```\nfoo\n# h\n]: x\n"},
        {"r[\n\n```\n[\n```\n| a |\n|---|\n| b |\n]: x", "r[\n\n```\n[\n```\n| a |\n| --- |\n| b |\n]: x\n"},
        {"r[\n\n```\n[\n```\n\n]: x", "r[\n\n```\n[\n```\n\n]: x\n"},
        // A reference definition on the line after an item's marker or
        // above a setext underline keeps its own line.
        {"1.\n[V]()]:\n\nx[", "1.\n   [V](<>)]:\n\nx[\n"},
        {"* \n  [a](b)]: c\n\nx[", "-\n  [a](<b>)]: c\n\nx[\n"},
        {"[V]()]:\n===\n\nx[", "[V](<>)]:\n===\n\nx[\n"},
        {"1. [V]()]:\n\nx[", "1. [V](<>)]:\n\nx[\n"},
        {":\n[s](]:)\n=\nr[", ":\n[s](<]:>)\n===\n\nr[\n"},
    };
    for (const Case& c : cases) {
        const QString problem = roundtrip::CheckRoundTrip(QString::fromUtf8(c.in));
        EXPECT_TRUE(problem.isEmpty()) << c.in << ": " << problem.toStdString();
        EXPECT_EQ(WriteMarkdown(*ReadMarkdown(QString::fromUtf8(c.in))), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(RoundTrip, MarkdownFilesOnThisMachine) {
    // Whatever Markdown the system's packages ship is real-world input.
    QDirIterator it(QStringLiteral("/usr/share/doc"), {"*.md", "*.markdown"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext() && files < 400) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024) continue;
        const QString problem = roundtrip::CheckRoundTrip(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(problem.isEmpty()) << f.fileName().toStdString() << ": " << problem.toStdString();
        ++files;
    }
}

TEST(RoundTrip, GeneratedDocuments) {
    // Random documents built from the pieces the reader knows, written and
    // read back.
    QRandomGenerator rng(20261213);
    const QStringList words = {"alpha", "be_ta", "*", "**", "_", "`", "[", "]", "(", ")", "<", ">", "\\", "|", "#",
                               "{{x}}", "{{", "}}", "&#10;", "&", "!", " ", "  ", "\t", "-", "1.", "~", "\u00e9",
                               "\U0001F600", "[t](u.md)", "![i](p.png)", "`c`", "**b**", "*i*", ":", "\""};
    const QStringList prefixes = {"", "# ", "- ", "  - ", "1. ", "> ", "| ", "    ", "```\n", "---\n", "\n"};
    for (int n = 0; n < 600; ++n) {
        QString text;
        const int lines = 1 + rng.bounded(8);
        for (int l = 0; l < lines; ++l) {
            text += prefixes.at(rng.bounded(static_cast<int>(prefixes.size())));
            const int count = rng.bounded(7);
            for (int w = 0; w < count; ++w) text += words.at(rng.bounded(static_cast<int>(words.size())));
            text += rng.bounded(3) == 0 ? "\n\n" : "\n";
        }
        const QString problem = roundtrip::CheckRoundTrip(text);
        ASSERT_TRUE(problem.isEmpty()) << "input:\n" << text.toStdString() << "\n" << problem.toStdString();
    }
}

TEST(BadInput, HugeAndHostileTextsStayLinear) {
    // These would take minutes with quadratic behaviour; a linear reader
    // handles each in well under a second.
    const QString cases[] = {
        QString(100000, QLatin1Char('[')),
        QString(100000, QLatin1Char('*')) + "a",
        QStringLiteral("*a ").repeated(50000),
        QStringLiteral("_a ").repeated(50000) + "_",
        QStringLiteral("[a](").repeated(30000),
        QStringLiteral("`` ` ").repeated(30000),
        QStringLiteral("{{").repeated(50000),
        QStringLiteral("- ").repeated(20000) + "x",
        QStringLiteral("|---|\n").repeated(20000) + "| a | b |\n",
        QString(1000, QChar(0)) + QChar(0xD800) + "text" + QChar(0xDC00),
        // Long delimiter runs on both sides of a word, 1 MB in all: every
        // place in a run is an opener or closer to try.
        QString(500000, QLatin1Char('*')) + "a" + QString(500000, QLatin1Char('*')),
        QString(500000, QLatin1Char('_')) + "a" + QString(500000, QLatin1Char('_')),
        QString(333333, QLatin1Char('*')) + "a" + QString(333333, QLatin1Char('_')) + "b" +
            QString(333333, QLatin1Char('*')),
        QStringLiteral("**a").repeated(333333),
        QStringLiteral("*_").repeated(250000) + "a" + QStringLiteral("_*").repeated(250000),
    };
    for (const QString& text : cases) {
        auto doc = ReadMarkdown(text);
        EXPECT_GE(doc->Count(), 1);
        WriteMarkdown(*doc);
        bool found = false;
        ReadMarkdownFragment(text.left(20000), found);
    }
}

TEST(Paths, RecognitionAndRebasing) {
    EXPECT_TRUE(IsWebAddress("https://example.com"));
    EXPECT_TRUE(IsWebAddress("www.example.com/x"));
    EXPECT_FALSE(IsWebAddress("www.example.com"));
    EXPECT_FALSE(IsLikelyPath("README"));
    EXPECT_FALSE(IsLikelyPath("docs/README"));
    EXPECT_TRUE(IsLikelyPath("docs\\README"));
    EXPECT_TRUE(IsLikelyPath("/etc/hosts"));
    EXPECT_TRUE(IsLikelyPath("\"my docs/a b.txt\""));
    EXPECT_TRUE(IsSinglePath("notes/today.md"));
    EXPECT_FALSE(IsSinglePath("notes/today.md is here"));

    const auto spans = FindPathSpans("see (C:\\Temp\\x.txt). and www.example.org/a, too");
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].Start, 6);
    EXPECT_EQ(spans[0].Count, 13);
    EXPECT_TRUE(spans[1].WebURL);

    EXPECT_EQ(RebasePath("img/a.png", "/docs", "/docs/sub"), "../img/a.png");
    EXPECT_EQ(RebasePath("img/a b.png?x=1", "/docs", "/docs/sub"), "../img/a b.png?x=1");
    EXPECT_EQ(RebasePath("/abs/a.png", "/docs", "/other"), "/abs/a.png");
    EXPECT_EQ(RebasePath("data:image/png;base64,xx", "/docs", "/other"), "data:image/png;base64,xx");
    EXPECT_EQ(RebasePath("a%231.png", "/docs", "/docs/sub"), "../a%231.png");
    EXPECT_EQ(ResolveImageSource("../a%231.png", "/docs/sub"), "/docs/a#1.png");
    EXPECT_EQ(ResolveImageSource("ftp://host/x.png", "/docs"), "invalid:ftp://host/x.png");
    EXPECT_EQ(ResolveImageSource("file:///tmp/x.png", "/docs"), "/tmp/x.png");
    EXPECT_EQ(ResolveImageSource("#frag", "/docs"), "invalid:empty");

    auto doc = ReadMarkdown("![a](img/a.png) [l](notes.md#top)");
    doc->SetBaseDirectory("/docs");
    auto moved = RebaseDocument(*doc, "/docs/sub");
    EXPECT_EQ(moved->Block(0)->Runs()[0].ImageSource(), "../img/a.png");
    EXPECT_EQ(moved->Block(0)->Runs().last().LinkURL(), "../notes.md#top");
    EXPECT_EQ(moved->Block(0)->ID(), doc->Block(0)->ID());
}

TEST(Images, PNGDataURIsDecodeWithinTheirLimits) {
    const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
    EXPECT_EQ(DecodePNGDataURI("DATA:image/PNG;base64," + QString::fromLatin1(png.toBase64())), png);
    EXPECT_TRUE(IsPNGDataURI("Data:Image/Png;Base64,AAAA"));
    EXPECT_FALSE(IsPNGDataURI("data:image/jpeg;base64,AAAA"));
    auto message = [](const QString& source) {
        try {
            DecodePNGDataURI(source);
        } catch (const EFileError& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message("data:image/png;base64,"), "The image is empty or too large");
    EXPECT_EQ(message("data:image/png;base64," + QString(11184813, QLatin1Char('A'))), "The image exceeds 8 MB");
    // Just inside the text limit, but more than 8 MiB once decoded.
    EXPECT_EQ(message("data:image/png;base64," + QString(11184812, QLatin1Char('A'))),
              "The image is empty or too large");
}
