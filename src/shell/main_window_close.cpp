// The main window's housekeeping tick, its close sequence, the system tray
// and what is written where when the window closes.

#include "platform/errors.h"
#include "shell/main_window.h"
#include "shell/navigation_pane.h"
#include "shell/settings_geometry.h"
#include "shell/status_panels.h"
#include "shell/strings.h"
#include "storage/repository.h"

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
    if (FHandlingError) return;
    FHandlingError = true;  // no second tick runs inside a message box shown below
    try {
        SyncOutline();
        if (FCloseAfterInput && !HasPendingEditorInput()) {
            FCloseAfterInput = false;
            PostClose();
            FHandlingError = false;
            return;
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
            try {
                RunPendingBackup();
            } catch (const EQuenlithError& error) {
                ShowError(error.message());
            }
        }
        if (FDeletePending) FinishTrashMove();
        if (FClosing) {
            PostClose();
        } else if (FPendingLibrary) {
            SwitchLibrary(FPendingLibrary);
        }
        UpdateCommandState();
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    } catch (const std::exception& error) {
        SetStatusText(QString::fromUtf8(error.what()));
    }
    FHandlingError = false;
}

void TBrindleMainForm::WriteWorkspaceStateIfChanged() {
    if (!FLibrary || !FWorkspaceStateDirty || FClosing || FDeletePending || FPendingLibrary || FStateWriteBlocked)
        return;
    if (!FStateThrottle.BeginAttempt(FClock.elapsed())) return;
    FWorkspaceStateDirty = false;
}

void TBrindleMainForm::SaveWorkspaceState() {
    if (!FLibrary) return;
    FWorkspaceStateDirty = false;
    FStateWriteBlocked = false;
}

void TBrindleMainForm::SaveWindowSettings() {
    CaptureGeometry(*this, *FSettings);
    FSettings->DarkTheme = FDark;
    const int ppi = std::max(1, logicalDpiX());
    if (SidebarVisible() && FSidebar->width() > 0)
        FSettings->TreeWidth = std::clamp(ScaleTo96(FSidebar->width(), ppi), 280, 2000);
    FSettings->SidebarVisible = SidebarVisible();
    FSettings->TagCloudHeight = std::clamp(ScaleTo96(FNav->TagCloudHeight(), ppi), 120, 2000);
    SaveSettingsReporting();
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
            QPushButton* minimize = box.addButton(LookupText(STrayMinimize), QMessageBox::AcceptRole);
            QPushButton* exit = box.addButton(LookupText(STrayExit), QMessageBox::DestructiveRole);
            QPushButton* cancel = box.addButton(LookupText(SCancel), QMessageBox::RejectRole);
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
    if (!FCloseSequenceRan) {
        try {
            SaveWorkspaceState();
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message());
        }
    }
    SaveWindowSettings();
    FCloseSequenceRan = true;
    FClosing = true;
    HideTrayIcon();
    event->accept();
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
