#include "app/command_table.h"

#include "shell/strings.h"

namespace quenlith {
namespace {

QKeySequence keys(QKeyCombination combination) { return QKeySequence(combination); }

}  // namespace

const QList<TWindowCommandInfo>& WindowCommands() {
    static const QList<TWindowCommandInfo> commands{
        {wcCreateLibrary, "actCreateLibrary", &SNewLibrary, {}, QStringLiteral("create")},
        {wcOpenLibrary, "actOpenLibrary", &SOpenLibrary, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
         QStringLiteral("open-library")},
        {wcSaveDocument, "actSaveDocument", &SSave, {keys(Qt::CTRL | Qt::Key_S)}, QStringLiteral("save")},
        {wcDarkTheme, "actDarkTheme", &STheme, {}, QStringLiteral("settings"), true},
        {wcOpenMarkdown, "actOpenMarkdown", &SOpenMarkdown, {keys(Qt::CTRL | Qt::Key_O)}, QStringLiteral("document")},
        {wcSaveFileAs, "actSaveFileAs", &SSaveFileAs, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, QStringLiteral("save")},
        {wcSaveIntoLibrary, "actSaveIntoLibrary", &SSaveIntoLibrary, {}, QStringLiteral("create")},
        {wcNewFolder, "actNewFolder", &SNewFolder, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
         QStringLiteral("new-folder")},
        {wcNewDocument, "actNewDocument", &SNewDocument, {keys(Qt::CTRL | Qt::Key_N)}, QStringLiteral("new-prompt")},
        {wcRenameNode, "actRenameNode", &SRenameNode, {keys(Qt::Key_F2)}, QStringLiteral("document")},
        {wcNodeProperties,
         "actNodeProperties",
         &SNodeProperties,
         {keys(Qt::ALT | Qt::Key_Return), keys(Qt::ALT | Qt::Key_Enter)},
         QStringLiteral("properties")},
        {wcTrashNode, "actTrashNode", &STrashNode, {keys(Qt::CTRL | Qt::Key_Delete)}, QStringLiteral("move-to-trash")},
        {wcRestoreNode, "actRestoreNode", &SRestoreNode, {}, QStringLiteral("restore")},
        {wcPinDocument, "actPinDocument", &SPinTab, {keys(Qt::CTRL | Qt::Key_P)}, QStringLiteral("pin")},
        {wcCloseDocument, "actCloseDocument", &SCloseTab, {keys(Qt::CTRL | Qt::Key_W)}, QStringLiteral("close")},
        {wcAutosave, "actAutosave", &SAutosave, {}, QStringLiteral("save"), true},
        {wcSpelling, "actSpelling", &SCheckSpelling, {}, QStringLiteral("document"), true},
        // The keypad keys first; laptops have no keypad, so the main keyboard's
        // "=", "+" and "-" answer too.
        {wcZoomIn,
         "actZoomIn",
         &SZoomIn,
         {keys(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)), keys(Qt::CTRL | Qt::Key_Equal),
          keys(Qt::CTRL | Qt::Key_Plus)},
         QStringLiteral("search")},
        {wcZoomOut,
         "actZoomOut",
         &SZoomOut,
         {keys(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)), keys(Qt::CTRL | Qt::Key_Minus)},
         QStringLiteral("search")},
        {wcCopyPrompt, "actCopyPrompt", &SCopyPrompt, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_F8)}, QStringLiteral("copy")},
        {wcReloadDocument, "actReloadDocument", &SReloadDocument, {}, QStringLiteral("restore")},
        {wcEditBindings, "actEditBindings", &SEditBindings, {}, QStringLiteral("linked-context")},
        {wcPreviewPrompt, "actPreviewPrompt", &SPreviewPrompt, {}, QStringLiteral("preview-assembled")},
        {wcAssemblePrompt, "actAssemblePrompt", &SAssemblePrompt, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_F9)},
         QStringLiteral("assemble")},
        {wcImportMarkdown, "actImportMarkdown", &SImportMarkdown, {}, QStringLiteral("document")},
        {wcReplaceMarkdown, "actReplaceMarkdown", &SReplaceMarkdown, {}, QStringLiteral("document")},
        {wcExportMarkdown, "actExportMarkdown", &SExportMarkdown, {keys(Qt::CTRL | Qt::Key_E)},
         QStringLiteral("document")},
        {wcExportFolder, "actExportFolder", &SExportFolder, {}, QStringLiteral("folder")},
        {wcDocumentHistory, "actDocumentHistory", &SDocumentHistory, {}, QStringLiteral("restore")},
        {wcBackupLibrary, "actBackupLibrary", &SBackupLibrary, {}, QStringLiteral("save")},
        {wcRebuildSearch, "actRebuildSearch", &SRebuildSearch, {}, QStringLiteral("search")},
        {wcToggleSidebar, "actToggleSidebar", &SToggleSidebar, {keys(Qt::CTRL | Qt::Key_L)}, QStringLiteral("sidebar"),
         true},
        {wcApplicationSettings, "actApplicationSettings", &SSettings, {}, QStringLiteral("settings")},
        {wcUserGuide, "actUserGuide", &SHelpGuide, {keys(Qt::Key_F1)}, QStringLiteral("document")},
        {wcAboutApplication, "actAboutApplication", &SAbout, {}, QStringLiteral("context")},
        {wcWebsite, "actWebsite", &SWebsite, {}, QString()},
        {wcOnlineHelp, "actOnlineHelp", &SOnlineHelp, {}, QString()},
    };
    return commands;
}

const TWindowCommandInfo* FindWindowCommand(int tag) {
    for (const TWindowCommandInfo& info : WindowCommands())
        if (info.Tag == tag) return &info;
    return nullptr;
}

const QList<TEditorActionInfo>& EditorActions() {
    static const QList<TEditorActionInfo> actions{
        {100, "actEditorParagraph", QStringLiteral("paragraph")},
        {101, "actEditorHeading1", QStringLiteral("heading-1")},
        {102, "actEditorHeading2", QStringLiteral("heading-2")},
        {103, "actEditorHeading3", QStringLiteral("heading-3")},
        {104, "actEditorBullet", QStringLiteral("bullet-list")},
        {105, "actEditorNumber", QStringLiteral("number-list")},
        {106, "actEditorCodeBlock", QStringLiteral("code-block")},
        {107, "actEditorSource", QStringLiteral("source")},
        {108, "actEditorTable", QStringLiteral("table")},
        {109, "actEditorBold", QStringLiteral("bold")},
        {110, "actEditorItalic", QStringLiteral("italic")},
        {111, "actEditorInlineCode", QStringLiteral("inline-code")},
        {112, "actEditorUndo", QStringLiteral("undo")},
        {113, "actEditorRedo", QStringLiteral("redo")},
        {114, "actEditorIndent", QStringLiteral("indent")},
        {115, "actEditorOutdent", QStringLiteral("outdent")},
        {116, "actEditorExitBlock", QStringLiteral("after-block")},
        {117, "actEditorLink", QStringLiteral("link")},
        {118, "actEditorImage", QStringLiteral("image")},
        {131, "actEditorHeading4", QStringLiteral("heading-4")},
        {132, "actEditorHeading5", QStringLiteral("heading-5")},
        {133, "actEditorHeading6", QStringLiteral("heading-6")},
        {134, "actEditorHorizontalRule", QStringLiteral("horizontal-rule")},
    };
    return actions;
}

bool WindowReady(const TWindowState& s) {
    return !s.Closing && !s.DeletePending && !s.SwitchPending && !s.BackupPending;
}

bool WindowCommandEnabled(int tag, const TWindowState& s) {
    if (!WindowReady(s)) return false;
    // Nothing in the Trash view is renamed, edited or linked; it can only be
    // restored.
    const bool liveSelection = s.Selected && !s.TreeTrash;
    switch (tag) {
        case wcSaveDocument:
        case wcCloseDocument:
        case wcZoomIn:
        case wcZoomOut:
        case wcCopyPrompt:
            return s.Editor;
        case wcSaveFileAs:
        case wcSaveIntoLibrary:
            return s.Editor && s.DraftOrExternal;
        case wcNewFolder:
        case wcNewDocument:
        case wcImportMarkdown:
        case wcBackupLibrary:
        case wcRebuildSearch:
            return s.Library;
        case wcRenameNode:
        case wcNodeProperties:
        case wcTrashNode:
        case wcEditBindings:
            return liveSelection;
        case wcRestoreNode:
            return s.Selected && s.TreeTrash;
        case wcPinDocument:
            return s.Editor && !s.ActiveTabClosing;
        case wcReloadDocument:
            return s.LibraryDocument || s.External;
        case wcPreviewPrompt:
        case wcAssemblePrompt:
        case wcReplaceMarkdown:
        case wcExportMarkdown:
        case wcDocumentHistory:
            return s.LibraryDocument;
        case wcExportFolder:
            return s.SelectedFolder && !s.TreeTrash;
        default:
            return FindWindowCommand(tag) != nullptr;
    }
}

bool EditorActionEnabled(bool available, bool canEdit, const TWindowState& state) {
    return available && canEdit && WindowReady(state);
}

const QList<TMenuInfo>& WindowMenus() {
    static const QList<TMenuInfo> menus{
        {"FileMenu",
         &SMenuFile,
         {wcOpenMarkdown, wcCreateLibrary, wcOpenLibrary, kRecentLibrariesMenu, wcSaveDocument, wcSaveFileAs,
          wcSaveIntoLibrary, wcImportMarkdown, wcReplaceMarkdown, wcExportMarkdown, wcExportFolder, wcBackupLibrary}},
        {"LibraryMenu",
         &SMenuLibrary,
         {wcNewFolder, wcNewDocument, wcRenameNode, wcNodeProperties, wcTrashNode, wcRestoreNode, wcEditBindings}},
        {"DocumentMenu",
         &SMenuDocument,
         {wcPinDocument, wcCloseDocument, wcCopyPrompt, wcPreviewPrompt, wcAssemblePrompt, wcReloadDocument,
          wcDocumentHistory}},
        {"ViewMenu",
         &SMenuView,
         {wcToggleSidebar, wcDarkTheme, wcAutosave, wcSpelling, wcZoomIn, wcZoomOut, wcRebuildSearch,
          wcApplicationSettings}},
        {"HelpMenu", &SHelp, {wcUserGuide, wcWebsite, wcOnlineHelp, 0, wcAboutApplication}},
    };
    return menus;
}

QString MenuCaption(const TMenuInfo& menu) {
    const QString caption = LookupText(*menu.Caption);
    if (caption.isEmpty() || caption.contains(QLatin1Char('&'))) return caption;
    return QLatin1Char('&') + caption;
}

const QList<int>& ToolbarTags() {
    static const QList<int> tags{
        wcToggleSidebar, wcNewFolder, wcNewDocument, wcNodeProperties, wcTrashNode, wcEditBindings, wcCopyPrompt,
        wcPreviewPrompt, wcAssemblePrompt, wcApplicationSettings, 0, 112, 113, 0, 100, 101, 102, 103, 131, 132, 133,
        104, 105, 106, 107, 108, 134, 0, 109, 110, 111, 0, 115, 114, 116, 117, 118};
    return tags;
}

}  // namespace quenlith
