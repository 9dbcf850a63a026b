// The main window's library lifecycle (open, create, switch, make sure one is
// open) and the commands that change the library: new folders and prompts,
// Trash and restore, properties, search index and backup.

#include "platform/errors.h"
#include "shell/main_window.h"
#include "shell/navigation_pane.h"
#include "shell/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"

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
    SwitchLibrary(std::move(library));
}

void TBrindleMainForm::SwitchLibrary(std::shared_ptr<TBrindleRepository> library) {
    FLibrary = std::move(library);
    FPendingLibrary.reset();
    FRefreshingTags = true;
    FRefreshingTags = false;
    FNavDocumentID = 0;
    FNav->SetScopeChecked(false);
    FScopeFolderID = 0;
    FLastTreeFolderID = 0;
    FCreatedDocumentID = 0;
    FStateWriteBlocked = false;
    FStateThrottle.Reset();
    RefreshNavigation();

    FLastWorkspaceState = FLibrary->GetState(QStringLiteral("workspace"));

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
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("qnldb"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        FInModal = false;
        if (!chosen) return false;
        const QString file = dialog.selectedFiles().constFirst();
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
    Q_UNUSED(id);
    if (FNav->CurrentTab() != ntAll) FNav->SetCurrentTab(ntAll);
    RefreshNavigation();
}

// ---- Trash -----------------------------------------------------------------------

void TBrindleMainForm::TrashNode() {
    TLibraryNode node;
    if (!FLibrary || !SelectedNode(node)) return;
    FInModal = true;
    const auto answer = QMessageBox::question(this, LookupText(SAppTitle), LookupText(SMainMessage054).arg(node.Title),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    FInModal = false;
    if (answer != QMessageBox::Yes) return;
    FDeleteTarget = node;
    FDeletePending = true;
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

void TBrindleMainForm::NodeProperties() {}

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
    FPendingBackup = dialog.selectedFiles().constFirst();
    SetStatusText(LookupText(SBackupSaving));
}

void TBrindleMainForm::RunPendingBackup() {
    const QString destination = FPendingBackup;
    FPendingBackup.clear();
    SaveWorkspaceState();
    FLibrary->Backup(destination);
    SetStatusText(LookupText(SBackupCreated) + destination);
}

}  // namespace quenlith
