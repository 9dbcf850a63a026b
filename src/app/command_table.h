#pragma once

#include "platform/interface_text.h"

#include <QKeySequence>
#include <QList>
#include <QString>

// The main window's command table: every window command with its number,
// caption, shortcuts, icon and enabling rule, the editor actions that run the
// editor command list, and the menus and toolbar built from them. The rules
// read a plain snapshot of the window's state, so they are tested without a
// window.
namespace quenlith {

enum TWindowCommand : int {
    wcCreateLibrary = 1,
    wcOpenLibrary = 2,
    wcSaveDocument = 3,
    wcDarkTheme = 4,
    wcOpenMarkdown = 5,
    wcSaveFileAs = 6,
    wcSaveIntoLibrary = 7,
    wcNewFolder = 10,
    wcNewDocument = 11,
    wcRenameNode = 12,
    wcNodeProperties = 13,
    wcTrashNode = 14,
    wcRestoreNode = 15,
    wcPinDocument = 20,
    wcCloseDocument = 21,
    wcAutosave = 22,
    wcSpelling = 23,
    wcZoomIn = 24,
    wcZoomOut = 25,
    wcCopyPrompt = 26,
    wcReloadDocument = 27,
    wcEditBindings = 30,
    wcPreviewPrompt = 31,
    wcAssemblePrompt = 32,
    wcImportMarkdown = 40,
    wcReplaceMarkdown = 41,
    wcExportMarkdown = 42,
    wcExportFolder = 43,
    wcDocumentHistory = 44,
    wcBackupLibrary = 45,
    wcRebuildSearch = 46,
    wcToggleSidebar = 50,
    wcApplicationSettings = 51,
    wcUserGuide = 52,
    wcAboutApplication = 53,
    wcWebsite = 54,
    wcOnlineHelp = 55,
};

// Editor actions carry Tag = 100 + the index of the editor command they run.
inline constexpr int kEditorActionBase = 100;
// In a menu's tag list: the submenu of recent libraries.
inline constexpr int kRecentLibrariesMenu = -1;

struct TWindowCommandInfo {
    int Tag = 0;
    const char* Name = "";  // the action's object name, e.g. "actCreateLibrary"
    const TextConstant* Caption = nullptr;
    QList<QKeySequence> Shortcuts;
    QString IconKey;  // empty: no icon; "sidebar": the animated sidebar frames
    bool Checkable = false;
};

struct TEditorActionInfo {
    int Tag = 0;
    const char* Name = "";
    QString IconKey;  // key among the editor icons
};

// Every window command in table order.
const QList<TWindowCommandInfo>& WindowCommands();
const TWindowCommandInfo* FindWindowCommand(int tag);
// The 23 editor actions of the window, in table order.
const QList<TEditorActionInfo>& EditorActions();

// A snapshot of what the enabling rules look at.
struct TWindowState {
    bool Closing = false;        // all tabs asked to close for the window's close
    bool DeletePending = false;  // a move to Trash waits for tabs to close
    bool SwitchPending = false;  // a library waits for the old one's tabs
    bool BackupPending = false;  // a backup waits for saves
    bool Library = false;        // a library is open
    bool Editor = false;         // the active tab has an editor
    bool DraftOrExternal = false;
    bool External = false;
    bool LibraryDocument = false;  // the active tab's controller shows its target document
    bool ActiveTabClosing = false;
    bool Selected = false;  // the tree has a selected node
    bool SelectedFolder = false;
    bool TreeTrash = false;  // the tree shows the Trash
};

// Not closing, no Trash move, no library switch and no backup pending.
bool WindowReady(const TWindowState& state);
bool WindowCommandEnabled(int tag, const TWindowState& state);
// An editor action runs only when its command is available, the active tab
// may be edited and the window is ready.
bool EditorActionEnabled(bool available, bool canEdit, const TWindowState& state);

// Menus: the command tags of each menu, 0 standing for a separator.
struct TMenuInfo {
    const char* Name;
    const TextConstant* Caption;
    QList<int> Tags;
};
const QList<TMenuInfo>& WindowMenus();
// A menu's caption in the menu bar, in the current language: "File" becomes
// "&File", so that the menu opens with Alt and its first letter. A caption
// that marks its own letter with "&" is kept as it is: a translation whose
// first letter another menu already takes ("Datei", "Dokument") picks another.
QString MenuCaption(const TMenuInfo& menu);
// The toolbar from left to right: window and editor tags, 0 for a separator.
const QList<int>& ToolbarTags();

}  // namespace quenlith
