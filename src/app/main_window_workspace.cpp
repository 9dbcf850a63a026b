// The main window's document workspace: creating and wiring it, its tabs as
// the commands see them, the commands that act on the active tab, the tabs a
// Trash move closes, and prompt assembly with the open tabs' current text.

#include "editor/editor_commands.h"
#include "editor/markdown_editor.h"
#include "exchange/exchange.h"
#include "exchange/export.h"
#include "exchange/import_plan.h"
#include "platform/errors.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "storage/assembler.h"
#include "storage/repository.h"
#include "workspace/prompt_workspace.h"
#include "workspace/save_decisions.h"
#include "workspace/save_dialogs.h"
#include "workspace/workspace_core.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>

namespace quenlith {

// ---- The workspace -----------------------------------------------------------------

std::unique_ptr<TWorkspaceCore> TBrindleMainForm::CreateWorkspace() {
    auto workspace = std::make_unique<TPromptWorkspace>(FPages, FLibrary, FLibrary, FSettings.get());
    workspace->OnEditorFilesDropped = [this](const QStringList& files) { OpenFiles(files); };
    workspace->ApplyPreferences(FDark);
    return workspace;
}

TPromptWorkspace* TBrindleMainForm::PromptWorkspace() const {
    return dynamic_cast<TPromptWorkspace*>(FWorkspace.get());
}

TSaveQuestions TBrindleMainForm::SaveQuestions() {
    return StandardSaveQuestions(this, [this] {
        try {
            return EnsureLibrary();
        } catch (const EQuenlithError& error) {
            ShowError(error.message());
            return false;
        }
    });
}

TWorkspaceCore* TBrindleMainForm::Workspace() const { return FWorkspace.get(); }

bool TBrindleMainForm::EnsureWorkspace() {
    if (FWorkspace) return true;
    FWorkspace = CreateWorkspace();
    if (!FWorkspace) return false;
    FWorkspace->SetAutosave(FSettings->Autosave, static_cast<std::uint32_t>(FSettings->AutosaveDelay));
    FWorkspace->OnResolveSaveFolder = [this](std::int64_t suggested) { return ResolveSaveFolder(suggested); };
    FWorkspace->OnDocumentCreated = [this] { DocumentCreated(); };
    FWorkspace->OnError = [this](const QString& message) { SetStatusText(message); };
    FWorkspace->OnSaveDraft = [this](TWorkspaceTab&, bool closing, QString& title) {
        FHandlingError = true;
        TDraftDecision decision = ddCancel;
        try {
            decision = DecideDraft(closing, title, SaveQuestions());
        } catch (const EQuenlithError& error) {
            ShowError(error.message());
        }
        FHandlingError = false;
        if (decision == ddCancel) FPendingBackup.clear();
        return decision;
    };
    FWorkspace->OnSaveExternal = [this](TWorkspaceTab& tab, bool closing, bool forceLibrary, QString& title) {
        FHandlingError = true;
        TExternalSaveDecision decision = esCancel;
        try {
            decision = DecideExternal(tab.FileSource ? tab.FileSource->FileName() : tab.Title, closing, forceLibrary,
                                      title, SaveQuestions());
        } catch (const EQuenlithError& error) {
            ShowError(error.message());
        }
        FHandlingError = false;
        return decision;
    };
    AttachWorkspaceHandlers();
    if (FLibrary && FWorkspace->App() != FLibrary.get()) FWorkspace->BindLibrary(FLibrary, FLibrary);
    FWorkspace->EnsureEmptyTab();
    return true;
}

void TBrindleMainForm::AttachWorkspaceHandlers() {
    if (!FWorkspace) return;
    FWorkspace->OnChanged = [this] { WorkspaceChanged(); };
}

TWorkspaceTab* TBrindleMainForm::ActiveTab() const { return FWorkspace ? FWorkspace->Active() : nullptr; }

IDocumentEditor* TBrindleMainForm::ActiveEditor() const {
    TWorkspaceTab* tab = ActiveTab();
    return tab ? tab->Editor : nullptr;
}

bool TBrindleMainForm::HasPendingEditorInput() const {
    IDocumentEditor* editor = ActiveEditor();
    return editor && editor->InputPending();
}

bool TBrindleMainForm::DraftInputPending() const {
    if (!FWorkspace) return false;
    for (TWorkspaceTab* tab : FWorkspace->Tabs())
        if (tab->IsDraft() && tab->Editor && tab->Editor->InputPending()) return true;
    return false;
}

bool TBrindleMainForm::ActiveLibraryDocument() const {
    TWorkspaceTab* tab = ActiveTab();
    return tab && tab->IsLibrary() && tab->Controller && tab->Controller->DocumentID() == tab->TargetID;
}

IMDEditorCommandTarget* TBrindleMainForm::ActiveCommandTarget() const {
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    return editor ? editor->CommandTarget() : nullptr;
}

bool TBrindleMainForm::ActiveTabEditable() const { return FWorkspace && ActiveTab() && FWorkspace->CanEdit(); }

std::int64_t TBrindleMainForm::ResolveSaveFolder(std::int64_t suggested) const {
    TLibraryNode node;
    if (TreeShowsTrash() || !SelectedNode(node) || node.Deleted) return suggested;
    return node.Kind == nkFolder ? node.ID : node.ParentID;
}

void TBrindleMainForm::DocumentCreated() {
    if (!FWorkspace) return;
    FCreatedDocumentID = FWorkspace->LastCreatedID();
    FNav->RestartFilterTimer();
}

void TBrindleMainForm::OpenExternalFile(const QString& path) {
    if (!EnsureWorkspace()) throw EInvalidOperation(LookupText(SUnsupportedOpenFile) + path);
    FWorkspace->OpenExternalFile(path);
}

// ---- Commands on the active tab -------------------------------------------------------

void TBrindleMainForm::CheckNoPendingInput() const {
    if (HasPendingEditorInput()) throw EInvalidOperation(LookupText(SFinishInputFirst));
}

void TBrindleMainForm::OpenMarkdownCommand() {
    FInModal = true;
    const QStringList files =
        QFileDialog::getOpenFileNames(this, LookupText(SOpenMarkdown).remove(QChar(0x2026)), QString(),
                                      LookupText(SMarkdownFilter));
    FInModal = false;
    if (files.isEmpty()) return;
    EnsureWorkspace();
    OpenFiles(files);
}

void TBrindleMainForm::SaveFileAsCommand() {
    TWorkspaceTab* tab = ActiveTab();
    if (!tab || !FWorkspace) return;
    const QString proposed =
        tab->IsExternal() ? tab->FileSource->FileName() : QStringLiteral("Untitled.md");
    FInModal = true;
    QFileDialog dialog(this, LookupText(SSaveFileAs).remove(QChar(0x2026)), proposed, LookupText(SMarkdownFilter));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("md"));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FInModal = false;
    if (!chosen || !FWorkspace->Tabs().size()) return;
    FWorkspace->SaveFileAs(tab, dialog.selectedFiles().constFirst());
}

void TBrindleMainForm::CopyPromptCommand() {
    IDocumentEditor* editor = ActiveEditor();
    if (!editor || editor->InputPending()) return;
    QApplication::clipboard()->setText(editor->ExportMarkdown());
}

void TBrindleMainForm::ReloadDocumentCommand() {
    TWorkspaceTab* tab = ActiveTab();
    if (!tab || !FWorkspace) return;
    const bool external = tab->IsExternal();
    if (!external && (!tab->Controller || tab->Controller->Busy() || (tab->Editor && tab->Editor->InputPending())))
        return;
    FInModal = true;
    const auto answer = QMessageBox::question(
        this, LookupText(SAppTitle), LookupText(external ? SReloadExternalQuestion : SReloadLibraryQuestion),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    FInModal = false;
    if (answer != QMessageBox::Yes) return;
    if (external)
        FWorkspace->ReloadExternal(tab);
    else if (tab->Controller)
        tab->Controller->DiscardAndReload();
}

TMDDocumentSnapshot TBrindleMainForm::CurrentText(std::int64_t documentID) {
    if (FWorkspace) return FWorkspace->Snapshot(documentID);
    const TLibraryDocument stored = FLibrary->LoadDocument(documentID);
    return TMDDocumentSnapshot(QUuid(), 0, stored.Markdown, stored.PlainText, false);
}

TAssembledPrompt TBrindleMainForm::AssembleActivePrompt() {
    TWorkspaceTab* tab = ActiveTab();
    if (!FLibrary || !tab) throw EInvalidOperation(LookupText(SOperationFinishing));
    return AssemblePrompt(*FLibrary, tab->TargetID, [this](std::int64_t id) { return CurrentText(id); });
}

void TBrindleMainForm::AssembleAndCopy() {
    const TAssembledPrompt prompt = AssembleActivePrompt();
    QApplication::clipboard()->setText(prompt.Markdown);
    SetStatusText(LookupText(SAssembledCopied));
}

void TBrindleMainForm::ExportDocumentCommand() {
    CheckNoPendingInput();
    TWorkspaceTab* tab = ActiveTab();
    if (!tab || !tab->Editor || !FLibrary) return;
    const QString folder = FSettings->ExportDirectory.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : FSettings->ExportDirectory;
    FInModal = true;
    QFileDialog dialog(this, LookupText(SExportMarkdown).remove(QChar(0x2026)),
                       folder + QLatin1Char('/') + SafeFileName(tab->Title) + QStringLiteral(".md"),
                       LookupText(SMarkdownFilter));
    dialog.setObjectName(QStringLiteral("ExportDocumentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("md"));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    FInModal = false;
    if (!chosen) return;
    CheckNoPendingInput();
    const QString file = dialog.selectedFiles().constFirst();
    TMarkdownExchange::ExportDocument(file, tab->Editor->ExportMarkdown(), *FLibrary, true);
    FSettings->ExportDirectory = QFileInfo(file).absolutePath();
    SaveSettingsReporting();
}

void TBrindleMainForm::ExportFolderCommand() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node) || node.Kind != nkFolder) return;
    FInModal = true;
    const QString directory =
        QFileDialog::getExistingDirectory(this, LookupText(SExportDirectory), FSettings->ExportDirectory);
    FInModal = false;
    if (directory.isEmpty()) return;
    const QString written = TMarkdownExchange::ExportFolder(directory, node.ID, *FLibrary,
                                                            [this](std::int64_t id) { return CurrentText(id); });
    FSettings->ExportDirectory = directory;
    SaveSettingsReporting();
    SetStatusText(LookupText(SMarkdownExported) + written);
}

QString TBrindleMainForm::ChooseImportFile() {
    FInModal = true;
    const QString file = QFileDialog::getOpenFileName(this, LookupText(SImportMarkdown).remove(QChar(0x2026)),
                                                      FSettings->ImportDirectory, LookupText(SMarkdownFilter));
    FInModal = false;
    if (!file.isEmpty()) {
        FSettings->ImportDirectory = QFileInfo(file).absolutePath();
        SaveSettingsReporting();
    }
    return file;
}

void TBrindleMainForm::ImportMarkdownCommand() {
    if (!FLibrary) return;
    const QString file = ChooseImportFile();
    if (file.isEmpty()) return;
    const TPreparedImport prepared = PrepareImport(file, *FLibrary);
    const std::int64_t id =
        FLibrary->ImportDocument(TargetFolder(), prepared.Title, prepared.Markdown, prepared.PlainText,
                                 prepared.Resources);
    RefreshNavigation();
    if (EnsureWorkspace()) FWorkspace->OpenDocument(id, true);
}

void TBrindleMainForm::ReplaceMarkdownCommand() {
    CheckNoPendingInput();
    IDocumentEditor* editor = ActiveEditor();
    if (!editor || !FLibrary) return;
    const QString file = ChooseImportFile();
    if (file.isEmpty()) return;
    CheckNoPendingInput();
    const TPreparedImport prepared = PrepareImport(file, *FLibrary);
    FLibrary->StoreResources(prepared.Resources);
    editor->ImportMarkdown(prepared.Markdown);
}

// ---- Trash ------------------------------------------------------------------------------

bool TBrindleMainForm::CloseTabsInTrashTarget() {
    if (!FWorkspace || !FLibrary) return false;
    QHash<std::int64_t, std::int64_t> documentFolder;
    QHash<std::int64_t, std::int64_t> folderParent;
    if (FDeleteTarget.Kind == nkFolder) {
        for (const TLibraryNode& node : FLibrary->GetNodes(false))
            (node.Kind == nkFolder ? folderParent : documentFolder).insert(node.ID, node.ParentID);
    }
    auto inside = [&](std::int64_t documentID) {
        if (documentID == 0) return false;
        if (FDeleteTarget.Kind == nkDocument) return documentID == FDeleteTarget.ID;
        std::int64_t folder = documentFolder.value(documentID, 0);
        for (int steps = 0; folder != 0 && steps <= folderParent.size(); ++steps) {
            if (folder == FDeleteTarget.ID) return true;
            folder = folderParent.value(folder, 0);
        }
        return false;
    };
    bool affected = false;
    for (TWorkspaceTab* tab : FWorkspace->Tabs()) {
        if (tab->IsExternal()) continue;
        const std::int64_t loaded = tab->Controller ? tab->Controller->DocumentID() : 0;
        if (!inside(tab->TargetID) && !inside(loaded)) continue;
        affected = true;
        // A tab that opened inside the target while the move waits is asked
        // to close as well; asking a closing tab again changes nothing.
        if (!tab->Closing) FWorkspace->CloseTab(tab);
    }
    return affected;
}

}  // namespace quenlith
