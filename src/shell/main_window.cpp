#include "shell/main_window.h"

#include "platform/errors.h"
#include "shell/file_open.h"
#include "shell/language_files.h"
#include "shell/settings_geometry.h"
#include "shell/shell_open.h"
#include "shell/strings.h"
#include "shell/visual_style.h"

#include <QCloseEvent>
#include <QStatusBar>
#include <QWindow>

namespace quenlith {

TBrindleMainForm::TBrindleMainForm(const QString& settingsFileName, bool restoreLibrary, QWidget* parent)
    : QMainWindow(parent), FSettings(std::make_unique<TBrindleAppSettings>(settingsFileName)) {
    FSettings->LoadSettings();
    InitLocalization(FSettings->LanguageID);
    setWindowTitle(LookupText(SAppTitle));

    FStatusPanel0 = new QLabel(this);
    statusBar()->addWidget(FStatusPanel0, 1);
    RestoreGeometry(*this, *FSettings);
    ApplyTheme();

    CloseTimer.setInterval(HousekeepingIntervalMs);
    connect(&CloseTimer, &QTimer::timeout, this, &TBrindleMainForm::HousekeepingTick);
    CloseTimer.start();

    if (!FSettings->LastError().isEmpty()) SetStatusText(FSettings->LastError());
    if (restoreLibrary && !FSettings->LastLibrary.isEmpty()) {
        try {
            OpenLibrary(FSettings->LastLibrary, false);
        } catch (const EQuenlithError& error) {
            SetStatusText(error.message() + LookupText(SStatusSeparator) + LookupText(SReady));
        }
    }
}

TBrindleMainForm::~TBrindleMainForm() = default;

void TBrindleMainForm::ApplyTheme() {
    try {
        SelectVisualStyle(FSettings->DarkTheme);
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    }
}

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
    for (const QString& path : fullPaths) FDroppedFiles.enqueue(path);
}

void TBrindleMainForm::BringToFront() {
    if (FClosing) return;
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    if (QWindow* handle = windowHandle()) handle->requestActivate();
}

void TBrindleMainForm::SetStatusText(const QString& text) { FStatusPanel0->setText(text); }

bool TBrindleMainForm::CanOpenQueuedFile() const {
    return !FDroppedFiles.isEmpty() && !FClosing && !FDeletePending && !FLibrarySwitchPending && !FBackupPending &&
           !HasPendingEditorInput();
}

void TBrindleMainForm::HousekeepingTick() {
    if (!CanOpenQueuedFile()) return;
    const QString path = FDroppedFiles.dequeue();
    try {
        OpenQueuedFile(path);
    } catch (const EQuenlithError& error) {
        SetStatusText(error.message());
    }
}

void TBrindleMainForm::OpenQueuedFile(const QString& path) {
    if (IsMarkdownFileName(path))
        OpenExternalFile(path);
    else if (IsLibraryFileName(path))
        OpenLibrary(path, false);
    else
        throw EArgumentError(LookupText(SUnsupportedOpenFile) + path);
}

void TBrindleMainForm::OpenExternalFile(const QString& path) {
    throw EInvalidOperation(LookupText(SOpenNotAvailable) + path);
}

void TBrindleMainForm::OpenLibrary(const QString& path, bool /*createNew*/) {
    throw EInvalidOperation(LookupText(SOpenNotAvailable) + path);
}

void TBrindleMainForm::closeEvent(QCloseEvent* event) {
    FClosing = true;
    CaptureGeometry(*this, *FSettings);
    FSettings->SaveSettings();
    QMainWindow::closeEvent(event);
}

}  // namespace quenlith
