// Saving tabs: drafts and external files into the library or to files, and
// the library tab's own save. Every path reports its error in the tab
// (LastFileError, the " !" mark) instead of raising. A document that was
// created in the library is never reported as a failure: everything that
// can fail is prepared before the commit.
#include "exchange/exchange.h"
#include "exchange/import_plan.h"
#include "markdown/codec.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "storage/strings.h"
#include "workspace/strings.h"
#include "workspace/workspace_core.h"

#include <QFileInfo>

namespace quenlith {
namespace {

bool ValidTitle(const QString& title) {
    const QString trimmed = title.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= CMaxTitleLength;
}

// Sets a flag for as long as a question is on screen.
struct TPrompting {
    explicit TPrompting(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TPrompting() { FFlag = false; }
    bool& FFlag;
};

}  // namespace

void TWorkspaceCore::FailSave(TWorkspaceTab& tab, const QString& message) {
    tab.LastFileError = LookupText(SUnableToSave).arg(tab.Title, message);
    UpdateCaption(tab);
    Changed();
}

std::int64_t TWorkspaceCore::ResolveSaveFolder(const TWorkspaceTab& tab) const {
    std::int64_t folder = tab.DraftFolderID;
    if (OnResolveSaveFolder) folder = OnResolveSaveFolder(folder);
    return folder != 0 && FolderIsLive(folder) ? folder : 0;
}

void TWorkspaceCore::BecomeLibraryTab(TWorkspaceTab& tab, std::int64_t id, const QString& title,
                                      const QString& storedMarkdown) {
    // The document exists from here on: nothing below may turn this into a failure.
    tab.FileSource.reset();
    tab.TargetID = id;
    tab.Title = title;
    tab.LastFileError.clear();
    FLastCreatedID = id;
    tab.Pinned = true;
    tab.PinFrame = kPinFrames;
    tab.PinAnimating = false;
    try {
        if (!tab.Controller) MakeController(tab);
        if (tab.Controller) {
            const TMDDocumentSnapshot snapshot = tab.Editor->CreateSnapshot();
            if (snapshot.FMarkdown == storedMarkdown) {
                try {
                    tab.Controller->AdoptDocument(id, 1, snapshot);
                } catch (const EQuenlithError&) {
                    tab.Controller->RequestOpen(id);
                }
            } else {
                tab.Controller->RequestOpen(id);
            }
        }
    } catch (...) {
        // The stored document is what counts; the tab shows it as soon as it can.
    }
    if (OnDocumentCreated) OnDocumentCreated();
    UpdateCaption(tab);
    Changed();
}

bool TWorkspaceCore::SaveDraft(TWorkspaceTab& tab, bool closing) {
    if (tab.IsLibrary()) return true;
    if (tab.Editor->InputPending()) return false;
    if (closing && tab.DiscardDraftOnClose) return true;
    if (!tab.Editor->Modified()) return true;
    if (FPromptingDraft || !OnSaveDraft) return false;
    QString title = LookupText(SNewDocument);
    TDraftDecision decision;
    {
        TPrompting prompting(FPromptingDraft);
        decision = OnSaveDraft(tab, closing, title);
    }
    if (!ContainsTab(&tab)) return false;
    if (decision == ddCancel) return false;
    if (decision == ddDiscard) {
        if (!closing) return false;
        tab.DiscardDraftOnClose = true;
        return true;
    }
    if (!FApp || !ValidTitle(title) || tab.Editor->InputPending()) return false;
    const QString trimmed = title.trimmed();
    if (HasEmbeddedPNG(tab.Editor->Session())) return SaveIntoLibrary(&tab, trimmed);

    std::int64_t id = 0;
    TMDDocumentSnapshot snapshot;
    try {
        snapshot = tab.Editor->CreateSnapshot();
        const std::int64_t folder = ResolveSaveFolder(tab);
        id = FApp->CreateDocument(folder, trimmed, snapshot.FMarkdown, snapshot.FPlainText, drPrompt);
    } catch (...) {
        FailSave(tab, ErrorText(std::current_exception()));
        return false;
    }
    BecomeLibraryTab(tab, id, trimmed, snapshot.FMarkdown);
    return true;
}

bool TWorkspaceCore::SaveIntoLibrary(TWorkspaceTab* tab, const QString& title) {
    if (!ContainsTab(tab) || !FApp || tab->IsLibrary() || tab->Editor->InputPending() || !ValidTitle(title))
        return false;
    const QString trimmed = title.trimmed();
    TMDSession& session = tab->Editor->Session();

    // Everything that can fail happens before the document is created.
    std::int64_t id = 0;
    QString markdown;
    std::vector<std::unique_ptr<TMDDocument>> history;
    try {
        TMarkdownImportPlan plan(*FApp, !tab->IsExternal());
        session.VisitDocuments([&plan](const TMDDocument& document) { plan.Include(document); });
        session.VisitDocuments([&plan, &history](const TMDDocument& document) {
            history.push_back(plan.Rewrite(document));
        });
        markdown = WriteMarkdown(*history.front());
        const QString plainText = history.front()->PlainText();
        const std::int64_t folder = ResolveSaveFolder(*tab);
        id = FApp->ImportDocument(folder, trimmed, markdown, plainText, plan.Resources());
    } catch (...) {
        FailSave(*tab, ErrorText(std::current_exception()));
        return false;
    }
    // Undo and redo keep working with the library references.
    try {
        size_t next = 0;
        session.MapDocumentHistory([&history, &next](const TMDDocument&) {
            return next < history.size() ? std::move(history[next++]) : nullptr;
        });
    } catch (...) {
        // The editor then reloads the stored document instead.
    }
    BecomeLibraryTab(*tab, id, trimmed, markdown);
    return true;
}

bool TWorkspaceCore::SaveExternal(TWorkspaceTab& tab, bool closing, bool forceLibrary) {
    if (FPromptingDraft || tab.Editor->InputPending() || !tab.FileSource) return false;
    tab.LastFileError.clear();
    QString title = QFileInfo(tab.FileSource->FileName()).completeBaseName();
    TExternalSaveDecision decision = esFile;
    if (closing || forceLibrary || !tab.FileSource->SaveChoiceMade()) {
        if (!OnSaveExternal) return false;
        TPrompting prompting(FPromptingDraft);
        decision = OnSaveExternal(tab, closing, forceLibrary, title);
    }
    if (!ContainsTab(&tab)) return false;
    switch (decision) {
        case esCancel: return false;
        case esDiscard: tab.AllowDiscardClose = closing; return closing;
        case esLibrary: return SaveIntoLibrary(&tab, title);
        case esFile: break;
    }
    bool saved = true;
    try {
        tab.FileSource->Save(*tab.Editor);
    } catch (...) {
        tab.LastFileError = LookupText(SUnableToSave).arg(tab.Title, ErrorText(std::current_exception()));
        saved = false;
    }
    UpdateCaption(tab);
    Changed();
    return saved;
}

bool TWorkspaceCore::SaveFileAs(TWorkspaceTab* tab, const QString& fileName) {
    if (!ContainsTab(tab) || tab->IsLibrary() || tab->Editor->InputPending()) return false;
    bool saved = false;
    TWorkspaceTab* holder = FindExternalFile(fileName);
    if (holder && holder != tab) {
        FailSave(*tab, LookupText(SFileOpenInOtherTab) + fileName);
        return false;
    }
    std::unique_ptr<TExternalMarkdownFile> created;
    TExternalMarkdownFile* file = tab->FileSource.get();
    if (!file) {
        created = std::make_unique<TExternalMarkdownFile>();
        file = created.get();
    }
    try {
        file->Save(*tab->Editor, fileName);
        if (created) tab->FileSource = std::move(created);
        tab->Controller.reset();
        tab->Title = QFileInfo(tab->FileSource->FileName()).fileName();
        tab->Pinned = true;
        tab->PinFrame = kPinFrames;
        tab->LastFileError.clear();
        saved = true;
    } catch (...) {
        tab->LastFileError = LookupText(SUnableToSave).arg(tab->Title, ErrorText(std::current_exception()));
    }
    UpdateCaption(*tab);
    Changed();
    return saved;
}

bool TWorkspaceCore::RequestSave(TWorkspaceTab* tab) {
    if (!tab) tab = ShownTab();
    if (!ContainsTab(tab)) return false;
    if (!tab->IsLibrary() && tab->Editor->InputPending()) {
        FPendingSaveTab = tab;
        return true;
    }
    if (tab->IsExternal()) return SaveExternal(*tab, false, false);
    if (tab->IsDraft()) return SaveDraft(*tab, false);
    if (tab->Controller) tab->Controller->RequestSave();
    return true;
}

bool TWorkspaceCore::RequestSaveIntoLibrary(TWorkspaceTab* tab) {
    if (!tab) tab = ShownTab();
    if (!ContainsTab(tab) || tab->IsLibrary()) return false;
    if (tab->Editor->InputPending()) {
        FPendingLibrarySaveTab = tab;
        return true;
    }
    if (tab->IsExternal()) return SaveExternal(*tab, false, true);
    return SaveDraft(*tab, false);
}

void TWorkspaceCore::ReloadExternal(TWorkspaceTab* tab) {
    if (!ContainsTab(tab) || !tab->FileSource || tab->Editor->InputPending()) return;
    tab->FileSource->Load(*tab->Editor, tab->FileSource->FileName());
    tab->LastFileError.clear();
    UpdateCaption(*tab);
    Changed();
}

TMDDocumentSnapshot TWorkspaceCore::Snapshot(std::int64_t id) {
    if (TWorkspaceTab* tab = FindTab(id)) {
        if (!tab->Controller || tab->Controller->DocumentID() != id || tab->Controller->Loading() ||
            tab->Editor->InputPending())
            throw EInvalidOperation(LookupText(SWaitForLinkedDocuments));
        return tab->Editor->CreateSnapshot();
    }
    if (!FRepository) throw EInvalidOperation(LookupText(SWaitForLinkedDocuments));
    const TLibraryDocument document = FRepository->LoadDocument(id);
    return TMDDocumentSnapshot(QUuid(), 0, document.Markdown, document.PlainText, false);
}

}  // namespace quenlith
