#include "app/main_window.h"

#include "product_info.h"

#include "editor/editor_commands.h"
#include "platform/errors.h"
#include "shell/file_open.h"
#include "shell/language_files.h"
#include "app/navigation_pane.h"
#include "app/settings_geometry.h"
#include "shell/shell_open.h"
#include "shell/shell_resources.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "shell/visual_style.h"
#include "navigation/document_outline.h"
#include "navigation/library_tree.h"
#include "navigation/tag_cloud.h"
#include "storage/repository.h"
#include "workspace/prompt_workspace.h"
#include "workspace/tab_bar.h"
#include "workspace/workspace_core.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace quenlith {
TBrindleMainForm::TBrindleMainForm(const QString& settingsFileName, bool restoreLibrary, QWidget* parent)
    : QMainWindow(parent), FSettings(std::make_unique<TBrindleAppSettings>(settingsFileName)) {
    FClock.start();
    setObjectName(QStringLiteral("BrindleMainForm"));
    FSettings->LoadSettings();
    InitLocalization(FSettings->LanguageID);
    InitShellResources();
    FDark = FSettings->DarkTheme;
    setWindowTitle(LookupText(SAppTitle));
    setMinimumSize(900, 560);

    BuildActions();
    BuildLayout();
    BuildMenus();
    BuildToolbar();
    BuildStatusMenus();
    BuildTray();
    RestoreGeometry(*this, *FSettings);
    ApplyPreferences();

    CloseTimer.setInterval(HousekeepingIntervalMs);
    connect(&CloseTimer, &QTimer::timeout, this, &TBrindleMainForm::CloseTick);
    CloseTimer.start();
    SidebarIconTimer.setInterval(SidebarTickMs);
    connect(&SidebarIconTimer, &QTimer::timeout, this, &TBrindleMainForm::SidebarIconTick);

    WorkspaceChanged();
    if (!FSettings->LastError().isEmpty()) SetStatusText(FSettings->LastError());
    if (restoreLibrary && !FSettings->LastLibrary.isEmpty()) {
        try {
            OpenLibrary(FSettings->LastLibrary, false);
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message() + LookupText(SStatusSeparator) + LookupText(SReady));
        }
    }
    UpdateCommandState();
}

TBrindleMainForm::~TBrindleMainForm() {
    qApp->removeEventFilter(this);
    FPreferencesPending = false;
    HideTrayIcon();
    CloseTimer.stop();
    SidebarIconTimer.stop();
    if (FNav) FNav->FilterTimer().stop();
    if (FWorkspace) FWorkspace->OnChanged = nullptr;
    FWorkspace.reset();
}

// ---- Building ------------------------------------------------------------------

void TBrindleMainForm::BuildActions() {
    for (const TWindowCommandInfo& info : WindowCommands()) {
        auto* action = new QAction(LookupText(*info.Caption), this);
        action->setObjectName(QString::fromLatin1(info.Name));
        action->setData(info.Tag);
        action->setShortcuts(info.Shortcuts);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(info.Checkable);
        action->setToolTip(LookupText(*info.Caption));
        connect(action, &QAction::triggered, this, [this, tag = info.Tag] { Command(tag); });
        addAction(action);
        FActions.insert(info.Tag, action);
    }
    for (const TEditorActionInfo& info : EditorActions()) {
        const QString caption = EditorCommandCaption(info.Tag - kEditorActionBase);
        auto* action = new QAction(caption, this);
        action->setToolTip(caption);
        action->setObjectName(QString::fromLatin1(info.Name));
        action->setData(info.Tag);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, tag = info.Tag] { EditorActionExecute(tag); });
        FActions.insert(info.Tag, action);
        FEditorActions.append(action);
    }
    // Without an address the product's website and online help are hidden.
    Action(wcWebsite)->setVisible(!QStringLiteral(QUENLITH_WEBSITE_URL).isEmpty());
    Action(wcOnlineHelp)->setVisible(!QStringLiteral(QUENLITH_ONLINE_HELP_URL).isEmpty());
}

void TBrindleMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    for (const TMenuInfo& info : WindowMenus()) {
        QMenu* menu = bar->addMenu(MenuCaption(info));
        menu->setObjectName(QString::fromLatin1(info.Name));
        for (int tag : info.Tags) {
            if (tag == 0) {
                menu->addSeparator();
            } else if (tag == kRecentLibrariesMenu) {
                FRecentMenu = menu->addMenu(LookupText(SRecentLibraries));
                FRecentMenu->setObjectName(QStringLiteral("RecentLibrariesMenu"));
                connect(FRecentMenu, &QMenu::aboutToShow, this, &TBrindleMainForm::RebuildRecentMenu);
            } else {
                menu->addAction(Action(tag));
            }
        }
        connect(menu, &QMenu::aboutToShow, this, &TBrindleMainForm::UpdateCommandState);
    }
    RebuildRecentMenu();
}

void TBrindleMainForm::BuildToolbar() {
    FToolbar = addToolBar(LookupText(SToolbar));
    FToolbar->setObjectName(QStringLiteral("Toolbar"));
    FToolbar->setMovable(false);
    FToolbar->setFloatable(false);
    FToolbar->setIconSize(QSize(20, 20));
    FToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int tag : ToolbarTags()) {
        if (tag == 0) {
            FToolbar->addSeparator();
            continue;
        }
        FToolbar->addAction(Action(tag));
        if (QWidget* button = FToolbar->widgetForAction(Action(tag))) {
            button->setFixedSize(34, 32);
            button->setObjectName(QStringLiteral("ToolButton_") + Action(tag)->objectName());
        }
    }
    // Editor block and style buttons show their state.
    for (int tag : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 131, 132, 133})
        Action(tag)->setCheckable(true);
}

void TBrindleMainForm::BuildLayout() {
    FSidebarSplitter = new QSplitter(Qt::Horizontal, this);
    FSidebarSplitter->setObjectName(QStringLiteral("SidebarSplitter"));
    FSidebarSplitter->setHandleWidth(6);
    FSidebarSplitter->setOpaqueResize(true);
    FSidebarSplitter->setChildrenCollapsible(false);

    FSidebar = new QWidget(FSidebarSplitter);
    FSidebar->setObjectName(QStringLiteral("Sidebar"));
    FSidebar->setMinimumWidth(280);
    auto* sidebarLayout = new QVBoxLayout(FSidebar);
    sidebarLayout->setContentsMargins(4, 4, 0, 4);
    FNav = new TNavigationPane(FSidebar);
    sidebarLayout->addWidget(FNav);

    BuildNavigationWidgets();
    connect(FNav, &TNavigationPane::TabChanged, this, &TBrindleMainForm::NavigationChanged);
    connect(FNav, &TNavigationPane::FilterEdited, this, &TBrindleMainForm::FilterEdited);
    connect(FNav, &TNavigationPane::ApplyFilter, this, &TBrindleMainForm::ApplyFilter);

    FWorkPanel = new QStackedWidget(FSidebarSplitter);
    FWorkPanel->setObjectName(QStringLiteral("WorkPanel"));
    FWelcome = new QLabel(LookupText(SWelcome), FWorkPanel);
    FWelcome->setObjectName(QStringLiteral("WelcomeLabel"));
    FWelcome->setAlignment(Qt::AlignCenter);
    QFont welcomeFont = FWelcome->font();
    // The interface font may be sized in pixels, and then has no point size.
    if (welcomeFont.pixelSize() > 0) welcomeFont.setPixelSize(qRound(welcomeFont.pixelSize() * 1.4));
    else welcomeFont.setPointSizeF(welcomeFont.pointSizeF() * 1.4);
    FWelcome->setFont(welcomeFont);
    FWelcome->setForegroundRole(QPalette::PlaceholderText);
    FPages = new TWorkspacePages(FWorkPanel);
    FPages->setObjectName(QStringLiteral("DocumentPages"));
    FPages->setAcceptDrops(true);
    // Drops reach the editors inside the pages, not the page control, so the
    // window watches the application's drag events.
    qApp->installEventFilter(this);
    FWorkPanel->addWidget(FWelcome);
    FWorkPanel->addWidget(FPages);

    FSidebarSplitter->addWidget(FSidebar);
    FSidebarSplitter->addWidget(FWorkPanel);
    FSidebarSplitter->setStretchFactor(1, 1);
    const int treeWidth = std::max(280, FSettings->TreeWidth * logicalDpiX() / 96);
    FSidebarSplitter->setSizes({treeWidth, std::max(400, FSettings->WindowBounds.width() - treeWidth)});
    setCentralWidget(FSidebarSplitter);
    FNav->SetTagCloudHeight(FSettings->TagCloudHeight * logicalDpiX() / 96);

    FStatus = new TMainStatusBar(this);
    setStatusBar(FStatus);
    connect(FStatus->Panel(2), &TStatusPanel::LeftClicked, this, [this] {
        // The properties of the active library document, not of the tree's selection.
        if (!FStatus->Panel(2)->Clickable() || !ActiveLibraryDocument() || !Ready()) return;
        try {
            TLibraryNode node;
            node.Kind = nkDocument;
            node.ID = ActiveTab()->TargetID;
            EditNodeProperties(node);
        } catch (const EQuenlithError& error) {
            ShowError(error.message());
        }
    });
    connect(FStatus->SpellingPanel(), &TStatusPanel::LeftClicked, this, [this] {
        if (Action(wcSpelling)->isEnabled()) Command(wcSpelling);
    });
    connect(FStatus->SpellingPanel(), &TStatusPanel::RightClicked, this, &TBrindleMainForm::ShowSpellingMenu);
    connect(FStatus->Panel(4), &TStatusPanel::LeftClicked, this,
            [this] { ShowZoomMenu(FStatus->Panel(4)->mapToGlobal(QPoint(0, 0))); });
    connect(FStatus->Panel(4), &TStatusPanel::RightClicked, this, &TBrindleMainForm::ShowZoomMenu);
    FStatus->SpellingPanel()->SetClickable(true);
}

void TBrindleMainForm::BuildStatusMenus() {
    FZoomMenu = new QMenu(this);
    FZoomMenu->setObjectName(QStringLiteral("ZoomMenu"));
    FSpellingPopup = new QMenu(this);
    FSpellingPopup->setObjectName(QStringLiteral("SpellingPopup"));
}

void TBrindleMainForm::BuildTray() {
    FTrayMenu = new QMenu(this);
    FTrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    QAction* open = FTrayMenu->addAction(LookupText(STrayOpen));
    open->setObjectName(QStringLiteral("TrayOpenItem"));
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    QAction* exit = FTrayMenu->addAction(LookupText(STrayExit));
    exit->setObjectName(QStringLiteral("TrayExitItem"));
    connect(open, &QAction::triggered, this, &TBrindleMainForm::BringToFront);
    connect(exit, &QAction::triggered, this, &TBrindleMainForm::ExitFromTray);
}

QIcon TBrindleMainForm::CommandIcon(const QString& key) const {
    if (key.isEmpty()) return QIcon();
    if (key == QLatin1String("sidebar")) return FThemeImages.Icon(SidebarFrameIndex(FSidebarProgress));
    const int action = IndexOfActionIcon(key);
    if (action >= 0) return FThemeImages.Icon(action);
    const int editor = IndexOfEditorIcon(key);
    if (editor >= 0 && GeneralIconKeys().indexOf(key) < 0) return FThemeImages.Icon(editor);
    return FThemeImages.Icon(IndexOfGeneralIcon(key));
}

void TBrindleMainForm::ReloadIcons() {
    LoadThemeIcons(FThemeImages, FDark);
    LoadDocumentIcons(FDocumentImages, FDark);
    LoadFolderIcons(FFolderImages, FDark);
    LoadMarkerIcons(FMarkerImages, FDark);
    LoadNavigationIcons(FNavigationImages, FDark);
    for (const TWindowCommandInfo& info : WindowCommands()) Action(info.Tag)->setIcon(CommandIcon(info.IconKey));
    for (const TEditorActionInfo& info : EditorActions())
        Action(info.Tag)->setIcon(
            FThemeImages.Icon(IndexOfEditorIcon(EditorCommandIcon(info.Tag - kEditorActionBase))));
    FNav->SetIcons(FNavigationImages);
}

// ---- Preferences ---------------------------------------------------------------

void TBrindleMainForm::ApplyPreferences() {
    FDark = FSettings->DarkTheme;
    try {
        SelectVisualStyle(FDark);
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    }
    ReloadIcons();
    FTree->SetDark(FDark);
    FTree->SetMarkerImages(FMarkerImages);
    ApplyColumnVisibility();
    FTagCloud->SetDarkTheme(FDark);
    FOutline->SetTheme();
    if (FSidebar->isHidden() == FSettings->SidebarVisible) ToggleSidebar(FSettings->SidebarVisible);
    if (FWorkspace)
        FWorkspace->SetAutosave(FSettings->Autosave, static_cast<std::uint32_t>(FSettings->AutosaveDelay));
    if (TPromptWorkspace* workspace = PromptWorkspace()) workspace->ApplyPreferences(FDark);
    UpdateZoomPanel();
    UpdateSpellingPanel();
    UpdateCommandState();
}

void TBrindleMainForm::RequestPreferences() {
    if (FPreferencesPending) return;
    FPreferencesPending = true;
    QTimer::singleShot(0, this, &TBrindleMainForm::ApplicationIdle);
}

void TBrindleMainForm::ApplicationIdle() {
    try {
        if (!FPreferencesPending) return;
        if (FClosing || QApplication::activeModalWidget()) {
            QTimer::singleShot(50, this, &TBrindleMainForm::ApplicationIdle);
            return;
        }
        FPreferencesPending = false;
        ApplyPreferences();
    } catch (const EQuenlithError& error) {
        ShowError(error.message());
    }
}

bool TBrindleMainForm::WelcomeVisible() const { return FWorkPanel->currentWidget() == FWelcome; }

// ---- Start-up and hand-over ----------------------------------------------------

bool TBrindleMainForm::EnableShellOpen(const QString& socketPath) {
    if (FShellOpenEnabled) return true;
    auto* receiver = new TFileOpenReceiver(
        [this](const QStringList& paths) {
            if (FClosing) return false;
            try {
                OpenFiles(paths);
            } catch (const EQuenlithError&) {
                return false;
            }
            BringToFront();
            return true;
        },
        this);
    if (!receiver->Listen(socketPath)) {
        delete receiver;
        return false;
    }
    FReceiver = receiver;
    FShellOpenEnabled = true;
    return true;
}

void TBrindleMainForm::OpenFiles(const QStringList& paths) {
    if (FClosing || paths.isEmpty()) return;
    QStringList fullPaths;
    for (const QString& path : paths) fullPaths.append(FullPath(path));
    if (EnsureWorkspace()) WorkspaceChanged();
    for (const QString& path : fullPaths) FDroppedFiles.enqueue(path);
}

void TBrindleMainForm::BringToFront() {
    if (FClosing) return;
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    HideTrayIcon();
    raise();
    activateWindow();
    if (QWindow* handle = windowHandle()) handle->requestActivate();
}

void TBrindleMainForm::OpenQueuedFile(const QString& path) {
    if (IsMarkdownFileName(path))
        OpenExternalFile(path);
    else if (IsLibraryFileName(path))
        OpenLibrary(path, false);
    else
        throw EArgumentError(LookupText(SUnsupportedOpenFile) + path);
}

// ---- Status line ---------------------------------------------------------------

QString TBrindleMainForm::StatusText() const { return FStatus->Panel(0)->text(); }

void TBrindleMainForm::SetStatusText(const QString& text) { FStatus->Panel(0)->SetPanelText(text); }

void TBrindleMainForm::ShowError(const QString& message) {
    FInModal = true;
    QMessageBox::critical(this, LookupText(SAppTitle), message);
    FInModal = false;
}

bool TBrindleMainForm::AcceptsTreeDrop(const QMimeData* data) const {
    TLibraryNode node;
    return data && data->hasFormat(TLibraryTreeModel::kNodeMimeType) && FWorkspace && !FClosing &&
           !FDeletePending && !FPendingLibrary && FPendingBackup.isEmpty() && !FWorkspace->AllClosing() &&
           !TreeShowsTrash() && SelectedNode(node) && node.Kind == nkDocument;
}

bool TBrindleMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    // A library document from the tree, dropped onto the page control or an
    // editor in it, opens pinned.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !FPages || (widget != FPages && !FPages->isAncestorOf(widget)))
        return QMainWindow::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasFormat(TLibraryTreeModel::kNodeMimeType)) return QMainWindow::eventFilter(watched, event);
    if (!AcceptsTreeDrop(drop->mimeData())) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        TLibraryNode node;
        SelectedNode(node);
        try {
            FWorkspace->OpenDocument(node.ID, true);
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message());
        }
    }
    return true;
}

void TBrindleMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (FStatus) FStatus->UpdateWidths();
}

}  // namespace quenlith
