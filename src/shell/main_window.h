#pragma once

#include "shell/app_settings.h"

#include <QLabel>
#include <QMainWindow>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace quenlith {

class TFileOpenReceiver;

// The main window. So far it holds what start-up and the hand-over need: the
// settings, status panel 0, the open queue and the housekeeping tick that
// drains it one path at a time.
class TBrindleMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int HousekeepingIntervalMs = 60;

    // An empty SettingsFileName selects the default settings file. With
    // RestoreLibrary the last library of the settings is reopened.
    explicit TBrindleMainForm(const QString& settingsFileName = QString(), bool restoreLibrary = true,
                              QWidget* parent = nullptr);
    ~TBrindleMainForm() override;

    // Makes the window the running instance's receiver on the given socket.
    // False (and not enabled) when the socket cannot be listened on.
    bool EnableShellOpen(const QString& socketPath);
    bool ShellOpenEnabled() const { return FShellOpenEnabled; }

    // Queues paths for opening; ignored while closing or when the list is empty.
    void OpenFiles(const QStringList& paths);
    // Restores, shows and activates the window, as the tray's "Open" does.
    void BringToFront();

    QStringList QueuedFiles() const { return FDroppedFiles; }
    QString StatusText() const { return FStatusPanel0->text(); }
    void SetStatusText(const QString& text);
    bool IsClosing() const { return FClosing; }
    TBrindleAppSettings& Settings() { return *FSettings; }
    // Selects the light or dark appearance of the settings.
    void ApplyTheme();

protected:
    // Opens one dequeued path by its kind; raises for any other kind.
    void OpenQueuedFile(const QString& path);
    // The workspace's external-file tab and the library switch, filled in as
    // those parts of the window arrive.
    virtual void OpenExternalFile(const QString& path);
    virtual void OpenLibrary(const QString& path, bool createNew);
    // True while the active editor holds unfinished text input.
    virtual bool HasPendingEditorInput() const { return false; }

    void closeEvent(QCloseEvent* event) override;

private:
    void HousekeepingTick();
    bool CanOpenQueuedFile() const;

    std::unique_ptr<TBrindleAppSettings> FSettings;
    QQueue<QString> FDroppedFiles;
    QTimer CloseTimer;
    QLabel* FStatusPanel0 = nullptr;
    TFileOpenReceiver* FReceiver = nullptr;
    bool FShellOpenEnabled = false;
    bool FClosing = false;
    bool FDeletePending = false;
    bool FLibrarySwitchPending = false;
    bool FBackupPending = false;
};

}  // namespace quenlith
