#include "markdown/editing_strings.h"
#include "platform/errors.h"
#include "session_test_support.h"

using namespace quenlith;
using namespace quenlith::testing;

TEST(SessionBlockKind, SelectionEndingAtAStartLeavesThatBlock) {
    ClockedSession s(
        DocBuilder().Add(Block(bkParagraph, "a")).Add(Block(bkParagraph, "b")).Add(Block(bkParagraph, "c")).Take());
    s.Select({0, 0}, {2, 0});
    s.session.SetBlockKind(bkHeading2);
    EXPECT_EQ(s.B(0).Kind(), bkHeading2);
    EXPECT_EQ(s.B(1).Kind(), bkHeading2);
    EXPECT_EQ(s.B(2).Kind(), bkParagraph);
    const int steps = s.session.UndoCount();
    s.session.SetBlockKind(bkHeading2);
    EXPECT_EQ(s.session.UndoCount(), steps);
}

TEST(SessionBlockKind, ContinuationParagraphBecomesANestedItem) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "a")).Add(Block(bkParagraph, "p"), 0).Take());
    s.Caret(1, 0);
    s.session.SetBlockKind(bkBullet);
    EXPECT_EQ(s.B(1).Kind(), bkBullet);
    EXPECT_EQ(s.B(1).ListLevel(), 1);
    ExpectSessionInvariants(s.session);
}

TEST(SessionBlockKind, TableToParagraphKeepsTheCaretCharacter) {
    ClockedSession s(DocBuilder().Add(Table(2, 2, {"a", "b", "c", "dd"})).Take());
    s.Caret(0, 3, 1);
    s.session.SetBlockKind(bkParagraph);
    EXPECT_EQ(s.T(0), "a\tb\nc\tdd");
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 7));
}

TEST(SessionBlockKind, RefusesTooDeepNesting) {
    auto builder = DocBuilder();
    for (int level = 0; level <= 8; ++level) builder.Add(Block(bkBullet, "i", level));
    builder.Add(Block(bkParagraph, "p"), 8);
    ClockedSession s(builder.Take());
    s.Caret(9, 0);
    EXPECT_THROW(s.session.SetBlockKind(bkNumber), ERangeError);
    EXPECT_FALSE(s.session.CanUndo());
}

TEST(SessionRules, RuleSplitsAParagraphAndInCodeGoesAfter) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "abcd")).Add(Block(bkCode, "x")).Take());
    s.Caret(0, 2);
    s.session.InsertHorizontalRule();
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.T(0), "ab");
    EXPECT_EQ(s.B(1).Kind(), bkThematicBreak);
    EXPECT_EQ(s.T(2), "cd");
    EXPECT_EQ(s.session.Caret(), TMDPosition(2, 0));
    s.Caret(3, 1);
    s.session.InsertHorizontalRule();
    ASSERT_EQ(s.Count(), 6);
    EXPECT_EQ(s.B(4).Kind(), bkThematicBreak);
    EXPECT_EQ(s.session.Caret(), TMDPosition(5, 0));
}

TEST(SessionRules, ExitCodeBlockGoesPastTheWholeList) {
    ClockedSession s(DocBuilder()
                         .Add(Block(bkBullet, "a"))
                         .Add(Block(bkBullet, "b", 1))
                         .Add(Block(bkParagraph, "after"))
                         .Take());
    s.Caret(0, 1);
    s.session.ExitCodeBlock();
    EXPECT_EQ(s.session.Caret(), TMDPosition(2, 0));
    EXPECT_EQ(s.B(2).ListOwnerID(), 0);
    EXPECT_EQ(s.T(3), "after");
}

TEST(SessionLists, InsertListParagraphSplitsTheItem) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "abcd")).Take());
    s.Caret(0, 2);
    s.session.InsertListParagraph();
    EXPECT_EQ(s.T(0), "ab");
    EXPECT_EQ(s.T(1), "cd");
    EXPECT_EQ(s.B(1).ListOwnerID(), s.B(0).ID());
    s.Caret(1, 0);
    EXPECT_FALSE(ClockedSession().session.CanChangeListLevel(true));
}

TEST(SessionLists, IndentNeedsAnEarlierSiblingAndOutdentALevel) {
    ClockedSession s(DocBuilder().Add(Block(bkNumber, "a")).Add(Block(bkNumber, "b")).Take());
    s.Caret(0, 0);
    EXPECT_FALSE(s.session.CanChangeListLevel(true));
    EXPECT_FALSE(s.session.CanChangeListLevel(false));
    s.Caret(1, 0);
    ASSERT_TRUE(s.session.CanChangeListLevel(true));
    s.session.ChangeListLevel(true);
    EXPECT_EQ(s.B(1).ListLevel(), 1);
    EXPECT_EQ(s.session.Document().ListPlan()[1].ParentIndex, 0);
    EXPECT_EQ(s.session.Document().ListPlan()[1].Number, 1);
    s.session.ChangeListLevel(false);
    EXPECT_EQ(s.B(1).ListLevel(), 0);
}

TEST(SessionCode, IndentAndOutdentLines) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "\ta\n  b\nc")).Take());
    s.Select({0, 0}, {0, 5});
    s.session.IndentCode(true);
    EXPECT_EQ(s.T(0), "a\nb\nc");
    s.Select({0, 0}, {0, 4});  // the third line starts at the end: not included
    s.session.IndentCode(false);
    EXPECT_EQ(s.T(0), "    a\n    b\nc");
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 4));
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 12));
    s.Caret(0, 0);
    s.session.IndentCode(false);
    EXPECT_EQ(s.T(0), "        a\n    b\nc");
}

TEST(SessionCode, LanguageTag) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "x")).Add(Block(bkCode, "y")).Take());
    s.Select({0, 0}, {1, 1});
    s.session.SetCodeLanguage(" c++ ");
    EXPECT_EQ(s.B(0).Info(), "c++");
    EXPECT_EQ(s.B(1).Info(), "c++");
    const int steps = s.session.UndoCount();
    s.session.SetCodeLanguage("c++");
    EXPECT_EQ(s.session.UndoCount(), steps);
    try {
        s.session.SetCodeLanguage("a b");
        FAIL();
    } catch (const EArgumentError& e) {
        EXPECT_EQ(e.message(), LookupText(SMDCodeLanguageError));
    }
}

TEST(SessionTables, InsertMoveAndGrow) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "ab")).Take());
    s.Caret(0, 1);
    s.session.InsertTable(2, 2);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.B(1).Kind(), bkTable);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 0, 0));
    s.session.MoveTableCell(true);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 1, 0));
    s.Caret(1, 3, 0);
    s.session.MoveTableCell(true);
    EXPECT_EQ(s.B(1).Table()->Rows(), 3);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 4, 0));
    s.Caret(1, 0, 0);
    s.session.MoveTableCell(false);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 1));
}

TEST(SessionTables, TabInAFullTableDoesNothing) {
    auto table = std::make_unique<TMDBlock>(bkParagraph);
    table->InitTable(kMaxTableRows, 1);
    ClockedSession s(DocBuilder().Add(std::move(table)).Take());
    s.Caret(0, kMaxTableRows - 1, 0);
    s.session.MoveTableCell(true);
    s.session.InsertTableRow(true);
    EXPECT_FALSE(s.session.CanUndo());
    s.session.DeleteTableColumn();  // the only column stays
    EXPECT_FALSE(s.session.CanUndo());
}

TEST(SessionTables, RowsColumnsAlignmentAndDeletion) {
    ClockedSession s(DocBuilder().Add(Table(2, 2, {"a", "b", "c", "d"})).Add(Block(bkParagraph, "x")).Take());
    s.Caret(0, 3, 0);
    s.session.InsertTableColumn(true);
    EXPECT_EQ(s.B(0).Table()->Columns(), 3);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 5, 0));
    s.session.DeleteTableColumn();
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 3, 0));
    s.session.InsertTableRow(false);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 3, 0));
    EXPECT_EQ(s.B(0).Table()->Cell(4)->Text(), "c");
    s.session.DeleteTableRow();
    EXPECT_EQ(s.B(0).Table()->Rows(), 2);
    s.session.AlignTableColumn(caRight);
    EXPECT_EQ(s.B(0).Table()->Alignment(1), caRight);
    const int steps = s.session.UndoCount();
    s.session.AlignTableColumn(caRight);
    EXPECT_EQ(s.session.UndoCount(), steps);
    s.session.DeleteTable();
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 0));
}

TEST(SessionStyles, BoldTogglesAcrossMixedRuns) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("plain ", 0), MakeRun("bold", StyleBit(msBold))})).Take());
    s.Select({0, 0}, {0, 10});
    s.session.ToggleStyle(msBold);
    ASSERT_EQ(s.B(0).Runs().size(), 1);
    EXPECT_EQ(s.B(0).Runs()[0].Styles, StyleBit(msBold));
    s.session.ToggleStyle(msBold);
    EXPECT_EQ(s.B(0).Runs()[0].Styles, 0);
}

TEST(SessionStyles, CodeOverAnImageTogglesTheTextAndStops) {
    ClockedSession s(
        DocBuilder().Add(Runs(bkParagraph, {MakeRun("a", 0), MakeImageRun("i.png", "i", ""), MakeRun("b", 0)})).Take());
    s.Select({0, 0}, {0, 3});
    s.session.ToggleStyle(msCode);
    EXPECT_TRUE(HasStyle(s.B(0).Runs()[0].Styles, msCode));
    EXPECT_TRUE(HasStyle(s.B(0).Runs()[2].Styles, msCode));
    const int steps = s.session.UndoCount();
    s.session.ToggleStyle(msCode);
    EXPECT_EQ(s.session.UndoCount(), steps + 1);
    EXPECT_FALSE(HasStyle(s.B(0).Runs()[0].Styles, msCode));
    // An image alone offers nothing to toggle: no undo step.
    s.Select({0, 1}, {0, 2});
    s.session.ToggleStyle(msCode);
    EXPECT_EQ(s.session.UndoCount(), steps + 1);
}

TEST(SessionStyles, WithoutSelectionOnlyTheTypingStylesChange) {
    ClockedSession s;
    s.session.ToggleStyle(msItalic);
    EXPECT_EQ(s.session.TypingStyles(), StyleBit(msItalic));
    EXPECT_FALSE(s.session.CanUndo());
    s.session.TypeText("x");
    EXPECT_EQ(s.B(0).Runs()[0].Styles, StyleBit(msItalic));
}

TEST(SessionLinks, SetLinkInsideALinkKeepsLabelAndStyles) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("see ", 0), Link("lab", "old", StyleBit(msBold))})).Take());
    s.Caret(0, 5);
    TMDPosition a, z;
    TMDRun link;
    ASSERT_TRUE(s.session.LinkRange(a, z, link));
    EXPECT_EQ(a.Offset, 4);
    EXPECT_EQ(z.Offset, 7);
    s.session.SetLink("new", "", "lab");
    const TMDRun& run = s.B(0).Runs().last();
    EXPECT_EQ(run.LinkURL(), "new");
    EXPECT_EQ(run.Styles, StyleBit(msBold));
    s.session.RemoveLink();
    EXPECT_FALSE(s.B(0).Runs().last().IsLink);
}

TEST(SessionLinks, EmptyLabelInsertsTheAddressAndBadLabelsAreRefused) {
    ClockedSession s;
    s.session.SetLink("https://x.org", "", "");
    EXPECT_EQ(s.T(0), "https://x.org");
    EXPECT_TRUE(s.B(0).Runs()[0].IsLink);
    const int steps = s.session.UndoCount();
    for (const QString& label : {QString("a\nb"), QString("a") + QChar(0), QString("a") + kObjectChar}) {
        EXPECT_THROW(s.session.SetLink("u", "", label), EArgumentError);
    }
    EXPECT_THROW(s.session.SetLink("u\n", "", "x"), EArgumentError);
    s.Caret(0, 0);
    s.session.SetLink("", "", "");  // nothing to link: no step
    EXPECT_EQ(s.session.UndoCount(), steps);
}

TEST(SessionLinks, ASelectionHoldingAnImageKeepsTheImageAsLinkLabel) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("a", 0), MakeImageRun("i.png", "i", ""), MakeRun("b", 0)})).Take());
    s.Select({0, 0}, {0, 3});
    s.session.SetLink("https://x.org", "", QString("a") + kObjectChar + "b");
    ASSERT_EQ(s.B(0).Runs().size(), 3);
    EXPECT_TRUE(s.B(0).Runs()[1].IsImage);
    EXPECT_EQ(s.B(0).Runs()[1].ImageSource(), "i.png");
    for (const TMDRun& run : s.B(0).Runs()) EXPECT_EQ(run.LinkURL(), "https://x.org");
    // Another label with the object character is refused.
    s.Select({0, 0}, {0, 3});
    EXPECT_THROW(s.session.SetLink("u", "", QString("x") + kObjectChar), EArgumentError);
}

TEST(SessionImages, InsertChecksTheLandingBlock) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "ab")).Add(Block(bkThematicBreak, "---")).Add(Block(bkCode, "c")).Take());
    // A selection from the paragraph into code lands in the paragraph.
    s.Select({0, 1}, {2, 1});
    s.session.InsertImage("i.png", "alt", "");
    EXPECT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.B(0).Runs()[1].IsImage);

    ClockedSession rule(DocBuilder().Add(Block(bkThematicBreak, "---")).Take());
    EXPECT_THROW(rule.session.InsertImage("i.png", "", ""), EArgumentError);
    EXPECT_EQ(rule.B(0).Kind(), bkThematicBreak);
    EXPECT_FALSE(rule.session.CanUndo());
}

TEST(SessionImages, UpdateImageEditsTheOneBeforeTheCaret) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("a", 0), MakeImageRun("i.png", "i", "")})).Take());
    s.Caret(0, 2);
    s.session.UpdateImage("j.png", "j", "t");
    EXPECT_EQ(s.B(0).Runs().size(), 2);
    EXPECT_EQ(s.B(0).Runs()[1].ImageSource(), "j.png");
    s.Caret(0, 0);
    s.session.UpdateImage("k.png", "k", "");
    EXPECT_EQ(s.B(0).Runs().size(), 3);
    EXPECT_EQ(s.B(0).Runs()[0].ImageSource(), "k.png");
    EXPECT_THROW(s.session.UpdateImage("a\nb", "", ""), EArgumentError);
}
