#include "navigation/library_tree.h"

#include "navigation_ui_support.h"
#include "shell/visual_style.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

namespace quenlith {
namespace {

struct Opened {
    std::int64_t ID;
    bool Pin;
    bool operator==(const Opened&) const = default;
};

class LibraryTreeTest : public test::NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        Populate();
        FTree = std::make_unique<TLibraryTree>();
        FTree->resize(420, 480);
        FTree->SetOnOpenDocument([this](TLibraryTree&, std::int64_t id, bool pin) { FOpened.append({id, pin}); });
        FTree->SetOnMetadataChanged([this](TLibraryTree&) { ++FChanges; });
        FTree->Bind(FRepo);
        FTree->expandAll();
        FTree->show();
        FTree->activateWindow();
        QApplication::setActiveWindow(FTree.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FTree.get()));
        FTree->setFocus();
    }

    QModelIndex Row(TNodeKind kind, std::int64_t id, int column = 0) {
        return FTree->FindItem(kind, id).siblingAtColumn(column);
    }
    QPoint Centre(TNodeKind kind, std::int64_t id, int column = 0) {
        return FTree->visualRect(Row(kind, id, column)).center();
    }
    void Click(TNodeKind kind, std::int64_t id, int column = 0, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(FTree->viewport(), button, modifiers, Centre(kind, id, column));
    }
    // Drags the node onto Point with real drag events; true when the tree
    // accepted the drag over that point.
    bool Drop(TNodeKind kind, std::int64_t id, const QPoint& point) {
        std::unique_ptr<QMimeData> data(FTree->Model().mimeData({Row(kind, id)}));
        QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FTree->viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FTree->viewport(), &move);
        const bool accepted = move.isAccepted();
        QDropEvent drop(QPointF(point), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FTree->viewport(), &drop);
        return accepted;
    }
    QPoint Above(TNodeKind kind, std::int64_t id) {
        const QRect r = FTree->visualRect(Row(kind, id));
        return QPoint(r.center().x(), r.top() + 1);
    }
    QPoint Below(TNodeKind kind, std::int64_t id) {
        const QRect r = FTree->visualRect(Row(kind, id));
        return QPoint(r.center().x(), r.bottom() - 1);
    }
    QStringList Stored(std::int64_t folder) {
        QStringList titles;
        for (const TLibraryNode& node : FRepo->GetNodes(false))
            if (node.ParentID == folder) titles.append(node.Title);
        return titles;
    }

    std::unique_ptr<TLibraryTree> FTree;
    QList<Opened> FOpened;
    int FChanges = 0;
};

TEST_F(LibraryTreeTest, ColumnsKeepTheirOrderWhateverTheHeaderDoes) {
    QHeaderView* header = FTree->header();
    auto order = [&] {
        QList<int> logical;
        for (int visual = 0; visual < header->count(); ++visual) logical.append(header->logicalIndex(visual));
        return logical;
    };
    EXPECT_EQ(order(), (QList<int>{0, 2, 3, 1, 4}));
    EXPECT_FALSE(FTree->ColumnVisible(2));
    EXPECT_FALSE(FTree->ColumnVisible(3));
    EXPECT_EQ(FTree->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Favorite"));
    header->moveSection(header->visualIndex(4), 0);
    header->moveSection(header->visualIndex(1), 1);
    EXPECT_EQ(header->visualIndex(4), 4);
    EXPECT_EQ(header->visualIndex(1), 3);
    FTree->SetColumnVisible(2, true);
    EXPECT_TRUE(FTree->ColumnVisible(2));
    EXPECT_EQ(header->sectionSize(1), header->sectionSize(4));
}

TEST_F(LibraryTreeTest, ClicksOpenDocumentsAndCtrlOrTheMiddleButtonPins) {
    Click(nkDocument, FDraft);
    Click(nkDocument, FReview, 0, Qt::ControlModifier);
    Click(nkDocument, FRule, 0, Qt::NoModifier, Qt::MiddleButton);
    Click(nkFolder, FPrompts);
    EXPECT_EQ(FOpened, (QList<Opened>{{FDraft, false}, {FReview, true}, {FRule, true}}));
    EXPECT_TRUE(FTree->hasFocus());
}

TEST_F(LibraryTreeTest, ArrowKeysOpenEachDocumentAsAPreviewAndEnterOpens) {
    FTree->SelectItem(nkFolder, FPrompts);
    QTest::keyClick(FTree.get(), Qt::Key_Down);
    QTest::keyClick(FTree.get(), Qt::Key_Down);
    QTest::keyClick(FTree.get(), Qt::Key_Down);  // the folder Rules opens nothing
    EXPECT_EQ(FOpened, (QList<Opened>{{FDraft, false}, {FReview, false}}));
    FOpened.clear();
    FTree->SelectItem(nkDocument, FSkill);
    EXPECT_TRUE(FOpened.isEmpty());  // selecting from code opens nothing
    QTest::keyClick(FTree.get(), Qt::Key_Return);
    QTest::keyClick(FTree.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(FTree.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(FOpened, (QList<Opened>{{FSkill, false}, {FSkill, true}}));
}

TEST_F(LibraryTreeTest, MarkerColumnsToggleDocumentsOnly) {
    Click(nkDocument, FDraft, TLibraryTreeModel::colFavorite);
    Click(nkDocument, FRule, TLibraryTreeModel::colCompleted);
    Click(nkFolder, FPrompts, TLibraryTreeModel::colFavorite);
    EXPECT_TRUE(FRepo->GetNode(nkDocument, FDraft).Favorite);
    EXPECT_FALSE(FRepo->GetNode(nkDocument, FRule).Completed);
    EXPECT_EQ(FChanges, 2);
    EXPECT_TRUE(FOpened.isEmpty());
    EXPECT_EQ(FTree->GetHint(Row(nkDocument, FRule, TLibraryTreeModel::colCompleted)), QStringLiteral("Mark as completed"));
}

TEST_F(LibraryTreeTest, NamesTagsAndCommentsAreEditedInPlace) {
    FTree->SelectItem(nkDocument, FDraft);
    ASSERT_TRUE(FTree->EditNode());
    auto* editor = FTree->findChild<QLineEdit*>(QStringLiteral("LibraryTreeEditor0"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Release notes"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Changelog"));
    QTest::keyClick(editor, Qt::Key_Return);
    test::Pump(20);  // the editor commits after it has seen the key
    EXPECT_EQ(FRepo->GetNode(nkDocument, FDraft).Title, QStringLiteral("Changelog"));
    EXPECT_EQ(FTree->model()->data(Row(nkDocument, FDraft)).toString(), QStringLiteral("Changelog"));

    FTree->SetColumnVisible(TLibraryTreeModel::colTags, true);
    FTree->edit(Row(nkDocument, FDraft, TLibraryTreeModel::colTags));
    editor = FTree->findChild<QLineEdit*>(QStringLiteral("LibraryTreeEditor2"));
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("#Draft; release"));
    QTest::keyClick(editor, Qt::Key_Return);
    test::Pump(20);
    EXPECT_EQ(FRepo->GetNode(nkDocument, FDraft).Tags, QStringLiteral("Draft, release"));
    EXPECT_EQ(FChanges, 2);

    FTree->SelectItem(nkFolder, FRules);
    ASSERT_TRUE(FTree->EditNode());
    editor = FTree->findChild<QLineEdit*>(QStringLiteral("LibraryTreeEditor0"));
    editor->setText(QStringLiteral("   "));
    QTest::keyClick(editor, Qt::Key_Return);
    test::Pump(20);
    EXPECT_EQ(FErrors, QStringList{"Name must contain 1 to 240 characters"});
    EXPECT_EQ(FRepo->GetNode(nkFolder, FRules).Title, QStringLiteral("Rules"));
}

TEST_F(LibraryTreeTest, NothingInTheTrashOpensOrChanges) {
    FRepo->SetDeleted(nkFolder, FPrompts, true);
    FTree->Refresh();
    FTree->ShowResults(FRepo->GetNodes(true), true);
    EXPECT_TRUE(FTree->Trash());
    FTree->SetColumnVisible(TLibraryTreeModel::colFavorite, true);
    Click(nkDocument, FDraft);
    Click(nkDocument, FDraft, TLibraryTreeModel::colFavorite);
    FTree->SelectItem(nkDocument, FReview);
    QTest::keyClick(FTree.get(), Qt::Key_Return);
    QTest::keyClick(FTree.get(), Qt::Key_Up);
    EXPECT_TRUE(FOpened.isEmpty());
    EXPECT_FALSE(FTree->CanEditSelected());
    EXPECT_FALSE(FTree->EditNode());
    QTest::keyClick(FTree.get(), Qt::Key_F2);
    EXPECT_FALSE(FTree->Editing());
    EXPECT_FALSE(FRepo->GetNode(nkDocument, FDraft).Favorite);
    EXPECT_FALSE(Drop(nkDocument, FDraft, Centre(nkFolder, FPrompts)));
    EXPECT_EQ(FRepo->GetNode(nkDocument, FDraft).ParentID, FPrompts);
    EXPECT_EQ(FChanges, 0);
}

TEST_F(LibraryTreeTest, DropsMoveNodesWhereTheyLand) {
    // A document onto a folder appends it there.
    EXPECT_TRUE(Drop(nkDocument, FSkill, Centre(nkFolder, FPrompts)));
    EXPECT_EQ(Stored(FPrompts), (QStringList{"Release notes", "Code review", "Summarise"}));
    EXPECT_EQ(FTree->Item(FTree->currentIndex()).ID, FSkill);
    // Above a document: before it. Below a document: after it.
    Drop(nkDocument, FSkill, Above(nkDocument, FDraft));
    EXPECT_EQ(Stored(FPrompts), (QStringList{"Summarise", "Release notes", "Code review"}));
    Drop(nkDocument, FSkill, Below(nkDocument, FDraft));
    EXPECT_EQ(Stored(FPrompts), (QStringList{"Release notes", "Summarise", "Code review"}));
    // A folder dropped on a document goes to the end of that document's folder.
    Drop(nkFolder, FStyle, Centre(nkDocument, FReview));
    EXPECT_EQ(Stored(FPrompts), (QStringList{"Style", "Release notes", "Summarise", "Code review"}));
    // Onto itself nothing happens; empty space moves to the root.
    Drop(nkDocument, FReview, Centre(nkDocument, FReview));
    EXPECT_EQ(FRepo->GetNode(nkDocument, FReview).ParentID, FPrompts);
    Drop(nkDocument, FReview, QPoint(20, FTree->viewport()->height() - 4));
    EXPECT_EQ(Stored(0), (QStringList{"Prompts", "Rules", "Code review"}));
    EXPECT_EQ(FChanges, 5);
    // A folder into its own subfolder is refused by the library.
    FTree->expandAll();
    Drop(nkFolder, FPrompts, Centre(nkFolder, FStyle));
    EXPECT_EQ(FErrors, QStringList{"A folder cannot contain itself or its ancestors"});
}

TEST_F(LibraryTreeTest, SearchResultsCannotBeDragged) {
    TSearchFilter filter;
    filter.Query = QStringLiteral("e");
    FTree->ShowResults(FRepo->Search(filter), false);
    EXPECT_FALSE(Drop(nkDocument, FDraft, Centre(nkDocument, FReview)));
    EXPECT_FALSE(FTree->model()->flags(Row(nkDocument, FDraft)).testFlag(Qt::ItemIsDragEnabled));
}

TEST_F(LibraryTreeTest, ExpandedFoldersSurviveFlatListsAndRefreshes) {
    FTree->collapseAll();
    ASSERT_TRUE(test::PumpUntil([&] { return !FTree->Animating(); }, 2000));
    FTree->RestoreExpanded({FRules, FStyle});
    EXPECT_FALSE(FTree->Animating());
    EXPECT_EQ(FTree->ExpandedFolders(), (QList<std::int64_t>{FRules, FStyle}));
    FTree->ShowResults(FRepo->GetNodes(true), true);
    EXPECT_EQ(FTree->ExpandedFolders(), (QList<std::int64_t>{FRules, FStyle}));
    FTree->Refresh();
    EXPECT_FALSE(FTree->Trash());
    EXPECT_TRUE(FTree->isExpanded(Row(nkFolder, FStyle)));
    EXPECT_FALSE(FTree->isExpanded(Row(nkFolder, FPrompts)));
    EXPECT_EQ(FTree->FolderFrame(FRules), 8);
    EXPECT_EQ(FTree->FolderFrame(FPrompts), 0);
}

TEST_F(LibraryTreeTest, FolderIconsAnimateWhileOpeningAndClosing) {
    FTree->collapseAll();
    test::Pump(250);
    FTree->expand(Row(nkFolder, FPrompts));
    EXPECT_TRUE(FTree->Animating());
    EXPECT_LT(FTree->FolderFrame(FPrompts), 8);
    EXPECT_TRUE(test::PumpUntil([&] { return !FTree->Animating(); }, 2000));
    EXPECT_EQ(FTree->FolderFrame(FPrompts), 8);
    FTree->collapse(Row(nkFolder, FPrompts));
    EXPECT_GT(FTree->FolderFrame(FPrompts), 0);
    EXPECT_TRUE(test::PumpUntil([&] { return !FTree->Animating(); }, 2000));
    EXPECT_EQ(FTree->FolderFrame(FPrompts), 0);
}

TEST_F(LibraryTreeTest, RefreshKeepsTheSelectedNodeByKindAndId) {
    // Folder 1 and document 1 share a number.
    ASSERT_EQ(FPrompts, FDraft);
    FTree->SelectItem(nkDocument, FDraft);
    FTree->Refresh();
    TLibraryNode selected;
    ASSERT_TRUE(FTree->SelectedItem(selected));
    EXPECT_EQ(selected.Kind, nkDocument);
    EXPECT_EQ(selected.ID, FDraft);
    FTree->SelectItem(nkFolder, FPrompts);
    FTree->Refresh();
    ASSERT_TRUE(FTree->SelectedItem(selected));
    EXPECT_EQ(selected.Kind, nkFolder);
}

TEST_F(LibraryTreeTest, DoubleClickTogglesAFolderInTheHierarchyOnly) {
    FTree->collapseAll();
    QTest::mouseDClick(FTree->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(nkFolder, FRules));
    EXPECT_TRUE(FTree->isExpanded(Row(nkFolder, FRules)));
    QTest::mouseDClick(FTree->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(nkFolder, FRules));
    EXPECT_FALSE(FTree->isExpanded(Row(nkFolder, FRules)));
}

TEST_F(LibraryTreeTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    FTree->SetColumnVisible(TLibraryTreeModel::colFavorite, true);
    FTree->SetColumnVisible(TLibraryTreeModel::colCompleted, true);
    FTree->resize(460, 330);
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        FTree->SetDark(dark);
        FTree->SelectItem(nkDocument, FReview);
        test::Pump(50);
        test::SaveShot(*FTree, dark ? QStringLiteral("tree-dark") : QStringLiteral("tree-light"));
    }
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
