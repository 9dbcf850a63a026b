#pragma once

// The library document controller binds one editor to one library document.
// It loads in the background, watches the editor for changes, saves
// snapshots with autosave once typing pauses, detects conflicting saves by
// the document's revision, stores the view state when the document is left
// or closed, and keeps a one-line status.
//
// Every repository call runs on a worker; at most one job per controller
// runs at a time. Results come back through the mailbox, which only Pump
// drains, on the UI thread. A worker holds the mailbox and the repository by
// reference count, so a controller destroyed while its worker runs drops the
// late result harmlessly.

#include "storage/library_types.h"
#include "workspace/document_editor.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quenlith {

enum class TLibraryJobKind : std::uint8_t { ljLoad, ljSave, ljCloseView };
using enum TLibraryJobKind;

struct TLibraryCompletion {
    TLibraryJobKind Kind = ljLoad;
    std::int64_t Generation = 0;   // for load and close-view jobs
    std::int64_t RequestedID = 0;  // the document a load was asked for
    TLibraryDocument Document;     // load jobs
    TLibrarySaveResult Saved;      // save jobs
    QString Error;                 // a load or close-view failure
};

class ILibraryMailbox {
public:
    virtual ~ILibraryMailbox() = default;
    virtual void BeginJob() = 0;
    virtual void Complete(const TLibraryCompletion& value) = 0;
    virtual bool Take(TLibraryCompletion& value) = 0;
    virtual std::int32_t Active() = 0;
    virtual void Stop() = 0;
};

// A lock around a FIFO of completions and a count of jobs begun and not yet
// completed. Once stopped, completions are dropped.
class TLibraryMailbox final : public ILibraryMailbox {
public:
    void BeginJob() override;
    void Complete(const TLibraryCompletion& value) override;
    bool Take(TLibraryCompletion& value) override;
    std::int32_t Active() override;
    void Stop() override;

private:
    std::mutex FLock;
    std::deque<TLibraryCompletion> FQueue;
    std::int32_t FActive = 0;
    bool FStopped = false;
};

// Milliseconds of a monotonic clock; tests pass their own.
using TMillisecondClock = std::function<std::uint64_t()>;

class TLibraryController {
public:
    static constexpr int PumpIntervalMs = 30;
    static constexpr std::uint32_t DefaultAutosaveDelayMs = 900;
    // Steady typing never pauses for the autosave delay: a save also starts
    // once the oldest unsaved edit is this old (or the delay, when longer).
    static constexpr std::uint32_t DefaultAutosaveMaxDelayMs = 5000;

    using TStateChanged = std::function<void(TLibraryController& sender)>;

    // Raises EArgumentError "Editor/Repository" when either is missing.
    TLibraryController(IDocumentEditor* editor, std::shared_ptr<ILibraryRepository> repository);
    ~TLibraryController();
    TLibraryController(const TLibraryController&) = delete;
    TLibraryController& operator=(const TLibraryController&) = delete;

    // Shows DocumentID: pending edits of the current document are saved
    // first, then its view state is stored and the new one loaded.
    void RequestOpen(std::int64_t documentID, std::uint32_t completionDelayMs = 0);
    // Saves now, even unchanged text; also the retry after a failed save.
    void RequestSave();
    // A final save, then the view state; CanClose turns true after both.
    void RequestClose();
    void CancelClose();
    // Drops the edits and loads the stored document again. When the document
    // is gone (deleted or in the Trash elsewhere), the discard still stands:
    // the editor's text counts as saved and the controller can close.
    void DiscardAndReload();
    // Takes over a document just created from the editor's content.
    void AdoptDocument(std::int64_t documentID, std::int64_t dbRevision, const TMDDocumentSnapshot& snapshot);
    void Pump();

    std::int64_t DocumentID() const { return FDocumentID; }
    std::int64_t DbRevision() const { return FDbRevision; }
    bool Busy();
    bool SaveInFlight() const { return FInFlight; }
    bool HasPendingSave() const { return FHasPending; }
    const QString& Status() const { return FStatus; }
    const QString& LastError() const { return FLastError; }
    bool Conflict() const { return FConflict; }
    // A save or close-view failure blocks every further job until the user
    // retries (RequestSave) or discards (DiscardAndReload).
    bool ErrorBlocked() const { return FErrorBlocked; }
    bool Loading() const { return FLoading; }
    std::int64_t DesiredID() const { return FDesiredID; }
    bool CloseRequested() const { return FCloseRequested; }
    bool CanClose();
    bool Autosave() const { return FAutosave; }
    void SetAutosave(bool value) { FAutosave = value; }
    std::uint32_t AutosaveDelayMs() const { return FAutosaveDelay; }
    void SetAutosaveDelayMs(std::uint32_t value) { FAutosaveDelay = value; }
    std::uint32_t AutosaveMaxDelayMs() const { return FAutosaveMaxDelay; }
    void SetAutosaveMaxDelayMs(std::uint32_t value) { FAutosaveMaxDelay = value; }
    std::uint32_t SaveCompletionDelayMs() const { return FSaveCompletionDelay; }
    void SetSaveCompletionDelayMs(std::uint32_t value) { FSaveCompletionDelay = value; }
    bool FailNextSave() const { return FFailNextSave; }
    void SetFailNextSave(bool value) { FFailNextSave = value; }
    void SetOnStateChanged(TStateChanged handler) { FOnStateChanged = std::move(handler); }
    IDocumentEditor& Editor() const { return *FEditor; }

    // The pump timer runs while an event loop does; tests may stop it and
    // pump by hand, and give the controller their own clock.
    void SetTimerEnabled(bool enabled);
    void SetClock(TMillisecondClock clock);

private:
    void ContentChanged();
    void SaveRequested();
    void Handle(const TLibraryCompletion& completion);
    void HandleLoad(const TLibraryCompletion& completion);
    void StartSave();
    void StartLoad();
    void StartCloseView();
    void TakeSnapshot();
    void StateChanged();
    std::uint64_t Now() const { return FClock(); }

    IDocumentEditor* FEditor;
    std::shared_ptr<ILibraryRepository> FRepository;
    std::shared_ptr<ILibraryMailbox> FMailbox;
    QTimer FTimer;
    TEditorNotify FPreviousContent;
    TEditorNotify FPreviousSave;
    TStateChanged FOnStateChanged;
    TMillisecondClock FClock;
    std::int64_t FDocumentID = 0;
    std::int64_t FDbRevision = 0;
    std::int64_t FDesiredID = 0;
    std::int64_t FGeneration = 0;
    TMDDocumentSnapshot FPendingSnapshot;
    QString FLastPersisted;
    QString FStatus;
    QString FLastError;
    bool FHasPending = false;
    bool FInFlight = false;
    bool FLoading = false;
    bool FInPump = false;
    bool FForceSave = false;
    bool FForceWrite = false;
    bool FErrorBlocked = false;
    bool FConflict = false;
    bool FCloseRequested = false;
    bool FCloseViewSaved = false;
    bool FDiscarding = false;
    bool FAutosave = true;
    std::uint64_t FLastEditTick = 0;
    std::uint64_t FFirstEditTick = 0;  // the oldest edit not yet in a started save
    std::uint32_t FAutosaveDelay = DefaultAutosaveDelayMs;
    std::uint32_t FAutosaveMaxDelay = DefaultAutosaveMaxDelayMs;
    std::uint32_t FSaveCompletionDelay = 0;
    std::uint32_t FLoadCompletionDelay = 0;
    bool FFailNextSave = false;
};

}  // namespace quenlith
