// The Mermaid lexer, label decoding and parser: supported constructs,
// unsupported ones, syntax errors and limits.
#include "diagram_test_support.h"

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// Parses with the given limits and returns the diagnostic of the thrown failure; if the parse
// succeeds, it records a test failure and returns an empty diagnostic, so the caller's
// expectations fail as well.
TMDVisualDiagnostic ParseFailure(const QString& source, const TMDVisualLimits& limits = {}) {
    TMDVisualRequest request = PinnedRequest(source);
    request.Limits = limits;
    try {
        TMDMermaidParser(request, nullptr).Parse();
    } catch (const EMDVisualFailure& f) {
        return f.Diagnostic();
    }
    ADD_FAILURE() << "parsed without failure: " << source.left(80).toStdString();
    return {};
}

// Tokenizes with default limits and no cancel callback and keeps the values of one token kind in
// source order.
QStringList TokenValues(const QString& source, TMDMermaidTokenKind kind) {
    QStringList out;
    for (const TMDMermaidToken& t : TokenizeMermaid(source, {}, nullptr))
        if (t.Kind == kind) out << t.Value;
    return out;
}

}  // namespace

// Which arrows are recognised depends on the diagram kind named in the header.
TEST(MermaidLexerTest, ArrowsAndModes) {
    EXPECT_EQ(TokenValues(QStringLiteral("graph LR\nA-->B\nA-.->B\nA==>B\nA<-->B\nA---B"), tkArrow),
              (QStringList{"-->", "-.->", "==>", "<-->", "---"}));
    // Sequence-only arrows are not arrows in flowcharts.
    EXPECT_EQ(TokenValues(QStringLiteral("graph LR\nA->>B"), tkArrow), QStringList());
    // In sequence mode these three forms are arrows.
    EXPECT_EQ(TokenValues(QStringLiteral("sequenceDiagram\nA->>B: hi\nA-)B: x\nA--xB: y"), tkArrow),
              (QStringList{"->>", "-)", "--x"}));
    // A semicolon ends a statement, and the message text after the colon is one token with its
    // inner spaces kept.
    EXPECT_EQ(TokenValues(QStringLiteral("sequenceDiagram\nA->>B: hi; B-->>A: ho ho"), tkText),
              (QStringList{"hi", "ho ho"}));
    // The alias after "as" is one text token, spaces included.
    EXPECT_EQ(TokenValues(QStringLiteral("sequenceDiagram\nparticipant A as Alice Smith"), tkText),
              QStringList{"Alice Smith"});
    EXPECT_EQ(TokenValues(QStringLiteral("sequenceDiagram\nloop Every minute"), tkText), QStringList{"Every minute"});
}

// The directive is one token holding the whole %%{...}%% text.
TEST(MermaidLexerTest, CommentsDirectivesStringsAndEntities) {
    const auto tokens = TokenizeMermaid(QStringLiteral("%%{init: x}%%\ngraph TD %% note\nA[\"a %% b\"] --> B[x &amp; y]"), {}, nullptr);
    ASSERT_EQ(tokens.front().Kind, tkDirective);
    EXPECT_EQ(tokens.front().Value, QStringLiteral("%%{init: x}%%"));
    // A comment runs from %% to the end of the line, and the token keeps the marker.
    EXPECT_EQ(TokenValues(QStringLiteral("graph TD %% note\nA"), tkComment), QStringList{"%% note"});
    // %% inside quotes is not a comment; the string token keeps its quotes.
    EXPECT_EQ(TokenValues(QStringLiteral("graph TD\nA[\"a %% b\"]"), tkString), QStringList{"\"a %% b\""});
    // The lexer leaves entities alone; they are decoded later by DecodeLabel.
    EXPECT_TRUE(TokenValues(QStringLiteral("graph TD\nA[x &amp; y]"), tkWord).contains(QStringLiteral("&amp;")));
    EXPECT_EQ(tokens.back().Kind, tkEOF);
}

// Lines and columns count from 1 and the offset from 0: "graph TD\n" takes offsets 0 to 8, then
// two spaces, "A" and a space put the arrow at offset 13, column 5.
TEST(MermaidLexerTest, LinesAndColumns) {
    const auto tokens = TokenizeMermaid(QStringLiteral("graph TD\n  A --> B"), {}, nullptr);
    const auto it = std::find_if(tokens.begin(), tokens.end(), [](const TMDMermaidToken& t) { return t.Kind == tkArrow; });
    ASSERT_NE(it, tokens.end());
    EXPECT_EQ(it->Span.Line, 2);
    EXPECT_EQ(it->Span.Column, 5);
    EXPECT_EQ(it->Span.Offset, 13);
}

TEST(MermaidLexerTest, Failures) {
    // A NUL character anywhere in the source is refused with the detail "NUL".
    EXPECT_EQ(ParseFailure(QStringLiteral("graph TD\nA[x\u0000y]")).Detail, QStringLiteral("NUL"));
    // An unterminated string reports the text from its quote onwards, on the line where it opened.
    const TMDVisualDiagnostic unterminated = ParseFailure(QStringLiteral("graph TD\nA[\"abc"));
    EXPECT_EQ(unterminated.Status, vsSyntaxError);
    EXPECT_EQ(unterminated.Detail, QStringLiteral("\"abc"));
    EXPECT_EQ(unterminated.Span.Line, 2);
}

// The limit is inclusive: exactly 40 characters parse, 41 fail with "@SourceSize".
TEST(MermaidLexerTest, SourceLengthLimitIsTheLongestBuiltSource) {
    TMDVisualLimits limits;
    limits.SourceLength = 40;
    QString exact = QStringLiteral("graph TD\nA-->B\n%%");
    // The padding goes into the trailing comment, so the source stays valid at any length.
    exact += QString(40 - exact.size(), u'x');
    ASSERT_EQ(exact.size(), 40);
    TMDVisualRequest request = PinnedRequest(exact);
    request.Limits = limits;
    EXPECT_NO_THROW(TMDMermaidParser(request, nullptr).Parse());
    const TMDVisualDiagnostic d = ParseFailure(exact + u'x', limits);
    EXPECT_EQ(d.Detail, QStringLiteral("@SourceSize"));
}

// The third argument is the length limit; the fourth decides whether enclosing double quotes are
// removed.
TEST(MermaidLabelTest, Decoding) {
    struct Case {
        const char* input;
        bool quotes;
        QString expected;
    };
    const Case cases[] = {
        {"  plain  ", true, "plain"},
        {"\"quoted\"", true, "quoted"},
        {"\"quoted\"", false, "\"quoted\""},
        {"one<br/>two", true, "one\ntwo"},
        {"one< BR >two", true, "one\ntwo"},
        {"a < b", true, "a < b"},
        {"a \\\"b\\\" \\\\ \\n\\t\\q", true, "a \"b\" \\ \n\t\\q"},
        {"&quot;&amp;&lt;&gt;&nbsp;#35;&#65;", true, QString("\"&<>") + QChar(0xA0) + "#A"},
        {"&#128512;", true, QString::fromUcs4(U"\U0001F600", 1)},
        {"&unknown;", true, "&unknown;"},
    };
    // Cases in order: trimming, quote removal only when asked, <br> in any spacing or case
    // becoming a newline, a lone "<" kept, backslash escapes with unknown ones kept, named and
    // numeric entities including the "#35;" form without "&", a code point above the 16-bit range,
    // and an unknown entity left as written.
    for (const Case& c : cases)
        EXPECT_EQ(DecodeLabel(QString::fromUtf8(c.input), {}, 4096, c.quotes), c.expected) << c.input;
}

// Backtick labels and HTML tags other than <br> are unsupported; numeric references to 0, above
// 0x10FFFF (1114112 is 0x110000), to surrogates (55296 to 57343) or too large to hold are syntax
// errors whose detail is the reference itself.
TEST(MermaidLabelTest, RefusedLabels) {
    struct Case {
        const char* input;
        TMDVisualStatus status;
        QString detail;
    };
    const Case cases[] = {
        {"`**md**`", vsUnsupported, "Markdown Strings"},
        {"<b>bold</b>", vsUnsupported, "<b>bold</b>"},
        // Numbers that are no character are refused, not decoded.
        {"&#0;", vsSyntaxError, "&#0;"},
        {"#1114112;", vsSyntaxError, "#1114112;"},
        {"&#55296;", vsSyntaxError, "&#55296;"},
        {"&#57343;", vsSyntaxError, "&#57343;"},
        {"&#999999999999;", vsSyntaxError, "&#999999999999;"},
    };
    for (const Case& c : cases) {
        try {
            DecodeLabel(QString::fromUtf8(c.input), {}, 4096, true);
            ADD_FAILURE() << c.input;
        } catch (const EMDVisualFailure& f) {
            EXPECT_EQ(f.Diagnostic().Status, c.status) << c.input;
            EXPECT_EQ(f.Diagnostic().Detail, c.detail) << c.input;
        }
    }
    // Eleven characters against a limit of 10 fail with "@Labels".
    try {
        DecodeLabel(QString(11, u'x'), {}, 10, true);
        ADD_FAILURE();
    } catch (const EMDVisualFailure& f) {
        EXPECT_EQ(f.Diagnostic().Detail, QStringLiteral("@Labels"));
    }
}

// A node without brackets takes its id as label and the rectangle shape; "-->" gives a triangle at
// the target and none at the source.
TEST(MermaidParserTest, SimpleFlowchart) {
    const auto doc = ParseSource(QStringLiteral("graph LR\n  A --> B"));
    EXPECT_EQ(doc->Kind, mkFlowchart);
    EXPECT_EQ(doc->Direction, fdLR);
    ASSERT_EQ(doc->Nodes.size(), 2u);
    EXPECT_EQ(doc->Nodes[0]->LabelText, QStringLiteral("A"));
    EXPECT_EQ(doc->Nodes[1]->Shape, fsRectangle);
    ASSERT_EQ(doc->Edges.size(), 1u);
    EXPECT_EQ(doc->Edges[0]->ToHead, ahTriangle);
    EXPECT_EQ(doc->Edges[0]->FromHead, ahNone);
    // The syntax outline lists the header first, then each statement.
    ASSERT_GE(doc->Syntax.size(), 2u);
    EXPECT_EQ(doc->Syntax[0].Kind, skHeader);
    EXPECT_EQ(doc->Syntax[1].Kind, skStatement);
}

// Nodes keep the order of their first mention, and the later "a[renamed]" relabels node 0 without
// adding a node; brackets inside quotes do not close the label.
TEST(MermaidParserTest, ShapesAndLabels) {
    const auto doc = ParseSource(QStringLiteral(
        "flowchart TD\na[rect] --> b(round) --> c([stadium]) --> d{diamond} --> e((circle)) --> f[[sub]] --> g[(db)]\n"
        "h[\"quoted [x]\"]\na[renamed]"));
    const TMDFlowShape shapes[] = {fsRectangle, fsRounded, fsStadium, fsDiamond, fsCircle, fsSubroutine, fsCylinder};
    const char* labels[] = {"renamed", "round", "stadium", "diamond", "circle", "sub", "db"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc->Nodes[static_cast<size_t>(i)]->Shape, shapes[i]) << i;
        EXPECT_EQ(doc->Nodes[static_cast<size_t>(i)]->LabelText, QString::fromLatin1(labels[i])) << i;
    }
    EXPECT_EQ(doc->Nodes[7]->LabelText, QStringLiteral("quoted [x]"));
    // A chain of seven nodes gives six edges.
    EXPECT_EQ(doc->Edges.size(), 6u);
}

TEST(MermaidParserTest, EdgeLabelFormsAgree) {
    const auto a = ParseSource(QStringLiteral("graph TD\nA -- yes --> B"));
    const auto b = ParseSource(QStringLiteral("graph TD\nA -->|yes| B"));
    ASSERT_EQ(a->Edges.size(), 1u);
    ASSERT_EQ(b->Edges.size(), 1u);
    EXPECT_EQ(a->Edges[0]->LabelText, QStringLiteral("yes"));
    EXPECT_EQ(b->Edges[0]->LabelText, QStringLiteral("yes"));
}

TEST(MermaidParserTest, ArrowProperties) {
    const auto doc = ParseSource(QStringLiteral("graph TD\nA <==> B\nA -.- C\nA --- D\nA <-.-> E"));
    const auto& e = doc->Edges;
    EXPECT_FLOAT_EQ(e[0]->Width, 3.0f);
    EXPECT_EQ(e[0]->FromHead, ahTriangle);
    EXPECT_EQ(e[0]->ToHead, ahTriangle);
    EXPECT_TRUE(e[1]->Dashed);
    EXPECT_EQ(e[1]->ToHead, ahNone);
    EXPECT_FALSE(e[2]->Dashed);
    EXPECT_TRUE(e[3]->Dashed);
    EXPECT_EQ(e[3]->FromHead, ahTriangle);
}

// An "&" list on both sides makes every pairing: 2 x 2 gives 4 edges.
TEST(MermaidParserTest, AmpersandListsAndEdgeBudget) {
    EXPECT_EQ(ParseSource(QStringLiteral("graph TD\nA & B --> C & D"))->Edges.size(), 4u);
    TMDVisualLimits limits;
    limits.Edges = 4;
    const TMDVisualDiagnostic d = ParseFailure(QStringLiteral("graph TD\nX --> Y\nA & B --> C & D"), limits);
    EXPECT_EQ(DiagnosticText(d), QStringLiteral("Diagram resource limit exceeded: edges. Line 3, column 7."));
}

TEST(MermaidParserTest, AmpersandProductDoesNotOverflow) {
    // 50000 x 50000 edges would wrap a 32-bit product into a small number.
    QString source = QStringLiteral("graph TD\nA");
    // 50000 sources times 50000 targets must still fail with "@Edges".
    for (int i = 0; i < 49999; ++i) source += QStringLiteral("&A");
    source += QStringLiteral("-->B");
    for (int i = 0; i < 49999; ++i) source += QStringLiteral("&B");
    EXPECT_EQ(ParseFailure(source).Detail, QStringLiteral("@Edges"));
}

// Each unsupported construct is reported with its own text as detail and the line where it stands.
TEST(MermaidParserTest, UnsupportedConstructs) {
    struct Case {
        const char* source;
        QString detail;
        int line;
    };
    const Case cases[] = {
        {"graph TD\nA --x B", "--x", 2},
        {"graph TD\nA --o B", "--o", 2},
        {"graph TD\nA-->B\nclick A callback", "click", 3},
        {"graph TD\nlinkStyle 0 stroke:#f00", "linkStyle", 2},
        {"graph TD\nA[`md`]", "Markdown Strings", 2},
        {"graph TD\nA[<b>x</b>]", "<b>x</b>", 2},
        {"graph TD\nA@{ shape: rect }", "A@", 2},
        {"graph TD\nA{{hex}}", "{{", 2},
        {"graph TD\nA --> B %%{init: x}%%", "%%{init: x}%%", 2},
        {"pie title Pets", "pie", 1},
        {"graph TD\nstyle A fill:#zzz", "#zzz", 2},
        {"graph TD\nstyle A font-size:12px", "font-size", 2},
        {"sequenceDiagram\nA<<->>B: hi", "<<->>", 2},
        {"sequenceDiagram\nrect rgb(0,0,0)", "rect", 2},
        {"sequenceDiagram\ntitle Hello", "title", 2},
    };
    for (const Case& c : cases) {
        const TMDVisualDiagnostic d = ParseFailure(QString::fromUtf8(c.source));
        EXPECT_EQ(d.Status, vsUnsupported) << c.source;
        EXPECT_EQ(d.Detail, c.detail) << c.source;
        EXPECT_EQ(d.Span.Line, c.line) << c.source;
    }
    // The message text is "Unsupported diagram construct: " and the detail, then the line and
    // column.
    EXPECT_EQ(DiagnosticText(ParseFailure(QStringLiteral("graph TD\nA-->B\nclick A cb"))),
              QStringLiteral("Unsupported diagram construct: click. Line 3, column 1."));
}

TEST(MermaidParserTest, SyntaxErrors) {
    struct Case {
        const char* source;
        QString detail;
        int line;
    };
    const Case cases[] = {
        {"graph TD\nend", "end", 2},
        {"graph\nA-->B", "\n", 1},
        {"graph XY\nA-->B", "XY", 1},
        {"graph TD\nsubgraph S\nA\n", "subgraph", 2},
        {"graph TD\nsubgraph S\nend\nsubgraph S\nend", "S", 4},
        {"graph TD\ndirection LR", "direction", 2},
        {"graph TD\nA[open", "[open", 2},
        {"sequenceDiagram\nend", "end", 2},
        {"sequenceDiagram\nA->>B: x\nloop forever\nA->>B: y", "loop forever", 3},
        {"sequenceDiagram\nelse x", "else", 2},
        {"sequenceDiagram\ndeactivate A", "A", 2},
        {"sequenceDiagram\nA-->>>>B: x", "-->>>>", 2},
        {"sequenceDiagram\nnote behind A: x", "behind", 2},
        {"", "", 1},
    };
    for (const Case& c : cases) {
        const TMDVisualDiagnostic d = ParseFailure(QString::fromUtf8(c.source));
        EXPECT_EQ(d.Status, vsSyntaxError) << c.source;
        EXPECT_EQ(d.Detail, c.detail) << c.source;
        EXPECT_EQ(d.Span.Line, c.line) << c.source;
    }
}

// 501 nodes exceed the default node limit; the message prefix is compared alone because the
// position depends on where counting stops.
TEST(MermaidParserTest, Limits) {
    QString nodes = QStringLiteral("graph TD\n");
    for (int i = 0; i < 501; ++i) nodes += QStringLiteral("n%1\n").arg(i);
    // 45 is the length of the compared prefix, "Line " included.
    EXPECT_EQ(DiagnosticText(ParseFailure(nodes)).left(45), QStringLiteral("Diagram resource limit exceeded: nodes. Line "));

    // 51 participants exceed the default participant limit.
    QString participants = QStringLiteral("sequenceDiagram\n");
    for (int i = 0; i < 51; ++i) participants += QStringLiteral("participant p%1\n").arg(i);
    EXPECT_EQ(ParseFailure(participants).Detail, QStringLiteral("@Participants"));

    TMDVisualLimits small;
    // With 3 events allowed, the fourth message fails.
    small.Events = 3;
    EXPECT_EQ(ParseFailure(QStringLiteral("sequenceDiagram\nA->>B: 1\nA->>B: 2\nA->>B: 3\nA->>B: 4"), small).Detail,
              QStringLiteral("@Events"));
    small = {};
    // With depth 2, a third nested subgraph, a third nested loop and a third activation of the
    // same participant each fail with "@Depth".
    small.Depth = 2;
    EXPECT_EQ(ParseFailure(QStringLiteral("graph TD\nsubgraph a\nsubgraph b\nsubgraph c\nend\nend\nend"), small).Detail,
              QStringLiteral("@Depth"));
    EXPECT_EQ(ParseFailure(QStringLiteral("sequenceDiagram\nloop a\nloop b\nloop c\nend\nend\nend"), small).Detail,
              QStringLiteral("@Depth"));
    EXPECT_EQ(ParseFailure(QStringLiteral("sequenceDiagram\nactivate A\nactivate A\nactivate A"), small).Detail,
              QStringLiteral("@Depth"));
    small = {};
    // A six-character label against a limit of 5 fails.
    small.LabelLength = 5;
    EXPECT_EQ(ParseFailure(QStringLiteral("graph TD\nA[123456]"), small).Detail, QStringLiteral("@Labels"));
}

// A label in brackets after the id names the group; without brackets the whole rest of the line,
// spaces included, is the label.
TEST(MermaidParserTest, SubgraphsAndReferences) {
    const auto doc = ParseSource(QStringLiteral(
        "graph TD\nsubgraph one [First group]\n  direction LR\n  a --> b\nend\nsubgraph two\n  c\nend\n"
        "subgraph three and more\nend\nx --> one"));
    ASSERT_EQ(doc->Groups.size(), 3u);
    EXPECT_EQ(doc->Groups[0]->LabelText, QStringLiteral("First group"));
    EXPECT_TRUE(doc->Groups[0]->HasDirection);
    EXPECT_EQ(doc->Groups[0]->Direction, fdLR);
    EXPECT_EQ(doc->Groups[1]->LabelText, QStringLiteral("two"));
    EXPECT_EQ(doc->Groups[2]->LabelText, QStringLiteral("three and more"));
    EXPECT_EQ(doc->Nodes[static_cast<size_t>(doc->NodeIndex(QStringLiteral("a")))]->GroupIndex, 0);
    EXPECT_EQ(doc->Nodes[static_cast<size_t>(doc->NodeIndex(QStringLiteral("c")))]->GroupIndex, 1);
    // "x --> one" makes "one" a reference node to group 0 that belongs to no group, marked by -1.
    const TMDFlowNode& ref = *doc->Nodes[static_cast<size_t>(doc->NodeIndex(QStringLiteral("one")))];
    EXPECT_EQ(ref.GroupReference, 0);
    EXPECT_EQ(ref.GroupIndex, -1);
    // Outline: subgraph statements are the parents of their contents.
    const auto& syntax = doc->Syntax;
    EXPECT_EQ(syntax[1].Kind, skGroup);
    EXPECT_EQ(syntax[2].Parent, 1);
    EXPECT_EQ(syntax[3].Parent, 1);
    EXPECT_EQ(syntax[4].Kind, skEnd);
}

// The "default" class applies to every node, and later class and style statements override earlier
// ones field by field.
TEST(MermaidParserTest, StylesResolveInOrder) {
    const auto doc = ParseSource(QStringLiteral(
        "graph TD\nclassDef default fill:#eee,stroke:red\nclassDef hot fill:#f00,stroke-width:3px\n"
        "classDef cold color:blue,stroke-dasharray: 5 5\nA:::hot --> B\nclass B,A cold\nstyle A stroke:#123456\n"
        "C\nstyle C stroke-dasharray:none,fill:transparent"));
    // A takes fill and width from "hot", text colour and dashes from "cold", and the stroke from
    // its own style line.
    const TMDMermaidStyle& a = doc->Nodes[0]->Style;
    EXPECT_EQ(a.Fill, 0xFF0000u);
    EXPECT_EQ(a.Stroke, 0x123456u);
    EXPECT_EQ(a.Text, 0x0000FFu);
    EXPECT_FLOAT_EQ(a.Width, 3.0f);
    EXPECT_TRUE(a.Dashed);
    // B has only "default" and "cold": fill and stroke from the first, dashes from the second.
    const TMDMermaidStyle& b = doc->Nodes[1]->Style;
    EXPECT_EQ(b.Fill, 0xEEEEEEu);
    EXPECT_EQ(b.Stroke, 0xFF0000u);
    EXPECT_TRUE(b.Dashed);
    // "transparent" resolves to no fill; "dasharray:none" clears Dashed but still marks the field
    // as set, so it overrides classes.
    const TMDMermaidStyle& c = doc->Nodes[2]->Style;
    EXPECT_EQ(c.Fill, kVisualNone);
    EXPECT_FALSE(c.Dashed);
    EXPECT_TRUE(c.Has(sfDashed));
}

// Participant C exists only through "activate", which makes three participants.
TEST(MermaidParserTest, SequenceStatements) {
    const auto doc = ParseSource(QStringLiteral(
        "sequenceDiagram\nparticipant A as Alice\nactor B\nautonumber\nA->>+B: hello; B-->>-A: back\n"
        "A-xB: lost\nA--)B: async\nnote left of A: left\nnote over A,B: both\nalt ok\nA->B: x\nelse bad\nA->B: y\nend\n"
        "par p\nA->B: z\nand q\nB->A: w\nend\nactivate C\ndeactivate C"));
    ASSERT_EQ(doc->Kind, mkSequence);
    ASSERT_EQ(doc->Participants.size(), 3u);
    EXPECT_EQ(doc->Participants[0]->LabelText, QStringLiteral("Alice"));
    EXPECT_TRUE(doc->Participants[1]->Actor);
    const auto& ev = doc->Events;
    // Events in order: four messages, two notes, the alt block (open, message, branch, message,
    // close), the par block (open, message, branch, message, close), then activate and deactivate.
    ASSERT_GE(ev.size(), 17u);
    EXPECT_EQ(ev[0]->Kind, seMessage);
    // autonumber numbers messages from 1; "+" activates the target (1) and "-" deactivates the
    // sender (-1).
    EXPECT_EQ(ev[0]->Number, 1);
    EXPECT_EQ(ev[0]->Activation, 1);
    EXPECT_EQ(ev[0]->LabelText, QStringLiteral("hello"));
    EXPECT_EQ(ev[0]->Head, ahTriangle);
    EXPECT_EQ(ev[1]->Number, 2);
    EXPECT_TRUE(ev[1]->Dashed);
    EXPECT_EQ(ev[1]->Activation, -1);
    EXPECT_EQ(ev[2]->Head, ahCross);
    EXPECT_EQ(ev[3]->Head, ahAsync);
    EXPECT_TRUE(ev[3]->Dashed);
    EXPECT_EQ(ev[4]->Kind, seNote);
    EXPECT_EQ(ev[4]->NotePosition, QStringLiteral("left"));
    EXPECT_EQ(ev[5]->Participants.size(), 2u);
    EXPECT_EQ(ev[6]->Kind, seOpen);
    EXPECT_EQ(ev[6]->Fragment, QStringLiteral("alt"));
    EXPECT_EQ(ev[6]->LabelText, QStringLiteral("ok"));
    // Events inside a fragment point to the index of its opening event.
    EXPECT_EQ(ev[7]->Parent, 6);
    EXPECT_EQ(ev[8]->Kind, seBranch);
    EXPECT_EQ(ev[10]->Kind, seClose);
    EXPECT_EQ(ev[15]->Kind, seClose);
    EXPECT_EQ(ev[16]->Kind, seActivate);
}
