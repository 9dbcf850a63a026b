#include "platform/errors.h"
#include "session_test_support.h"

using namespace quenlith;
using namespace quenlith::testing;

TEST(SessionHistory, QuickTypingIsOneStepAndAPauseStartsAnother) {
    ClockedSession s;
    for (const char* c : {"a", "b", "c"}) {
        s.session.TypeText(c);
        s.Wait(300);
    }
    EXPECT_EQ(s.session.UndoCount(), 1);
    s.Wait(1200);
    s.session.TypeText("d");
    EXPECT_EQ(s.session.UndoCount(), 2);
    s.session.Undo();
    EXPECT_EQ(s.T(0), "abc");
    s.session.Undo();
    EXPECT_EQ(s.T(0), "");
}

TEST(SessionHistory, ACaretMoveOrAnotherKindBreaksTheGroup) {
    ClockedSession s;
    s.session.TypeText("a");
    s.session.TypeText("b");
    s.Caret(0, 0);
    s.Caret(0, 2);
    s.session.TypeText("c");
    EXPECT_EQ(s.session.UndoCount(), 2);
    s.session.Backspace(true);
    s.session.Backspace(true);
    EXPECT_EQ(s.session.UndoCount(), 3);
    EXPECT_EQ(s.T(0), "a");
    s.session.DeleteForward(true);  // at the end: nothing to delete
    EXPECT_EQ(s.session.UndoCount(), 3);
}

TEST(SessionHistory, ABackwardClockNeverJoins) {
    ClockedSession s;
    s.session.TypeText("a");
    s.now -= 10;
    s.session.TypeText("b");
    EXPECT_EQ(s.session.UndoCount(), 2);
}

TEST(SessionHistory, KeepsAtMostOneHundredSteps) {
    ClockedSession s;
    for (int i = 0; i < 150; ++i) s.session.ReplaceSelection("x");
    EXPECT_EQ(s.session.UndoCount(), 100);
    while (s.session.CanUndo()) s.session.Undo();
    EXPECT_EQ(s.T(0).size(), 50);
    EXPECT_EQ(s.session.RedoCount(), 100);
}

TEST(SessionHistory, UndoRestoresSelectionAndVersionAndCountsContent) {
    ClockedSession s;
    s.session.TypeText("ab");
    const auto version = s.session.Version();
    const auto content = s.session.ContentVersion();
    s.session.SelectAll();
    s.session.ReplaceSelection("z");
    EXPECT_NE(s.session.Version(), version);
    s.session.Undo();
    EXPECT_EQ(s.session.Version(), version);
    EXPECT_EQ(s.session.ContentVersion(), content + 2);
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 0));
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 2));
    s.session.Redo();
    EXPECT_EQ(s.T(0), "z");
    s.session.Undo();
    s.session.TypeText("q");
    EXPECT_FALSE(s.session.CanRedo());
}

TEST(SessionHistory, ModifiedFollowsTheSavedState) {
    ClockedSession s;
    EXPECT_FALSE(s.session.Modified());
    s.session.ReplaceSelection("a");
    s.session.MarkSaved();
    EXPECT_FALSE(s.session.Modified());
    s.session.Undo();
    EXPECT_TRUE(s.session.Modified());
    s.session.Redo();
    EXPECT_FALSE(s.session.Modified());
}

TEST(SessionHistory, ModifiedWithAProviderComparesContent) {
    ClockedSession s;
    s.session.SetContentProvider([&] { return s.session.Document().PlainText(); });
    s.session.Load(std::make_unique<TMDDocument>());
    s.session.ReplaceSelection("a");
    EXPECT_TRUE(s.session.Modified());
    s.session.Backspace(false);
    EXPECT_FALSE(s.session.Modified());
    s.session.ReplaceSelection("b");
    s.session.MarkSavedContent("b");
    EXPECT_FALSE(s.session.Modified());
}

TEST(SessionHistory, LoadStartsAFreshSessionAndReplaceIsUndoable) {
    ClockedSession s;
    s.session.ReplaceSelection("a");
    const QUuid id = s.session.SessionID();
    s.session.ReplaceDocument(DocBuilder().Add(Block(bkParagraph, "new")).Add(Block(bkParagraph, "doc")).Take());
    EXPECT_EQ(s.session.SessionID(), id);
    EXPECT_EQ(s.session.Caret(), TMDPosition(1, 3));
    s.session.Undo();
    EXPECT_EQ(s.T(0), "a");
    s.session.Load(DocBuilder().Take());
    EXPECT_NE(s.session.SessionID(), id);
    EXPECT_EQ(s.session.ContentVersion(), 0);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_FALSE(s.session.CanUndo());
    EXPECT_FALSE(s.session.CanRedo());
    EXPECT_FALSE(s.session.Modified());
    EXPECT_THROW(s.session.Load(nullptr), EArgumentError);
    EXPECT_THROW(s.session.ReplaceDocument(nullptr), EArgumentError);
}

TEST(SessionHistory, AcceptSavedDocument) {
    ClockedSession s;
    s.session.ReplaceSelection("a");
    const auto version = s.session.Version();
    const auto content = s.session.ContentVersion();
    s.session.AcceptSavedDocument(s.session.Document().Clone(), false);
    EXPECT_EQ(s.session.Version(), version);
    EXPECT_EQ(s.session.ContentVersion(), content);
    EXPECT_FALSE(s.session.Modified());
    EXPECT_TRUE(s.session.CanUndo());
    s.session.AcceptSavedDocument(s.session.Document().Clone(), true);
    EXPECT_NE(s.session.Version(), version);
    EXPECT_EQ(s.session.ContentVersion(), content + 1);
    EXPECT_FALSE(s.session.Modified());
}

TEST(SessionHistory, MapDocumentHistoryIsAllOrNothing) {
    ClockedSession s;
    for (const char* t : {"a", "b", "c", "d"}) s.session.ReplaceSelection(t);
    s.session.Undo();
    std::vector<QString> visited;
    s.session.VisitDocuments([&](const TMDDocument& d) { visited.push_back(d.PlainText()); });
    EXPECT_EQ(visited, (std::vector<QString>{"abc", "", "a", "ab", "abcd"}));

    // The mapper refuses the third undo state: nothing changes.
    int calls = 0;
    const auto content = s.session.ContentVersion();
    EXPECT_THROW(s.session.MapDocumentHistory([&](const TMDDocument& d) -> std::unique_ptr<TMDDocument> {
        return ++calls == 4 ? nullptr : d.Clone();
    }),
                 EArgumentError);
    EXPECT_EQ(s.session.ContentVersion(), content);
    std::vector<QString> after;
    s.session.VisitDocuments([&](const TMDDocument& d) { after.push_back(d.PlainText()); });
    EXPECT_EQ(after, visited);

    s.session.MapDocumentHistory([](const TMDDocument& d) {
        auto copy = d.Clone();
        copy->SetBaseDirectory("/elsewhere");
        return copy;
    });
    EXPECT_EQ(s.session.ContentVersion(), content + 1);
    s.session.VisitDocuments([](const TMDDocument& d) { EXPECT_EQ(d.BaseDirectory(), "/elsewhere"); });
}

TEST(SessionHistory, RefusedCommandsLeaveNoTrace) {
    ClockedSession s(DocBuilder().Add(Block(bkCode, "x")).Take());
    const int before = s.changes;
    s.session.SelectAll();
    EXPECT_THROW(s.session.SetLink("u", "", "x"), EArgumentError);
    EXPECT_THROW(s.session.InsertImage("a.png", "a", ""), EArgumentError);
    EXPECT_THROW(s.session.SetCodeLanguage("c c"), EArgumentError);
    EXPECT_THROW(s.session.InsertTable(0, 3), ERangeError);
    EXPECT_FALSE(s.session.CanUndo());
    EXPECT_EQ(s.changes, before + 1);  // only the SelectAll
}
