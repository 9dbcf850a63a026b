// The main window's navigation pane and status line: the library tree, tag
// cloud and outline it hosts, tab switches, the delayed filter, what the
// tree shows, the tree's menus, and the workspace-changed handling that keeps
// the caption, the status panels and the tree selection current.

#include "editor/markdown_editor.h"
#include "markdown/session.h"
#include "navigation/document_outline.h"
#include "navigation/library_tree.h"
#include "navigation/tag_cloud.h"
#include "navigation/strings.h"
#include "platform/errors.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"
#include "workspace/prompt_workspace.h"
#include "workspace/tab_bar.h"
#include "workspace/workspace_core.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include <functional>
#include <initializer_list>

namespace quenlith {
namespace {

struct TColumnToggle {
    const TextConstant* Caption;
    int Column;
};

// A checkable item per tree column that shows whether the column is visible
// and toggles it.
void AddColumnToggles(QMenu& menu, std::initializer_list<TColumnToggle> columns, const TLibraryTree& tree,
                      const std::function<void(int)>& toggle) {
    for (const TColumnToggle& item : columns) {
        QAction* action = menu.addAction(LookupText(*item.Caption));
        action->setCheckable(true);
        action->setChecked(tree.ColumnVisible(item.Column));
        QObject::connect(action, &QAction::triggered, &menu, [toggle, column = item.Column] { toggle(column); });
    }
}

}  // namespace

void TBrindleMainForm::BuildNavigationWidgets() {
    FTree = new TLibraryTree(FNav);
    FTree->setObjectName(QStringLiteral("LibraryTree"));
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    FTree->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QWidget::customContextMenuRequested, this, &TBrindleMainForm::ShowTreeMenu);
    connect(FTree->header(), &QWidget::customContextMenuRequested, this, &TBrindleMainForm::ShowHeaderMenu);
    FTree->SetOnOpenDocument([this](TLibraryTree&, std::int64_t id, bool pin) { TreeOpenDocument(id, pin); });
    FTree->SetOnMetadataChanged([this](TLibraryTree&) { TreeMetadataChanged(); });
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TBrindleMainForm::TreeSelectionChanged);
    const double scale = logicalDpiX() / 96.0;
    for (int column = 0; column < FSettings->ColumnWidths.size() && column < 5; ++column)
        if (column != 1 && column != 4)
            FTree->setColumnWidth(column, static_cast<int>(FSettings->ColumnWidths[column] * scale + 0.5));
    FNav->SetTreeWidget(FTree);

    FTagCloud = new TPromptTagCloud(FNav);
    FTagCloud->setObjectName(QStringLiteral("TagCloud"));
    FTagCloud->SetEmptyText(LookupText(STagCloudNoLibrary));
    FTagCloud->SetKeyboardHint(LookupText(STagCloudKeyboard));
    FTagCloud->SetOnSelectionChanged([this](TPromptTagCloud&) { TagCloudChanged(); });
    FNav->SetTagCloudWidget(FTagCloud);
    FNav->SetTagCloudHeader(LookupText(STagCloudTitle).arg(0), LookupText(STagCloudAll), false);
    connect(FNav, &TNavigationPane::AllTagsClicked, this, [this] { FTagCloud->SetSelectedKey(QString()); });

    FOutlineView = new QTreeView(FNav);
    FOutlineView->setObjectName(QStringLiteral("OutlineTree"));
    FOutline = new TDocumentOutline(FOutlineView, this);
    FOutline->SetOnNavigate([this](TDocumentOutline&, const QUuid& session, std::int64_t blockID) {
        OutlineNavigate(session, blockID);
    });
    FNav->SetOutlineWidget(FOutlineView);
    FNav->SetOutlineEmpty(true, LookupText(SOutlineNoDocument));
}

// ---- Tabs and filter -------------------------------------------------------------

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
        if (FCreatedDocumentID != 0 && !TreeShowsTrash()) FTree->SelectItem(nkDocument, FCreatedDocumentID);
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
        case ncTaggedList: {
            const QList<TTagUsage> tags = FLibrary->GetTagUsage();
            FRefreshingTags = true;
            FTagCloud->SetTags(tags);
            FRefreshingTags = false;
            FTagCloud->SetEmptyText(LookupText(STagCloudEmpty));
            const QString key = FTagCloud->SelectedKey();
            FTree->ShowResults(FLibrary->GetTaggedDocuments(key), false);
            QString selection = LookupText(STagCloudAll);
            for (const TTagUsage& tag : tags)
                if (!key.isEmpty() && tag.Key == key) selection = LookupText(STagCloudSelection).arg(tag.Name);
            FNav->SetTagCloudHeader(LookupText(STagCloudTitle).arg(tags.size()), selection, !key.isEmpty());
            break;
        }
        case ncSearch:
            FTree->ShowResults(FLibrary->Search(filter), tab == ntTrash);
            break;
        case ncTrashList:
            FTree->ShowResults(FLibrary->GetNodes(true), true);
            break;
        case ncHierarchy:
            FTree->Refresh();
            break;
        case ncOutline:
            break;
    }
    FStatus->Panel(1)->SetPanelText(LookupText(SStatusItems).arg(TreeItemCount()));
}

void TBrindleMainForm::TagCloudChanged() {
    if (FLibrary && FNav->CurrentTab() == ntTagCloud && !FRefreshingTags) {
        try {
            RefreshNavigation();
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message());
        }
    }
}

// ---- Outline -----------------------------------------------------------------------

TMarkdownEditor* TBrindleMainForm::ActiveMarkdownEditor() const {
    auto* workspace = dynamic_cast<TPromptWorkspace*>(FWorkspace.get());
    return workspace ? workspace->ActiveEditor() : nullptr;
}

void TBrindleMainForm::SyncOutline() {
    TMarkdownEditor* editor = ActiveTabEditable() ? ActiveMarkdownEditor() : nullptr;
    const bool panelShown = FNav->CurrentTab() == ntOutline;
    if (!panelShown && editor && FOutline->SessionID() == editor->SessionID()) return;
    FOutline->Sync(editor ? &editor->Session() : nullptr);
    if (FOutline->Count() == 0)
        FNav->SetOutlineEmpty(true, LookupText(editor ? SOutlineEmpty : SOutlineNoDocument));
    else
        FNav->SetOutlineEmpty(false, QString());
}

void TBrindleMainForm::OutlineNavigate(const QUuid& session, std::int64_t blockID) {
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    if (!editor || editor->InputPending() || FClosing || !ActiveTabEditable() || editor->SessionID() != session)
        return;
    const TMDDocument& document = editor->Session().Document();
    for (int i = 0; i < document.Count(); ++i) {
        if (document.Block(i)->ID() != blockID) continue;
        editor->MoveCaretTo(TMDPosition(i, 0), false, false);
        editor->setFocus();
        editor->EnsureCaretVisible();
        FWorkspaceStateDirty = true;
        return;
    }
}

// ---- The library tree --------------------------------------------------------------

int TBrindleMainForm::TreeItemCount() const { return FTree->Model().NodeCount(); }

bool TBrindleMainForm::TreeShowsTrash() const { return FTree->Trash(); }

bool TBrindleMainForm::SelectedNode(TLibraryNode& node) const { return FTree->SelectedItem(node); }

bool TBrindleMainForm::TreeBound() const { return FLibrary != nullptr; }

void TBrindleMainForm::BindTree() { FTree->Bind(FLibrary); }

void TBrindleMainForm::UnbindTree() { FTree->Bind(nullptr); }

void TBrindleMainForm::SelectTreeNode(TNodeKind kind, std::int64_t id) { FTree->SelectItem(kind, id); }

QList<std::int64_t> TBrindleMainForm::ExpandedFolders() const { return FTree->ExpandedFolders(); }

void TBrindleMainForm::RestoreExpandedFolders(const QList<std::int64_t>& ids) { FTree->RestoreExpanded(ids); }

void TBrindleMainForm::StoreColumnWidths(int ppi) {
    QVector<std::int32_t> widths(TBrindleAppSettings::ColumnCount);
    for (int column = 0; column < widths.size(); ++column) {
        const int width = FTree->isColumnHidden(column) && column < FSettings->ColumnWidths.size()
                              ? FSettings->ColumnWidths[column]
                              : std::clamp(ScaleTo96(FTree->columnWidth(column), ppi), 28, 2000);
        widths[column] = column == 1 || column == 4 ? 32 : width;
    }
    FSettings->ColumnWidths = widths;
}

void TBrindleMainForm::ClearTagCloud() {
    FTagCloud->SetTags({});
    FTagCloud->SetSelectedKey(QString());
    FTagCloud->SetEmptyText(LookupText(STagCloudNoLibrary));
}

void TBrindleMainForm::TreeSelectionChanged() {
    TLibraryNode node;
    if (!FTree->Flat() && !FTree->Trash() && SelectedNode(node))
        FLastTreeFolderID = node.Kind == nkFolder ? node.ID : node.ParentID;
    UpdateCommandState();
}

void TBrindleMainForm::TreeOpenDocument(std::int64_t id, bool pin) {
    if (!FWorkspace || FClosing || FDeletePending) return;
    try {
        FWorkspace->OpenDocument(id, pin, FNav->CurrentTab() == ntSearch ? FNav->SearchText() : QString());
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    }
}

void TBrindleMainForm::TreeMetadataChanged() {
    FTagsStale = true;
    if (FWorkspace) FWorkspace->RefreshTitles();
    FNav->RestartFilterTimer();
}

void TBrindleMainForm::ApplyColumnVisibility() {
    FTree->SetColumnVisible(1, FSettings->ShowFavoriteColumn);
    FTree->SetColumnVisible(4, FSettings->ShowCompletedColumn);
    FTree->SetColumnVisible(2, FSettings->ShowTagsColumn);
    FTree->SetColumnVisible(3, FSettings->ShowCommentColumn);
}

void TBrindleMainForm::ToggleTreeColumn(int column) {
    if (column < 1 || column > 4) return;
    FTree->SetColumnVisible(column, !FTree->ColumnVisible(column));
    FSettings->ShowFavoriteColumn = FTree->ColumnVisible(1);
    FSettings->ShowTagsColumn = FTree->ColumnVisible(2);
    FSettings->ShowCommentColumn = FTree->ColumnVisible(3);
    FSettings->ShowCompletedColumn = FTree->ColumnVisible(4);
    SaveSettingsReporting();
}

void TBrindleMainForm::ShowTreeMenu(const QPoint& position) {
    UpdateCommandState();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("TreePopup"));
    for (int tag : {wcNodeProperties, wcRenameNode, wcTrashNode, wcRestoreNode}) menu.addAction(Action(tag));
    menu.addSeparator();
    AddColumnToggles(menu, {{&SShowTagsColumn, 2}, {&SShowCommentColumn, 3}}, *FTree,
                     [this](int column) { ToggleTreeColumn(column); });
    FInModal = true;
    menu.exec(FTree->viewport()->mapToGlobal(position));
    FInModal = false;
}

void TBrindleMainForm::ShowHeaderMenu(const QPoint& position) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("HeaderPopup"));
    QAction* name = menu.addAction(LookupText(SName));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    AddColumnToggles(menu, {{&SFavorite, 1}, {&SCompleted, 4}, {&STags, 2}, {&SComment, 3}}, *FTree,
                     [this](int column) { ToggleTreeColumn(column); });
    FInModal = true;
    menu.exec(FTree->header()->mapToGlobal(position));
    FInModal = false;
}

// ---- Workspace changes -------------------------------------------------------------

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
    const std::int64_t document = ActiveLibraryDocument() && FLibrary ? ActiveTab()->TargetID : 0;
    // The tags are read again only for another document or after metadata
    // changed, not on every edit of the text.
    if (document != FTagsDocumentID || FTagsStale) {
        FTagsDocumentID = document;
        FTagsStale = false;
        panel->SetPanelText(QString());
        if (document != 0) {
            try {
                const TLibraryNode node = FLibrary->GetNode(nkDocument, document);
                panel->SetPanelText(node.Tags.isEmpty() ? LookupText(SNoTags)
                                                        : LookupText(SStatusTags).arg(node.Tags));
            } catch (const EQuenlithError&) {
                // The document vanished meanwhile: no tags to show.
            }
        }
    }
    const bool clickable = !panel->text().isEmpty();
    panel->SetClickable(clickable);
    panel->setToolTip(clickable ? panel->text() + QLatin1Char('\n') + LookupText(STagsPropertiesHint) : QString());
}

}  // namespace quenlith
