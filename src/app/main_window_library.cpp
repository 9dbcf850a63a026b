// The main window's library lifecycle (open, create, switch, make sure one is
// open) and the commands that change the library: new folders and prompts,
// Trash and restore, properties, search index and backup.

#include "navigation/bindings_form.h"
#include "navigation/folder_properties.h"
#include "navigation/history_form.h"
#include "navigation/markdown_preview.h"
#include "navigation/node_properties.h"
#include "navigation/library_tree.h"
#include "platform/errors.h"
#include "storage/assembler.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"
#include "workspace/workspace_core.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace quenlith {
namespace {

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo left(a), right(b);
    if (left.exists() && right.exists()) return left.canonicalFilePath() == right.canonicalFilePath();
    return QDir::cleanPath(left.absoluteFilePath()) == QDir::cleanPath(right.absoluteFilePath());
}

}  // namespace

IAppRepository* TBrindleMainForm::AppRepository() const { return FLibrary.get(); }

QString TBrindleMainForm::LibraryFileName() const { return FLibrary ? FLibrary->GetFileName() : QString(); }

void TBrindleMainForm::OpenLibrary(const QString& fileName, bool createNew) {
    if (FClosing || FDeletePending || FPendingLibrary) throw EInvalidOperation(LookupText(SOperationFinishing));
    const QString full = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    if (FLibrary && sameFile(FLibrary->GetFileName(), full)) return;
    if (createNew && QFileInfo::exists(full)) throw EInvalidOperation(LookupText(SChooseNewLibraryName));
    auto library = std::make_shared<TBrindleRepository>(full, createNew);
    library->Initialize();
    if (!FWorkspace || (FWorkspace->LibraryCount() == 0 && !DraftInputPending())) {
        SwitchLibrary(std::move(library));
        UpdateCommandState();
        return;
    }
    // The old library's tabs save and close first; the housekeeping tick
    // switches once none is left.
    if (DraftInputPending()) {
        FPendingLibrary = std::move(library);
    } else if (FWorkspace->CloseLibraryTabs()) {
        SaveWorkspaceState();
        FPendingLibrary = std::move(library);
    }
    UpdateCommandState();
}

void TBrindleMainForm::SwitchLibrary(std::shared_ptr<TBrindleRepository> library) {
    // The active tab survives the switch when it is a file or an unsaved draft.
    TWorkspaceTab* remembered = ActiveTab();
    if (remembered && !remembered->IsExternal() && !(remembered->IsDraft() && remembered->Editor &&
                                                     remembered->Editor->Modified()))
        remembered = nullptr;
    if (FWorkspace) {
        FWorkspace->OnChanged = nullptr;
        try {
            FWorkspace->BindLibrary(library, library);
        } catch (...) {
            // Refused (input still pending): the old library stays, wired as before.
            AttachWorkspaceHandlers();
            throw;
        }
    }

    UnbindTree();
    FLibrary = std::move(library);
    FTagsStale = true;
    FPendingLibrary.reset();
    FRefreshingTags = true;
    ClearTagCloud();
    FRefreshingTags = false;
    FNavDocumentID = 0;
    FNav->SetScopeChecked(false);
    FScopeFolderID = 0;
    FLastTreeFolderID = 0;

    EnsureWorkspace();
    AttachWorkspaceHandlers();
    FCreatedDocumentID = 0;
    FStateWriteBlocked = false;
    FStateThrottle.Reset();
    BindTree();
    // Binding shows the hierarchy already; other tabs load their lists.
    if (FNav->CurrentTab() == ntAll)
        FStatus->Panel(1)->SetPanelText(LookupText(SStatusItems).arg(TreeItemCount()));
    else
        RefreshNavigation();

    RestoreExpandedFolders(ParseExpandedFolders(FLibrary->GetState(QStringLiteral("expandedFolders"))));
    const QString state = FLibrary->GetState(QStringLiteral("workspace"));
    FLastWorkspaceState = state;
    if (FWorkspace) {
        FWorkspace->RestoreState(state);
        if (FWorkspace->LibraryCount() == 0 && state.isEmpty()) {
            for (const TLibraryNode& node : FLibrary->GetNodes(false))
                if (node.Kind == nkDocument) {
                    FWorkspace->OpenDocument(node.ID, false);
                    break;
                }
        }
        FWorkspace->EnsureEmptyTab();
        if (remembered) {
            const auto tabs = FWorkspace->Tabs();
            if (std::find(tabs.begin(), tabs.end(), remembered) != tabs.end()) FWorkspace->ActivateTab(remembered);
        }
    }

    FSettings->AddRecentLibrary(FLibrary->GetFileName());
    SaveSettingsReporting();
    WorkspaceChanged();
}

QString TBrindleMainForm::LibraryDialogFolder() const {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = documents + QStringLiteral("/Quenlith");
    return QFileInfo(folder).isDir() ? folder : documents;
}

bool TBrindleMainForm::EnsureLibrary() {
    if (!FLibrary) {
        FInModal = true;
        QFileDialog dialog(this, LookupText(SOpenOrCreateLibrary), LibraryDialogFolder(), LookupText(SLibraryFilter));
        dialog.setObjectName(QStringLiteral("OpenOrCreateLibraryDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("qnldb"));
        bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        const QString file = chosen ? dialog.selectedFiles().constFirst() : QString();
        // A name that does not exist yet becomes a new library, but only
        // when the user agrees.
        if (chosen && !QFileInfo::exists(file))
            chosen = QMessageBox::question(this, LookupText(SAppTitle), LookupText(SCreateLibraryQuestion).arg(file),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
        FInModal = false;
        if (!chosen) return false;
        OpenLibrary(file, !QFileInfo::exists(file));
    }
    return FLibrary != nullptr && FPendingLibrary == nullptr;
}

void TBrindleMainForm::CreateLibraryCommand() {
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Quenlith"));
    FInModal = true;
    QFileDialog dialog(this, LookupText(SNewLibrary).remove(QChar(0x2026)), LibraryDialogFolder(),
                       LookupText(SLibraryFilter));
    dialog.setObjectName(QStringLiteral("CreateLibraryDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("qnldb"));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FInModal = false;
    if (!chosen) return;
    const QString file = dialog.selectedFiles().constFirst();
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        throw EFileError(LookupText(SChooseNewLibraryName));
    OpenLibrary(file, true);
}

void TBrindleMainForm::OpenLibraryCommand() {
    FInModal = true;
    QFileDialog dialog(this, LookupText(SOpenLibrary).remove(QChar(0x2026)), LibraryDialogFolder(),
                       LookupText(SLibraryFilter));
    dialog.setObjectName(QStringLiteral("OpenLibraryDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FInModal = false;
    if (!chosen) return;
    OpenLibrary(dialog.selectedFiles().constFirst(), false);
}

// ---- Folders and prompts ---------------------------------------------------------

std::int64_t TBrindleMainForm::TargetFolder() const {
    TLibraryNode node;
    if (!SelectedNode(node)) return 0;
    return node.Kind == nkFolder ? node.ID : node.ParentID;
}

void TBrindleMainForm::CreateNode(bool folder) {
    if (!FLibrary || TreeShowsTrash()) return;
    const std::int64_t parent = TargetFolder();
    const QString title =
        UniqueChildTitle(FLibrary->GetNodes(false), parent, LookupText(folder ? SNewFolder : SNewDocument));
    const std::int64_t id = folder ? FLibrary->CreateFolder(parent, title)
                                   : FLibrary->CreateDocument(parent, title, QString(), QString(), drPrompt);
    if (FNav->CurrentTab() != ntAll) FNav->SetCurrentTab(ntAll);
    RefreshNavigation();
    SelectTreeNode(folder ? nkFolder : nkDocument, id);
    if (!folder && EnsureWorkspace()) FWorkspace->OpenDocument(id, false);
}

// ---- Trash -----------------------------------------------------------------------

void TBrindleMainForm::TrashNode() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node) || TreeShowsTrash()) return;
    FInModal = true;
    const auto answer = QMessageBox::question(this, LookupText(SAppTitle), LookupText(SMainMessage054).arg(node.Title),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    FInModal = false;
    if (answer != QMessageBox::Yes) return;
    MoveToTrash(node);
}

void TBrindleMainForm::MoveToTrash(const TLibraryNode& node) {
    if (!FLibrary || !Ready()) return;
    FDeleteTarget = node;
    FDeletePending = true;
    CloseTabsInTrashTarget();
    UpdateCommandState();
}

void TBrindleMainForm::FinishTrashMove() {
    FDeletePending = false;
    if (FLibrary) FLibrary->SetDeleted(FDeleteTarget.Kind, FDeleteTarget.ID, true);
    FDeleteTarget = TLibraryNode();
    RefreshNavigation();
}

void TBrindleMainForm::RestoreNode() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node) || !TreeShowsTrash()) return;
    FLibrary->SetDeleted(node.Kind, node.ID, false);
    RefreshNavigation();
}

void TBrindleMainForm::NodeProperties() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node)) return;
    EditNodeProperties(node);
}

void TBrindleMainForm::EditNodeProperties(TLibraryNode node) {
    if (!FLibrary) return;
    node = FLibrary->GetNode(node.Kind, node.ID);
    FInModal = true;
    bool saved = false;
    try {
        saved = node.Kind == nkDocument
                    ? TNodePropertiesForm::Edit(this, &FDocumentImages, node, FLibrary->GetTagUsage(), FDark)
                    : TFolderPropertiesForm::Edit(this, node);
    } catch (...) {
        FInModal = false;
        throw;
    }
    FInModal = false;
    if (!saved) return;
    FLibrary->SetMetadata(node);
    FTagsStale = true;
    if (FWorkspace) FWorkspace->RefreshTitles();
    FNav->RestartFilterTimer();
    WorkspaceChanged();
}

void TBrindleMainForm::RenameNode() {
    if (FTree->Editing()) return;
    FTree->setFocus();
    FTree->EditNode();
}

void TBrindleMainForm::EditBindings() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node)) return;
    FInModal = true;
    try {
        TBindingsForm::Execute(this, *FLibrary, node);
    } catch (...) {
        FInModal = false;
        throw;
    }
    FInModal = false;
}

void TBrindleMainForm::PreviewPrompt() {
    TWorkspaceTab* tab = ActiveTab();
    if (!FLibrary || !tab) return;
    const TLibraryNode prompt = FLibrary->GetNode(nkDocument, tab->TargetID);
    // The preview may ask to edit the linked context; after a confirmed edit
    // the prompt is assembled and shown again.
    for (;;) {
        const TAssembledPrompt assembled = AssembleActivePrompt();
        FInModal = true;
        bool configure = false;
        bool confirmed = false;
        try {
            configure = TMarkdownPreviewForm::ExecuteAssembled(this, prompt, assembled, *FLibrary);
            if (configure) confirmed = TBindingsForm::Execute(this, *FLibrary, prompt);
        } catch (...) {
            FInModal = false;
            throw;
        }
        FInModal = false;
        if (!configure || !confirmed) return;
    }
}

void TBrindleMainForm::DocumentHistory() {
    CheckNoPendingInput();
    TWorkspaceTab* tab = ActiveTab();
    if (!FLibrary || !tab || !tab->Editor) return;
    QString markdown;
    FInModal = true;
    bool chosen = false;
    try {
        chosen = THistoryForm::Execute(this, *FLibrary, tab->TargetID, markdown);
    } catch (...) {
        FInModal = false;
        throw;
    }
    FInModal = false;
    if (!chosen || !FWorkspace) return;
    const auto tabs = FWorkspace->Tabs();
    if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end() || !tab->Editor) return;
    CheckNoPendingInput();
    tab->Editor->ImportMarkdown(markdown);
    if (tab->Controller) tab->Controller->RequestSave();
}

// ---- Search index and backup -----------------------------------------------------

void TBrindleMainForm::RebuildSearch() {
    if (!FLibrary) return;
    FLibrary->RebuildSearch();
    RefreshNavigation();
    SetStatusText(LookupText(SSearchRebuilt));
}

void TBrindleMainForm::BackupLibrary() {
    if (!FLibrary) return;
    FInModal = true;
    QFileDialog dialog(this, LookupText(SBackupLibrary).remove(QChar(0x2026)),
                       QFileInfo(FLibrary->GetFileName()).absolutePath(), LookupText(SLibraryFilter));
    dialog.setObjectName(QStringLiteral("BackupLibraryDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qnldb"));
    dialog.selectFile(BackupFileName(QDateTime::currentDateTime()));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FInModal = false;
    if (!chosen) return;
    StartBackup(dialog.selectedFiles().constFirst());
}

bool TBrindleMainForm::StartBackup(const QString& destination) {
    if (!FLibrary || !Ready()) return false;
    // Every modified draft is saved into the library first; a refusal
    // cancels the backup.
    if (FWorkspace) {
        for (TWorkspaceTab* tab : FWorkspace->Tabs())
            if (tab->IsDraft() && tab->Editor && tab->Editor->Modified() && !FWorkspace->RequestSave(tab))
                return false;
        for (TWorkspaceTab* tab : FWorkspace->Tabs())
            if (tab->Controller && tab->IsLibrary()) tab->Controller->RequestSave();
    }
    FPendingBackup = destination;
    SetStatusText(LookupText(SBackupSaving));
    UpdateCommandState();
    return true;
}

bool TBrindleMainForm::BackupMustWait() {
    if (!FWorkspace) return false;
    for (TWorkspaceTab* tab : FWorkspace->Tabs()) {
        if (tab->IsExternal()) continue;
        const bool inputPending = tab->Editor && tab->Editor->InputPending();
        if (tab->IsDraft() && tab->Editor && tab->Editor->Modified() && !inputPending) {
            if (!FWorkspace->RequestSave(tab)) {
                FPendingBackup.clear();
                SetStatusText(LookupText(SBackupCancelled) + LookupText(SBackupCancelReason));
                return true;
            }
        }
        if (!tab->Controller) continue;
        if (tab->Controller->ErrorBlocked()) {
            FPendingBackup.clear();
            SetStatusText(LookupText(SBackupCancelled) + tab->Controller->LastError());
            return true;
        }
        if (tab->Controller->Busy() || tab->Controller->HasPendingSave() || inputPending) return true;
    }
    return false;
}

void TBrindleMainForm::RunPendingBackup() {
    const QString destination = FPendingBackup;
    FPendingBackup.clear();
    SaveWorkspaceState();
    FLibrary->Backup(destination);
    SetStatusText(LookupText(SBackupCreated) + destination);
}

}  // namespace quenlith
