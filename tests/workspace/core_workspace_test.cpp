// The workspace's rules without a window: preview and pinned tabs, the close
// protocol, saving drafts and external files, and the stored tab state.
#include "core_workspace_support.h"
#include "library_fixture.h"
#include "markdown/codec.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "qnl_runner.h"

#include <QDir>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

class WorkspaceTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FWorkspace.BindLibrary(FRepo, FRepo);
        FWorkspace.OnChanged = [this] { ++FChanges; };
        FWorkspace.OnSaveDraft = [this](TWorkspaceTab& tab, bool closing, QString& title) {
            ++FDraftQuestions;
            FLastQuestionClosing = closing;
            if (FDuringQuestion) FDuringQuestion(tab);
            if (!FDraftTitle.isEmpty()) title = FDraftTitle;
            return FDraftAnswer;
        };
        FWorkspace.OnSaveExternal = [this](TWorkspaceTab&, bool closing, bool, QString& title) {
            ++FExternalQuestions;
            FLastQuestionClosing = closing;
            if (!FExternalTitle.isEmpty()) title = FExternalTitle;
            return FExternalAnswer;
        };
        FWorkspace.Pump();  // the empty draft
    }

    TWorkspaceTab* Only() {
        EXPECT_EQ(FWorkspace.Tabs().size(), 1u);
        return FWorkspace.Tabs().empty() ? nullptr : FWorkspace.Tabs().front();
    }
    TSessionEditor& EditorOf(const TWorkspaceTab* tab) { return FWorkspace.EditorOf(tab); }
    void Type(TWorkspaceTab* tab, const QString& text) { EditorOf(tab).Session().TypeText(text); }

    TTestWorkspace FWorkspace;
    int FChanges = 0;
    int FDraftQuestions = 0;
    int FExternalQuestions = 0;
    bool FLastQuestionClosing = false;
    TDraftDecision FDraftAnswer = ddCancel;
    QString FDraftTitle;
    TExternalSaveDecision FExternalAnswer = esCancel;
    QString FExternalTitle;
    std::function<void(TWorkspaceTab&)> FDuringQuestion;
};

}  // namespace

TEST_F(WorkspaceTest, ClickingDocumentsReusesTheOnePreviewTabUntilItIsPinned) {
    const std::int64_t a = AddDocument(0, "Alpha"), b = AddDocument(0, "Beta"), c = AddDocument(0, "Gamma");
    TWorkspaceTab* preview = Only();
    EXPECT_TRUE(preview->IsDraft());
    FWorkspace.OpenDocument(a);
    EXPECT_EQ(Only(), preview) << "the empty draft is reused";
    EXPECT_FALSE(FWorkspace.CanEdit(preview)) << "no input before the first load";
    ASSERT_TRUE(FWorkspace.Settle());
    EXPECT_TRUE(FWorkspace.CanEdit(preview));
    FWorkspace.OpenDocument(b);
    ASSERT_TRUE(FWorkspace.Settle());
    EXPECT_EQ(Only(), preview);
    EXPECT_EQ(preview->Title, "Beta");
    EXPECT_EQ(EditorOf(preview).ExportMarkdown(), "Text\n");

    FWorkspace.PinActive();
    FWorkspace.OpenDocument(c);
    ASSERT_EQ(FWorkspace.Tabs().size(), 2u);
    TWorkspaceTab* second = FWorkspace.Active();
    EXPECT_NE(second, preview);
    EXPECT_FALSE(second->Pinned);

    // An open document is activated, not loaded again; opening it pinned pins it in place.
    FWorkspace.OpenDocument(b);
    EXPECT_EQ(FWorkspace.Active(), preview);
    FWorkspace.OpenDocument(c, true, "Text");
    EXPECT_EQ(FWorkspace.Active(), second);
    EXPECT_TRUE(second->Pinned);
    ASSERT_TRUE(FWorkspace.Settle());
    FWorkspace.Pump();
    EXPECT_EQ(FWorkspace.Found, QStringList({"Text"}));
    EXPECT_EQ(FWorkspace.LibraryCount(), 2);
    EXPECT_EQ(Query("SELECT count(*) FROM documents WHERE opened_at IS NOT NULL").toInt(), 3);
}

TEST_F(WorkspaceTest, ClosingTheLastTabLeavesOneEmptyDraftThatDoesNotCount) {
    const std::int64_t a = AddDocument(0, "Alpha");
    FWorkspace.OpenDocument(a);
    ASSERT_TRUE(FWorkspace.Settle());
    TWorkspaceTab* tab = Only();
    Type(tab, "edit ");
    EXPECT_EQ(TabStateMark(*tab), " *");
    EXPECT_TRUE(FWorkspace.CloseTab(tab));
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Removed == 1; }));
    EXPECT_EQ(FRepo->LoadDocument(a).Markdown, "edit Text\n");
    EXPECT_FALSE(FRepo->LoadDocument(a).ViewState.isEmpty());
    TWorkspaceTab* fresh = Only();
    EXPECT_TRUE(fresh->IsDraft());
    EXPECT_EQ(fresh->Title, "Untitled");
    EXPECT_EQ(FWorkspace.Count(), 0);
}

TEST_F(WorkspaceTest, SavingADraftCreatesOneDocumentAndAdoptsIt) {
    const std::int64_t folder = FRepo->CreateFolder(0, "Inbox");
    FWorkspace.OnResolveSaveFolder = [folder](std::int64_t) { return folder; };
    TWorkspaceTab* draft = Only();
    Type(draft, "My prompt text");
    EXPECT_EQ(FWorkspace.Count(), 1);

    FDraftAnswer = ddSave;
    FDraftTitle = QString(241, QLatin1Char('x'));
    EXPECT_FALSE(FWorkspace.RequestSave(draft)) << "241 characters are refused";
    EXPECT_TRUE(draft->IsDraft());
    FDraftTitle = QString("\x01");
    EXPECT_FALSE(FWorkspace.RequestSave(draft));
    EXPECT_TRUE(draft->LastFileError.startsWith("Unable to save \"Untitled\": ")) << draft->LastFileError.toStdString();
    EXPECT_EQ(TabStateMark(*draft), " !");
    EXPECT_EQ(FRepo->GetNodes(false).size(), 1u) << "no document from a failed save";

    int created = 0;
    FWorkspace.OnDocumentCreated = [&created] { ++created; };
    FDraftTitle = "  Mine  ";
    EXPECT_TRUE(FWorkspace.RequestSave(draft));
    EXPECT_TRUE(draft->IsLibrary());
    EXPECT_TRUE(draft->Pinned);
    EXPECT_EQ(draft->Title, "Mine");
    EXPECT_EQ(created, 1);
    const TLibraryNode node = FRepo->GetNode(nkDocument, draft->TargetID);
    EXPECT_EQ(node.ParentID, folder);
    EXPECT_EQ(FRepo->LoadDocument(node.ID).Markdown, "My prompt text\n");
    EXPECT_EQ(FWorkspace.LastCreatedID(), node.ID);
    EXPECT_FALSE(EditorOf(draft).Modified());
    EXPECT_EQ(draft->Controller->DocumentID(), node.ID);
    EXPECT_TRUE(draft->LastFileError.isEmpty());

    Type(draft, "!");
    draft->Controller->RequestSave();
    ASSERT_TRUE(FWorkspace.Settle());
    EXPECT_EQ(FRepo->LoadDocument(node.ID).DbRevision, 2);
}

TEST_F(WorkspaceTest, ADraftWithAPastedImageStoresItAsAResourceAndUndoKeepsTheReference) {
    const QByteArray png("\x89PNG\r\n\x1a\nimg", 11);
    TWorkspaceTab* draft = Only();
    Type(draft, "Before ");
    EditorOf(draft).Session().InsertImage("data:image/png;base64," + QString::fromLatin1(png.toBase64()), "shot", "");
    Type(draft, " after");
    FDraftAnswer = ddSave;
    FDraftTitle = "With image";
    ASSERT_TRUE(FWorkspace.RequestSave(draft));
    const QString stored = FRepo->LoadDocument(draft->TargetID).Markdown;
    EXPECT_TRUE(stored.contains("![shot](<library:")) << stored.toStdString();
    const QString id = stored.section("library:", 1).section('>', 0, 0);
    EXPECT_EQ(FRepo->GetResource(id).Data, png);
    EXPECT_FALSE(EditorOf(draft).Modified());
    EditorOf(draft).Session().Undo();
    bool embedded = false;
    EditorOf(draft).Session().VisitDocuments(
        [&embedded](const TMDDocument& d) { embedded = embedded || WriteMarkdown(d).contains("data:"); });
    EXPECT_FALSE(embedded) << "no document of the history brings the image data back";
}

TEST_F(WorkspaceTest, ASaveThatFailsBeforeTheCommitCreatesNothing) {
    TWorkspaceTab* draft = Only();
    EditorOf(draft).Session().InsertImage("data:image/png;base64,", "broken", "");
    FDraftAnswer = ddSave;
    FDraftTitle = "Broken";
    EXPECT_FALSE(FWorkspace.RequestSave(draft));
    EXPECT_EQ(draft->LastFileError, "Unable to save \"Untitled\": The image is empty or too large");
    EXPECT_TRUE(FRepo->GetNodes(false).isEmpty());
    EXPECT_TRUE(draft->IsDraft());
    EXPECT_TRUE(EditorOf(draft).Modified());
}

TEST_F(WorkspaceTest, ADraftAnsweredNoKeepsItsTextWhenAnotherTabCancelsTheCloseAll) {
    WriteFileBytes(Path("ext.md"), "External\n");
    TWorkspaceTab* draft = Only();
    Type(draft, "keep me");
    TWorkspaceTab* external = nullptr;
    FWorkspace.OpenDocument(AddDocument(0, "Pinned"), true);  // the draft is modified: a new tab
    external = FWorkspace.OpenExternalFile(Path("ext.md"));
    ASSERT_NE(external, nullptr);
    Type(external, "changed ");

    FDraftAnswer = ddDiscard;
    FExternalAnswer = esCancel;
    EXPECT_FALSE(FWorkspace.CloseAll());
    EXPECT_EQ(FDraftQuestions, 1);
    EXPECT_EQ(FExternalQuestions, 1);
    EXPECT_FALSE(FWorkspace.AllClosing());
    EXPECT_EQ(EditorOf(draft).ExportMarkdown(), "keep me\n");
    EXPECT_TRUE(EditorOf(draft).Modified());
    EXPECT_FALSE(draft->DiscardDraftOnClose);
    EXPECT_EQ(FWorkspace.Count(), 3) << "the draft still counts as open";

    // Answered No again in a close-all that goes through: now it is dropped.
    FExternalAnswer = esDiscard;
    EXPECT_TRUE(FWorkspace.CloseAll());
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Tabs().empty(); }));
    EXPECT_EQ(FDraftQuestions, 2);
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Path("ext.md"))), "External\n");
}

TEST_F(WorkspaceTest, CloseAllSurvivesQuestionsThatOpenOrCloseTabsAndNeverNestsThem) {
    TWorkspaceTab* draft = Only();
    Type(draft, "draft text");
    const std::int64_t a = AddDocument(0, "Alpha"), b = AddDocument(0, "Beta");
    FWorkspace.OpenDocument(a, true);
    ASSERT_TRUE(FWorkspace.Settle());
    TWorkspaceTab* library = FWorkspace.Active();
    WriteFileBytes(Path("ext.md"), "External\n");
    TWorkspaceTab* external = FWorkspace.OpenExternalFile(Path("ext.md"));
    Type(external, "changed ");

    bool once = false;
    FDuringQuestion = [&](TWorkspaceTab&) {
        if (std::exchange(once, true)) return;
        EXPECT_FALSE(FWorkspace.RequestSave(external)) << "no question inside a question";
        EXPECT_EQ(FExternalQuestions, 0);
        FWorkspace.OpenDocument(b, true);  // a tab appears
        FWorkspace.CloseTab(library);      // and one goes, while the question is on screen
        ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.FindTab(a) == nullptr; }));
    };
    FDraftAnswer = ddDiscard;
    FExternalAnswer = esDiscard;
    EXPECT_TRUE(FWorkspace.CloseAll());
    EXPECT_EQ(FDraftQuestions, 1);
    EXPECT_EQ(FExternalQuestions, 1);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Tabs().empty(); }));
    EXPECT_EQ(FRepo->LoadDocument(a).Markdown, "Text\n");
}

TEST_F(WorkspaceTest, TheSaveErrorDialogIsOnlyForATabBlockedByItsError) {
    const std::int64_t a = AddDocument(0, "Alpha");
    FWorkspace.OpenDocument(a, true);
    ASSERT_TRUE(FWorkspace.Settle());
    TWorkspaceTab* tab = FWorkspace.Active();
    // A stale load error: asking for a document that is gone.
    tab->Controller->RequestOpen(999);
    ASSERT_TRUE(FWorkspace.Settle());
    EXPECT_FALSE(tab->Controller->LastError().isEmpty());
    EXPECT_EQ(tab->TargetID, a) << "the tab keeps the document it shows";
    EXPECT_TRUE(FWorkspace.CloseTab(tab));
    EXPECT_EQ(FWorkspace.ErrorTab(), nullptr);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.FindTab(a) == nullptr; }));
}

TEST_F(WorkspaceTest, ATabWhoseDocumentWentToTheTrashElsewhereClosesAfterDiscarding) {
    const std::int64_t a = AddDocument(0, "Alpha");
    FWorkspace.OpenDocument(a, true);
    ASSERT_TRUE(FWorkspace.Settle());
    TWorkspaceTab* tab = FWorkspace.Active();
    Type(tab, "unsaved ");
    ASSERT_EQ(RunQnl({"-l", FFile, "trash", "document", QString::number(a)}).exitCode, 0);

    EXPECT_TRUE(FWorkspace.CloseTab(tab));
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.ErrorTab() == tab; }));
    EXPECT_EQ(TabStateMark(*tab), " !");
    FWorkspace.DiscardClose(tab);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.FindTab(a) == nullptr; }));
    EXPECT_EQ(FWorkspace.ErrorTab(), nullptr);
    EXPECT_TRUE(Only()->IsDraft());
}

TEST_F(WorkspaceTest, TheTabMenuAndTheCloseQueue) {
    TWorkspaceTab* first = Only();
    auto state = FWorkspace.MenuState(first);
    EXPECT_FALSE(state.Enabled[2]) << "close others with one tab";
    EXPECT_FALSE(state.Enabled[3]) << "close to the right on the last tab";
    const std::int64_t a = AddDocument(0, "A"), b = AddDocument(0, "B"), c = AddDocument(0, "C");
    for (std::int64_t id : {a, b, c}) FWorkspace.OpenDocument(id, true);
    ASSERT_TRUE(FWorkspace.Settle());
    const auto tabs = FWorkspace.Tabs();
    ASSERT_EQ(tabs.size(), 3u);  // the draft took the first document
    state = FWorkspace.MenuState(tabs[1]);
    EXPECT_TRUE(state.Enabled[2] && state.Enabled[3] && state.Pinned);

    FWorkspace.RecordMenuCommand(tabs[0], tmCloseRight);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Tabs().size() == 1; }));
    EXPECT_EQ(FWorkspace.Tabs()[0], tabs[0]);
    FWorkspace.RecordMenuCommand(tabs[0], tmPin);
    FWorkspace.Pump();
    EXPECT_FALSE(tabs[0]->Pinned);
}

TEST_F(WorkspaceTest, PinningAnimatesThroughEightFrames) {
    TWorkspaceTab* tab = Only();
    FWorkspace.SetPinned(tab, true);
    EXPECT_TRUE(tab->PinAnimating);
    EXPECT_EQ(tab->PinFrame, 0);
    FWorkspace.Now += 90;
    EXPECT_TRUE(FWorkspace.PinTick());
    EXPECT_EQ(tab->PinFrame, 4);
    FWorkspace.Now += 90;
    EXPECT_FALSE(FWorkspace.PinTick());
    EXPECT_EQ(tab->PinFrame, 8);
    // Reversing half-way starts from the frame shown.
    FWorkspace.SetPinned(tab, false);
    FWorkspace.Now += 45;
    FWorkspace.PinTick();
    FWorkspace.SetPinned(tab, true);
    EXPECT_EQ(tab->PinFromFrame, tab->PinFrame);
}

TEST_F(WorkspaceTest, CaptionsShortenTitlesAndShowTheState) {
    EXPECT_EQ(ShortenTitle(QString(40, QLatin1Char('a')), 32), QString(31, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(ShortenTitle("two\r\nlines", 32), "two  lines");
    EXPECT_EQ(ShortenTitle(QString(30, QLatin1Char('a')) + "b  cdef", 32), QString(30, QLatin1Char('a')) + "b" + QChar(0x2026));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(ShortenTitle(QString(30, QLatin1Char('a')) + emoji + "xyz", 32), QString(30, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(ShortenTitle(QString(31, QLatin1Char('e')) + QChar(0x0301) + "tail", 32), QString(30, QLatin1Char('e')) + QChar(0x2026));
    TWorkspaceTab* tab = Only();
    EXPECT_EQ(TabCaption(*tab), "Untitled" + QString(17, QLatin1Char(' ')));
    Type(tab, "x");
    EXPECT_EQ(TabCaption(*tab), "Untitled *" + QString(17, QLatin1Char(' ')));
}

TEST_F(WorkspaceTest, TheStoredStateRestoresPinnedTabsAndSkipsWhatItCannotUse) {
    const std::int64_t folder = FRepo->CreateFolder(0, "F");
    const std::int64_t a = AddDocument(folder, "A"), b = AddDocument(0, "B"), gone = AddDocument(0, "Gone");
    FWorkspace.OpenDocument(a, true);
    FWorkspace.OpenDocument(b);
    ASSERT_TRUE(FWorkspace.Settle());
    FWorkspace.ActivateTab(FWorkspace.FindTab(a));
    FWorkspace.Pump();
    EXPECT_EQ(FWorkspace.SerializeState(),
              QStringLiteral("{\"version\":1,\"lastFolder\":%1,\"pinned\":[%2],\"active\":%2}").arg(folder).arg(a));

    FRepo->SetDeleted(nkDocument, gone, true);
    TTestWorkspace restored;
    restored.BindLibrary(FRepo, FRepo);
    restored.RestoreState(QStringLiteral("{\"version\":2,\"pinned\":[%1]}").arg(a));
    restored.RestoreState(QStringLiteral("{\"version\":1,\"lastFolder\":\"x\",\"pinned\":[%1,-3,\"7\",%2,99],"
                                         "\"active\":\"%3\"}").arg(gone).arg(a).arg(b));
    ASSERT_EQ(restored.Tabs().size(), 1u);
    EXPECT_EQ(restored.Tabs()[0]->TargetID, a);
    EXPECT_TRUE(restored.Tabs()[0]->Pinned);
    EXPECT_EQ(restored.LastFolderID(), 0);
    restored.RestoreState(QStringLiteral("{\"version\":1,\"lastFolder\":%1,\"pinned\":[],\"active\":%2}").arg(folder).arg(b));
    EXPECT_EQ(restored.Active()->TargetID, b);
    EXPECT_EQ(restored.LastFolderID(), folder);
    ASSERT_TRUE(restored.Settle());
}

TEST_F(WorkspaceTest, ExternalFilesAskWhereToSaveOnceAndOnClose) {
    WriteFileBytes(Path("note.md"), "Note\r\n");
    TWorkspaceTab* tab = FWorkspace.OpenExternalFile(Path("note.md"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab, FWorkspace.Tabs()[0]) << "the empty draft is reused";
    EXPECT_EQ(tab->Title, "note.md");
    EXPECT_EQ(TabHint(*tab), "External file\n" + Path("note.md"));
    ASSERT_TRUE(QFile::link(Path("note.md"), Path("alias.md")));
    EXPECT_EQ(FWorkspace.OpenExternalFile(Path("alias.md")), tab) << "the same file is one tab";

    Type(tab, "A ");
    FExternalAnswer = esFile;
    EXPECT_TRUE(FWorkspace.RequestSave(tab));
    EXPECT_EQ(FExternalQuestions, 1);
    EXPECT_EQ(ReadFileBytes(Path("note.md")), "A Note\r\n");
    Type(tab, "B ");
    EXPECT_TRUE(FWorkspace.RequestSave(tab));
    EXPECT_EQ(FExternalQuestions, 1) << "the first choice holds";

    WriteFileBytes(Path("note.md"), "Elsewhere\n");
    Type(tab, "C ");
    EXPECT_FALSE(FWorkspace.RequestSave(tab));
    EXPECT_TRUE(tab->LastFileError.startsWith("Unable to save \"note.md\": The file has changed on disk."));
    FWorkspace.ReloadExternal(tab);
    EXPECT_TRUE(tab->LastFileError.isEmpty());

    Type(tab, "D ");
    FExternalAnswer = esCancel;
    EXPECT_FALSE(FWorkspace.CloseTab(tab));
    EXPECT_TRUE(FLastQuestionClosing);
    FExternalAnswer = esLibrary;
    FExternalTitle = "Imported note";
    EXPECT_TRUE(FWorkspace.CloseTab(tab));
    const TLibraryNode node = FRepo->GetNode(nkDocument, FWorkspace.LastCreatedID());
    EXPECT_EQ(node.Title, "Imported note");
    EXPECT_EQ(FRepo->LoadDocument(node.ID).Markdown, "D Elsewhere\n");
}

TEST_F(WorkspaceTest, SaveAsTurnsADraftIntoAnExternalTab) {
    WriteFileBytes(Path("taken.md"), "Taken\n");
    TWorkspaceTab* other = FWorkspace.OpenExternalFile(Path("taken.md"));
    (void)other;
    FWorkspace.OpenDocument(AddDocument(0, "Doc"), true);
    ASSERT_TRUE(FWorkspace.Settle());
    // A new draft: close the library tab, leaving the external one.
    TWorkspaceTab* draft = nullptr;
    FWorkspace.CloseTab(FWorkspace.Active());
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Tabs().size() == 1; }));
    FWorkspace.CloseTab(FWorkspace.Tabs()[0]);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return FWorkspace.Tabs().size() == 1 && FWorkspace.Tabs()[0]->IsDraft(); }));
    draft = FWorkspace.Tabs()[0];
    Type(draft, "Draft body");
    other = FWorkspace.OpenExternalFile(Path("taken.md"));
    EXPECT_FALSE(FWorkspace.SaveFileAs(draft, Path("taken.md")));
    EXPECT_EQ(draft->LastFileError,
              "Unable to save \"Untitled\": This file is already open in another tab. Switch to that tab or choose a "
              "different name: " + Path("taken.md"));
    EXPECT_TRUE(FWorkspace.SaveFileAs(draft, Path("draft.md")));
    EXPECT_TRUE(draft->IsExternal());
    EXPECT_EQ(draft->Title, "draft.md");
    EXPECT_EQ(draft->Controller, nullptr);
    EXPECT_EQ(ReadFileBytes(Path("draft.md")), "Draft body\n");
}

TEST_F(WorkspaceTest, SnapshotsGiveOpenTextsAndStoredOnes) {
    const std::int64_t a = AddDocument(0, "A"), b = AddDocument(0, "B", drPrompt, "Stored B\n");
    FWorkspace.OpenDocument(a, true);
    EXPECT_QUENLITH_ERROR(FWorkspace.Snapshot(a), EInvalidOperation,
                          "Wait for all linked documents to load and finish typing");
    ASSERT_TRUE(FWorkspace.Settle());
    Type(FWorkspace.Active(), "unsaved ");
    EXPECT_EQ(FWorkspace.Snapshot(a).FMarkdown, "unsaved Text\n");
    EXPECT_EQ(FWorkspace.Snapshot(b).FMarkdown, "Stored B\n");
    FWorkspace.EditorOf(FWorkspace.Active()).SetInputPending(true);
    EXPECT_THROW(FWorkspace.Snapshot(a), EInvalidOperation);
    FWorkspace.EditorOf(FWorkspace.Active()).SetInputPending(false);
}

TEST_F(WorkspaceTest, SaveFoldersFallBackToTheRootAndStopOnCycles) {
    const std::int64_t trashed = FRepo->CreateFolder(0, "Old");
    FRepo->SetDeleted(nkFolder, trashed, true);
    FWorkspace.OnResolveSaveFolder = [trashed](std::int64_t) { return trashed; };
    FDraftAnswer = ddSave;
    FDraftTitle = "Root doc";
    TWorkspaceTab* draft = Only();
    Type(draft, "x");
    ASSERT_TRUE(FWorkspace.RequestSave(draft));
    EXPECT_EQ(FRepo->GetNode(nkDocument, draft->TargetID).ParentID, 0);

    const std::int64_t p = FRepo->CreateFolder(0, "P"), q = FRepo->CreateFolder(p, "Q");
    ExecSql(FFile, QStringLiteral("UPDATE folders SET parent_id=%1 WHERE id=%2").arg(q).arg(p));
    FWorkspace.OnResolveSaveFolder = [q](std::int64_t) { return q; };
    FWorkspace.CloseTab(draft);
    ASSERT_TRUE(FWorkspace.PumpUntil([&] { return Only() && Only()->IsDraft(); }));
    TWorkspaceTab* next = Only();
    Type(next, "y");
    EXPECT_FALSE(FWorkspace.RequestSave(next));
    EXPECT_EQ(next->LastFileError, "Unable to save \"Untitled\": Parent folder cycle");
}
