#include "platform/errors.h"
#include "app/main_window.h"
#include "app/navigation_pane.h"
#include "markdown/session.h"
#include "navigation/document_outline.h"
#include "navigation/library_tree.h"
#include "workspace/session_editor.h"
#include "workspace/workspace_core.h"
#include "app/navigation_pane.h"
#include "app/status_panels.h"
#include "storage/repository.h"
#include "workspace/workspace_tab.h"
#include "test_support.h"
#include "ui_test_app.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
    QString settingsFile() const { return dir.filePath(QStringLiteral("settings.json")); }
    QString libraryFile(const char* name = "lib.qnldb") const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList titles(TBrindleRepository& library) {
        QStringList result;
        for (const TLibraryNode& node : library.GetNodes(false)) result.append(node.Title);
        return result;
    }
    QTemporaryDir dir;
};

TEST_F(MainWindowTest, FirstStartShowsTheWelcomeState) {
    TBrindleMainForm form(settingsFile(), true);
    EXPECT_FALSE(form.HasLibrary());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenlith"));
    EXPECT_TRUE(form.WelcomeVisible());
    const QLabel* welcome = form.findChild<QLabel*>(QStringLiteral("WelcomeLabel"));
    EXPECT_EQ(welcome->text(), QStringLiteral("Open or create a library"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Open a Markdown file or create a library"));
    for (int tag : {wcNewDocument, wcNewFolder, wcBackupLibrary, wcSaveDocument, wcCloseDocument, wcPinDocument})
        EXPECT_FALSE(form.Action(tag)->isEnabled()) << tag;
    for (int tag : {wcCreateLibrary, wcOpenLibrary, wcOpenMarkdown, wcApplicationSettings})
        EXPECT_TRUE(form.Action(tag)->isEnabled()) << tag;
}

TEST_F(MainWindowTest, TheWelcomeTextStandsOutAlsoWithAnInterfaceFontSizedInPixels) {
    const QFont saved = QApplication::font();
    QFont interfaceFont(saved);
    interfaceFont.setPixelSize(13);
    QApplication::setFont(interfaceFont);
    {
        TBrindleMainForm form(settingsFile(), true);
        const QLabel* welcome = form.findChild<QLabel*>(QStringLiteral("WelcomeLabel"));
        EXPECT_GT(QFontInfo(welcome->font()).pixelSize(), 13);
    }
    QApplication::setFont(saved);
}

TEST_F(MainWindowTest, CreatesOpensAndReopensALibrary) {
    {
        TBrindleMainForm form(settingsFile(), true);
        form.OpenLibrary(libraryFile(), true);
        ASSERT_TRUE(form.HasLibrary());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenlith \u2014 ") + libraryFile());
        EXPECT_EQ(form.Settings().RecentLibraries.value(0), libraryFile());
        EXPECT_TRUE(form.Action(wcNewDocument)->isEnabled());
        // Opening the library that is open does nothing; creating on an existing file is refused.
        form.OpenLibrary(libraryFile(), false);
        ASSERT_TRUE(test::WriteAll(libraryFile("other.qnldb"), "x"));
        try {
            form.OpenLibrary(libraryFile("other.qnldb"), true);
            ADD_FAILURE() << "creating over an existing library was not refused";
        } catch (const EQuenlithError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Choose a new file name for the new library"));
        }
        EXPECT_THROW(form.OpenLibrary(libraryFile("missing.qnldb"), false), EQuenlithError);
        EXPECT_EQ(form.LibraryFileName(), libraryFile());
        form.close();
    }
    TBrindleMainForm again(settingsFile(), true);
    EXPECT_EQ(again.LibraryFileName(), libraryFile());
}

TEST_F(MainWindowTest, MakingSureOfALibraryCreatesOneOnlyWhenAsked) {
    TBrindleMainForm form(settingsFile(), false);
    auto choose = [&](bool create) {
        test::OnNextModal([&, create](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open or create a library"));
            test::OnNextModal([create](QWidget* question) {
                auto* box = qobject_cast<QMessageBox*>(question);
                ASSERT_NE(box, nullptr);
                box->button(create ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            // Typed into the name box, as a person would; the dialog's own
            // selection follows the folder listing that loads meanwhile.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(libraryFile("asked.qnldb"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    choose(false);
    EXPECT_FALSE(form.EnsureLibrary());
    EXPECT_FALSE(QFileInfo::exists(libraryFile("asked.qnldb")));
    choose(true);
    EXPECT_TRUE(form.EnsureLibrary());
    EXPECT_EQ(form.LibraryFileName(), libraryFile("asked.qnldb"));
}

// Answers the next file dialog with a path typed into its name box, or picks
// a folder in a folder dialog.
void answerFileDialog(const QString& path) {
    test::OnNextModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (dialog->fileMode() == QFileDialog::Directory) {
            dialog->setDirectory(path);
        } else {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST_F(MainWindowTest, ImportOpensTheDocumentAndAFolderExportReportsWhereItWent) {
    {
        TBrindleRepository library(libraryFile(), true);
        library.Initialize();
        library.CreateFolder(0, QStringLiteral("Notes"));
    }
    const QString source = dir.filePath(QStringLiteral("imported.md"));
    ASSERT_TRUE(test::WriteAll(source, "# Imported\n\nText from a file.\n"));
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), false);
    auto* tree = form.findChild<TLibraryTree*>();
    TBrindleRepository library(libraryFile(), false);
    const std::int64_t notes = library.GetNodes(false).first().ID;
    tree->SelectItem(nkFolder, notes);

    answerFileDialog(source);
    form.Command(wcImportMarkdown);
    TLibraryNode imported;
    for (const TLibraryNode& node : library.GetNodes(false))
        if (node.Title == QStringLiteral("imported")) imported = node;
    ASSERT_NE(imported.ID, 0);
    EXPECT_EQ(imported.ParentID, notes);
    ASSERT_TRUE(test::PumpUntil([&] { return form.ActiveTab() && form.ActiveTab()->TargetID == imported.ID; }, 3000));
    EXPECT_TRUE(form.ActiveTab()->Pinned);
    EXPECT_EQ(form.Settings().ImportDirectory, dir.path());

    const QString target = dir.filePath(QStringLiteral("export"));
    QDir().mkpath(target);
    tree->SelectItem(nkFolder, notes);
    answerFileDialog(target);
    form.Command(wcExportFolder);
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Markdown exported: ") + target)) << form.StatusText().toStdString();
    EXPECT_EQ(form.Settings().ExportDirectory, target);
}

TEST_F(MainWindowTest, NewPromptsTakeTheFirstFreeName) {
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), true);
    form.Command(wcNewDocument);
    form.Command(wcNewDocument);
    form.Command(wcNewDocument);
    // The new prompt is selected, so the folder lands beside it.
    form.Command(wcNewFolder);
    TBrindleRepository library(libraryFile(), false);
    EXPECT_EQ(titles(library), (QStringList{QStringLiteral("New Folder"), QStringLiteral("New Prompt"),
                                            QStringLiteral("New Prompt (1)"), QStringLiteral("New Prompt (2)")}));
    // A prompt in the Trash does not hold its name.
    for (const TLibraryNode& node : library.GetNodes(false))
        if (node.Title == QStringLiteral("New Prompt")) library.SetDeleted(nkDocument, node.ID, true);
    // The folder is selected now: a prompt goes into it.
    form.Command(wcNewDocument);
    QList<TLibraryNode> nodes = library.GetNodes(false);
    ASSERT_EQ(nodes.first().Kind, nkFolder);
    EXPECT_EQ(nodes.last().Title, QStringLiteral("New Prompt"));
    EXPECT_EQ(nodes.last().ParentID, nodes.first().ID);
    // With nothing selected, the root's trashed name is free again.
    form.findChild<TLibraryTree*>()->setCurrentIndex(QModelIndex());
    form.Command(wcNewDocument);
    nodes = library.GetNodes(false);
    EXPECT_EQ(nodes.last().Title, QStringLiteral("New Prompt"));
    EXPECT_EQ(nodes.last().ParentID, 0);
}

TEST_F(MainWindowTest, WithoutATrayTheCloseButtonEndsTheProgram) {
    TBrindleMainForm form(settingsFile(), false);
    ASSERT_EQ(form.Settings().TrayCloseAction, tcaAsk);
    form.show();
    // No tray question appears, the window closes and the settings are written.
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(form.IsClosing());
    EXPECT_TRUE(QFileInfo::exists(settingsFile()));
}

// A window on a desktop that offers a tray.
class TTrayForm : public TBrindleMainForm {
public:
    using TBrindleMainForm::TBrindleMainForm;

protected:
    bool TrayAvailable() const override { return true; }
};

TEST_F(MainWindowTest, WithATrayTheCloseButtonAsksAndExitCloses) {
    TTrayForm form(settingsFile(), false);
    form.show();
    QStringList buttons;
    test::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Keep Quenlith running in the system tray, or exit?"));
        QList<QAbstractButton*> shown = box->buttons();
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* l, QAbstractButton* r) { return l->x() < r->x(); });
        for (QAbstractButton* button : shown) buttons << button->text();
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Exit")) button->click();
    });
    EXPECT_TRUE(form.close());
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Minimize to tray"), QStringLiteral("Exit"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(form.IsClosing());
}

TEST_F(MainWindowTest, MinimizingWithoutATrayExplainsWhy) {
    TBrindleMainForm form(settingsFile(), false);
    form.show();
    form.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.StatusText(), QStringLiteral("The system tray is unavailable."));
}

TEST_F(MainWindowTest, TheUserGuideCommandReportsAMissingGuide) {
    TBrindleMainForm form(settingsFile(), false);
    QString shown;
    test::OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text();
        modal->close();
    });
    form.Command(wcUserGuide);
    EXPECT_EQ(shown, QStringLiteral("The user guide was not found in the application folder."));
}

TEST_F(MainWindowTest, ShortcutsRunCommandsAndTheSidebarToggles) {
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
    TBrindleRepository library(libraryFile(), false);
    EXPECT_EQ(titles(library), QStringList{QStringLiteral("New Prompt")});

    ASSERT_TRUE(form.SidebarVisible());
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(form.SidebarVisible());
    EXPECT_FALSE(form.Settings().SidebarVisible);
    EXPECT_TRUE(test::PumpUntil([&] { return form.SidebarFrame() == 19; }, 1000));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(form.SidebarVisible());
    EXPECT_TRUE(test::PumpUntil([&] { return form.SidebarFrame() == 27; }, 1000));
}

TEST_F(MainWindowTest, SearchWaitsForThePauseAndScopesToTheFolderOfTheLibraryView) {
    TBrindleRepository library(libraryFile(), true);
    library.Initialize();
    const std::int64_t a = library.CreateFolder(0, QStringLiteral("A"));
    const std::int64_t b = library.CreateFolder(0, QStringLiteral("B"));
    library.CreateDocument(a, QStringLiteral("Alpha one"), QString(), QString(), drPrompt);
    const std::int64_t two = library.CreateDocument(b, QStringLiteral("Alpha two"), QString(), QString(), drPrompt);
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), false);
    auto* tree = form.findChild<TLibraryTree*>();
    tree->SelectItem(nkFolder, a);
    TNavigationPane* nav = form.Navigation();
    nav->SetCurrentTab(ntSearch);
    ASSERT_TRUE(test::PumpUntil([&] { return !nav->FilterTimerActive(); }, 2000));

    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("SearchEdit")), QStringLiteral("alpha"));
    EXPECT_TRUE(nav->FilterTimerActive());
    ASSERT_TRUE(test::PumpUntil([&] { return !nav->FilterTimerActive(); }, 2000));
    EXPECT_EQ(tree->Model().NodeCount(), 2);

    // A result in B is selected; the scope still takes A, the folder chosen in
    // the library view.
    tree->SelectItem(nkDocument, two);
    form.findChild<QCheckBox*>(QStringLiteral("ScopeCheck"))->setChecked(true);
    EXPECT_EQ(form.ScopeFolderID(), a);
    ASSERT_TRUE(test::PumpUntil([&] { return !nav->FilterTimerActive(); }, 2000));
    ASSERT_EQ(tree->Model().NodeCount(), 1);
    TLibraryNode shown;
    tree->setCurrentIndex(tree->model()->index(0, 0));
    ASSERT_TRUE(tree->SelectedItem(shown));
    EXPECT_EQ(shown.Title, QStringLiteral("Alpha one"));
}

TEST_F(MainWindowTest, APromptMadeFromFavoritesIsShownInAllAndTheOutlineMovesTheCaret) {
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), true);
    form.Navigation()->SetCurrentTab(ntFavorites);
    form.Command(wcNewDocument);
    EXPECT_EQ(form.Navigation()->CurrentTab(), ntAll);
    TLibraryNode selected;
    ASSERT_TRUE(form.findChild<TLibraryTree*>()->SelectedItem(selected));
    EXPECT_EQ(selected.Title, QStringLiteral("New Prompt"));

    ASSERT_TRUE(test::PumpUntil([&] { return form.ActiveTab() && form.ActiveTab()->TargetID == selected.ID; }, 3000));
    ASSERT_TRUE(test::PumpUntil([&] { return form.Workspace()->CanEdit(); }, 3000));
    form.ActiveEditor()->ImportMarkdown(QStringLiteral("# First\n\nText\n\n## Second\n"));
    form.Navigation()->SetCurrentTab(ntOutline);
    auto* outline = form.findChild<TDocumentOutline*>();
    ASSERT_TRUE(test::PumpUntil([&] { return outline->Count() == 2; }, 2000));
    outline->Navigate(outline->View()->model()->index(1, 0));
    EXPECT_EQ(form.ActiveEditor()->Session().Caret().Block, 2);
}

TEST_F(MainWindowTest, RecentLibrariesReopenFromTheFileMenu) {
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile("one.qnldb"), true);
    form.OpenLibrary(libraryFile("two.qnldb"), true);
    auto* menu = form.findChild<QMenu*>(QStringLiteral("RecentLibrariesMenu"));
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), libraryFile("two.qnldb"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(form.LibraryFileName(), libraryFile("one.qnldb"));
}

TEST_F(MainWindowTest, ZoomKeysChangeTheEditorAndTheStatusBar) {
    TBrindleMainForm form(settingsFile(), false);
    form.OpenLibrary(libraryFile(), true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_NE(form.ActiveEditor(), nullptr);
    EXPECT_EQ(form.Status()->Panel(4)->text(), QStringLiteral("Zoom: 100%"));
    QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(form.Status()->Panel(4)->text(), QStringLiteral("Zoom: 110%"));
    QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(form.Status()->Panel(4)->text(), QStringLiteral("Zoom: 90%"));
    EXPECT_EQ(form.Settings().EditorZoom, 90);
}

}  // namespace
}  // namespace quenlith
