#include "app/command_table.h"
#include "shell/language_files.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

QList<int> enabledTags(const TWindowState& state) {
    QList<int> tags;
    for (const TWindowCommandInfo& info : WindowCommands())
        if (WindowCommandEnabled(info.Tag, state)) tags.append(info.Tag);
    return tags;
}

TEST(CommandTable, WithoutAnEditorTheTabCommandsAreDisabled) {
    TWindowState state;
    state.Library = true;
    for (int tag : {wcSaveDocument, wcCloseDocument, wcZoomIn, wcZoomOut, wcCopyPrompt, wcPinDocument})
        EXPECT_FALSE(WindowCommandEnabled(tag, state)) << tag;
    for (int tag : {wcCreateLibrary, wcOpenLibrary, wcOpenMarkdown, wcNewFolder, wcNewDocument, wcBackupLibrary,
                    wcApplicationSettings, wcUserGuide, wcAboutApplication, wcToggleSidebar})
        EXPECT_TRUE(WindowCommandEnabled(tag, state)) << tag;
}

TEST(CommandTable, DraftAndExternalTabsSaveAsButHaveNoHistoryOrExport) {
    TWindowState state;
    state.Library = true;
    state.Editor = true;
    state.DraftOrExternal = true;
    EXPECT_TRUE(WindowCommandEnabled(wcSaveFileAs, state));
    EXPECT_TRUE(WindowCommandEnabled(wcSaveIntoLibrary, state));
    for (int tag : {wcDocumentHistory, wcExportMarkdown, wcReplaceMarkdown, wcPreviewPrompt, wcAssemblePrompt})
        EXPECT_FALSE(WindowCommandEnabled(tag, state)) << tag;
    EXPECT_FALSE(WindowCommandEnabled(wcReloadDocument, state));
    state.External = true;
    EXPECT_TRUE(WindowCommandEnabled(wcReloadDocument, state));

    TWindowState library;
    library.Library = library.Editor = library.LibraryDocument = true;
    EXPECT_FALSE(WindowCommandEnabled(wcSaveFileAs, library));
    for (int tag : {wcDocumentHistory, wcExportMarkdown, wcReplaceMarkdown, wcPreviewPrompt, wcAssemblePrompt,
                    wcReloadDocument})
        EXPECT_TRUE(WindowCommandEnabled(tag, library)) << tag;
}

TEST(CommandTable, EveryCommandWaitsWhileAnOperationIsPending) {
    TWindowState all;
    all.Library = all.Editor = all.DraftOrExternal = all.External = all.LibraryDocument = true;
    all.Selected = all.SelectedFolder = true;
    ASSERT_FALSE(enabledTags(all).isEmpty());
    for (bool TWindowState::*flag : {&TWindowState::Closing, &TWindowState::DeletePending,
                                     &TWindowState::SwitchPending, &TWindowState::BackupPending}) {
        TWindowState pending = all;
        pending.*flag = true;
        EXPECT_TRUE(enabledTags(pending).isEmpty());
        EXPECT_FALSE(EditorActionEnabled(true, true, pending));
    }
    EXPECT_TRUE(EditorActionEnabled(true, true, all));
    EXPECT_FALSE(EditorActionEnabled(true, false, all));
    EXPECT_FALSE(EditorActionEnabled(false, true, all));
}

TEST(CommandTable, TheTrashViewOnlyRestores) {
    TWindowState state;
    state.Library = state.Selected = true;
    EXPECT_FALSE(WindowCommandEnabled(wcRestoreNode, state));
    for (int tag : {wcRenameNode, wcNodeProperties, wcTrashNode, wcEditBindings})
        EXPECT_TRUE(WindowCommandEnabled(tag, state)) << tag;
    state.TreeTrash = true;
    EXPECT_TRUE(WindowCommandEnabled(wcRestoreNode, state));
    for (int tag : {wcRenameNode, wcNodeProperties, wcTrashNode, wcEditBindings})
        EXPECT_FALSE(WindowCommandEnabled(tag, state)) << tag;
    state.SelectedFolder = true;
    EXPECT_FALSE(WindowCommandEnabled(wcExportFolder, state));
    state.TreeTrash = false;
    EXPECT_TRUE(WindowCommandEnabled(wcExportFolder, state));
}

TEST(CommandTable, ShortcutsAreUniqueAndZoomAnswersOnTheMainKeyboard) {
    QSet<QString> seen;
    for (const TWindowCommandInfo& info : WindowCommands())
        for (const QKeySequence& keys : info.Shortcuts) {
            const QString text = keys.toString(QKeySequence::PortableText);
            EXPECT_FALSE(seen.contains(text)) << text.toStdString();
            seen.insert(text);
        }
    const TWindowCommandInfo* zoomIn = FindWindowCommand(wcZoomIn);
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_TRUE(zoomIn->Shortcuts.contains(QKeySequence(QStringLiteral("Ctrl+="))));
    EXPECT_TRUE(zoomIn->Shortcuts.contains(QKeySequence(QStringLiteral("Ctrl++"))));
    EXPECT_TRUE(FindWindowCommand(wcZoomOut)->Shortcuts.contains(QKeySequence(QStringLiteral("Ctrl+-"))));
    EXPECT_EQ(FindWindowCommand(wcAssemblePrompt)->Shortcuts.value(0), QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
}

TEST(CommandTable, MenusAndToolbarNameOnlyKnownCommands) {
    QSet<int> editorTags;
    for (const TEditorActionInfo& info : EditorActions()) editorTags.insert(info.Tag);
    EXPECT_EQ(editorTags.size(), 23);
    for (const TMenuInfo& menu : WindowMenus())
        for (int tag : menu.Tags)
            EXPECT_TRUE(tag <= 0 || FindWindowCommand(tag) != nullptr) << tag;
    for (int tag : ToolbarTags()) EXPECT_TRUE(tag == 0 || FindWindowCommand(tag) || editorTags.contains(tag)) << tag;
}

// The letter that opens a menu with Alt: the one after the first single "&".
QChar MnemonicLetter(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] != u'&') return caption[i + 1].toCaseFolded();
        ++i;
    }
    return {};
}

TEST(CommandTable, MenuBarLettersAreUniqueInEveryShippedLanguage) {
    const QString folder = QStringLiteral(QUENLITH_SOURCE_DIR "/resources/languages");
    QList<int> languages{kDefaultLanguageID};
    for (const TLanguageFile& language : FindLanguageFiles(folder)) languages.append(language.LanguageID);
    ASSERT_GT(languages.size(), 1);
    for (int language : languages) {
        ASSERT_EQ(InitLocalization(language, folder), language);
        QHash<QChar, QString> taken;
        for (const TMenuInfo& menu : WindowMenus()) {
            const QString caption = MenuCaption(menu);
            const QChar letter = MnemonicLetter(caption);
            EXPECT_FALSE(letter.isNull()) << language << ": " << caption.toStdString();
            EXPECT_FALSE(taken.contains(letter))
                << language << ": " << caption.toStdString() << " and " << taken.value(letter).toStdString();
            taken.insert(letter, caption);
        }
    }
    SetInterfaceTranslations({});
}

}  // namespace
}  // namespace quenlith
