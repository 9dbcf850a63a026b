// The main window's navigation pane and status line: tab switches, the
// delayed filter, what the tree shows, and the workspace-changed handling
// that keeps the caption, the status panels and the tree selection current.

#include "platform/errors.h"
#include "shell/main_window.h"
#include "shell/navigation_pane.h"
#include "shell/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"
#include "workspace/workspace_core.h"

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

bool TBrindleMainForm::TreeBound() const { return false; }

void TBrindleMainForm::BindTree() {}

void TBrindleMainForm::UnbindTree() {}

void TBrindleMainForm::SelectTreeNode(TNodeKind, std::int64_t) {}

QList<std::int64_t> TBrindleMainForm::ExpandedFolders() const { return {}; }

void TBrindleMainForm::RestoreExpandedFolders(const QList<std::int64_t>&) {}

void TBrindleMainForm::StoreColumnWidths(int) {}

void TBrindleMainForm::ClearTagCloud() {}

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
    TWorkspaceTab* tab = ActiveTab();
    FWorkPanel->setCurrentWidget(tab ? static_cast<QWidget*>(FPages) : FWelcome);
    UpdateCaptionAndStatus();
    if (tab && !tab->IsExternal() && tab->TargetID != FNavDocumentID) {
        FNavDocumentID = tab->TargetID;
        if (FNavDocumentID != 0 && !TreeShowsTrash()) SelectTreeNode(nkDocument, FNavDocumentID);
    }
    UpdateTagsPanel();
    UpdateCommandState();
}

void TBrindleMainForm::UpdateCaptionAndStatus() {
    const QString title = LookupText(SAppTitle);
    TWorkspaceTab* tab = ActiveTab();
    if (tab && tab->IsExternal()) {
        setWindowTitle(title + LookupText(SStatusSeparator) + tab->FileSource->FileName());
        SetStatusText(!tab->LastFileError.isEmpty() ? tab->LastFileError
                                                    : LookupText(SExternalStatus).arg(tab->FileSource->FileName()));
        return;
    }
    setWindowTitle(FLibrary ? title + LookupText(SStatusSeparator) + FLibrary->GetFileName() : title);
    if (tab && !tab->LastFileError.isEmpty())
        SetStatusText(tab->LastFileError);
    else if (tab && tab->Controller && tab->Controller->DocumentID() != 0)
        SetStatusText(tab->Controller->Status());
    else if (tab && (tab->Controller || tab->Editor))
        SetStatusText(LookupText(SDraftStatus));
    else
        SetStatusText(LookupText(SReady));
}

void TBrindleMainForm::UpdateTagsPanel() {
    TStatusPanel* panel = FStatus->Panel(2);
    panel->SetPanelText(QString());
    if (ActiveLibraryDocument() && FLibrary) {
        try {
            const TLibraryNode node = FLibrary->GetNode(nkDocument, ActiveTab()->TargetID);
            panel->SetPanelText(node.Tags.isEmpty() ? LookupText(SNoTags) : LookupText(SStatusTags).arg(node.Tags));
        } catch (const EQuenlithError&) {
            // The document vanished meanwhile: no tags to show.
        }
    }
    const bool clickable = !panel->text().isEmpty();
    panel->SetClickable(clickable);
    panel->setToolTip(clickable ? panel->text() + QLatin1Char('\n') + LookupText(STagsPropertiesHint) : QString());
}

}  // namespace quenlith
