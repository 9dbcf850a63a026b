// The main window's housekeeping tick, its close sequence, the system tray
// and what is written where when the window closes.

#include "platform/errors.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "app/settings_geometry.h"
#include "app/status_panels.h"
#include "shell/strings.h"
#include "workspace/prompt_workspace.h"
#include "storage/repository.h"
#include "workspace/workspace_core.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QSystemTrayIcon>

namespace quenlith {

bool TBrindleMainForm::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TBrindleMainForm::CanOpenQueuedFile() const {
    return !FDroppedFiles.isEmpty() && !FClosing && !FDeletePending && !FPendingLibrary && FPendingBackup.isEmpty() &&
           !HasPendingEditorInput();
}

// ---- Housekeeping tick -----------------------------------------------------------

void TBrindleMainForm::CloseTick() {
    // The tick pauses while a save question is open and never runs inside
    // itself (a question it shows runs a nested event loop).
    if (FHandlingError || FInTick) return;
    FInTick = true;
    try {
        HousekeepingStep();
        UpdateCommandState();
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    } catch (const std::exception& error) {
        SetStatusText(QString::fromUtf8(error.what()));
    }
    FInTick = false;
}

void TBrindleMainForm::HousekeepingStep() {
    SyncOutline();
    if (FCloseAfterInput && !DraftInputPending()) {
        FCloseAfterInput = false;
        PostClose();
        return;
    }
    if (FPendingLibrary && FWorkspace && !FWorkspace->AllClosing()) {
        if (DraftInputPending()) return;
        // The state was written when the switch began; writing it again now
        // would store the tabs that are already gone.
        if (!FWorkspace->CloseLibraryTabs()) {
            FPendingLibrary.reset();
            return;
        }
    }
    if (CanOpenQueuedFile()) {
        const QString path = FDroppedFiles.dequeue();
        try {
            OpenQueuedFile(path);
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message());
        }
    }
    WriteWorkspaceStateIfChanged();
    if (!FPendingBackup.isEmpty()) {
        if (BackupMustWait()) return;
        if (!FPendingBackup.isEmpty()) {
            try {
                RunPendingBackup();
            } catch (const EQuenlithError& error) {
                ShowError(error.message());
            }
        }
    }
    if (FWorkspace && FWorkspace->ErrorTab()) {
        HandleSaveError(FWorkspace->ErrorTab());
        return;
    }
    if (FDeletePending && !CloseTabsInTrashTarget()) FinishTrashMove();
    if (FClosing) {
        if (!FWorkspace || FWorkspace->Count() == 0) PostClose();
    } else if (FPendingLibrary && (!FWorkspace || FWorkspace->LibraryCount() == 0)) {
        SwitchLibrary(FPendingLibrary);
    }
}

void TBrindleMainForm::AbandonClose() {
    if (FWorkspace) FWorkspace->CancelClose();
    FClosing = false;
    FCloseSequenceRan = false;
    FDeletePending = false;
    FDeleteTarget = TLibraryNode();
    FPendingLibrary.reset();
}

void TBrindleMainForm::WriteWorkspaceStateIfChanged() {
    if (!FLibrary || !FWorkspace || !FWorkspaceStateDirty || FClosing || FDeletePending || FPendingLibrary ||
        FStateWriteBlocked)
        return;
    if (!FStateThrottle.BeginAttempt(FClock.elapsed())) return;
    FWorkspaceStateDirty = false;
    try {
        const QString state = FWorkspace->SerializeState();
        if (state != FLastWorkspaceState) {
            FLibrary->SetState(QStringLiteral("workspace"), state);
            FLastWorkspaceState = state;
        }
    } catch (const EQuenlithError& error) {
        FStateWriteBlocked = true;
        SetStatusText(error.message());
    }
}

void TBrindleMainForm::SaveWorkspaceState() {
    if (!FLibrary) return;
    if (FWorkspace) {
        const QString state = FWorkspace->SerializeState();
        FLibrary->SetState(QStringLiteral("workspace"), state);
        FLastWorkspaceState = state;
    }
    FWorkspaceStateDirty = false;
    FStateWriteBlocked = false;
    if (TreeBound()) FLibrary->SetState(QStringLiteral("expandedFolders"), ExpandedFoldersText(ExpandedFolders()));
}

void TBrindleMainForm::SaveWindowSettings() {
    CaptureGeometry(*this, *FSettings);
    FSettings->DarkTheme = FDark;
    const int ppi = std::max(1, logicalDpiX());
    if (SidebarVisible() && FSidebar->width() > 0)
        FSettings->TreeWidth = std::clamp(ScaleTo96(FSidebar->width(), ppi), 280, 2000);
    FSettings->SidebarVisible = SidebarVisible();
    FSettings->TagCloudHeight = std::clamp(ScaleTo96(FNav->TagCloudHeight(), ppi), 120, 2000);
    StoreColumnWidths(ppi);
    SaveSettingsReporting();
}

void TBrindleMainForm::HandleSaveError(TWorkspaceTab* tab) {
    TPromptWorkspace* workspace = PromptWorkspace();
    FHandlingError = true;
    try {
        const bool abandoned = workspace ? workspace->HandleSaveError(tab, this) : true;
        FHandlingError = false;
        if (abandoned) AbandonClose();
    } catch (const EQuenlithError& error) {
        // The export failed after the close was abandoned.
        FHandlingError = false;
        AbandonClose();
        ShowError(error.message());
    }
}

// ---- Closing ---------------------------------------------------------------------

void TBrindleMainForm::PostClose() {
    FExitRequested = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TBrindleMainForm::closeEvent(QCloseEvent* event) {
    const bool exitRequested = FExitRequested;
    FExitRequested = false;
    try {
        if (!exitRequested && HandleTrayClose()) {
            event->ignore();
            return;
        }
        FormCloseQuery(event);
    } catch (const EQuenlithError& error) {
        event->ignore();
        ShowError(error.message());
    }
}

bool TBrindleMainForm::HandleTrayClose() {
    if (FClosing || FCloseAfterInput || FHandlingError || FInModal || QApplication::activeModalWidget()) return false;
    // Without a tray the close button ends the program.
    if (!TrayAvailable()) return false;
    switch (FSettings->TrayCloseAction) {
        case tcaExit:
            return false;
        case tcaMinimize:
            break;
        case tcaAsk: {
            QMessageBox box(QMessageBox::Question, LookupText(SAppTitle), LookupText(STrayCloseQuestion),
                            QMessageBox::NoButton, this);
            box.setObjectName(QStringLiteral("TrayCloseQuestion"));
            // Action roles keep the buttons in this order on every button layout.
            QPushButton* minimize = box.addButton(LookupText(STrayMinimize), QMessageBox::ActionRole);
            QPushButton* exit = box.addButton(LookupText(STrayExit), QMessageBox::ActionRole);
            QPushButton* cancel = box.addButton(LookupText(SCancel), QMessageBox::ActionRole);
            box.setDefaultButton(cancel);
            box.setEscapeButton(cancel);
            FHandlingError = true;
            box.exec();
            FHandlingError = false;
            if (box.clickedButton() == exit) return false;
            if (box.clickedButton() != minimize) return true;
            break;
        }
    }
    if (!ShowTrayIcon()) return false;
    hide();
    return true;
}

void TBrindleMainForm::FormCloseQuery(QCloseEvent* event) {
    if (!FPendingBackup.isEmpty()) {
        event->ignore();
        return;
    }
    if (!FWorkspace || FWorkspace->Count() == 0) {
        if (!FCloseSequenceRan) SaveWorkspaceState();
        SaveWindowSettings();
        FCloseSequenceRan = true;
        FClosing = true;
        HideTrayIcon();
        CloseTimer.stop();
        event->accept();
        return;
    }
    event->ignore();
    if (FClosing) return;
    // Questions about drafts and files may follow: show the window when it
    // was closed from the tray.
    if (isHidden()) BringToFront();
    if (DraftInputPending()) {
        FCloseAfterInput = true;
        return;
    }
    if (!FWorkspace->CloseAll()) return;
    SaveWorkspaceState();
    SaveWindowSettings();
    FClosing = true;
    FCloseSequenceRan = true;
    FPendingLibrary.reset();
    UpdateCommandState();
}

// ---- Tray ------------------------------------------------------------------------

bool TBrindleMainForm::ShowTrayIcon() {
    if (!TrayAvailable()) {
        SetStatusText(LookupText(STrayUnavailable));
        return false;
    }
    if (!FNotificationIcon) {
        FNotificationIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
        FNotificationIcon->setObjectName(QStringLiteral("NotificationIcon"));
        FNotificationIcon->setToolTip(LookupText(SAppTitle));
        FNotificationIcon->setContextMenu(FTrayMenu);
        connect(FNotificationIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) BringToFront();
                });
    }
    FNotificationIcon->show();
    if (!FNotificationIcon->isVisible()) {
        FNotificationIcon->hide();
        SetStatusText(LookupText(STrayUnavailable));
        return false;
    }
    return true;
}

void TBrindleMainForm::HideTrayIcon() {
    if (FNotificationIcon) FNotificationIcon->hide();
}

void TBrindleMainForm::ExitFromTray() { PostClose(); }

void TBrindleMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    if (!FSettings->MinimizeToTray || FClosing || FCloseAfterInput || FHandlingError || FInModal ||
        QApplication::activeModalWidget())
        return;
    if (ShowTrayIcon()) QTimer::singleShot(0, this, &QWidget::hide);
}

}  // namespace quenlith
