// The main window's navigation pane and status line: tab switches, the
// delayed filter, what the tree shows, and the workspace-changed handling
// that keeps the caption, the status panels and the tree selection current.

#include "platform/errors.h"
#include "shell/main_window.h"
#include "shell/navigation_pane.h"
#include "shell/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>

namespace quenlith {

void TBrindleMainForm::NavigationChanged(int) {
    FNav->UpdatePanels();
    FNav->RestartFilterTimer();
    SyncOutline();
    UpdateCommandState();
}

void TBrindleMainForm::FilterEdited(bool scopeJustChecked) {
    // The scope is the folder last selected in the library view, not the
    // folder of whatever search result is selected now.
    if (scopeJustChecked) FScopeFolderID = FLastTreeFolderID;
    FNav->RestartFilterTimer();
}

void TBrindleMainForm::ApplyFilter() {
    try {
        FNav->FilterTimer().stop();
        if (FCreatedDocumentID != 0 && FNav->CurrentTab() != ntAll) FNav->SetCurrentTab(ntAll);
        RefreshNavigation();
        FCreatedDocumentID = 0;
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    }
    UpdateCommandState();
}

void TBrindleMainForm::RefreshNavigation() {
    const int tab = FNav->CurrentTab();
    if (tab == ntOutline) {
        SyncOutline();
        return;
    }
    if (!FLibrary) return;
    const TSearchFilter filter =
        NavigationFilter(tab, FNav->SearchText(), FNav->TagText(), FNav->ScopeChecked(), FScopeFolderID);
    switch (NavigationContentFor(tab, filter)) {
        case ncTaggedList:
            FNav->SetTagCloudHeader(LookupText(STagCloudTitle).arg(FLibrary->GetTagUsage().size()),
                                    LookupText(STagCloudAll), false);
            break;
        case ncSearch:
        case ncTrashList:
        case ncHierarchy:
        case ncOutline:
            break;
    }
    FStatus->Panel(1)->SetPanelText(LookupText(SStatusItems).arg(TreeItemCount()));
}

void TBrindleMainForm::SyncOutline() {
    FNav->SetOutlineEmpty(true, LookupText(SOutlineNoDocument));
}

int TBrindleMainForm::TreeItemCount() const { return 0; }

IMDEditorCommandTarget* TBrindleMainForm::ActiveCommandTarget() const { return nullptr; }

bool TBrindleMainForm::ActiveTabEditable() const { return false; }

bool TBrindleMainForm::TreeShowsTrash() const { return false; }

bool TBrindleMainForm::SelectedNode(TLibraryNode& node) const {
    node = TLibraryNode();
    return false;
}

void TBrindleMainForm::TreeSelectionChanged() {
    TLibraryNode node;
    if (FNav->CurrentTab() == ntAll && SelectedNode(node))
        FLastTreeFolderID = node.Kind == nkFolder ? node.ID : node.ParentID;
    UpdateCommandState();
}

void TBrindleMainForm::WorkspaceChanged() {
    SyncOutline();
    UpdateZoomPanel();
    UpdateSpellingPanel();
    FWorkspaceStateDirty = true;
    FWorkPanel->setCurrentWidget(FWelcome);
    UpdateCaptionAndStatus();
    UpdateCommandState();
}

void TBrindleMainForm::UpdateCaptionAndStatus() {
    const QString title = LookupText(SAppTitle);
    setWindowTitle(FLibrary ? title + LookupText(SStatusSeparator) + FLibrary->GetFileName() : title);
    SetStatusText(LookupText(SReady));
    FStatus->Panel(2)->SetPanelText(QString());
    FStatus->Panel(2)->SetClickable(false);
    FStatus->Panel(2)->setToolTip(QString());
}

}  // namespace quenlith
