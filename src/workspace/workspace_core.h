#pragma once

// The rules of the document workspace, below its widgets: which tab a
// document opens in (one reusable preview tab, pinned tabs), the per-tab
// close protocol that never loses edits, the close queue, saving drafts and
// external files into the library or to files, and the stored state of the
// open tabs. The window (TPromptWorkspace) derives from it and supplies the
// pages and editors; tests supply window-less editors.
//
// Everything runs on the UI thread. Work that must wait for an editor's
// unfinished input (an input-method composition) is remembered and carried
// out by Pump, which the window calls every 40 ms.

#include "storage/library_types.h"
#include "storage/types.h"
#include "workspace/workspace_tab.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quenlith {

class TWorkspaceCore {
public:
    static constexpr int PumpIntervalMs = 40;
    static constexpr int PinIntervalMs = 16;

    // Events the owner (the main window) answers.
    using TSaveDraftEvent = std::function<TDraftDecision(TWorkspaceTab& tab, bool closing, QString& title)>;
    using TSaveExternalEvent =
        std::function<TExternalSaveDecision(TWorkspaceTab& tab, bool closing, bool forceLibrary, QString& title)>;
    using TResolveFolderEvent = std::function<std::int64_t(std::int64_t suggestedFolder)>;
    using TNotifyEvent = std::function<void()>;
    using TErrorEvent = std::function<void(const QString& message)>;

    struct TMenuState {
        bool Enabled[5] = {};  // pin, close, close others, close right, close all
        bool Pinned = false;
    };

    TWorkspaceCore() = default;
    virtual ~TWorkspaceCore();
    TWorkspaceCore(const TWorkspaceCore&) = delete;
    TWorkspaceCore& operator=(const TWorkspaceCore&) = delete;

    // ---- binding ----
    // Refused while library tabs exist or input is pending; null pointers
    // close the library.
    void BindLibrary(std::shared_ptr<ILibraryRepository> repository, std::shared_ptr<IAppRepository> app);
    void SetAutosave(bool autosave, std::uint32_t delayMs);

    // ---- opening ----
    void OpenDocument(std::int64_t id, bool pin = false, const QString& query = QString());
    // The tab, or null when the open was deferred. Errors reach the caller.
    TWorkspaceTab* OpenExternalFile(const QString& fileName);
    TWorkspaceTab* FindExternalFile(const QString& fileName) const;
    TWorkspaceTab* FindTab(std::int64_t id) const;
    void EnsureEmptyTab();
    void ActivateTab(TWorkspaceTab* tab);

    // ---- saving ----
    bool RequestSave(TWorkspaceTab* tab = nullptr);
    bool RequestSaveIntoLibrary(TWorkspaceTab* tab = nullptr);
    bool SaveIntoLibrary(TWorkspaceTab* tab, const QString& title);
    bool SaveFileAs(TWorkspaceTab* tab, const QString& fileName);
    void ReloadExternal(TWorkspaceTab* tab);
    // The current text of a document for assembly and export: an open tab's
    // (possibly unsaved) text, else the stored one.
    TMDDocumentSnapshot Snapshot(std::int64_t id);

    // ---- closing ----
    bool CloseTab(TWorkspaceTab* tab);
    bool CloseAll();
    bool CloseLibraryTabs();
    void CancelClose();
    void RetryClose(TWorkspaceTab* tab);
    void DiscardClose(TWorkspaceTab* tab);
    // A closing tab whose controller is blocked by a failed save.
    TWorkspaceTab* ErrorTab() const;

    // ---- pinning, headers and the tab menu ----
    void PinActive();
    void TogglePin(TWorkspaceTab* tab = nullptr);
    void SetPinned(TWorkspaceTab* tab, bool value);
    // One step of the pin animation; false when nothing animates any more.
    bool PinTick();
    TMenuState MenuState(const TWorkspaceTab* tab) const;
    // A header button released over itself, or a menu item chosen: carried
    // out by the next pump.
    void RecordHeaderClose(TWorkspaceTab* tab) { FPendingCloseTab = tab; }
    void RecordHeaderPin(TWorkspaceTab* tab) { FPendingPinTab = tab; }
    void RecordMenuCommand(TWorkspaceTab* tab, TTabMenuCommand command);
    // A page switch asked for by the user: false (remembered for the pump)
    // while the active editor has pending input.
    bool AllowPageChange(TWorkspaceTab* requested);
    void SetPopupActive(bool active) { FPopupActive = active; }

    // ---- state ----
    void Pump();
    QString SerializeState() const;
    void RestoreState(const QString& text);
    void RefreshTitles();

    std::vector<TWorkspaceTab*> Tabs() const;
    TWorkspaceTab* Active() const { return ShownTab(); }
    bool CanEdit(const TWorkspaceTab* tab = nullptr) const;
    // Every tab except drafts that hold nothing unsaved.
    int Count() const;
    int LibraryCount() const;
    bool AllClosing() const { return FAllClosing; }
    bool ClosingLibrary() const { return FClosingLibrary; }
    std::int64_t LastCreatedID() const { return FLastCreatedID; }
    // The remembered folder if it still exists outside the Trash, else 0.
    std::int64_t LastFolderID() const;
    bool HasLibrary() const { return FApp != nullptr; }
    IAppRepository* App() const { return FApp.get(); }
    std::shared_ptr<ILibraryRepository> LibraryRepository() const { return FRepository; }

    TSaveDraftEvent OnSaveDraft;
    TSaveExternalEvent OnSaveExternal;
    TResolveFolderEvent OnResolveSaveFolder;
    TNotifyEvent OnDocumentCreated;
    TNotifyEvent OnChanged;
    TErrorEvent OnError;  // errors of deferred work (queued file opens)

protected:
    // ---- what the window provides ----
    // Creates the page and its editor for Tab (the editor lives with the page).
    virtual IDocumentEditor* CreateEditor(TWorkspaceTab& tab) = 0;
    // Removes the page and frees its editor.
    virtual void DestroyEditor(TWorkspaceTab& tab) = 0;
    virtual void ShowTab(TWorkspaceTab& tab) = 0;
    virtual TWorkspaceTab* ShownTab() const = 0;
    // The caption, mark, hint or icon of Tab changed.
    virtual void TabChanged(TWorkspaceTab&) {}
    // Forget pointers to a tab that is about to be freed.
    virtual void ForgetTab(TWorkspaceTab&) {}
    virtual void ReleaseHiddenEditors() {}
    virtual void FocusEditor(TWorkspaceTab&) {}
    virtual void FindInEditor(TWorkspaceTab&, const QString&) {}
    virtual void StartPinAnimation() {}
    virtual void PinFramesChanged() {}
    virtual std::uint64_t NowMs() const;

    // Runs after the active page changed.
    void PageChanged();
    // Frees every tab through DestroyEditor; the window calls it from its
    // destructor, while it can still remove its pages.
    void FreeAllTabs();
    bool ContainsTab(const TWorkspaceTab* tab) const;

private:
    TWorkspaceTab* NewTab(std::int64_t targetID, bool pinned, bool withoutController);
    void MakeController(TWorkspaceTab& tab);
    void RemoveTab(TWorkspaceTab* tab);
    void ControllerStateChanged(TWorkspaceTab& tab);
    void ContentChanged(TWorkspaceTab& tab);
    void SaveRequested(TWorkspaceTab& tab);
    void UpdateCaption(TWorkspaceTab& tab) { TabChanged(tab); }
    void Changed() const;
    bool ActiveInputPending() const;
    QString NodeTitle(std::int64_t documentID) const;
    bool SaveDraft(TWorkspaceTab& tab, bool closing);
    bool SaveExternal(TWorkspaceTab& tab, bool closing, bool forceLibrary);
    bool AgreesToClose(TWorkspaceTab& tab);
    void BecomeLibraryTab(TWorkspaceTab& tab, std::int64_t id, const QString& title, const QString& storedMarkdown);
    void FailSave(TWorkspaceTab& tab, const QString& message);
    std::int64_t ResolveSaveFolder(const TWorkspaceTab& tab) const;
    // Whether a folder exists outside the Trash; raises the library's cycle
    // error on a parent cycle.
    bool FolderIsLive(std::int64_t folderID) const;
    void CarryOutMenuCommand(TWorkspaceTab* tab, TTabMenuCommand command);
    void CloseQueueStep();
    void ClearReferences(TWorkspaceTab* tab);

    std::shared_ptr<ILibraryRepository> FRepository;
    std::shared_ptr<IAppRepository> FApp;
    std::vector<std::unique_ptr<TWorkspaceTab>> FTabs;
    std::vector<TWorkspaceTab*> FCloseQueue;
    TWorkspaceTab* FPendingMenuTab = nullptr;
    TTabMenuCommand FPendingMenuCommand = tmNone;
    TWorkspaceTab* FPendingSaveTab = nullptr;
    TWorkspaceTab* FPendingLibrarySaveTab = nullptr;
    TWorkspaceTab* FPendingCloseTab = nullptr;
    TWorkspaceTab* FPendingPinTab = nullptr;
    TWorkspaceTab* FPendingPage = nullptr;
    std::int64_t FPendingOpenID = 0;
    bool FPendingPin = false;
    QString FPendingQuery;
    QStringList FPendingFiles;
    std::int64_t FLastFolderID = 0;
    std::int64_t FLastCreatedID = 0;
    bool FAllClosing = false;
    bool FClosingLibrary = false;
    bool FInPump = false;
    bool FPopupActive = false;
    bool FPromptingDraft = false;
    bool FAutosave = true;
    std::uint32_t FAutosaveDelay = TLibraryController::DefaultAutosaveDelayMs;
};

}  // namespace quenlith
