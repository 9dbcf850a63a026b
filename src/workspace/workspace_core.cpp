// Opening, closing, the pump, pinning and the stored state of the tabs.
#include "workspace/workspace_core.h"

#include "markdown/session.h"
#include "platform/errors.h"
#include "platform/local_file.h"
#include "storage/strings.h"
#include "workspace/strings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace quenlith {

TWorkspaceCore::~TWorkspaceCore() {
    // A window that forgot FreeAllTabs: at least stop the controllers.
    for (auto& tab : FTabs) tab->Controller.reset();
}

std::uint64_t TWorkspaceCore::NowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void TWorkspaceCore::FreeAllTabs() {
    while (!FTabs.empty()) RemoveTab(FTabs.back().get());
}

void TWorkspaceCore::Changed() const {
    if (OnChanged) OnChanged();
}

bool TWorkspaceCore::ContainsTab(const TWorkspaceTab* tab) const {
    return tab && std::any_of(FTabs.begin(), FTabs.end(), [tab](const auto& t) { return t.get() == tab; });
}

std::vector<TWorkspaceTab*> TWorkspaceCore::Tabs() const {
    std::vector<TWorkspaceTab*> tabs;
    tabs.reserve(FTabs.size());
    for (const auto& tab : FTabs) tabs.push_back(tab.get());
    return tabs;
}

bool TWorkspaceCore::ActiveInputPending() const {
    const TWorkspaceTab* active = ShownTab();
    return active && active->Editor && active->Editor->InputPending();
}

QString TWorkspaceCore::NodeTitle(std::int64_t documentID) const {
    return FApp->GetNode(nkDocument, documentID).Title;
}

// ---- binding ---------------------------------------------------------------------

void TWorkspaceCore::BindLibrary(std::shared_ptr<ILibraryRepository> repository, std::shared_ptr<IAppRepository> app) {
    for (const auto& tab : FTabs) {
        if (tab->IsLibrary()) throw EInvalidOperation(LookupText(SPreviousOperationFinishing));
        if (tab->Editor->InputPending()) throw EInvalidOperation(LookupText(SLibFinishInput));
    }
    for (const auto& tab : FTabs) tab->Controller.reset();
    FRepository = std::move(repository);
    FApp = std::move(app);
    FLastFolderID = 0;
    FAllClosing = false;
    FClosingLibrary = false;
    for (const auto& tab : FTabs) {
        tab->DraftFolderID = 0;
        if (!tab->IsExternal()) MakeController(*tab);
    }
    Changed();
}

void TWorkspaceCore::SetAutosave(bool autosave, std::uint32_t delayMs) {
    FAutosave = autosave;
    FAutosaveDelay = delayMs;
    for (const auto& tab : FTabs)
        if (tab->Controller) {
            tab->Controller->SetAutosave(autosave);
            tab->Controller->SetAutosaveDelayMs(delayMs);
        }
}

void TWorkspaceCore::MakeController(TWorkspaceTab& tab) {
    tab.Controller.reset();
    if (!FRepository) return;
    tab.Controller = std::make_unique<TLibraryController>(tab.Editor, FRepository);
    tab.Controller->SetAutosave(FAutosave);
    tab.Controller->SetAutosaveDelayMs(FAutosaveDelay);
    TWorkspaceTab* target = &tab;
    tab.Controller->SetOnStateChanged([this, target](TLibraryController&) { ControllerStateChanged(*target); });
}

// ---- tabs --------------------------------------------------------------------------

TWorkspaceTab* TWorkspaceCore::NewTab(std::int64_t targetID, bool pinned, bool withoutController) {
    auto tab = std::make_unique<TWorkspaceTab>();
    if (targetID != 0) {
        tab->Title = NodeTitle(targetID);
    } else {
        tab->Title = LookupText(SUntitled);
        tab->DraftFolderID = LastFolderID();
    }
    tab->Pinned = pinned;
    tab->PinFrame = pinned ? kPinFrames : 0;
    TWorkspaceTab* raw = tab.get();
    FTabs.push_back(std::move(tab));
    try {
        raw->Editor = CreateEditor(*raw);
    } catch (...) {
        FTabs.pop_back();
        throw;
    }
    raw->Editor->SetContentChangedHandler([this, raw] { ContentChanged(*raw); });
    raw->Editor->SetSaveRequestedHandler([this, raw] { SaveRequested(*raw); });
    if (!withoutController) MakeController(*raw);
    UpdateCaption(*raw);
    return raw;
}

void TWorkspaceCore::ContentChanged(TWorkspaceTab& tab) {
    if (tab.TargetID != 0) return;
    UpdateCaption(tab);
    Changed();
}

void TWorkspaceCore::SaveRequested(TWorkspaceTab& tab) {
    if (tab.TargetID == 0) FPendingSaveTab = &tab;
}

void TWorkspaceCore::ControllerStateChanged(TWorkspaceTab& tab) {
    TLibraryController& controller = *tab.Controller;
    if (!controller.LastError().isEmpty() && controller.DocumentID() != tab.TargetID) {
        // The wanted document failed to load: the tab shows what it shows.
        tab.TargetID = controller.DocumentID();
        tab.FindQuery.clear();
        try {
            tab.Title = tab.TargetID != 0 ? NodeTitle(tab.TargetID) : LookupText(SUntitled);
        } catch (const EQuenlithError&) {
        }
    }
    UpdateCaption(tab);
    Changed();
}

void TWorkspaceCore::ClearReferences(TWorkspaceTab* tab) {
    if (FPendingPage == tab) FPendingPage = nullptr;
    if (FPendingPinTab == tab) FPendingPinTab = nullptr;
    if (FPendingCloseTab == tab) FPendingCloseTab = nullptr;
    if (FPendingMenuTab == tab) {
        FPendingMenuTab = nullptr;
        FPendingMenuCommand = tmNone;
    }
    if (FPendingSaveTab == tab) FPendingSaveTab = nullptr;
    if (FPendingLibrarySaveTab == tab) FPendingLibrarySaveTab = nullptr;
    std::erase(FCloseQueue, tab);
    ForgetTab(*tab);
}

void TWorkspaceCore::RemoveTab(TWorkspaceTab* tab) {
    ClearReferences(tab);
    tab->Controller.reset();  // gives the editor its handlers back first
    tab->FileSource.reset();
    DestroyEditor(*tab);
    tab->Editor = nullptr;
    std::erase_if(FTabs, [tab](const auto& t) { return t.get() == tab; });
}

TWorkspaceTab* TWorkspaceCore::FindTab(std::int64_t id) const {
    for (const auto& tab : FTabs)
        if (!tab->IsExternal() &&
            (tab->TargetID == id || (tab->Controller && tab->Controller->DocumentID() == id)))
            return tab.get();
    return nullptr;
}

TWorkspaceTab* TWorkspaceCore::FindExternalFile(const QString& fileName) const {
    const QString full = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    for (const auto& tab : FTabs)
        if (tab->FileSource && IsSameFile(tab->FileSource->FileName(), full)) return tab.get();
    return nullptr;
}

void TWorkspaceCore::EnsureEmptyTab() {
    if (!FTabs.empty() || FAllClosing || FClosingLibrary) return;
    TWorkspaceTab* tab = NewTab(0, false, false);
    ShowTab(*tab);
    FocusEditor(*tab);
    Changed();
}

void TWorkspaceCore::ActivateTab(TWorkspaceTab* tab) {
    if (!ContainsTab(tab) || ActiveInputPending()) return;
    ShowTab(*tab);
    PageChanged();
}

void TWorkspaceCore::PageChanged() {
    TWorkspaceTab* active = ShownTab();
    if (active && active->IsLibrary() && active->Controller && active->Controller->DocumentID() == active->TargetID) {
        try {
            FLastFolderID = FApp->GetNode(nkDocument, active->TargetID).ParentID;
        } catch (const EQuenlithError&) {
        }
    }
    ReleaseHiddenEditors();
    Changed();
}

bool TWorkspaceCore::AllowPageChange(TWorkspaceTab* requested) {
    if (!ActiveInputPending()) return true;
    if (ContainsTab(requested)) FPendingPage = requested;
    return false;
}

// ---- opening -------------------------------------------------------------------------

void TWorkspaceCore::OpenDocument(std::int64_t id, bool pin, const QString& query) {
    if (FAllClosing || FClosingLibrary || !FApp) return;
    if (ActiveInputPending()) {
        FPendingOpenID = id;
        FPendingPin = pin;
        FPendingQuery = query;
        return;
    }
    TWorkspaceTab* tab = FindTab(id);
    if (tab) {
        if (tab->Closing) {
            FCloseQueue.clear();
            if (tab->Controller) tab->Controller->CancelClose();
            tab->Closing = false;
            tab->DiscardThenClose = false;
        }
        if (pin) SetPinned(tab, true);
        if (tab->TargetID != id) {
            const QString title = NodeTitle(id);
            tab->TargetID = id;
            tab->Title = title;
            if (tab->Controller) tab->Controller->RequestOpen(id);
        }
    } else {
        const QString title = NodeTitle(id);  // a missing document stops here, before any tab changes
        for (const auto& candidate : FTabs)
            if (candidate->IsDraft() && !candidate->Closing && !candidate->Editor->Modified()) {
                tab = candidate.get();
                break;
            }
        if (!tab && !pin)
            for (const auto& candidate : FTabs)
                if (candidate->IsLibrary() && !candidate->Pinned && !candidate->Closing) {
                    tab = candidate.get();
                    break;
                }
        if (!tab) tab = NewTab(id, pin, false);
        if (pin) SetPinned(tab, true);
        tab->TargetID = id;
        tab->Title = title;
        if (!tab->Controller) MakeController(*tab);
        if (tab->Controller) tab->Controller->RequestOpen(id);
    }
    tab->FindQuery = query;
    ShowTab(*tab);
    ReleaseHiddenEditors();
    UpdateCaption(*tab);
    Changed();
}

TWorkspaceTab* TWorkspaceCore::OpenExternalFile(const QString& fileName) {
    if (FAllClosing) return nullptr;
    const QString full = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    if (FClosingLibrary || ActiveInputPending()) {
        FPendingFiles.append(full);
        return nullptr;
    }
    if (TWorkspaceTab* existing = FindExternalFile(full)) {
        existing->Closing = false;
        existing->AllowDiscardClose = false;
        ActivateTab(existing);
        return existing;
    }
    TWorkspaceTab* tab = nullptr;
    for (const auto& candidate : FTabs)
        if (candidate->IsDraft() && !candidate->Closing && !candidate->Editor->Modified() &&
            !candidate->Editor->InputPending()) {
            tab = candidate.get();
            break;
        }
    const bool created = !tab;
    if (created) tab = NewTab(0, true, true);
    auto file = std::make_unique<TExternalMarkdownFile>();
    try {
        file->Load(*tab->Editor, full);
    } catch (...) {
        if (created) {
            RemoveTab(tab);
            PageChanged();
        }
        throw;
    }
    tab->Controller.reset();
    tab->FileSource = std::move(file);
    tab->Title = QFileInfo(full).fileName();
    tab->Pinned = true;
    tab->PinFrame = kPinFrames;
    tab->PinAnimating = false;
    UpdateCaption(*tab);
    ShowTab(*tab);
    PageChanged();
    return tab;
}

// ---- closing -------------------------------------------------------------------------

bool TWorkspaceCore::AgreesToClose(TWorkspaceTab& tab) {
    if (tab.IsExternal())
        return !tab.Editor->Modified() || tab.AllowDiscardClose || SaveExternal(tab, true, false);
    return SaveDraft(tab, true);
}

bool TWorkspaceCore::CloseTab(TWorkspaceTab* tab) {
    if (!tab || tab->Closing) return true;
    if (tab->IsDraft() && tab->Editor->InputPending()) {
        tab->PendingDraftClose = true;
        return true;
    }
    if (!AgreesToClose(*tab)) return false;
    if (!ContainsTab(tab)) return true;  // a question closed it meanwhile
    tab->Closing = true;
    if (tab->DiscardDraftOnClose) {
        // The discard takes effect now that the tab really closes.
        tab->Editor->MarkSaved(tab->Editor->CreateSnapshot());
    }
    if (tab->Controller) tab->Controller->RequestClose();
    Changed();
    return true;
}

bool TWorkspaceCore::CloseAll() {
    FCloseQueue.clear();
    // A question may open or close tabs: walk a copy and skip tabs that went.
    const std::vector<TWorkspaceTab*> tabs = Tabs();
    for (TWorkspaceTab* tab : tabs) {
        if (!ContainsTab(tab)) continue;
        if (!AgreesToClose(*tab)) {
            for (const auto& t : FTabs) {
                t->AllowDiscardClose = false;
                t->DiscardDraftOnClose = false;
            }
            return false;
        }
    }
    FAllClosing = true;
    FPendingOpenID = 0;
    FPendingPage = nullptr;
    for (TWorkspaceTab* tab : Tabs()) CloseTab(tab);
    return true;
}

bool TWorkspaceCore::CloseLibraryTabs() {
    if (FAllClosing) return false;
    FCloseQueue.clear();
    FClosingLibrary = true;
    FPendingOpenID = 0;
    FPendingPage = nullptr;
    for (TWorkspaceTab* tab : Tabs())
        if (ContainsTab(tab) && tab->IsLibrary()) CloseTab(tab);
    return true;
}

void TWorkspaceCore::CancelClose() {
    FCloseQueue.clear();
    FPendingMenuTab = nullptr;
    FPendingMenuCommand = tmNone;
    FAllClosing = false;
    FClosingLibrary = false;
    for (const auto& tab : FTabs) {
        if (tab->Controller) tab->Controller->CancelClose();
        tab->Closing = false;
        tab->DiscardThenClose = false;
        tab->AllowDiscardClose = false;
        tab->DiscardDraftOnClose = false;
    }
    Changed();
}

void TWorkspaceCore::RetryClose(TWorkspaceTab* tab) {
    if (!ContainsTab(tab) || !tab->Controller) return;
    tab->Controller->RequestSave();
    tab->Controller->RequestClose();
    tab->Closing = true;
    Changed();
}

void TWorkspaceCore::DiscardClose(TWorkspaceTab* tab) {
    if (!ContainsTab(tab) || !tab->Controller) return;
    if (tab->Editor->InputPending() || tab->Controller->Busy())
        throw EInvalidOperation(LookupText(SFinishTypingAndWait));
    tab->Closing = true;
    tab->DiscardThenClose = true;
    tab->Controller->DiscardAndReload();
    Changed();
}

TWorkspaceTab* TWorkspaceCore::ErrorTab() const {
    for (const auto& tab : FTabs)
        if (tab->Closing && tab->Controller && !tab->Controller->CanClose() && tab->Controller->ErrorBlocked() &&
            !tab->Controller->LastError().isEmpty())
            return tab.get();
    return nullptr;
}

// ---- pinning and the tab menu ------------------------------------------------------------

void TWorkspaceCore::PinActive() { SetPinned(ShownTab(), true); }

void TWorkspaceCore::TogglePin(TWorkspaceTab* tab) {
    if (!tab) tab = ShownTab();
    if (tab) SetPinned(tab, !tab->Pinned);
}

void TWorkspaceCore::SetPinned(TWorkspaceTab* tab, bool value) {
    if (!ContainsTab(tab) || tab->Closing || tab->Pinned == value) return;
    const int start = tab->PinAnimating ? tab->PinFrame : (tab->Pinned ? kPinFrames : 0);
    tab->PinFromFrame = start;
    tab->PinFrame = start;
    tab->PinStarted = NowMs();
    tab->Pinned = value;
    if (tab->PinFrame != (value ? kPinFrames : 0)) {
        tab->PinAnimating = true;
        StartPinAnimation();
    }
    UpdateCaption(*tab);
    Changed();
}

bool TWorkspaceCore::PinTick() {
    const std::uint64_t now = NowMs();
    bool changed = false;
    bool animating = false;
    for (const auto& tab : FTabs) {
        if (!tab->PinAnimating) continue;
        const std::uint64_t elapsed = now - tab->PinStarted;
        const int frame = PinFrameAt(tab->PinFromFrame, tab->Pinned ? kPinFrames : 0, elapsed);
        if (frame != tab->PinFrame) {
            tab->PinFrame = frame;
            changed = true;
        }
        if (elapsed >= static_cast<std::uint64_t>(kPinAnimationMs) || tab->Closing) tab->PinAnimating = false;
        animating = animating || tab->PinAnimating;
    }
    if (changed) PinFramesChanged();
    return animating;
}

TWorkspaceCore::TMenuState TWorkspaceCore::MenuState(const TWorkspaceTab* tab) const {
    TMenuState state;
    if (!ContainsTab(tab)) return state;
    state.Pinned = tab->Pinned;
    if (tab->Closing || FAllClosing || FClosingLibrary) return state;
    bool otherOpen = false;
    bool openToTheRight = false;
    bool seen = false;
    for (const auto& t : FTabs) {
        if (t.get() == tab) {
            seen = true;
            continue;
        }
        if (t->Closing) continue;
        otherOpen = true;
        if (seen) openToTheRight = true;
    }
    state.Enabled[0] = state.Enabled[1] = state.Enabled[4] = true;
    state.Enabled[2] = otherOpen;
    state.Enabled[3] = openToTheRight;
    return state;
}

void TWorkspaceCore::RecordMenuCommand(TWorkspaceTab* tab, TTabMenuCommand command) {
    FPendingMenuTab = tab;
    FPendingMenuCommand = command;
}

void TWorkspaceCore::CarryOutMenuCommand(TWorkspaceTab* tab, TTabMenuCommand command) {
    if (!ContainsTab(tab)) return;
    switch (command) {
        case tmNone: return;
        case tmPin: TogglePin(tab); return;
        case tmClose: CloseTab(tab); return;
        case tmCloseOthers:
        case tmCloseRight:
        case tmCloseAll: {
            FCloseQueue.clear();
            bool right = false;
            for (const auto& t : FTabs) {
                if (t.get() == tab) {
                    right = true;
                    if (command != tmCloseAll) continue;
                }
                if (t->Closing) continue;
                if (command == tmCloseRight && !right) continue;
                FCloseQueue.push_back(t.get());
            }
            return;
        }
    }
}

void TWorkspaceCore::CloseQueueStep() {
    if (FCloseQueue.empty()) return;
    TWorkspaceTab* head = FCloseQueue.front();
    if (!ContainsTab(head)) {
        FCloseQueue.erase(FCloseQueue.begin());
        return;
    }
    if (head->Closing) {
        if (head->Controller && head->Controller->ErrorBlocked()) FCloseQueue.clear();
        return;
    }
    if (head->Editor->InputPending()) return;
    if (!CloseTab(head)) FCloseQueue.clear();
}

// ---- the pump --------------------------------------------------------------------------------

void TWorkspaceCore::Pump() {
    if (FInPump || FPopupActive) return;
    FInPump = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{FInPump};

    for (TWorkspaceTab* tab : Tabs()) {
        if (!ContainsTab(tab) || !tab->Controller) continue;
        TLibraryController& controller = *tab->Controller;
        controller.Pump();
        const bool idle = !controller.Busy() && controller.DesiredID() == 0;
        if (tab->TargetID != 0 && controller.DocumentID() == tab->TargetID && idle &&
            controller.LastError().isEmpty()) {
            if (tab->OpenedID != tab->TargetID) {
                try {
                    FApp->TouchDocument(tab->TargetID);
                    if (tab == ShownTab()) FLastFolderID = FApp->GetNode(nkDocument, tab->TargetID).ParentID;
                } catch (const EQuenlithError&) {
                }
                tab->OpenedID = tab->TargetID;
            }
            if (!tab->FindQuery.isEmpty()) {
                FindInEditor(*tab, tab->FindQuery);
                tab->FindQuery.clear();
            }
        }
        if (tab->DiscardThenClose && idle && !controller.ErrorBlocked()) {
            tab->DiscardThenClose = false;
            controller.RequestClose();
        }
    }

    if (TWorkspaceTab* tab = std::exchange(FPendingCloseTab, nullptr); ContainsTab(tab)) CloseTab(tab);
    if (TWorkspaceTab* tab = std::exchange(FPendingPinTab, nullptr); ContainsTab(tab)) TogglePin(tab);
    if (FPendingMenuCommand != tmNone) {
        TWorkspaceTab* tab = std::exchange(FPendingMenuTab, nullptr);
        CarryOutMenuCommand(tab, std::exchange(FPendingMenuCommand, tmNone));
    }
    CloseQueueStep();

    if (FPendingSaveTab && !FPromptingDraft && ContainsTab(FPendingSaveTab) && !FPendingSaveTab->Editor->InputPending())
        RequestSave(std::exchange(FPendingSaveTab, nullptr));
    if (FPendingLibrarySaveTab && !FPromptingDraft && ContainsTab(FPendingLibrarySaveTab) &&
        !FPendingLibrarySaveTab->Editor->InputPending())
        RequestSaveIntoLibrary(std::exchange(FPendingLibrarySaveTab, nullptr));

    for (TWorkspaceTab* tab : Tabs())
        if (ContainsTab(tab) && tab->PendingDraftClose && !tab->Editor->InputPending()) {
            tab->PendingDraftClose = false;
            CloseTab(tab);
        }

    bool removed = false;
    for (qsizetype i = static_cast<qsizetype>(FTabs.size()) - 1; i >= 0; --i) {
        if (i >= static_cast<qsizetype>(FTabs.size())) continue;
        TWorkspaceTab* tab = FTabs[static_cast<size_t>(i)].get();
        if (tab->Closing && (!tab->Controller || tab->Controller->CanClose())) {
            RemoveTab(tab);
            removed = true;
        }
    }
    if (removed) PageChanged();
    EnsureEmptyTab();

    if (ActiveInputPending()) return;
    if (TWorkspaceTab* page = std::exchange(FPendingPage, nullptr); ContainsTab(page)) ActivateTab(page);
    if (FPendingOpenID != 0) {
        const std::int64_t id = std::exchange(FPendingOpenID, 0);
        try {
            OpenDocument(id, FPendingPin, FPendingQuery);
        } catch (const EQuenlithError& error) {
            if (OnError) OnError(error.message());
        }
    }
    if (!FAllClosing && !FClosingLibrary && !FPendingFiles.isEmpty()) {
        const QString file = FPendingFiles.takeFirst();
        try {
            OpenExternalFile(file);
        } catch (const EQuenlithError& error) {
            if (OnError) OnError(error.message());
        }
    }
}

// ---- state -------------------------------------------------------------------------------------

QString TWorkspaceCore::SerializeState() const {
    nlohmann::ordered_json state;
    state["version"] = 1;
    state["lastFolder"] = FLastFolderID;
    nlohmann::ordered_json pinned = nlohmann::ordered_json::array();
    for (const auto& tab : FTabs)
        if (tab->IsLibrary() && tab->Pinned) pinned.push_back(tab->TargetID);
    state["pinned"] = pinned;
    if (const TWorkspaceTab* active = ShownTab()) state["active"] = active->IsLibrary() ? active->TargetID : 0;
    return QString::fromStdString(state.dump(-1, ' ', true));
}

void TWorkspaceCore::RestoreState(const QString& text) {
    const auto state = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!state.is_object() || !state.contains("version")) return;
    const auto& version = state["version"];
    const bool one = (version.is_number_integer() && version.get<std::int64_t>() == 1) ||
                     (version.is_string() && version.get<std::string>() == "1");
    if (!one) return;
    const auto lastFolder = state.value("lastFolder", nlohmann::ordered_json());
    FLastFolderID = lastFolder.is_number_integer() ? lastFolder.get<std::int64_t>() : 0;
    auto usable = [this](const nlohmann::ordered_json& value) -> std::int64_t {
        if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) return 0;
        const std::int64_t id = value.get<std::int64_t>();
        try {
            return FApp && !FApp->GetNode(nkDocument, id).Deleted ? id : 0;
        } catch (const EQuenlithError&) {
            return 0;
        }
    };
    if (state.contains("pinned") && state["pinned"].is_array())
        for (const auto& value : state["pinned"])
            if (const std::int64_t id = usable(value)) OpenDocument(id, true);
    if (state.contains("active"))
        if (const std::int64_t id = usable(state["active"])) OpenDocument(id, false);
}

void TWorkspaceCore::RefreshTitles() {
    for (const auto& tab : FTabs) {
        if (tab->IsLibrary()) {
            try {
                tab->Title = NodeTitle(tab->TargetID);
            } catch (const EQuenlithError&) {
            }
        }
        UpdateCaption(*tab);
    }
    Changed();
}

bool TWorkspaceCore::CanEdit(const TWorkspaceTab* tab) const {
    if (!tab) tab = ShownTab();
    if (FAllClosing || !ContainsTab(tab) || tab->Closing) return false;
    if (tab->IsLibrary() && (!tab->Controller || tab->Controller->DocumentID() != tab->TargetID)) return false;
    return true;
}

int TWorkspaceCore::Count() const {
    int count = 0;
    for (const auto& tab : FTabs)
        if (!tab->IsDraft() || tab->Editor->Modified() || tab->Editor->InputPending()) ++count;
    return count;
}

int TWorkspaceCore::LibraryCount() const {
    return static_cast<int>(std::count_if(FTabs.begin(), FTabs.end(), [](const auto& t) { return t->IsLibrary(); }));
}

bool TWorkspaceCore::FolderIsLive(std::int64_t folderID) const {
    QSet<std::int64_t> seen;
    for (std::int64_t id = folderID; id != 0;) {
        if (seen.contains(id)) throw EDatabaseError(LookupText(SLibParentCycle));
        seen.insert(id);
        TLibraryNode node;
        try {
            node = FApp->GetNode(nkFolder, id);
        } catch (const EDatabaseError&) {
            return false;
        }
        if (node.Deleted) return false;
        id = node.ParentID;
    }
    return true;
}

std::int64_t TWorkspaceCore::LastFolderID() const {
    if (!FApp || FLastFolderID == 0) return 0;
    try {
        return FolderIsLive(FLastFolderID) ? FLastFolderID : 0;
    } catch (const EQuenlithError&) {
        return 0;
    }
}

}  // namespace quenlith
