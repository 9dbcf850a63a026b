// The main window with a workspace of window-less editors: library switches,
// Trash moves, backups and the close sequence wait for the tabs' saves.
#include "markdown/session.h"
#include "platform/errors.h"
#include "app/main_window.h"
#include "storage/repository.h"
#include "test_support.h"
#include "ui_test_app.h"
#include "workspace/session_editor.h"
#include "workspace/workspace_core.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace quenlith {
namespace {

using test::PumpUntil;

// Tabs with session editors, pumped every 40 ms as the real workspace is.
class TWindowTestWorkspace : public TWorkspaceCore {
public:
    TWindowTestWorkspace() {
        FTimer.setInterval(PumpIntervalMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Pump(); });
        FTimer.start();
    }
    ~TWindowTestWorkspace() override { FreeAllTabs(); }

protected:
    IDocumentEditor* CreateEditor(TWorkspaceTab& tab) override {
        auto editor = std::make_unique<TSessionEditor>();
        IDocumentEditor* raw = editor.get();
        FEditors[&tab] = std::move(editor);
        FPages.push_back(&tab);
        return raw;
    }
    void DestroyEditor(TWorkspaceTab& tab) override {
        auto it = std::find(FPages.begin(), FPages.end(), &tab);
        const auto index = it - FPages.begin();
        FPages.erase(it);
        if (FShown == &tab)
            FShown = FPages.empty() ? nullptr : FPages[std::min<size_t>(static_cast<size_t>(index), FPages.size() - 1)];
        FEditors.erase(&tab);
    }
    void ShowTab(TWorkspaceTab& tab) override { FShown = &tab; }
    TWorkspaceTab* ShownTab() const override { return FShown; }

private:
    QTimer FTimer;
    std::map<const TWorkspaceTab*, std::unique_ptr<TSessionEditor>> FEditors;
    std::vector<TWorkspaceTab*> FPages;
    TWorkspaceTab* FShown = nullptr;
};

class TTestForm : public TBrindleMainForm {
public:
    using TBrindleMainForm::TBrindleMainForm;

protected:
    std::unique_ptr<TWorkspaceCore> CreateWorkspace() override { return std::make_unique<TWindowTestWorkspace>(); }
};

class WindowWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        first = dir.filePath(QStringLiteral("first.qnldb"));
        second = dir.filePath(QStringLiteral("second.qnldb"));
        TBrindleRepository library(first, true);
        library.Initialize();
        folder = library.CreateFolder(0, QStringLiteral("Folder"));
        inner = library.CreateFolder(folder, QStringLiteral("Inner"));
        a = library.CreateDocument(folder, QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("a"), drPrompt);
        b = library.CreateDocument(inner, QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("b"), drPrompt);
        c = library.CreateDocument(0, QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("c"), drPrompt);
        TBrindleRepository other(second, true);
        other.Initialize();
    }
    std::unique_ptr<TTestForm> form() {
        auto f = std::make_unique<TTestForm>(dir.filePath(QStringLiteral("settings.json")), false);
        f->OpenLibrary(first, false);
        return f;
    }
    // Opens a document pinned and waits until its tab shows it.
    TWorkspaceTab* open(TTestForm& f, std::int64_t id) {
        f.Workspace()->OpenDocument(id, true);
        TWorkspaceTab* tab = f.Workspace()->FindTab(id);
        EXPECT_TRUE(PumpUntil([&] { return tab->Controller && tab->Controller->DocumentID() == id && !tab->Controller->Busy(); }, 5000));
        return tab;
    }
    void type(TWorkspaceTab* tab, const QString& text) {
        tab->Editor->Session().SelectAll();
        tab->Editor->Session().TypeText(text);
    }
    QString stored(std::int64_t id) { return TBrindleRepository(first, false).LoadDocument(id).Markdown.trimmed(); }

    QTemporaryDir dir;
    QString first, second;
    std::int64_t folder = 0, inner = 0, a = 0, b = 0, c = 0;
};

TEST_F(WindowWorkspaceTest, ALibrarySwitchSavesTheOldTabsFirstAndKeepsTheirState) {
    auto f = form();
    ASSERT_NE(f->Workspace(), nullptr);
    TWorkspaceTab* tab = open(*f, a);
    open(*f, c);
    type(tab, QStringLiteral("edited a"));
    f->OpenLibrary(second, false);
    EXPECT_TRUE(f->LibrarySwitchPending());
    EXPECT_FALSE(f->Action(wcNewDocument)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return f->LibraryFileName() == second; }, 5000));
    EXPECT_EQ(stored(a), QStringLiteral("edited a"));
    EXPECT_EQ(f->Workspace()->LibraryCount(), 0);

    // Coming back restores the pinned tabs the old library had.
    f->OpenLibrary(first, false);
    ASSERT_TRUE(PumpUntil([&] { return f->LibraryFileName() == first; }, 5000));
    EXPECT_NE(f->Workspace()->FindTab(a), nullptr);
    EXPECT_NE(f->Workspace()->FindTab(c), nullptr);
}

TEST_F(WindowWorkspaceTest, MovingAFolderToTrashClosesTheTabsInsideFirst) {
    auto f = form();
    TWorkspaceTab* tabA = open(*f, a);
    type(tabA, QStringLiteral("kept"));
    open(*f, c);
    // The move waits for the tabs inside the folder, including one that
    // opens while it waits.
    f->MoveToTrash(TBrindleRepository(first, false).GetNode(nkFolder, folder));
    f->Workspace()->OpenDocument(b, true);
    ASSERT_TRUE(PumpUntil([&] { return !f->TrashPending(); }, 5000));
    EXPECT_EQ(f->Workspace()->FindTab(a), nullptr);
    EXPECT_EQ(f->Workspace()->FindTab(b), nullptr);
    EXPECT_NE(f->Workspace()->FindTab(c), nullptr);
    TBrindleRepository library(first, false);
    EXPECT_TRUE(library.GetNode(nkFolder, folder).Deleted);
    const QList<TDocumentVersion> versions = library.GetVersions(a);
    ASSERT_FALSE(versions.isEmpty());
    EXPECT_EQ(library.ReadVersion(a, versions.first().Revision).Markdown.trimmed(), QStringLiteral("kept"));
}

TEST_F(WindowWorkspaceTest, ClosingWaitsForEveryTabToSave) {
    auto f = form();
    f->show();
    type(open(*f, a), QStringLiteral("one"));
    type(open(*f, c), QStringLiteral("two"));
    EXPECT_FALSE(f->close());  // refused while the tabs save and close
    EXPECT_TRUE(f->IsClosing());
    EXPECT_FALSE(f->Action(wcNewDocument)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !f->isVisible(); }, 5000));
    EXPECT_EQ(stored(a), QStringLiteral("one"));
    EXPECT_EQ(stored(c), QStringLiteral("two"));
    // The pinned tabs are remembered for the next start.
    const QString state = TBrindleRepository(first, false).GetState(QStringLiteral("workspace"));
    EXPECT_TRUE(state.contains(QStringLiteral("\"pinned\":[%1,%2]").arg(a).arg(c))) << state.toStdString();
}

TEST_F(WindowWorkspaceTest, ABackupWaitsForTheSaves) {
    auto f = form();
    type(open(*f, a), QStringLiteral("before backup"));
    const QString backup = dir.filePath(QStringLiteral("backup.qnldb"));
    f->StartBackup(backup);
    EXPECT_FALSE(f->Action(wcBackupLibrary)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(backup); }, 5000));
    EXPECT_EQ(TBrindleRepository(backup, false).LoadDocument(a).Markdown.trimmed(), QStringLiteral("before backup"));
    EXPECT_EQ(f->StatusText(), QStringLiteral("Backup created: ") + backup);
}

}  // namespace
}  // namespace quenlith
