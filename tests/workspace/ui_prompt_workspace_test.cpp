// The workspace with real editor controls on a real library file: preview
// and pinned tabs, header buttons, no input before a document has loaded,
// pasted images as resources, external files, the tab menu, and how the
// tabs look in both appearances.
#include "editor/editor_commands.h"
#include "editor/markdown_editor.h"
#include "library_fixture.h"
#include "markdown/session.h"
#include "shell/app_settings.h"
#include "ui_workspace_support.h"
#include "workspace/prompt_workspace.h"
#include "workspace/save_dialogs.h"
#include "workspace/tab_bar.h"

#include <QMenu>
#include <QTest>
#include <QTimer>

using namespace quenlith;
using namespace quenlith::testing;

namespace {

class PromptWorkspaceTest : public LibraryTest {
protected:
    void SetUp() override {
        WidgetApp();
        SelectVisualStyle(false);
        LibraryTest::SetUp();
        FSettings.DarkTheme = false;
        FPages = std::make_unique<TWorkspacePages>();
        FPages->resize(1000, 420);
        FWorkspace = std::make_unique<TPromptWorkspace>(FPages.get(), FRepo, FRepo, &FSettings);
        FPages->show();
        (void)QTest::qWaitForWindowExposed(FPages.get());
        ASSERT_TRUE(Until([&] { return FWorkspace->Tabs().size() == 1; }));
    }
    void TearDown() override {
        FWorkspace.reset();
        FPages.reset();
    }

    bool Until(const std::function<bool()>& done, int timeoutMs = 10000) {
        return quenlith::test::PumpUntil(done, timeoutMs);
    }
    bool Loaded(std::int64_t id) {
        return Until([&] {
            TWorkspaceTab* tab = FWorkspace->FindTab(id);
            return tab && tab->Controller && tab->Controller->DocumentID() == id && !tab->Controller->Busy();
        });
    }
    TTabHeaderInfo HeaderOf(const TWorkspaceTab* tab) {
        const int index = FPages->indexOf(static_cast<QWidget*>(tab->Page));
        return index < 0 ? TTabHeaderInfo() : FBarInfo(index);
    }

    TBrindleAppSettings FSettings;
    std::unique_ptr<TWorkspacePages> FPages;
    std::unique_ptr<TPromptWorkspace> FWorkspace;
    std::function<TTabHeaderInfo(int)> FBarInfo = [this](int index) {
        // The bar asks the workspace; the test asks the same way.
        TTabHeaderInfo info;
        QTabBar* bar = FPages->Bar();
        info.Caption = bar->tabText(index);
        return info;
    };
};

}  // namespace

TEST_F(PromptWorkspaceTest, DocumentsOpenInThePreviewTabAndHeaderButtonsPinAndClose) {
    const std::int64_t a = AddDocument(0, "Alpha", drPrompt, "# Alpha\n\nFirst text\n");
    const std::int64_t b = AddDocument(0, "Beta", drPrompt, "Beta text\n");
    FWorkspace->OpenDocument(a);
    TWorkspaceTab* tab = FWorkspace->FindTab(a);
    ASSERT_NE(tab, nullptr);
    TMarkdownEditor* editor = FWorkspace->EditorOf(tab);
    EXPECT_FALSE(FWorkspace->CanEdit(tab));
    ASSERT_TRUE(Loaded(a));
    ASSERT_TRUE(Until([&] { return editor->isEnabled(); })) << "input is taken once the document has loaded";
    EXPECT_EQ(editor->ExportMarkdown(), "# Alpha\n\nFirst text\n");
    EXPECT_EQ(FPages->tabText(FPages->indexOf(static_cast<QWidget*>(tab->Page))), "Alpha");

    TWorkspaceTabBar& bar = *FPages->Bar();
    const int index = FPages->indexOf(static_cast<QWidget*>(tab->Page));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.PinButtonRect(index).center());
    ASSERT_TRUE(Until([&] { return tab->Pinned && !tab->PinAnimating; }));
    FWorkspace->OpenDocument(b);
    ASSERT_TRUE(Loaded(b));
    ASSERT_EQ(FWorkspace->Tabs().size(), 2u);
    TWorkspaceTab* preview = FWorkspace->FindTab(b);
    EXPECT_FALSE(preview->Pinned);

    editor->Session().TypeText("Edited ");
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.CloseButtonRect(index).center());
    ASSERT_TRUE(Until([&] { return FWorkspace->FindTab(a) == nullptr; }));
    EXPECT_EQ(FRepo->LoadDocument(a).Markdown, "# Edited Alpha\n\nFirst text\n");
}

TEST_F(PromptWorkspaceTest, PastedImagesBecomeResourcesOnlyInLibraryTabs) {
    const std::int64_t a = AddDocument(0, "Alpha");
    TWorkspaceTab* draft = FWorkspace->Tabs().front();
    QString source = "data:image/png;base64,AAAA";
    FWorkspace->EditorOf(draft)->OnStoreImage()(*FWorkspace->EditorOf(draft), "png", source);
    EXPECT_EQ(source, "data:image/png;base64,AAAA") << "a draft keeps the image in its text";

    FWorkspace->OpenDocument(a, true);
    TWorkspaceTab* tab = FWorkspace->FindTab(a);
    source = "data:image/png;base64,AAAA";
    FWorkspace->EditorOf(tab)->OnStoreImage()(*FWorkspace->EditorOf(tab), "png", source);
    EXPECT_TRUE(source.isEmpty()) << "nothing is inserted before the document has loaded";
    ASSERT_TRUE(Loaded(a));
    source = "data:image/png;base64,AAAA";
    FWorkspace->EditorOf(tab)->OnStoreImage()(*FWorkspace->EditorOf(tab), "\x89PNG-bytes", source);
    ASSERT_TRUE(source.startsWith("library:"));
    const TResourceData stored = FRepo->GetResource(source.mid(8));
    EXPECT_EQ(stored.Data, "\x89PNG-bytes");
    EXPECT_EQ(stored.MimeType, "image/png");
    EXPECT_EQ(stored.Name, "image-" + stored.ID + ".png");
}

TEST_F(PromptWorkspaceTest, ExternalFilesKeepTheirBytesThroughTheEditor) {
    WriteFileBytes(Path("notes.md"), "# Notes\r\n\r\nLine\r\n");
    TWorkspaceTab* tab = FWorkspace->OpenExternalFile(Path("notes.md"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(FWorkspace->CaptionColor(tab), QColor(0x005E8F));
    FWorkspace->OnSaveExternal = [](TWorkspaceTab&, bool, bool, QString&) { return esFile; };
    FWorkspace->EditorOf(tab)->Session().TypeText("My ");
    EXPECT_TRUE(FWorkspace->RequestSave(tab));
    EXPECT_EQ(ReadFileBytes(Path("notes.md")), "# My Notes\r\n\r\nLine\r\n");
}

TEST_F(PromptWorkspaceTest, TheTabMenuRecordsItsCommandForThePump) {
    const std::int64_t a = AddDocument(0, "A"), b = AddDocument(0, "B");
    FWorkspace->OpenDocument(a, true);
    FWorkspace->OpenDocument(b, true);
    ASSERT_TRUE(Loaded(a) && Loaded(b));
    TWorkspaceTab* first = FWorkspace->FindTab(a);
    QStringList texts;
    QList<bool> enabled;
    QTimer::singleShot(50, [&] {
        for (QAction* action : FWorkspace->TabMenu()->actions())
            if (!action->isSeparator()) {
                texts << action->text();
                enabled << action->isEnabled();
            }
        FWorkspace->TabMenu()->actions().at(4)->trigger();  // "Close tabs to the right" after the separator
        FWorkspace->TabMenu()->close();
    });
    FWorkspace->ShowTabMenu(first, FPages->mapToGlobal(QPoint(20, 20)));
    EXPECT_EQ(texts, QStringList({"Unpin tab", "Close tab", "Close other tabs", "Close tabs to the right", "Close all tabs"}));
    EXPECT_EQ(enabled, QList<bool>({true, true, true, true, true}));
    ASSERT_TRUE(Until([&] { return FWorkspace->FindTab(b) == nullptr; }));
    EXPECT_NE(FWorkspace->FindTab(a), nullptr);
}

TEST_F(PromptWorkspaceTest, TabsInBothAppearances) {
    const std::int64_t a = AddDocument(0, "Project rules", drRule,
                                       "# Project rules\n\n- Keep answers short\n- Cite the source\n\n```\ncode\n```\n");
    const std::int64_t b = AddDocument(0, "A preview of a document with a very long title indeed", drPrompt,
                                       "Preview text\n");
    WriteFileBytes(Path("notes.md"), "# Notes\n\nAn external file.\n");
    FWorkspace->OpenDocument(a, true);
    ASSERT_TRUE(Loaded(a));
    FWorkspace->OpenExternalFile(Path("notes.md"));
    FWorkspace->EditorOf(FWorkspace->Active())->Session().TypeText("Changed ");
    FWorkspace->OpenDocument(b);
    ASSERT_TRUE(Loaded(b));
    FWorkspace->ActivateTab(FWorkspace->FindTab(a));
    for (const bool dark : {false, true}) {
        SelectVisualStyle(dark);
        FSettings.DarkTheme = dark;
        FWorkspace->ApplyPreferences(dark);
        QTest::qWait(100);
        FPages->repaint();
        SaveScreenshot(*FPages, "workspace", dark);
    }
    SelectVisualStyle(false);
}

TEST_F(PromptWorkspaceTest, AFailedFinalSaveOffersRetryExportDiscardOrKeepWorking) {
    const std::int64_t a = AddDocument(0, "Alpha", drPrompt, "Stored\n");
    const std::int64_t b = AddDocument(0, "Beta");
    FWorkspace->OpenDocument(a, true);
    FWorkspace->OpenDocument(b, true);
    ASSERT_TRUE(Loaded(a) && Loaded(b));
    TWorkspaceTab* tab = FWorkspace->FindTab(a);
    FWorkspace->EditorOf(tab)->Session().TypeText("Mine ");
    ASSERT_EQ(SaveText(a, 1, "Theirs\n").Outcome, lsoSaved);  // another writer

    int answer = TSaveErrorForm::srExport;
    QStringList asked;
    FWorkspace->SaveErrorQuestion = [&](QWidget*, const QString& title, const QString& error) {
        asked << title + ": " + error;
        return answer;
    };
    FWorkspace->ExportFileChooser = [&](QWidget*) { return Path("rescued.md"); };

    EXPECT_TRUE(FWorkspace->CloseAll());
    ASSERT_TRUE(Until([&] { return FWorkspace->ErrorTab() == tab; }));
    EXPECT_TRUE(FWorkspace->HandleSaveError(tab, nullptr));
    EXPECT_EQ(asked, QStringList({"Alpha: Document changed by another instance or deleted"}));
    EXPECT_EQ(ReadFileBytes(Path("rescued.md")), "\xEF\xBB\xBFMine Stored\n");
    EXPECT_FALSE(FWorkspace->AllClosing());
    EXPECT_FALSE(tab->Closing);
    // Tabs that had not finished closing stay open (one that had could close already).
    for (TWorkspaceTab* open : FWorkspace->Tabs()) EXPECT_FALSE(open->Closing);
    EXPECT_EQ(FWorkspace->EditorOf(tab)->ExportMarkdown(), "Mine Stored\n");

    answer = TSaveErrorForm::srDiscard;
    FWorkspace->CloseTab(tab);
    ASSERT_TRUE(Until([&] { return FWorkspace->ErrorTab() == tab; }));
    EXPECT_FALSE(FWorkspace->HandleSaveError(tab, nullptr));
    ASSERT_TRUE(Until([&] { return FWorkspace->FindTab(a) == nullptr; }));
    EXPECT_EQ(FRepo->LoadDocument(a).Markdown, "Theirs\n");
}

TEST_F(PromptWorkspaceTest, APageControlThatGoesFirstLeavesNothingDangling) {
    const std::int64_t a = AddDocument(0, "Alpha");
    FWorkspace->OpenDocument(a, true);
    ASSERT_TRUE(Loaded(a));
    FPages.reset();      // the window took its pages with it
    FWorkspace.reset();  // and the workspace still ends cleanly
    EXPECT_EQ(FRepo->LoadDocument(a).Markdown, "Text\n");
}

TEST_F(PromptWorkspaceTest, EditorCommandsReachTheTabsEditorOnlyWhenItMayBeEdited) {
    const std::int64_t a = AddDocument(0, "Alpha", drPrompt, "Plain words\n");
    FWorkspace->OpenDocument(a, true);
    TWorkspaceTab* tab = FWorkspace->FindTab(a);
    auto* target = dynamic_cast<IMDEditorCommandTarget*>(tab->Editor);
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(EditorCommandState(target, ecBold).Available) << "not before the document has loaded";
    ASSERT_TRUE(Loaded(a));
    ASSERT_TRUE(Until([&] { return target->CommandsEnabled(); }));
    target->CommandSession().SetSelection(TMDPosition(0, 0), TMDPosition(0, 5));
    ExecuteEditorCommand(target, ecBold);
    EXPECT_EQ(tab->Editor->ExportMarkdown(), "**Plain** words\n");
}

TEST_F(PromptWorkspaceTest, EachTabsContextMenuStartsWithTheTableSubmenu) {
    const std::int64_t a = AddDocument(0, "Alpha", drPrompt, "Plain words\n");
    FWorkspace->OpenDocument(a, true);
    TWorkspaceTab* tab = FWorkspace->FindTab(a);
    TMarkdownEditor* editor = FWorkspace->EditorOf(tab);
    QMenu* menu = editor->ContextMenu();
    ASSERT_FALSE(menu->actions().isEmpty());
    QMenu* table = menu->actions().constFirst()->menu();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->objectName(), "EditorTableMenu");
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(table->isEnabled()) << "not before the document has loaded";

    ASSERT_TRUE(Loaded(a));
    ASSERT_TRUE(Until([&] { return editor->isEnabled(); }));
    Q_EMIT menu->aboutToShow();
    ASSERT_TRUE(table->isEnabled());
    QAction* insert = table->findChild<QAction*>(QStringLiteral("EditorTableCommand%1").arg(ecTableInsert));
    ASSERT_NE(insert, nullptr);
    ASSERT_TRUE(insert->isEnabled());
    insert->trigger();
    const TMDDocument& document = editor->Session().Document();
    bool hasTable = false;
    for (int i = 0; i < document.Count(); ++i) hasTable = hasTable || document.Block(i)->Table();
    EXPECT_TRUE(hasTable) << editor->ExportMarkdown().toStdString();

    // Closing the tab takes the submenu with it; nothing is left behind.
    FWorkspace->CloseTab(tab);
    ASSERT_TRUE(Until([&] { return FWorkspace->FindTab(a) == nullptr; }));
}
