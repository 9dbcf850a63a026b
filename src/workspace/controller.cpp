#include "workspace/controller.h"

#include "markdown/session.h"
#include "platform/errors.h"
#include "workspace/strings.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace quenlith {
namespace {

// The workers of every controller. A pool rather than bare threads, so that
// a job still running when the program ends is waited for, not cut off.
QThreadPool& LibraryJobs() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(16);
        pool.setExpiryTimeout(5000);
        return true;
    }();
    (void)configured;
    return pool;
}

void DispatchSave(std::shared_ptr<ILibraryRepository> repository, std::shared_ptr<ILibraryMailbox> mailbox,
                  const TLibrarySaveRequest& request, std::uint32_t delayMs) {
    mailbox->BeginJob();
    LibraryJobs().start([repository, mailbox, request, delayMs] {
        TLibraryCompletion completion;
        completion.Kind = ljSave;
        try {
            completion.Saved = repository->Save(request);
        } catch (...) {
            completion.Saved = TLibrarySaveResult();
            completion.Saved.Request = request;
            completion.Saved.Outcome = lsoFailed;
            completion.Saved.Error = ErrorText(std::current_exception());
        }
        if (delayMs > 0) QThread::msleep(delayMs);
        mailbox->Complete(completion);
    });
}

void DispatchLoad(std::shared_ptr<ILibraryRepository> repository, std::shared_ptr<ILibraryMailbox> mailbox,
                  std::int64_t target, std::int64_t token, std::int64_t previous, const QString& viewText,
                  std::uint32_t delayMs, bool closing) {
    mailbox->BeginJob();
    LibraryJobs().start([repository, mailbox, target, token, previous, viewText, delayMs, closing] {
        TLibraryCompletion completion;
        completion.Kind = closing ? ljCloseView : ljLoad;
        completion.Generation = token;
        completion.RequestedID = target;
        try {
            if (previous != 0) repository->SaveView(previous, viewText);
            if (!closing) completion.Document = repository->LoadDocument(target);
        } catch (...) {
            completion.Error = ErrorText(std::current_exception());
        }
        if (delayMs > 0) QThread::msleep(delayMs);
        mailbox->Complete(completion);
    });
}

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// ---- Mailbox -----------------------------------------------------------------

void TLibraryMailbox::BeginJob() {
    std::lock_guard lock(FLock);
    ++FActive;
}

void TLibraryMailbox::Complete(const TLibraryCompletion& value) {
    std::lock_guard lock(FLock);
    --FActive;
    if (!FStopped) FQueue.push_back(value);
}

bool TLibraryMailbox::Take(TLibraryCompletion& value) {
    std::lock_guard lock(FLock);
    if (FQueue.empty()) return false;
    value = std::move(FQueue.front());
    FQueue.pop_front();
    return true;
}

std::int32_t TLibraryMailbox::Active() {
    std::lock_guard lock(FLock);
    return FActive;
}

void TLibraryMailbox::Stop() {
    std::lock_guard lock(FLock);
    FStopped = true;
    FQueue.clear();
}

// ---- Controller ----------------------------------------------------------------

TLibraryController::TLibraryController(IDocumentEditor* editor, std::shared_ptr<ILibraryRepository> repository)
    : FEditor(editor), FRepository(std::move(repository)), FClock(SteadyMilliseconds) {
    if (!FEditor || !FRepository) throw EArgumentError(QStringLiteral("Editor/Repository"));
    FMailbox = std::make_shared<TLibraryMailbox>();
    FPreviousContent = FEditor->ContentChangedHandler();
    FPreviousSave = FEditor->SaveRequestedHandler();
    FEditor->SetContentChangedHandler([this] { ContentChanged(); });
    FEditor->SetSaveRequestedHandler([this] { SaveRequested(); });
    FStatus = LookupText(SLibReady);
    FTimer.setInterval(PumpIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        try {
            Pump();
        } catch (...) {
            // A pump never lets an error into the event loop; the next tick retries.
        }
    });
    FTimer.start();
}

TLibraryController::~TLibraryController() {
    FTimer.stop();
    FEditor->SetContentChangedHandler(FPreviousContent);
    FEditor->SetSaveRequestedHandler(FPreviousSave);
    FMailbox->Stop();
}

void TLibraryController::SetTimerEnabled(bool enabled) {
    if (enabled) FTimer.start();
    else FTimer.stop();
}

void TLibraryController::SetClock(TMillisecondClock clock) { FClock = clock ? std::move(clock) : SteadyMilliseconds; }

bool TLibraryController::Busy() { return FInFlight || FLoading || FMailbox->Active() > 0; }

bool TLibraryController::CanClose() {
    return FCloseRequested && FCloseViewSaved && !Busy() && !FHasPending && !FEditor->Modified() &&
           !FEditor->InputPending();
}

void TLibraryController::StateChanged() {
    if (FOnStateChanged) FOnStateChanged(*this);
}

void TLibraryController::TakeSnapshot() { FPendingSnapshot = FEditor->CreateSnapshot(); }

void TLibraryController::RequestOpen(std::int64_t documentID, std::uint32_t completionDelayMs) {
    if (documentID <= 0) throw EArgumentOutOfRange(QStringLiteral("DocumentID"));
    FDesiredID = documentID;
    FLoadCompletionDelay = completionDelayMs;
    ++FGeneration;
    FLoading = false;
    FDiscarding = false;
    FCloseRequested = false;
    FForceSave = true;
    Pump();
}

void TLibraryController::RequestSave() {
    FForceWrite = true;
    FErrorBlocked = false;
    FConflict = false;
    FLastError.clear();
    if (FDocumentID != 0) {
        TakeSnapshot();
        FHasPending = true;
        FForceSave = true;
    }
    Pump();
}

void TLibraryController::RequestClose() {
    if (FErrorBlocked) {
        FCloseRequested = false;
        StateChanged();
        return;
    }
    FCloseRequested = true;
    FCloseViewSaved = false;
    FDesiredID = 0;
    ++FGeneration;
    FLoading = false;
    FDiscarding = false;
    FForceSave = true;
    if (FDocumentID != 0) {
        TakeSnapshot();
        FHasPending = true;
    }
    Pump();
}

void TLibraryController::CancelClose() {
    FCloseRequested = false;
    FCloseViewSaved = false;
    StateChanged();
}

void TLibraryController::DiscardAndReload() {
    if (FInFlight) throw EInvalidOperation(LookupText(SLibControllerBusy));
    FHasPending = false;
    FErrorBlocked = false;
    FConflict = false;
    FLastError.clear();
    FForceSave = false;
    FDesiredID = FDocumentID;
    ++FGeneration;
    FLoading = false;
    FDiscarding = true;
    StartLoad();
}

void TLibraryController::AdoptDocument(std::int64_t documentID, std::int64_t dbRevision,
                                       const TMDDocumentSnapshot& snapshot) {
    if (Busy() || FDocumentID != 0 || FEditor->InputPending() || snapshot.FSessionID != FEditor->SessionID() ||
        snapshot.FContentVersion != FEditor->ContentVersion())
        throw EInvalidOperation(LookupText(SLibControllerBusy));
    if (documentID <= 0 || dbRevision <= 0) throw EArgumentOutOfRange(QStringLiteral("DocumentID/DbRevision"));
    FDocumentID = documentID;
    FDbRevision = dbRevision;
    FLastPersisted = snapshot.FMarkdown;
    FHasPending = FForceSave = FForceWrite = false;
    FDesiredID = 0;
    FLastError.clear();
    FErrorBlocked = FConflict = false;
    FEditor->MarkSaved(snapshot);
    FStatus = LookupText(SLibSaved);
    StateChanged();
}

void TLibraryController::ContentChanged() {
    if (FDocumentID != 0) {
        TakeSnapshot();
        if (!FHasPending) FFirstEditTick = Now();
        FHasPending = true;
        FLastEditTick = Now();
        FCloseViewSaved = false;
    }
    if (FLoading) {
        // The user's typing wins over the arriving document.
        ++FGeneration;
        FLoading = false;
    }
    if (!FErrorBlocked) FStatus = LookupText(SLibChanged);
    StateChanged();
    if (FPreviousContent) FPreviousContent();
}

void TLibraryController::SaveRequested() {
    RequestSave();
    if (FPreviousSave) FPreviousSave();
}

void TLibraryController::Pump() {
    if (FInPump) return;
    FInPump = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{FInPump};

    TLibraryCompletion completion;
    while (FMailbox->Take(completion)) Handle(completion);
    if (FErrorBlocked) return;
    if (FHasPending && !FInFlight) {
        if (FForceSave || FCloseRequested || FDesiredID != 0)
            StartSave();
        else if (FAutosave && (Now() - FLastEditTick >= FAutosaveDelay ||
                               Now() - FFirstEditTick >= std::max(FAutosaveMaxDelay, FAutosaveDelay)))
            StartSave();
    }
    if (!FHasPending && !FInFlight) {
        if (FCloseRequested) StartCloseView();
        else StartLoad();
    }
}

void TLibraryController::StartSave() {
    if (FInFlight || !FHasPending || FDocumentID == 0 || FErrorBlocked || FMailbox->Active() > 0) return;
    if (FEditor->InputPending()) {
        if (FStatus != LookupText(SLibPendingInput)) {
            FStatus = LookupText(SLibPendingInput);
            StateChanged();
        }
        return;
    }
    FEditor->Session().BreakInputGroup();
    TakeSnapshot();
    if (!FForceWrite && FPendingSnapshot.FMarkdown == FLastPersisted) {
        FHasPending = false;
        FForceSave = false;
        FStatus = LookupText(SLibSaved);
        StateChanged();
        return;
    }
    TLibrarySaveRequest request;
    request.DocumentID = FDocumentID;
    request.ExpectedDbRevision = FDbRevision;
    request.Snapshot = FPendingSnapshot;
    request.ViewState = FEditor->CaptureViewStateText();
    request.FailBeforeCommit = FFailNextSave;
    FFailNextSave = false;
    FHasPending = FForceSave = FForceWrite = false;
    FInFlight = true;
    FStatus = LookupText(SLibSaving);
    DispatchSave(FRepository, FMailbox, request, FSaveCompletionDelay);
    StateChanged();
}

void TLibraryController::StartLoad() {
    if (FDesiredID == 0 || FLoading || FInFlight || FHasPending || FErrorBlocked || FMailbox->Active() > 0) return;
    if (FEditor->InputPending()) {
        if (FStatus != LookupText(SLibPendingInput)) {
            FStatus = LookupText(SLibPendingInput);
            StateChanged();
        }
        return;
    }
    const QString viewText = FDocumentID != 0 ? FEditor->CaptureViewStateText() : QString();
    FLoading = true;
    FStatus = LookupText(SLibLoading);
    DispatchLoad(FRepository, FMailbox, FDesiredID, FGeneration, FDocumentID, viewText, FLoadCompletionDelay, false);
    StateChanged();
}

void TLibraryController::StartCloseView() {
    if (FCloseViewSaved || Busy() || FErrorBlocked || FEditor->InputPending()) return;
    if (FDocumentID != 0) {
        FStatus = LookupText(SLibSaving);
        DispatchLoad(FRepository, FMailbox, 0, FGeneration, FDocumentID, FEditor->CaptureViewStateText(), 0, true);
    } else {
        FCloseViewSaved = true;
    }
    StateChanged();
}

void TLibraryController::Handle(const TLibraryCompletion& completion) {
    if (completion.Kind == ljSave) {
        FInFlight = false;
        const TLibrarySaveResult& saved = completion.Saved;
        if (saved.Outcome != lsoSaved) {
            FHasPending = true;
            TakeSnapshot();
            FErrorBlocked = true;
            FConflict = saved.Outcome == lsoConflict;
            FLastError = saved.Error;
            FStatus = LookupText(SLibSaveFailed) + saved.Error;
            FDesiredID = 0;
            FCloseRequested = false;
        } else {
            FDbRevision = saved.DbRevision;
            FLastPersisted = saved.Request.Snapshot.FMarkdown;
            FEditor->MarkSaved(saved.Request.Snapshot);
            if (FEditor->ExportMarkdown() != FLastPersisted) {
                // Typed during the save: still pending.
                FHasPending = true;
                TakeSnapshot();
            } else {
                FForceSave = FForceWrite = false;
            }
            FStatus = LookupText(SLibSaved);
            FLastError.clear();
            FConflict = false;
        }
        StateChanged();
        return;
    }
    if (completion.Generation != FGeneration) return;
    if (completion.Kind == ljCloseView) {
        if (!completion.Error.isEmpty()) {
            FErrorBlocked = true;
            FLastError = completion.Error;
            FStatus = LookupText(SLibSaveFailed) + completion.Error;
            FCloseRequested = false;
        } else {
            FCloseViewSaved = true;
        }
        StateChanged();
        return;
    }
    if (!FLoading) return;
    FLoading = false;
    HandleLoad(completion);
}

void TLibraryController::HandleLoad(const TLibraryCompletion& completion) {
    const bool discarding = FDiscarding;
    FDiscarding = false;
    if (!completion.Error.isEmpty()) {
        FLastError = completion.Error;
        FStatus = completion.Error;
        FDesiredID = 0;
        if (discarding) {
            // The stored document is gone (deleted, or in the Trash
            // elsewhere): the discard still stands, so the edits count as
            // dropped and the tab can close.
            const TMDDocumentSnapshot snapshot = FEditor->CreateSnapshot();
            FEditor->MarkSaved(snapshot);
            FLastPersisted = snapshot.FMarkdown;
            FHasPending = false;
        }
        StateChanged();
        return;
    }
    if (FEditor->InputPending()) {
        FStatus = LookupText(SLibPendingInput);
        StateChanged();
        return;
    }
    const TLibraryDocument& document = completion.Document;
    try {
        FEditor->BeginUpdate();
        try {
            FEditor->LoadMarkdown(document.Markdown);
            FEditor->RestoreViewStateText(document.ViewState);
        } catch (...) {
            FEditor->EndUpdate();
            throw;
        }
        FEditor->EndUpdate();
    } catch (...) {
        FLastError = ErrorText(std::current_exception());
        FStatus = FLastError;
        FDesiredID = 0;
        StateChanged();
        return;
    }
    FDocumentID = document.ID;
    FDbRevision = document.DbRevision;
    FLastPersisted = FEditor->ExportMarkdown();
    FHasPending = FForceSave = FForceWrite = false;
    FDesiredID = 0;
    FLastError.clear();
    FErrorBlocked = FConflict = false;
    FStatus = LookupText(SLibReady);
    StateChanged();
}

}  // namespace quenlith
