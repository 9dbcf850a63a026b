// The library document controller against a real library file, with a fake
// clock for the autosave pause and a second process (qnl) for conflicts.
#include "library_fixture.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "qnl_runner.h"
#include "workspace/controller.h"
#include "workspace/session_editor.h"
#include "workspace_test_support.h"

using namespace quenlith;
using namespace quenlith::testing;

namespace {

class ControllerTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FDoc = AddDocument(0, "Doc", drPrompt, "Stored text\n");
        FController = std::make_unique<TLibraryController>(&FEditor, FRepo);
        FController->SetTimerEnabled(false);
        FController->SetClock([this] { return FNow; });
        FController->SetOnStateChanged([this](TLibraryController&) { ++FStateChanges; });
    }

    void Open(std::int64_t id) {
        FController->RequestOpen(id);
        ASSERT_TRUE(PumpIdle(*FController));
        ASSERT_EQ(FController->DocumentID(), id) << FController->Status().toStdString();
    }

    void Type(const QString& text) { FEditor.Session().TypeText(text); }
    std::int64_t StoredRevision() { return FRepo->LoadDocument(FDoc).DbRevision; }
    QString Stored() { return FRepo->LoadDocument(FDoc).Markdown; }

    // Runs qnl against the same library file: another process.
    QnlResult Qnl(QStringList args, const QByteArray& input = {}) {
        args.prepend(FFile);
        args.prepend("-l");
        return RunQnl(args, input);
    }

    std::uint64_t FNow = 1000;
    std::int64_t FDoc = 0;
    int FStateChanges = 0;
    TSessionEditor FEditor;
    std::unique_ptr<TLibraryController> FController;
};

}  // namespace

TEST_F(ControllerTest, LoadsTheDocumentWithItsViewStateInTheBackground) {
    FRepo->SaveView(FDoc, R"({"version":1,"anchor":{"block":0,"cell":-1,"offset":2},"caret":{"block":0,"cell":-1,"offset":6},"zoom":130,"scrollY":0.0,"trailing":false})");
    FController->RequestOpen(FDoc);
    EXPECT_EQ(FController->Status(), "Loading document\u2026");
    EXPECT_TRUE(FController->Busy());
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FEditor.ExportMarkdown(), "Stored text\n");
    EXPECT_EQ(FEditor.Session().Caret().Offset, 6);
    EXPECT_EQ(FEditor.ZoomPercent(), 130);
    EXPECT_EQ(FController->Status(), "Ready");
    EXPECT_EQ(FController->DbRevision(), 1);
    EXPECT_FALSE(FEditor.Modified());
    EXPECT_GT(FStateChanges, 0);
}

TEST_F(ControllerTest, AutosaveWaitsForThePauseAfterTheLastEdit) {
    Open(FDoc);
    Type("A");
    EXPECT_EQ(FController->Status(), "Changes waiting to be saved");
    FNow += 500;
    Type("B");
    FNow += 899;
    FController->Pump();
    EXPECT_FALSE(FController->SaveInFlight());
    EXPECT_TRUE(FController->HasPendingSave());
    EXPECT_EQ(StoredRevision(), 1);
    FNow += 1;
    FController->Pump();
    EXPECT_TRUE(FController->SaveInFlight());
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FController->Status(), "Saved");
    EXPECT_EQ(Stored(), "ABStored text\n");
    EXPECT_EQ(StoredRevision(), 2);
    EXPECT_FALSE(FEditor.Modified());

    FController->SetAutosave(false);
    Type("C");
    FNow += 100000;
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(StoredRevision(), 2) << "autosave off";
}

TEST_F(ControllerTest, SteadyTypingIsSavedOnceTheOldestEditReachesTheMaximumDelay) {
    Open(FDoc);
    // A key every 300 ms never leaves the 900 ms pause; the save starts when
    // the first unsaved key is 5 s old, between two keys.
    int typed = 0;
    auto typeFor = [&](std::uint64_t ms) {
        for (std::uint64_t spent = 0; spent < ms; spent += 300) {
            Type(QString::number(typed++ % 10));
            FNow += 300;
            FController->Pump();
            if (FController->SaveInFlight()) return true;
        }
        return false;
    };
    ASSERT_TRUE(typeFor(6000));
    EXPECT_EQ(typed, 17);  // keys at 0, 300, ..., 4800 ms; the pump at 5100 ms saves
    ASSERT_TRUE(PumpUntil(*FController, [&] { return !FController->SaveInFlight(); }));
    EXPECT_EQ(Stored(), "01234567890123456Stored text\n");
    EXPECT_FALSE(FEditor.Modified());

    // The next stretch counts from its own first key; a longer autosave
    // delay is never cut short by the maximum.
    FController->SetAutosaveDelayMs(8000);
    const int before = typed;
    ASSERT_TRUE(typeFor(20000));
    EXPECT_EQ(typed - before, 27);  // 8000 ms at 300 ms a key
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(StoredRevision(), 3);
}

TEST_F(ControllerTest, ExplicitSavesWriteEvenUnchangedTextAutosavesDoNot) {
    Open(FDoc);
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(StoredRevision(), 2);
    Type("x");
    FEditor.Session().Undo();  // content changed, text as stored
    FNow += 5000;
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(StoredRevision(), 2);
    EXPECT_EQ(FController->Status(), "Saved");
    EXPECT_EQ(FRepo->VersionCount(FDoc), 2);
}

TEST_F(ControllerTest, TypingDuringASaveIsSavedNext) {
    Open(FDoc);
    FController->SetSaveCompletionDelayMs(150);
    Type("1");
    FController->RequestSave();
    ASSERT_TRUE(FController->SaveInFlight());
    Type("2");
    ASSERT_TRUE(PumpUntil(*FController, [&] { return !FController->SaveInFlight(); }));
    EXPECT_TRUE(FController->HasPendingSave());
    EXPECT_TRUE(FEditor.Modified());
    FNow += 1000;
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(Stored(), "12Stored text\n");
    EXPECT_EQ(StoredRevision(), 3);
}

TEST_F(ControllerTest, AConflictFromAnotherProcessBlocksUntilRetryOrDiscard) {
    Open(FDoc);
    WriteFileBytes(Path("other.md"), "From elsewhere\n");
    ASSERT_EQ(Qnl({"save", QString::number(FDoc), "1", Path("other.md")}).exitCode, 0);

    Type("mine ");
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_TRUE(FController->ErrorBlocked());
    EXPECT_TRUE(FController->Conflict());
    EXPECT_EQ(FController->Status(), "Save failed: Document changed by another instance or deleted");
    EXPECT_TRUE(FController->HasPendingSave());
    EXPECT_EQ(FEditor.ExportMarkdown(), "mine Stored text\n");

    FNow += 10000;
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(Stored(), "From elsewhere\n") << "blocked: no autosave";

    FController->RequestSave();  // retries against the revision it holds
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_TRUE(FController->Conflict());

    FController->DiscardAndReload();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_FALSE(FController->ErrorBlocked());
    EXPECT_EQ(FEditor.ExportMarkdown(), "From elsewhere\n");
    EXPECT_EQ(FController->DbRevision(), 2);
    EXPECT_EQ(FEditor.Session().Caret().Offset, 5) << "the view state stored on the way out came back";
    FEditor.Session().SetSelection(TMDPosition(0, 0), TMDPosition(0, 0));
    Type("ok ");
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(Stored(), "ok From elsewhere\n");
}

TEST_F(ControllerTest, FailureBeforeCommitKeepsTheLibraryAndTheEdits) {
    Open(FDoc);
    FController->SetFailNextSave(true);
    Type("lost? ");
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_TRUE(FController->ErrorBlocked());
    EXPECT_FALSE(FController->Conflict());
    EXPECT_EQ(FController->LastError(), "Test failure before COMMIT");
    EXPECT_EQ(StoredRevision(), 1);
    EXPECT_EQ(FRepo->VersionCount(FDoc), 1);
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_FALSE(FController->ErrorBlocked());
    EXPECT_EQ(Stored(), "lost? Stored text\n");
}

TEST_F(ControllerTest, ADocumentTrashedElsewhereStillLetsTheTabClose) {
    Open(FDoc);
    Type("unsaved ");
    ASSERT_EQ(Qnl({"trash", "document", QString::number(FDoc)}).exitCode, 0);

    FController->RequestClose();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_TRUE(FController->ErrorBlocked());
    EXPECT_FALSE(FController->CloseRequested()) << "the failed final save abandons the close";
    EXPECT_FALSE(FController->CanClose());

    // "Discard edits": the reload cannot find the document, the discard stands.
    FController->DiscardAndReload();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_FALSE(FController->ErrorBlocked());
    EXPECT_FALSE(FController->HasPendingSave());
    EXPECT_FALSE(FEditor.Modified());
    EXPECT_EQ(FController->Status(), "Document not found or in Trash");

    FController->RequestClose();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_TRUE(FController->CanClose());
    EXPECT_EQ(QuerySql(FFile, QStringLiteral("SELECT markdown FROM documents WHERE id=%1").arg(FDoc)).toString(),
              "Stored text\n");
}

TEST_F(ControllerTest, CloseSavesThenStoresTheViewStateBeforeItCanClose) {
    Open(FDoc);
    FController->SetSaveCompletionDelayMs(100);
    Type("last ");
    FEditor.SetZoomPercent(150);
    FController->RequestClose();
    EXPECT_FALSE(FController->CanClose());
    ASSERT_TRUE(PumpUntil(*FController, [&] { return FController->CanClose(); }));
    EXPECT_EQ(Stored(), "last Stored text\n");
    EXPECT_TRUE(FRepo->LoadDocument(FDoc).ViewState.contains("\"zoom\":150"));

    FController->CancelClose();
    EXPECT_FALSE(FController->CanClose());
}

TEST_F(ControllerTest, OnlyTheLastRequestedDocumentIsShown) {
    const std::int64_t second = AddDocument(0, "Second", drPrompt, "Second text\n");
    const std::int64_t third = AddDocument(0, "Third", drPrompt, "Third text\n");
    FController->RequestOpen(second, 150);
    FController->RequestOpen(third);
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FController->DocumentID(), third);
    EXPECT_EQ(FEditor.ExportMarkdown(), "Third text\n");

    // Switching saves pending edits of the document being left first.
    Type("edited ");
    FController->RequestOpen(FDoc);
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FController->DocumentID(), FDoc);
    EXPECT_EQ(FRepo->LoadDocument(third).Markdown, "edited Third text\n");
}

TEST_F(ControllerTest, TypingWhileALoadRunsKeepsTheTextForTheDocumentShown) {
    const std::int64_t second = AddDocument(0, "Second", drPrompt, "Second text\n");
    Open(FDoc);
    FController->RequestOpen(second, 200);
    ASSERT_TRUE(FController->Loading());
    Type("typed ");
    EXPECT_FALSE(FController->Loading());
    ASSERT_TRUE(PumpIdle(*FController));
    // The arriving document was dropped; the typed text was saved to the
    // document shown, and then the wanted switch went ahead.
    EXPECT_EQ(Stored(), "typed Stored text\n");
    EXPECT_EQ(FController->DocumentID(), second);
}

TEST_F(ControllerTest, PendingInputHoldsSavesAndLoads) {
    Open(FDoc);
    Type("x");
    FEditor.SetInputPending(true);
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FController->Status(), "Finish the current text input before saving or switching documents.");
    EXPECT_EQ(StoredRevision(), 1);
    FEditor.SetInputPending(false);
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(Stored(), "xStored text\n");
}

TEST_F(ControllerTest, ALoadErrorIsShownWithoutBlocking) {
    FController->RequestOpen(9999);
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FController->Status(), "Document not found or in Trash");
    EXPECT_EQ(FController->LastError(), "Document not found or in Trash");
    EXPECT_FALSE(FController->ErrorBlocked());
    EXPECT_EQ(FController->DocumentID(), 0);
    EXPECT_QUENLITH_ERROR(FController->RequestOpen(0), EArgumentOutOfRange, "DocumentID");
}

TEST_F(ControllerTest, AdoptionTakesOverADocumentMadeFromTheEditorsText) {
    FEditor.LoadMarkdown("Draft text\n");
    Type("more ");
    const TMDDocumentSnapshot snapshot = FEditor.CreateSnapshot();
    const std::int64_t id = FRepo->CreateDocument(0, "New", snapshot.FMarkdown, snapshot.FPlainText, drPrompt);

    TSessionEditor other;
    EXPECT_QUENLITH_ERROR(FController->AdoptDocument(id, 1, other.CreateSnapshot()), EInvalidOperation,
                          "Finish the pending save before replacing the document controller.");
    EXPECT_QUENLITH_ERROR(FController->AdoptDocument(0, 1, snapshot), EArgumentOutOfRange, "DocumentID/DbRevision");
    FController->AdoptDocument(id, 1, snapshot);
    EXPECT_EQ(FController->DocumentID(), id);
    EXPECT_EQ(FController->Status(), "Saved");
    EXPECT_FALSE(FEditor.Modified());
    Type("Z");
    FController->RequestSave();
    ASSERT_TRUE(PumpIdle(*FController));
    EXPECT_EQ(FRepo->LoadDocument(id).Markdown, "more ZDraft text\n");
}

TEST_F(ControllerTest, DestroyingWhileAWorkerRunsDropsItsResult) {
    Open(FDoc);
    FController->SetSaveCompletionDelayMs(100);
    Type("late ");
    FController->RequestSave();
    ASSERT_TRUE(FController->SaveInFlight());
    FController.reset();
    QThread::msleep(250);
    EXPECT_EQ(Stored(), "late Stored text\n");
    Type("after ");  // no controller hooked any more
    EXPECT_TRUE(FEditor.ContentChangedHandler() == nullptr);
}

TEST(LibraryMailbox, CountsJobsAndDropsCompletionsOnceStopped) {
    TLibraryMailbox mailbox;
    mailbox.BeginJob();
    mailbox.BeginJob();
    TLibraryCompletion done;
    done.Kind = ljSave;
    mailbox.Complete(done);
    EXPECT_EQ(mailbox.Active(), 1);
    TLibraryCompletion taken;
    EXPECT_TRUE(mailbox.Take(taken));
    EXPECT_EQ(taken.Kind, ljSave);
    EXPECT_FALSE(mailbox.Take(taken));
    mailbox.Stop();
    mailbox.Complete(done);
    EXPECT_EQ(mailbox.Active(), 0);
    EXPECT_FALSE(mailbox.Take(taken));
}
