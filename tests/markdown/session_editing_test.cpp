#include "markdown/editing_strings.h"
#include "platform/errors.h"
#include "session_test_support.h"

using namespace quenlith;
using namespace quenlith::testing;

TEST(SessionTyping, TypesIntoTheEmptyParagraphOfANewSession) {
    ClockedSession s;
    s.session.TypeText("abc");
    EXPECT_EQ(s.T(0), "abc");
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 3));
    ExpectSessionInvariants(s.session);
}

TEST(SessionTyping, ExtendsALinkOnlyInsideIt) {
    struct Case {
        int offset;
        bool extends;
    } cases[] = {{0, false}, {2, true}, {4, false}};
    for (const Case& c : cases) {
        ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("x", 0), Link("link", "u"), MakeRun("y", 0)})).Take());
        s.Caret(0, 1 + c.offset);
        s.session.TypeText("Z");
        int start = 0, count = 0;
        const TMDRun run = s.B(0).RunAt(1 + c.offset, start, count);
        EXPECT_EQ(run.IsLink, c.extends) << "offset " << c.offset;
    }
}

TEST(SessionTyping, TypingOverASelectedPartOfALinkKeepsTheLink) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {Link("abcd", "u")})).Take());
    s.Select({0, 1}, {0, 3});
    s.session.TypeText("XY");
    ASSERT_EQ(s.B(0).Runs().size(), 1);
    EXPECT_EQ(s.T(0), "aXYd");
    EXPECT_TRUE(s.B(0).Runs()[0].IsLink);
}

TEST(SessionTyping, PastingLinesIntoABulletItemMakesOwnedParagraphs) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "headtail")).Take());
    s.Caret(0, 4);
    s.session.ReplaceSelection("one\ntwo\nthree");
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.T(0), "headone");
    EXPECT_EQ(s.T(1), "two");
    EXPECT_EQ(s.T(2), "threetail");
    EXPECT_EQ(s.B(1).ListOwnerID(), s.B(0).ID());
    EXPECT_EQ(s.B(2).ListOwnerID(), s.B(0).ID());
    EXPECT_EQ(s.session.Caret(), TMDPosition(2, 5));
    ExpectSessionInvariants(s.session);
}

TEST(SessionTyping, BracesTypedAroundAnImageKeepTheImage) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeImageRun("x.png", "a", ""), MakeRun("B}}", StyleBit(msBold))})).Take());
    s.Caret(0, 0);
    s.session.TypeText("{{");
    EXPECT_EQ(s.T(0), QStringLiteral("{{") + kObjectChar + QStringLiteral("B}}"));
    const TMDRuns& runs = s.B(0).Runs();
    const auto image = std::find_if(runs.begin(), runs.end(), [](const TMDRun& run) { return run.IsImage; });
    ASSERT_NE(image, runs.end());
    EXPECT_EQ(image->ImageSource(), "x.png");
}

TEST(SessionTyping, LineFeedsStayInsideCodeBlocks) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "ab")).Take());
    s.Caret(0, 1);
    s.session.ReplaceSelection("x\ny");
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(s.T(0), "ax\nyb");
}

TEST(SessionSelection, MovementCrossesCellsAndBlocks) {
    ClockedSession s(
        DocBuilder().Add(Block(bkParagraph, "ab")).Add(Table(1, 2, {"c", "d"})).Add(Block(bkParagraph, "e")).Take());
    TMDSession& ss = s.session;
    EXPECT_EQ(ss.NextPosition({0, 2}), TMDPosition(1, 0, 0));
    EXPECT_EQ(ss.NextPosition({1, 0, 1}), TMDPosition(1, 1, 0));
    EXPECT_EQ(ss.NextPosition({1, 1, 1}), TMDPosition(2, 0));
    EXPECT_EQ(ss.PreviousPosition({2, 0}), TMDPosition(1, 1, 1));
    EXPECT_EQ(ss.PreviousPosition({1, 1, 0}), TMDPosition(1, 0, 1));
    EXPECT_EQ(ss.PreviousPosition({1, 0, 0}), TMDPosition(0, 2));
    EXPECT_EQ(ss.PreviousPosition({0, 0}), TMDPosition(0, 0));
    EXPECT_EQ(ss.NextPosition({2, 1}), TMDPosition(2, 1));
    // A surrogate pair is one step.
    ClockedSession t(DocBuilder().Add(Block(bkParagraph, QString::fromUtf8("a\xF0\x9F\x98\x80z"))).Take());
    EXPECT_EQ(t.session.NextPosition({0, 1}), TMDPosition(0, 3));
    EXPECT_EQ(t.session.PreviousPosition({0, 3}), TMDPosition(0, 1));
}

TEST(SessionSelection, SelectionRangeCoversARunOfCells) {
    ClockedSession s(DocBuilder().Add(Table(2, 2, {"aa", "bb", "cc", "dd"})).Add(Block(bkParagraph, "x")).Take());
    s.Select({0, 1, 1}, {0, 2, 1});
    int lo = 0, hi = 0;
    EXPECT_FALSE(s.session.SelectionRange(0, 0, lo, hi));
    ASSERT_TRUE(s.session.SelectionRange(0, 1, lo, hi));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
    ASSERT_TRUE(s.session.SelectionRange(0, 2, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    EXPECT_FALSE(s.session.SelectionRange(0, 3, lo, hi));
    EXPECT_EQ(s.session.SelectedText(), "b\nc");
}

TEST(SessionSelection, SelectedTextJoinsCellsOfARowWithTabs) {
    ClockedSession s(DocBuilder()
                         .Add(Block(bkParagraph, "head"))
                         .Add(Table(2, 2, {"a", "b", "c", "d"}))
                         .Add(Block(bkParagraph, "tail"))
                         .Take());
    s.Select({0, 2}, {2, 0});
    EXPECT_EQ(s.session.SelectedText(), "ad\na\tb\nc\td\n");
}

TEST(SessionSelection, SelectWordAtPicksTheRunOfOneClass) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, QString("foo_bar, baz") + kObjectChar + kObjectChar)).Take());
    s.session.SelectWordAt({0, 2});
    EXPECT_EQ(s.session.SelectedText(), "foo_bar");
    s.session.SelectWordAt({0, 8});
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 8));
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 9));
    s.session.SelectWordAt({0, 12});
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 12));
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 13));
}

TEST(SessionSelection, CodeHomeTogglesBetweenIndentAndLineStart) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "x\n    y")).Take());
    s.Caret(0, 7);
    EXPECT_EQ(s.session.CodeHomePosition(), TMDPosition(0, 6));
    s.Caret(0, 6);
    EXPECT_EQ(s.session.CodeHomePosition(), TMDPosition(0, 2));
}

TEST(SessionDeletion, BackspaceAtTheStartOfAHeadingFirstMakesItAParagraphThenJoins) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "a")).Add(Block(bkHeading1, "b")).Take());
    s.Caret(1, 0);
    s.session.Backspace(true);
    EXPECT_EQ(s.B(1).Kind(), bkParagraph);
    s.session.Backspace(true);
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.T(0), "ab");
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 1));
}

TEST(SessionDeletion, BackspaceOutdentsNestedItemsAndEndsTopLevelOnes) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "a")).Add(Block(bkBullet, "b", 1)).Take());
    s.Caret(1, 0);
    s.session.Backspace(false);
    EXPECT_EQ(s.B(1).ListLevel(), 0);
    EXPECT_EQ(s.B(1).Kind(), bkBullet);
    s.session.Backspace(false);
    EXPECT_EQ(s.B(1).Kind(), bkParagraph);
}

TEST(SessionDeletion, BackspaceAfterATableMovesIntoItsLastCell) {
    ClockedSession s(DocBuilder().Add(Table(1, 2, {"a", "bc"})).Add(Block(bkParagraph, "x")).Take());
    s.Caret(1, 0);
    s.session.Backspace(false);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 1, 2));
    EXPECT_FALSE(s.session.CanUndo());
    s.session.DeleteForward(false);  // at the end of a cell: nothing
    EXPECT_FALSE(s.session.CanUndo());
}

TEST(SessionDeletion, DeleteForwardBeforeATableEntersIt) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "x")).Add(Table(1, 2, {"a", "b"})).Take());
    s.Caret(0, 1);
    s.session.DeleteForward(false);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 0, 0));
    EXPECT_FALSE(s.session.CanUndo());
}

TEST(SessionDeletion, DeletingFromAParagraphIntoATableKeepsHeadAndLaterCells) {
    ClockedSession s(
        DocBuilder().Add(Block(bkParagraph, "hello")).Add(Table(2, 2, {"aa", "bb", "cc", "dd"})).Take());
    s.Select({0, 2}, {1, 1, 1});
    s.session.ReplaceSelection("");
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.T(0), "he");
    const TMDTable* t = s.B(1).Table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Cell(0)->Text(), "");
    EXPECT_EQ(t->Cell(1)->Text(), "b");
    EXPECT_EQ(t->Cell(2)->Text(), "cc");
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 2));
    ExpectSessionInvariants(s.session);
}

TEST(SessionDeletion, DeletingWholeTablesLeavesAParagraph) {
    ClockedSession s(DocBuilder().Add(Table(1, 1, {"a"})).Add(Table(1, 1, {"b"})).Take());
    s.Select({0, 0, 0}, {1, 0, 1});
    s.session.ReplaceSelection("");
    ASSERT_EQ(s.Count(), 1);
    EXPECT_EQ(s.B(0).Kind(), bkParagraph);
    ExpectSessionInvariants(s.session);
}

TEST(SessionDeletion, WordDeletion) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "one two three")).Take());
    s.Caret(0, 7);
    s.session.DeletePreviousWord();
    EXPECT_EQ(s.T(0), "one  three");
    s.session.DeleteNextWord();
    EXPECT_EQ(s.T(0), "one three");
}

TEST(SessionEnter, EmptyTopLevelItemLeavesTheList) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "a")).Add(Block(bkBullet, "")).Take());
    s.Caret(1, 0);
    s.session.Enter();
    EXPECT_EQ(s.B(1).Kind(), bkParagraph);
    EXPECT_EQ(s.Count(), 2);
}

TEST(SessionEnter, EmptyNestedItemMovesUpWithItsSubtree) {
    ClockedSession s(
        DocBuilder().Add(Block(bkBullet, "a")).Add(Block(bkNumber, "", 1)).Add(Block(bkBullet, "c", 2)).Take());
    s.Caret(1, 0);
    s.session.Enter();
    EXPECT_EQ(s.B(1).ListLevel(), 0);
    EXPECT_EQ(s.B(2).ListLevel(), 1);
}

TEST(SessionEnter, SplitsANumberedItemWithTheNextNumber) {
    auto item = Block(bkNumber, "ab");
    item->SetNumber(3);
    ClockedSession s(DocBuilder().Add(std::move(item)).Take());
    s.Caret(0, 1);
    s.session.Enter();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.T(0), "a");
    EXPECT_EQ(s.T(1), "b");
    EXPECT_EQ(s.B(1).Kind(), bkNumber);
    EXPECT_EQ(s.session.Document().ListPlan()[1].Number, 4);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 0));
}

TEST(SessionEnter, AtTheStartOfAnItemInsertsAnItemBefore) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "x")).Take());
    s.Caret(0, 0);
    s.session.Enter();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.T(0), "");
    EXPECT_EQ(s.T(1), "x");
    EXPECT_EQ(s.B(0).Kind(), bkBullet);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 0));
}

TEST(SessionEnter, ThematicBreakLineBecomesARule) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "***")).Take());
    s.Caret(0, 3);
    s.session.Enter();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.B(0).Kind(), bkThematicBreak);
    EXPECT_EQ(s.B(1).Kind(), bkParagraph);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 0));
}

TEST(SessionEnter, CodeLinesKeepTheirIndentation) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "    x")).Take());
    s.Caret(0, 5);
    s.session.Enter();
    EXPECT_EQ(s.T(0), "    x\n    ");
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 10));
}

TEST(SessionEnter, AfterAHeadingComesAParagraphAndInACellALineFeed) {
    ClockedSession s(DocBuilder().Add(Block(bkHeading2, "title")).Add(Table(1, 1, {"ab"})).Take());
    s.Caret(0, 5);
    s.session.Enter();
    EXPECT_EQ(s.B(1).Kind(), bkParagraph);
    s.Caret(2, 0, 1);
    s.session.Enter();
    EXPECT_EQ(s.B(2).Table()->Cell(0)->Text(), "a\nb");
}

TEST(SessionReplace, ReplaceTextRangeChecksEverything) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {MakeRun("teh ", 0), Link("lnik", "u")})).Take());
    EXPECT_FALSE(s.session.ReplaceTextRange({0, 0}, 3, "teh", "teh"));
    EXPECT_FALSE(s.session.ReplaceTextRange({0, 0}, 3, "the", "xyz"));
    EXPECT_FALSE(s.session.ReplaceTextRange({0, 0}, 3, "teh", "a\nb"));
    EXPECT_FALSE(s.session.ReplaceTextRange({0, 6}, 3, "nik", "x"));
    EXPECT_FALSE(s.session.ReplaceTextRange({0, -1, 9}, 1, "x", "y"));
    EXPECT_FALSE(s.session.CanUndo());
    EXPECT_TRUE(s.session.ReplaceTextRange({0, 4}, 4, "lnik", "link"));
    EXPECT_EQ(s.T(0), "teh link");
    EXPECT_TRUE(s.B(0).Runs().last().IsLink);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 8));
    EXPECT_EQ(s.session.UndoCount(), 1);
}

TEST(SessionReplace, ReplaceMatchesRefusesAStaleMatchAsAWhole) {
    auto builder = DocBuilder();
    for (int i = 0; i < 10; ++i) builder.Add(Block(bkParagraph, "cat"));
    ClockedSession s(builder.Take());
    QVector<TMDTextMatch> matches;
    for (int i = 0; i < 10; ++i) {
        const TMDBlock& b = s.B(i);
        matches.append({TMDPosition(i, 0), 3, "cat", b.ID(), b.Revision()});
    }
    matches[6].Revision += 1000;
    EXPECT_EQ(s.session.ReplaceMatches(matches, "dog"), 0);
    EXPECT_FALSE(s.session.CanUndo());
    matches[6].Revision = s.B(6).Revision();
    EXPECT_THROW(s.session.ReplaceMatches(matches, QString("a") + kObjectChar), EArgumentError);
    EXPECT_EQ(s.session.ReplaceMatches(matches, "dog"), 10);
    EXPECT_EQ(s.T(9), "dog");
    EXPECT_EQ(s.session.UndoCount(), 1);
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 3));
}

TEST(SessionFragment, PastesBlocksIntoTheMiddleOfAParagraph) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "xy")).Take());
    auto fragment = DocBuilder().Add(Block(bkParagraph, "a")).Add(Block(bkHeading1, "h")).Add(Block(bkParagraph, "b")).Take();
    s.Caret(0, 1);
    s.session.ReplaceSelectionWithFragment(fragment.get(), false);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_EQ(s.T(0), "xa");
    EXPECT_EQ(s.B(1).Kind(), bkHeading1);
    EXPECT_EQ(s.T(2), "by");
    EXPECT_EQ(s.session.Caret(), TMDPosition(2, 1));
    EXPECT_EQ(fragment->Count(), 3);
    EXPECT_THROW(s.session.ReplaceSelectionWithFragment(nullptr, false), EArgumentError);
}

TEST(SessionFragment, ListFragmentInsideAnItemNestsAndRefusesTooDeep) {
    ClockedSession s(DocBuilder().Add(Block(bkBullet, "a")).Add(Block(bkBullet, "b", 1)).Take());
    s.Caret(1, 1);
    auto list = DocBuilder().Add(Block(bkBullet, "x")).Add(Block(bkBullet, "y", 1)).Take();
    s.session.ReplaceSelectionWithFragment(list.get(), true);
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.B(2).ListLevel(), 1);
    EXPECT_EQ(s.B(3).ListLevel(), 2);
    ExpectSessionInvariants(s.session);

    ClockedSession deep(DocBuilder().Add(Block(bkBullet, "a")).Take());
    auto tooDeep = DocBuilder().Add(Block(bkParagraph, "p")).Add(Block(bkBullet, "x", 8)).Take();
    deep.session.SetSelection({0, 1}, {0, 1});
    EXPECT_THROW(deep.session.ReplaceSelectionWithFragment(tooDeep.get(), true), ERangeError);
    EXPECT_FALSE(deep.session.CanUndo());
}

TEST(SessionFragment, ParagraphFragmentGoesIntoACell) {
    ClockedSession s(DocBuilder().Add(Table(1, 1, {"ab"})).Take());
    s.Caret(0, 0, 1);
    auto fragment = DocBuilder().Add(Block(bkParagraph, "X")).Add(Block(bkParagraph, "Y")).Take();
    s.session.ReplaceSelectionWithFragment(fragment.get(), false);
    EXPECT_EQ(s.B(0).Table()->Cell(0)->Text(), "aX\nYb");
}

TEST(SessionTyping, TypingBetweenTwoRunsOfOneLinkStaysInTheLink) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {Link("ab", "u", StyleBit(msBold)), Link("cd", "u")})).Take());
    s.Caret(0, 2);
    s.session.TypeText("X");
    for (const TMDRun& run : s.B(0).Runs()) EXPECT_TRUE(run.IsLink) << run.Text.toStdString();
    EXPECT_EQ(s.T(0), "abXcd");
}

TEST(SessionEnter, ASelectionFromACellEndsWithALineBreakInThatCell) {
    ClockedSession s(DocBuilder().Add(Table(1, 2, {"ab", "cd"})).Add(Block(bkParagraph, "xyz")).Take());
    s.Select({0, 1, 1}, {1, 1});
    s.session.Enter();
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.B(0).Table()->Cell(1)->Text(), "c\n");
    EXPECT_EQ(s.T(1), "yz");
    EXPECT_EQ(s.session.UndoCount(), 1);
    ExpectSessionInvariants(s.session);
}
