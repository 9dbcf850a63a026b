#include "markdown/model.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

TMDRun Styled(const QString& text, TMDStyles styles) { return MakeRun(text, styles); }

}  // namespace

TEST(ModelRuns, MergesEqualFormatsButNeverImages) {
    TMDBlock block;
    block.SetRuns({Styled("ab", StyleBit(msBold)), Styled("cd", StyleBit(msBold)),
                   MakeImageRun("a.png", "a", ""), MakeImageRun("a.png", "a", "")});
    ASSERT_EQ(block.Runs().size(), 3);
    EXPECT_EQ(block.Runs()[0].Text, "abcd");
    EXPECT_EQ(block.Runs()[1].Text, QString(kObjectChar));
    EXPECT_EQ(block.Text(), QString("abcd") + kObjectChar + kObjectChar);
}

TEST(ModelRuns, ImageRunsLoseCodeStyleAndGetObjectText) {
    TMDBlock block;
    TMDRun image = MakeImageRun("x.png", "alt", "");
    image.Text = "junk";
    image.Styles = StyleBit(msCode) | StyleBit(msBold);
    block.SetRuns({image});
    ASSERT_EQ(block.Runs().size(), 1);
    EXPECT_EQ(block.Runs()[0].Text, QString(kObjectChar));
    EXPECT_EQ(block.Runs()[0].Styles, StyleBit(msBold));
}

TEST(ModelRuns, PlaceholderBecomesOneRunWithUnitedStyles) {
    TMDBlock block;
    block.SetRuns({Styled("x {{na", StyleBit(msBold)), Styled("me}} y", StyleBit(msItalic))});
    ASSERT_EQ(block.Runs().size(), 3);
    EXPECT_EQ(block.Runs()[0].Text, "x ");
    EXPECT_EQ(block.Runs()[1].Text, "{{name}}");
    EXPECT_EQ(block.Runs()[1].Styles, StyleBit(msBold) | StyleBit(msItalic));
    EXPECT_EQ(block.Runs()[2].Text, " y");
}

TEST(ModelRuns, PlaceholderKeepsLinkOnlyWhenAllPiecesShareIt) {
    TMDRun a = Styled("{{a", 0);
    a.IsLink = true;
    a.SetLinkURL("u");
    TMDRun b = Styled("b}}", StyleBit(msBold));
    b.IsLink = true;
    b.SetLinkURL("u");
    TMDBlock same;
    same.SetRuns({a, b});
    ASSERT_EQ(same.Runs().size(), 1);
    EXPECT_TRUE(same.Runs()[0].IsLink);
    b.SetLinkURL("v");
    TMDBlock mixed;
    mixed.SetRuns({a, b});
    ASSERT_EQ(mixed.Runs().size(), 1);
    EXPECT_FALSE(mixed.Runs()[0].IsLink);
}

TEST(ModelRuns, PlaceholderIsShortestStretchOnOneLine) {
    QString s = "{{a\n}} {{b{{c}}";
    int from = 0, first = 0, after = 0;
    ASSERT_TRUE(FindPlaceholder(s, from, first, after));
    EXPECT_EQ(s.mid(first, after - first), "{{c}}");
    EXPECT_FALSE(FindPlaceholder(s, from, first, after));
    int lo = 13, hi = 13;
    ExpandToPlaceholders(s, lo, hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 15);
}

TEST(ModelRuns, APlaceholderNeverTakesAnImageIn) {
    const QString s = QStringLiteral("{{a") + kObjectChar + QStringLiteral("b}} {{c}}");
    int from = 0, first = 0, after = 0;
    ASSERT_TRUE(FindPlaceholder(s, from, first, after));
    EXPECT_EQ(s.mid(first, after - first), "{{c}}");

    TMDBlock block;
    block.SetRuns({MakeRun("{{x ", 0), MakeImageRun("a.png", "alt", ""), MakeRun(" y}}", StyleBit(msBold))});
    ASSERT_EQ(block.Runs().size(), 3);
    EXPECT_TRUE(block.Runs()[1].IsImage);
    EXPECT_EQ(block.Runs()[1].ImageSource(), "a.png");
}

TEST(ModelKinds, ThematicBreakKeepsKindOnlyForRuleText) {
    TMDBlock block(bkThematicBreak);
    EXPECT_EQ(block.Text(), "---");
    block.SetText("***");
    EXPECT_EQ(block.Kind(), bkThematicBreak);
    block.SetText("text");
    EXPECT_EQ(block.Kind(), bkParagraph);
}

TEST(ModelKinds, VerbatimKindsFlattenLinksToSource) {
    TMDBlock block(bkHeading1);
    TMDRun link = Styled("label", StyleBit(msBold));
    link.IsLink = true;
    link.SetLinkURL("notes.md");
    block.SetRuns({link});
    block.SetKind(bkCode);
    ASSERT_EQ(block.Runs().size(), 1);
    EXPECT_EQ(block.Text(), "[label](<notes.md>)");
    EXPECT_EQ(block.Runs()[0].Styles, 0);
    block.SetKind(bkParagraph);
    EXPECT_FALSE(block.Runs()[0].IsLink);
}

TEST(ModelKinds, TableToParagraphUsesTabsAndLineFeeds) {
    TMDBlock block(bkTable);
    const char* texts[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) block.Table()->Cell(i)->SetText(texts[i]);
    block.SetKind(bkParagraph);
    EXPECT_EQ(block.Text(), "a\tb\nc\td");
    EXPECT_EQ(block.Table(), nullptr);
    block.SetKind(bkTable);
    EXPECT_EQ(block.Table()->Cell(0)->Text(), "a\tb\nc\td");
    EXPECT_TRUE(block.Runs().isEmpty());
}

TEST(ModelKinds, HeadingLevelsAndCaptions) {
    EXPECT_EQ(HeadingLevel(bkHeading5), 5);
    EXPECT_EQ(HeadingLevel(bkTable), 0);
    EXPECT_EQ(HeadingKind(4), bkHeading4);
    EXPECT_THROW(HeadingKind(7), EArgumentOutOfRange);
    EXPECT_EQ(BlockKindCaption(bkRaw), "Source Markdown");
}

TEST(ModelIdentity, CloneKeepsIdentityDuplicateDoesNot) {
    TMDBlock block(bkTable);
    block.Table()->Cell(1)->SetText("x");
    auto clone = block.Clone();
    auto dup = block.Duplicate();
    EXPECT_EQ(clone->ID(), block.ID());
    EXPECT_EQ(clone->Revision(), block.Revision());
    EXPECT_EQ(clone->Table()->Cell(1)->ID(), block.Table()->Cell(1)->ID());
    EXPECT_NE(dup->ID(), block.ID());
    EXPECT_GT(dup->Revision(), block.Revision());
    EXPECT_NE(dup->Table()->Cell(1)->ID(), block.Table()->Cell(1)->ID());
    EXPECT_EQ(dup->Table()->Cell(1)->Text(), "x");
    const auto before = block.Revision();
    block.Table()->Cell(0)->SetText("y");
    EXPECT_GT(block.Revision(), before);
}

TEST(ModelTable, RangeErrorsLeaveTableUnchanged) {
    EXPECT_THROW(TMDTable(0, 1), ERangeError);
    EXPECT_THROW(TMDTable(1, 65), ERangeError);
    TMDTable table(2, 3);
    EXPECT_THROW(table.InsertRow(3), ERangeError);
    EXPECT_THROW(table.InsertColumn(-1), ERangeError);
    EXPECT_THROW(table.Index(2, 0), ERangeError);
    table.InsertColumn(1);
    EXPECT_EQ(table.Columns(), 4);
    table.SetAlignment(3, caRight);
    table.DeleteColumn(0);
    EXPECT_EQ(table.Alignment(2), caRight);
    table.DeleteRow(0);
    table.DeleteRow(0);  // one row left: nothing happens
    EXPECT_EQ(table.Rows(), 1);
}

TEST(ModelDocument, ClampHandlesBlocksTablesAndSurrogates) {
    TMDDocument doc;
    doc.Block(0)->SetText(QString("a") + QChar(0xD83D) + QChar(0xDE00));
    doc.Add(std::make_unique<TMDBlock>(bkParagraph));
    doc.Add(std::make_unique<TMDBlock>(bkTable));
    doc.Block(2)->Table()->Cell(3)->SetText("end");
    EXPECT_EQ(doc.Clamp({5, 0}), TMDPosition(2, 0, 0));
    EXPECT_EQ(doc.Clamp({0, 2}), TMDPosition(0, 1));
    EXPECT_EQ(doc.Clamp({2, -1, 100}), TMDPosition(2, 3, 3));
    EXPECT_EQ(doc.TextBlock({2, 3, 0})->Text(), "end");
}

TEST(ModelDocument, PlainTextOfEmptyDocumentIsEmpty) {
    TMDDocument doc;
    EXPECT_EQ(doc.PlainText(), "");
    doc.Add(std::make_unique<TMDBlock>(bkThematicBreak));
    TMDBlock* p = doc.Add(std::make_unique<TMDBlock>(bkParagraph));
    TMDRun link = MakeRun("label", 0);
    link.IsLink = true;
    link.SetLinkURL("x");
    p->SetRuns({link, MakeImageRun("i.png", "alt", "")});
    EXPECT_EQ(doc.PlainText(), "\n---\nlabelalt");
}

TEST(ModelLists, PlanGivesParentsIndentsAndGroups) {
    TMDDocument doc(true);
    auto add = [&](TMDBlockKind kind, int level, int number = 1) {
        TMDBlock* b = doc.Add(std::make_unique<TMDBlock>(kind));
        b->SetListLevel(level);
        b->SetNumber(number);
        return b;
    };
    add(bkBullet, 0);
    add(bkBullet, 1);
    add(bkNumber, 0, 7);
    add(bkNumber, 0, 1);
    add(bkNumber, 1, 1);
    const auto plan = doc.ListPlan();
    EXPECT_EQ(plan[1].ParentIndex, 0);
    EXPECT_EQ(plan[1].IndentColumns, 2);
    EXPECT_EQ(plan[2].GroupStart, 2);
    EXPECT_EQ(plan[2].Number, 7);
    EXPECT_EQ(plan[3].Number, 8);
    EXPECT_EQ(plan[3].GroupStart, 2);
    EXPECT_EQ(plan[4].IndentColumns, 3);
}

TEST(ModelLists, NormalizeDropsOrphansAndLiftsTooDeepItems) {
    TMDDocument doc(true);
    TMDBlock* item = doc.Add(std::make_unique<TMDBlock>(bkBullet));
    TMDBlock* deep = doc.Add(std::make_unique<TMDBlock>(bkBullet));
    deep->SetListLevel(3);
    TMDBlock* deeper = doc.Add(std::make_unique<TMDBlock>(bkBullet));
    deeper->SetListLevel(4);
    TMDBlock* cont = doc.Add(std::make_unique<TMDBlock>(bkParagraph));
    cont->SetListOwner(item->ID(), 0);
    TMDBlock* orphan = doc.Add(std::make_unique<TMDBlock>(bkParagraph));
    orphan->SetListOwner(424242, 2);
    doc.NormalizeLists();
    EXPECT_EQ(deep->ListLevel(), 1);
    EXPECT_EQ(deeper->ListLevel(), 2);
    EXPECT_EQ(cont->ListLevel(), 0);
    EXPECT_EQ(cont->ListOwnerID(), item->ID());
    EXPECT_EQ(orphan->ListOwnerID(), 0);
    EXPECT_EQ(orphan->ListLevel(), 0);
    EXPECT_EQ(doc.ListSubtreeEnd(0), 4);
    EXPECT_EQ(doc.ListItemIndex(3), 0);
}

TEST(ModelText, WordBoundariesAndClasses) {
    const QString s = "foo_bar, baz" + QString(kObjectChar) + "qux";
    EXPECT_EQ(NextWordBoundary(s, 0), 7);
    EXPECT_EQ(NextWordBoundary(s, 7), 9);
    EXPECT_EQ(PreviousWordBoundary(s, 12), 9);
    EXPECT_EQ(PreviousWordBoundary(s, 13), 12);
    EXPECT_EQ(CharClass(s, 3), 1);
    EXPECT_EQ(NormalizeNewlines("a\r\nb\rc"), "a\nb\nc");
    EXPECT_TRUE(IsThematicBreakLine("   - - -"));
    EXPECT_FALSE(IsThematicBreakLine("    ---"));
    EXPECT_FALSE(IsThematicBreakLine("--"));
}

TEST(ModelText, ValidationRefusesNulAndUnpairedSurrogates) {
    EXPECT_NO_THROW(ValidateMarkdownText(QString::fromUtf8("plain, \xF0\x9F\x98\x80 and ü")));
    EXPECT_NO_THROW(ValidateMarkdownText(QString()));
    const QString bad[] = {QString(QChar(0)), QStringLiteral("a") + QChar(0xD83D), QString(QChar(0xDE00)) + "a",
                           QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y")};
    for (const QString& text : bad) {
        try {
            ValidateMarkdownText(text);
            ADD_FAILURE() << "accepted a bad text";
        } catch (const EArgumentError& error) {
            EXPECT_EQ(error.message(), "Markdown must contain valid UTF-16 text without NUL characters.");
        }
    }
}
