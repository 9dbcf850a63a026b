#pragma once

#include "shell/app_settings.h"
#include "app/command_table.h"
#include "shell/themes.h"
#include "app/window_rules.h"
#include "storage/types.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

class QAction;
class QMimeData;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QTreeView;

namespace quenlith {

class IDocumentEditor;
class IMDEditorCommandTarget;
class TBrindleRepository;
class TDocumentOutline;
class TFileOpenReceiver;
class TLibraryTree;
class TMainStatusBar;
class TMarkdownEditor;
class TNavigationPane;
class TPromptTagCloud;
class TPromptWorkspace;
class TWorkspaceCore;
class TWorkspacePages;
struct TAssembledPrompt;
struct TMDDocumentSnapshot;
struct TSaveQuestions;
struct TWorkspaceTab;

// The application's only main window. It owns the settings, the open library
// (one repository behind the application and document interfaces), the
// navigation pane with the library tree, tag cloud and outline, the document
// workspace and the status bar; it runs the command table, opens, creates and
// switches libraries, and carries out everything that must wait for tabs to
// finish saving (closing, switching, moving to Trash, backups, queued opens)
// in its 60 ms housekeeping tick.
class TBrindleMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int HousekeepingIntervalMs = 60;
    static constexpr int SidebarTickMs = 16;

    // An empty SettingsFileName selects the default settings file. With
    // RestoreLibrary the last library of the settings is reopened.
    explicit TBrindleMainForm(const QString& settingsFileName = QString(), bool restoreLibrary = true,
                              QWidget* parent = nullptr);
    ~TBrindleMainForm() override;

    // ---- start-up and hand-over ----
    // Makes the window the running instance's receiver on the given socket.
    // False (and not enabled) when the socket cannot be listened on.
    bool EnableShellOpen(const QString& socketPath);
    bool ShellOpenEnabled() const { return FShellOpenEnabled; }
    // Queues paths for opening; ignored while closing or when the list is empty.
    void OpenFiles(const QStringList& paths);
    // Restores, shows and activates the window and leaves the tray, as the
    // tray's "Open" does; nothing while closing.
    void BringToFront();
    QStringList QueuedFiles() const { return FDroppedFiles; }

    // ---- library ----
    // Opens (or with CreateNew creates) a library and switches to it, at once
    // or once the old library's tabs have closed. Raises EInvalidOperation
    // while another operation is finishing or for an existing file with
    // CreateNew; repository errors propagate and the current library stays.
    virtual void OpenLibrary(const QString& fileName, bool createNew);
    // Offers the open-or-create dialog when no library is open; true when a
    // library is open afterwards and no switch is pending.
    bool EnsureLibrary();
    bool HasLibrary() const { return FLibrary != nullptr; }
    QString LibraryFileName() const;
    bool LibrarySwitchPending() const { return FPendingLibrary != nullptr; }
    IAppRepository* AppRepository() const;
    // The second phase of "Move to Trash" (after the question): the tabs of
    // the node and of the documents inside it close, then the node moves.
    void MoveToTrash(const TLibraryNode& node);
    bool TrashPending() const { return FDeletePending; }
    // Saves every modified draft and every library tab, then backs the
    // library up to Destination; false when a draft's save was refused.
    bool StartBackup(const QString& destination);
    bool BackupPending() const { return !FPendingBackup.isEmpty(); }

    // ---- workspace ----
    // The document tabs; none until first needed (a library or a file opens).
    TWorkspaceCore* Workspace() const;
    TWorkspaceTab* ActiveTab() const;
    IDocumentEditor* ActiveEditor() const;

    // ---- commands ----
    QAction* Action(int tag) const { return FActions.value(tag); }
    // Runs a command of the table when it is enabled; an error is shown in a
    // message box and leaves the window as it was.
    void Command(int tag);
    void UpdateCommandState();
    TWindowState CurrentState() const;
    bool Ready() const { return WindowReady(CurrentState()); }

    // ---- navigation pane and status bar ----
    void RefreshNavigation();
    TNavigationPane* Navigation() const { return FNav; }
    TMainStatusBar* Status() const { return FStatus; }
    QString StatusText() const;
    void SetStatusText(const QString& text);
    std::int64_t ScopeFolderID() const { return FScopeFolderID; }
    bool SidebarVisible() const;
    int SidebarFrame() const;

    // ---- preferences and state ----
    bool IsClosing() const { return FClosing; }
    TBrindleAppSettings& Settings() { return *FSettings; }
    // Applies the theme, icons, columns, sidebar and editor preferences now.
    void ApplyPreferences();
    // Marks the preferences for the next idle moment.
    void RequestPreferences();
    bool PreferencesPending() const { return FPreferencesPending; }
    // Kept for the start-up code: selects the light or dark appearance.
    void ApplyTheme() { ApplyPreferences(); }
    bool WelcomeVisible() const;

    // Writes the workspace state and the expanded folders to the library.
    // Errors propagate.
    void SaveWorkspaceState();
    // Stores geometry, theme and layout sizes and saves the settings file;
    // a failure shows the settings' error in status panel 0.
    void SaveWindowSettings();

protected:
    // Opens one dequeued path by its kind; raises for any other kind.
    void OpenQueuedFile(const QString& path);
    virtual void OpenExternalFile(const QString& path);
    // True while the active editor holds unfinished text input.
    virtual bool HasPendingEditorInput() const;
    // Makes the workspace of document tabs over the window's page control.
    virtual std::unique_ptr<TWorkspaceCore> CreateWorkspace();
    // Whether the desktop offers a system tray.
    virtual bool TrayAvailable() const;

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Building.
    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void BuildLayout();
    void BuildTray();
    void BuildStatusMenus();
    void ReloadIcons();
    QIcon CommandIcon(const QString& key) const;

    // Commands (main_window_commands.cpp).
    void RunCommand(int tag);
    void EditorActionExecute(int tag);
    void UpdateEditorActions(const TWindowState& state);
    // The active tab's editor as the editor commands see it; none without one.
    IMDEditorCommandTarget* ActiveCommandTarget() const;
    // The workspace allows editing the active tab.
    bool ActiveTabEditable() const;
    void ShowError(const QString& message);
    void RebuildRecentMenu();
    void OpenUserGuide();
    void ToggleSidebar(bool visible);
    void SidebarIconTick();
    void EditSettings();
    void ChangeZoom(int delta);
    void SetZoom(int zoom);
    void ShowZoomMenu(const QPoint& globalPos);
    void ShowSpellingMenu(const QPoint& globalPos);
    void UpdateZoomPanel();
    void AskCustomZoom();
    void ChooseSpellLanguage(const QString& tag);
    void UpdateSpellingPanel();
    void SaveSettingsReporting();

    // Workspace (main_window_workspace.cpp).
    bool EnsureWorkspace();
    TSaveQuestions SaveQuestions();
    void AttachWorkspaceHandlers();
    bool DraftInputPending() const;
    bool ActiveLibraryDocument() const;
    std::int64_t ResolveSaveFolder(std::int64_t suggested) const;
    void DocumentCreated();
    void CheckNoPendingInput() const;
    void OpenMarkdownCommand();
    void SaveFileAsCommand();
    void CopyPromptCommand();
    void ReloadDocumentCommand();
    TMDDocumentSnapshot CurrentText(std::int64_t documentID);
    TAssembledPrompt AssembleActivePrompt();
    void AssembleAndCopy();
    void ExportDocumentCommand();
    void ExportFolderCommand();
    QString ChooseImportFile();
    void ImportMarkdownCommand();
    void ReplaceMarkdownCommand();
    // Asks every tab showing the Trash target (or a document inside it) to
    // close; true while such a tab remains.
    bool CloseTabsInTrashTarget();

    // Library lifecycle and library commands (main_window_library.cpp).
    void SwitchLibrary(std::shared_ptr<TBrindleRepository> library);
    QString LibraryDialogFolder() const;
    void CreateLibraryCommand();
    void OpenLibraryCommand();
    void CreateNode(bool folder);
    std::int64_t TargetFolder() const;
    void TrashNode();
    void FinishTrashMove();
    void RestoreNode();
    void NodeProperties();
    void EditNodeProperties(TLibraryNode node);
    void EditBindings();
    void PreviewPrompt();
    void DocumentHistory();
    void RenameNode();
    void RebuildSearch();
    void BackupLibrary();
    void RunPendingBackup();

    // Navigation (main_window_navigation.cpp).
    void BuildNavigationWidgets();
    void TagCloudChanged();
    TMarkdownEditor* ActiveMarkdownEditor() const;
    TPromptWorkspace* PromptWorkspace() const;
    void OutlineNavigate(const QUuid& session, std::int64_t blockID);
    void TreeOpenDocument(std::int64_t id, bool pin);
    void TreeMetadataChanged();
    void ApplyColumnVisibility();
    void ToggleTreeColumn(int column);
    void ShowTreeMenu(const QPoint& position);
    void ShowHeaderMenu(const QPoint& position);
    // Library documents dragged from the tree onto the document area.
    bool AcceptsTreeDrop(const QMimeData* data) const;
    void NavigationChanged(int tab);
    void FilterEdited(bool scopeJustChecked);
    void ApplyFilter();
    void WorkspaceChanged();
    void UpdateCaptionAndStatus();
    void UpdateTagsPanel();
    void SyncOutline();
    int TreeItemCount() const;
    bool TreeShowsTrash() const;
    bool SelectedNode(TLibraryNode& node) const;
    void TreeSelectionChanged();
    // The library tree.
    bool TreeBound() const;
    void BindTree();
    void UnbindTree();
    void SelectTreeNode(TNodeKind kind, std::int64_t id);
    QList<std::int64_t> ExpandedFolders() const;
    void RestoreExpandedFolders(const QList<std::int64_t>& ids);
    void StoreColumnWidths(int ppi);
    void ClearTagCloud();

    // Close sequence and tray (main_window_close.cpp).
    void CloseTick();
    void HousekeepingStep();
    // The save-error dialog's keep-working answer: every close, the Trash
    // move and the library switch are dropped.
    void AbandonClose();
    void HandleSaveError(TWorkspaceTab* tab);
    bool BackupMustWait();    void FormCloseQuery(QCloseEvent* event);
    bool HandleTrayClose();
    bool ShowTrayIcon();
    void HideTrayIcon();
    void ExitFromTray();
    void PostClose();
    void ApplicationIdle();
    void WriteWorkspaceStateIfChanged();
    bool CanOpenQueuedFile() const;

    std::unique_ptr<TBrindleAppSettings> FSettings;
    std::shared_ptr<TBrindleRepository> FLibrary;
    std::shared_ptr<TBrindleRepository> FPendingLibrary;
    std::unique_ptr<TWorkspaceCore> FWorkspace;

    // Controls.
    QToolBar* FToolbar = nullptr;
    QSplitter* FSidebarSplitter = nullptr;
    QWidget* FSidebar = nullptr;
    TNavigationPane* FNav = nullptr;
    TLibraryTree* FTree = nullptr;
    TPromptTagCloud* FTagCloud = nullptr;
    QTreeView* FOutlineView = nullptr;
    TDocumentOutline* FOutline = nullptr;
    QStackedWidget* FWorkPanel = nullptr;
    QLabel* FWelcome = nullptr;
    TWorkspacePages* FPages = nullptr;
    TMainStatusBar* FStatus = nullptr;
    QMenu* FRecentMenu = nullptr;
    QMenu* FZoomMenu = nullptr;
    QMenu* FSpellingPopup = nullptr;
    QSystemTrayIcon* FNotificationIcon = nullptr;
    QMenu* FTrayMenu = nullptr;
    QHash<int, QAction*> FActions;
    QList<QAction*> FEditorActions;

    // Icon lists.
    TIconList FThemeImages;
    TIconList FDocumentImages;
    TIconList FFolderImages;
    TIconList FMarkerImages;
    TIconList FNavigationImages;

    // Timers.
    QTimer CloseTimer;
    QTimer SidebarIconTimer;
    QElapsedTimer FClock;

    TFileOpenReceiver* FReceiver = nullptr;
    QQueue<QString> FDroppedFiles;

    std::int64_t FScopeFolderID = 0;
    std::int64_t FLastTreeFolderID = 0;
    std::int64_t FNavDocumentID = 0;
    std::int64_t FCreatedDocumentID = 0;
    std::int64_t FTagsDocumentID = 0;  // the document whose tags status panel 2 shows
    bool FTagsStale = true;
    TLibraryNode FDeleteTarget;
    QString FPendingBackup;
    QString FLastWorkspaceState;
    TStateWriteThrottle FStateThrottle;

    double FSidebarProgress = 1.0;
    double FSidebarStart = 1.0;
    double FSidebarTarget = 1.0;
    qint64 FSidebarStartTick = 0;

    bool FShellOpenEnabled = false;
    bool FDark = false;
    bool FClosing = false;
    bool FDeletePending = false;
    bool FHandlingError = false;
    bool FStateWriteBlocked = false;
    bool FPreferencesPending = false;
    bool FWorkspaceStateDirty = false;
    bool FCloseAfterInput = false;
    bool FRefreshingTags = false;
    bool FExitRequested = false;  // the next close skips the tray question
    bool FCloseSequenceRan = false;
    bool FInModal = false;
    bool FInTick = false;
};

}  // namespace quenlith
