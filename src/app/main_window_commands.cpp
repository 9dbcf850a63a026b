// The main window's command table: executing and enabling the window
// commands and editor actions, the recent libraries, the user guide, the
// sidebar, settings, zoom and spelling.

#include "editor/editor_commands.h"
#include "editor/markdown_editor.h"
#include "editor/spelling.h"
#include "platform/errors.h"
#include "product_info.h"
#include "app/about_form.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "app/settings_form.h"
#include "shell/shell_open.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "workspace/prompt_workspace.h"
#include "workspace/workspace_core.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QToolBar>

namespace quenlith {

TWindowState TBrindleMainForm::CurrentState() const {
    TWindowState state;
    state.Closing = FClosing;
    state.DeletePending = FDeletePending;
    state.SwitchPending = FPendingLibrary != nullptr;
    state.BackupPending = !FPendingBackup.isEmpty();
    state.Library = FLibrary != nullptr;
    if (TWorkspaceTab* tab = ActiveTab()) {
        state.Editor = tab->Editor != nullptr;
        state.DraftOrExternal = tab->IsDraft() || tab->IsExternal();
        state.External = tab->IsExternal();
        state.LibraryDocument = ActiveLibraryDocument();
        state.ActiveTabClosing = tab->Closing;
    }
    TLibraryNode node;
    state.Selected = SelectedNode(node);
    state.SelectedFolder = state.Selected && node.Kind == nkFolder;
    state.TreeTrash = TreeShowsTrash();
    return state;
}

void TBrindleMainForm::UpdateCommandState() {
    const TWindowState state = CurrentState();
    for (const TWindowCommandInfo& info : WindowCommands()) {
        QAction* action = Action(info.Tag);
        action->setEnabled(WindowCommandEnabled(info.Tag, state));
    }
    Action(wcDarkTheme)->setChecked(FSettings->DarkTheme);
    Action(wcAutosave)->setChecked(FSettings->Autosave);
    Action(wcSpelling)->setChecked(FSettings->SpellChecking);
    Action(wcToggleSidebar)->setChecked(SidebarVisible());
    const TWorkspaceTab* tab = ActiveTab();
    Action(wcPinDocument)->setText(LookupText(tab && tab->Pinned ? SUnpinTab : SPinTab));
    if (FRecentMenu) FRecentMenu->setEnabled(WindowReady(state));
    UpdateEditorActions(state);
}

void TBrindleMainForm::UpdateEditorActions(const TWindowState& state) {
    IMDEditorCommandTarget* editor = ActiveCommandTarget();
    const bool canEdit = ActiveTabEditable();
    for (QAction* action : FEditorActions) {
        const TEditorCommandState command = EditorCommandState(editor, action->data().toInt() - kEditorActionBase);
        action->setEnabled(EditorActionEnabled(command.Available, canEdit, state));
        if (action->isCheckable()) action->setChecked(command.Checked);
    }
}

void TBrindleMainForm::EditorActionExecute(int tag) {
    UpdateCommandState();
    QAction* action = Action(tag);
    if (!action || !action->isEnabled()) {
        UpdateCommandState();
        return;
    }
    try {
        ExecuteEditorCommand(ActiveCommandTarget(), tag - kEditorActionBase);
    } catch (const EQuenlithError& error) {
        ShowError(error.message());
    }
    UpdateCommandState();
}

void TBrindleMainForm::Command(int tag) {
    UpdateCommandState();
    QAction* action = Action(tag);
    if (!action || !action->isEnabled()) {
        // A checkable action flips before its handler runs; put it back.
        if (action && action->isCheckable()) UpdateCommandState();
        return;
    }
    try {
        RunCommand(tag);
    } catch (const EQuenlithError& error) {
        ShowError(error.message());
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()));
    }
    UpdateCommandState();
}

void TBrindleMainForm::RunCommand(int tag) {
    switch (tag) {
        case wcCreateLibrary:
            CreateLibraryCommand();
            break;
        case wcOpenLibrary:
            OpenLibraryCommand();
            break;
        case wcSaveDocument:
            if (FWorkspace) FWorkspace->RequestSave(ActiveTab());
            break;
        case wcOpenMarkdown:
            OpenMarkdownCommand();
            break;
        case wcSaveFileAs:
            SaveFileAsCommand();
            break;
        case wcSaveIntoLibrary:
            if (FWorkspace) FWorkspace->RequestSaveIntoLibrary(ActiveTab());
            break;
        case wcPinDocument:
            if (FWorkspace) FWorkspace->TogglePin(ActiveTab());
            break;
        case wcCloseDocument:
            if (FWorkspace) FWorkspace->CloseTab(ActiveTab());
            break;
        case wcCopyPrompt:
            CopyPromptCommand();
            break;
        case wcReloadDocument:
            ReloadDocumentCommand();
            break;
        case wcAssemblePrompt:
            AssembleAndCopy();
            break;
        case wcPreviewPrompt:
            PreviewPrompt();
            break;
        case wcEditBindings:
            EditBindings();
            break;
        case wcRenameNode:
            RenameNode();
            break;
        case wcDocumentHistory:
            DocumentHistory();
            break;
        case wcImportMarkdown:
            ImportMarkdownCommand();
            break;
        case wcReplaceMarkdown:
            ReplaceMarkdownCommand();
            break;
        case wcExportMarkdown:
            ExportDocumentCommand();
            break;
        case wcExportFolder:
            ExportFolderCommand();
            break;
        case wcDarkTheme:
            FSettings->DarkTheme = !FSettings->DarkTheme;
            FDark = FSettings->DarkTheme;
            RequestPreferences();
            SaveSettingsReporting();
            break;
        case wcNewFolder:
            CreateNode(true);
            break;
        case wcNewDocument:
            CreateNode(false);
            break;
        case wcTrashNode:
            TrashNode();
            break;
        case wcRestoreNode:
            RestoreNode();
            break;
        case wcNodeProperties:
            NodeProperties();
            break;
        case wcAutosave:
            FSettings->Autosave = !FSettings->Autosave;
            if (FWorkspace)
                FWorkspace->SetAutosave(FSettings->Autosave, static_cast<std::uint32_t>(FSettings->AutosaveDelay));
            RequestPreferences();
            SaveSettingsReporting();
            break;
        case wcSpelling:
            FSettings->SpellChecking = !FSettings->SpellChecking;
            UpdateSpellingPanel();
            RequestPreferences();
            SaveSettingsReporting();
            break;
        case wcZoomIn:
            ChangeZoom(10);
            break;
        case wcZoomOut:
            ChangeZoom(-10);
            break;
        case wcBackupLibrary:
            BackupLibrary();
            break;
        case wcRebuildSearch:
            RebuildSearch();
            break;
        case wcToggleSidebar:
            ToggleSidebar(!SidebarVisible());
            break;
        case wcApplicationSettings:
            EditSettings();
            break;
        case wcUserGuide:
            OpenUserGuide();
            break;
        case wcAboutApplication:
            FInModal = true;
            TAboutForm::Execute(this);
            FInModal = false;
            break;
        case wcWebsite:
            OpenExternalLink(QStringLiteral(QUENLITH_WEBSITE_URL));
            break;
        case wcOnlineHelp:
            OpenExternalLink(QStringLiteral(QUENLITH_ONLINE_HELP_URL));
            break;
        default:
            break;
    }
}

void TBrindleMainForm::SaveSettingsReporting() {
    if (!FSettings->SaveSettings()) SetStatusText(FSettings->LastError());
}

// ---- Recent libraries ------------------------------------------------------------

void TBrindleMainForm::RebuildRecentMenu() {
    if (!FRecentMenu) return;
    FRecentMenu->clear();
    const QStringList recent = FSettings->RecentLibraries;
    if (recent.isEmpty()) {
        QAction* none = FRecentMenu->addAction(LookupText(SNoRecentLibraries));
        none->setEnabled(false);
        return;
    }
    for (const QString& path : recent) {
        QAction* item = FRecentMenu->addAction(QDir::toNativeSeparators(path));
        item->setEnabled(Ready());
        connect(item, &QAction::triggered, this, [this, path] {
            try {
                if (!Ready()) return;
                OpenLibrary(path, false);
            } catch (const EQuenlithError& error) {
                ShowError(error.message());
            }
            UpdateCommandState();
        });
    }
}

// ---- Help ------------------------------------------------------------------------

void TBrindleMainForm::OpenUserGuide() {
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {folder + QStringLiteral("/Help_En.md"), QFileInfo(folder).absolutePath() + QStringLiteral("/Help_En.md")}) {
        if (QFileInfo(candidate).isFile()) {
            OpenExternalFile(candidate);
            return;
        }
    }
    FInModal = true;
    QMessageBox::information(this, LookupText(SAppTitle), LookupText(SHelpMissing));
    FInModal = false;
}

// ---- Sidebar ---------------------------------------------------------------------

bool TBrindleMainForm::SidebarVisible() const { return !FSidebar->isHidden(); }

int TBrindleMainForm::SidebarFrame() const { return SidebarFrameIndex(FSidebarProgress); }

void TBrindleMainForm::ToggleSidebar(bool visible) {
    FSidebar->setVisible(visible);
    if (visible) {
        FSidebarSplitter->insertWidget(0, FSidebar);
        if (FSidebarSplitter->sizes().value(0) < FSidebar->minimumWidth()) {
            const int width = std::max(280, FSettings->TreeWidth * logicalDpiX() / 96);
            FSidebarSplitter->setSizes({width, std::max(1, FSidebarSplitter->width() - width)});
        }
    }
    FSettings->SidebarVisible = visible;
    FSidebarStart = FSidebarProgress;
    FSidebarTarget = visible ? 1.0 : 0.0;
    FSidebarStartTick = FClock.elapsed();
    if (std::abs(FSidebarProgress - FSidebarTarget) > 0.001) SidebarIconTimer.start();
    Action(wcToggleSidebar)->setChecked(visible);
}

void TBrindleMainForm::SidebarIconTick() {
    const qint64 elapsed = FClock.elapsed() - FSidebarStartTick;
    FSidebarProgress = FSidebarStart + (FSidebarTarget - FSidebarStart) * EasedProgress(elapsed);
    if (elapsed >= kAnimationMs) {
        FSidebarProgress = FSidebarTarget;
        SidebarIconTimer.stop();
    }
    Action(wcToggleSidebar)->setIcon(FThemeImages.Icon(SidebarFrameIndex(FSidebarProgress)));
}

// ---- Settings --------------------------------------------------------------------

void TBrindleMainForm::EditSettings() {
    FInModal = true;
    bool saved = false;
    try {
        saved = TApplicationSettingsForm::Edit(this, *FSettings, TMDSpelling().Languages());
    } catch (...) {
        FInModal = false;
        throw;
    }
    FInModal = false;
    if (!saved) return;
    FDark = FSettings->DarkTheme;
    RequestPreferences();
    SaveSettingsReporting();
}

// ---- Zoom and spelling -----------------------------------------------------------

void TBrindleMainForm::ChangeZoom(int delta) {
    if (TMarkdownEditor* editor = ActiveMarkdownEditor()) SetZoom(editor->ZoomPercent() + delta);
}

void TBrindleMainForm::SetZoom(int zoom) {
    if (TMarkdownEditor* editor = ActiveMarkdownEditor()) editor->SetZoomPercent(std::clamp(zoom, 60, 240));
    UpdateZoomPanel();
}

void TBrindleMainForm::UpdateZoomPanel() {
    TStatusPanel* panel = FStatus->Panel(4);
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    if (!editor) {
        panel->SetPanelText(QString());
        panel->SetClickable(false);
        panel->setToolTip(QString());
        return;
    }
    FSettings->EditorZoom = editor->ZoomPercent();
    panel->SetPanelText(LookupText(SZoomStatus).arg(editor->ZoomPercent()));
    panel->SetClickable(true);
    panel->setToolTip(LookupText(SZoomStatusHint));
}

void TBrindleMainForm::UpdateSpellingPanel() {
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    const QString language = editor ? editor->SpellLanguage() : FSettings->SpellLanguage;
    FStatus->SpellingPanel()->SetState(FSettings->SpellChecking, language, FMarkerImages.Icon(3),
                                       FMarkerImages.Icon(2));
    QString hint = LookupText(FSettings->SpellChecking ? SSpellEnabledHint : SSpellDisabledHint);
    if (editor && !editor->Spelling().Available() && !editor->Spelling().LastError().isEmpty())
        hint += QLatin1Char('\n') + editor->Spelling().LastError();
    FStatus->SpellingPanel()->setToolTip(hint);
}

void TBrindleMainForm::ShowZoomMenu(const QPoint& globalPos) {
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    const bool enabled = editor && Ready();
    const int current = editor ? editor->ZoomPercent() : 0;
    FZoomMenu->clear();
    auto* group = new QActionGroup(FZoomMenu);
    bool matched = false;
    for (int preset : ZoomPresets()) {
        QAction* item = FZoomMenu->addAction(LookupText(SZoomValue).arg(preset));
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setEnabled(enabled);
        item->setChecked(preset == current);
        matched = matched || preset == current;
        connect(item, &QAction::triggered, this, [this, preset] { SetZoom(preset); });
    }
    FZoomMenu->addSeparator();
    QAction* custom = FZoomMenu->addAction(LookupText(SZoomCustom));
    custom->setCheckable(true);
    custom->setActionGroup(group);
    custom->setEnabled(enabled);
    custom->setChecked(editor && !matched);
    connect(custom, &QAction::triggered, this, &TBrindleMainForm::AskCustomZoom);
    FZoomMenu->popup(globalPos);
}

void TBrindleMainForm::AskCustomZoom() {
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    if (!editor) return;
    QString text = QString::number(editor->ZoomPercent());
    FInModal = true;
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(this, LookupText(SAppTitle), LookupText(SZoomPrompt), QLineEdit::Normal, text, &ok);
        if (!ok) break;
        int zoom = 0;
        if (ParseZoomText(text, zoom)) {
            SetZoom(zoom);
            break;
        }
        QMessageBox::warning(this, LookupText(SAppTitle), LookupText(SZoomInvalid));
    }
    FInModal = false;
}

QString SpellingLanguageCaption(const QString& tag) {
    const QLocale locale(QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')));
    if (locale.language() == QLocale::C) return tag;
    QString name = QLocale::languageToString(locale.language());
    if (tag.contains(QLatin1Char('-')) || tag.contains(QLatin1Char('_')))
        name += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    return name + QStringLiteral(" (") + tag + QLatin1Char(')');
}

void TBrindleMainForm::ShowSpellingMenu(const QPoint& globalPos) {
    UpdateCommandState();
    FSpellingPopup->clear();
    FSpellingPopup->addAction(Action(wcSpelling));
    FSpellingPopup->addSeparator();
    TMarkdownEditor* editor = ActiveMarkdownEditor();
    const QStringList languages = editor ? editor->Spelling().Languages() : QStringList();
    if (languages.isEmpty()) {
        QAction* none = FSpellingPopup->addAction(LookupText(SSpellNoLanguages));
        none->setEnabled(false);
    } else {
        auto* group = new QActionGroup(FSpellingPopup);
        for (const QString& tag : languages) {
            QAction* item = FSpellingPopup->addAction(SpellingLanguageCaption(tag));
            item->setCheckable(true);
            item->setActionGroup(group);
            item->setChecked(tag.compare(editor->SpellLanguage(), Qt::CaseInsensitive) == 0);
            item->setEnabled(Action(wcSpelling)->isEnabled());
            connect(item, &QAction::triggered, this, [this, tag] { ChooseSpellLanguage(tag); });
        }
    }
    FSpellingPopup->popup(globalPos);
}

void TBrindleMainForm::ChooseSpellLanguage(const QString& tag) {
    FSettings->SpellLanguage = tag;
    if (TPromptWorkspace* workspace = PromptWorkspace()) workspace->ApplySpellingPreferences();
    UpdateSpellingPanel();
    SaveSettingsReporting();
}

}  // namespace quenlith
