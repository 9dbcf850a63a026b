#pragma once

// TPromptWorkspace: the document tabs of the main window. It takes over the
// main window's page control (a TWorkspacePages), gives every tab a page
// with an editor control, draws the headers through the tab bar, and runs
// the workspace's rules (TWorkspaceCore) with its 40 ms pump and the 16 ms
// pin animation. Library resources are the editors' "library:" images, and
// images pasted into a library tab are stored as resources.

#include "shell/themes.h"
#include "storage/library_types.h"
#include "storage/types.h"
#include "workspace/tab_bar.h"
#include "workspace/workspace_core.h"

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace quenlith {

class TBrindleAppSettings;
class TMarkdownEditor;
class TMarkdownEditorAdapter;

class TPromptWorkspace : public QObject, public TWorkspaceCore {
    Q_OBJECT
public:
    using TFilesDroppedEvent = std::function<void(const QStringList& files)>;

    // Pages and Settings are not owned and should outlive the workspace; the
    // repositories may be null (no library open yet).
    TPromptWorkspace(TWorkspacePages* pages, std::shared_ptr<ILibraryRepository> repository,
                     std::shared_ptr<IAppRepository> app, TBrindleAppSettings* settings, QObject* parent = nullptr);
    ~TPromptWorkspace() override;

    // The light or dark palette of every editor, autosave and zoom from the
    // settings, then the spelling preferences.
    void ApplyPreferences(bool dark);
    void ApplySpellingPreferences();
    // The header text colour: the window text, or blue for external files.
    QColor CaptionColor(const TWorkspaceTab* tab) const;
    TMarkdownEditor* EditorOf(const TWorkspaceTab* tab) const;
    TMarkdownEditor* ActiveEditor() const { return EditorOf(Active()); }
    TWorkspaceTab* TabOfPage(const QWidget* page) const;
    const TIconList& EditorImages() const { return FEditorImages; }
    TWorkspacePages* Pages() const { return FPages.data(); }
    QMenu* TabMenu() const { return FTabMenu.data(); }
    // Opens the tab menu for a tab at a global position (modal).
    void ShowTabMenu(TWorkspaceTab* tab, const QPoint& globalPos);

    // The save-error handling of the main window's housekeeping for a tab
    // whose final save failed (ErrorTab): retry and close, export the text
    // to a Markdown file, discard the edits and close, or keep working.
    // Answers true when the close was abandoned (the owner then ends its own
    // closing). An export error is raised after the close was abandoned.
    bool HandleSaveError(TWorkspaceTab* tab, QWidget* owner);
    // The dialogs HandleSaveError uses; tests replace them.
    std::function<int(QWidget* owner, const QString& title, const QString& error)> SaveErrorQuestion;
    std::function<QString(QWidget* owner)> ExportFileChooser;

    TFilesDroppedEvent OnEditorFilesDropped;

protected:
    IDocumentEditor* CreateEditor(TWorkspaceTab& tab) override;
    void DestroyEditor(TWorkspaceTab& tab) override;
    void ShowTab(TWorkspaceTab& tab) override;
    TWorkspaceTab* ShownTab() const override;
    void TabChanged(TWorkspaceTab& tab) override;
    void ForgetTab(TWorkspaceTab& tab) override;
    void ReleaseHiddenEditors() override;
    void FocusEditor(TWorkspaceTab& tab) override;
    void FindInEditor(TWorkspaceTab& tab, const QString& query) override;
    void StartPinAnimation() override;
    void PinFramesChanged() override;

private:
    struct TPage;
    TPage* PageOf(const TWorkspaceTab* tab) const;
    TWorkspaceTab* TabAtIndex(int index) const;
    void ConfigureEditor(TWorkspaceTab& tab, TMarkdownEditor& editor);
    void StoreImage(TWorkspaceTab* tab, const QByteArray& png, QString& source);
    void ApplySpelling(TMarkdownEditor& editor);
    void UpdateEditable(TWorkspaceTab& tab);
    QIcon PageIcon(const TWorkspaceTab& tab);
    void PumpTick();

    QPointer<TWorkspacePages> FPages;  // not owned; should outlive the workspace
    QPointer<TWorkspaceTabBar> FBar;
    TBrindleAppSettings* FSettings;
    TIconList FEditorImages;
    QTimer FTimer;
    QTimer FPinTimer;
    QPointer<QMenu> FTabMenu;
    TWorkspaceTab* FMenuTab = nullptr;
    std::map<const TWorkspaceTab*, std::unique_ptr<TPage>> FPageOf;
    bool FDark = false;
    bool FSuspendPageChange = false;
};

}  // namespace quenlith
