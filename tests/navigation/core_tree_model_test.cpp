#include "navigation/tree_model.h"

#include "library_fixture.h"
#include "platform/errors.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace quenlith {
namespace {

using testing::LibraryTest;

class TreeModelTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FModel.Bind(FRepo);
    }
    void ShowHierarchy() { FModel.SetNodes(FRepo->GetNodes(false), false, false); }
    // Titles of the children of a folder (0 = the root) in display order.
    QStringList Shown(std::int64_t folderID = 0) {
        const QModelIndex parent = folderID ? FModel.FindItem(nkFolder, folderID) : QModelIndex();
        QStringList titles;
        for (int row = 0; row < FModel.rowCount(parent); ++row)
            titles.append(FModel.Item(FModel.index(row, 0, parent)).Title);
        return titles;
    }
    QStringList Stored(std::int64_t folderID) {
        QStringList titles;
        for (const TLibraryNode& node : FRepo->GetNodes(false))
            if (node.ParentID == folderID) titles.append(node.Title);
        return titles;
    }
    TLibraryNode Node(const QModelIndex& index) { return FModel.Item(index); }

    TLibraryTreeModel FModel;
};

TLibraryNode MakeNode(TNodeKind kind, std::int64_t id, std::int64_t parent, const QString& title) {
    TLibraryNode node;
    node.Kind = kind;
    node.ID = id;
    node.ParentID = parent;
    node.Title = title;
    return node;
}

TEST_F(TreeModelTest, HierarchyKeepsListOrderAndPlacesFoldersWhereFirstNeeded) {
    // A document listed before its folder creates the folder at that point;
    // a node whose parent is not in the list is shown at the root.
    QList<TLibraryNode> nodes{MakeNode(nkDocument, 1, 7, QStringLiteral("In B")),
                              MakeNode(nkFolder, 5, 0, QStringLiteral("A")),
                              MakeNode(nkFolder, 7, 9, QStringLiteral("B (parent 9)")),
                              MakeNode(nkFolder, 9, 5, QStringLiteral("C")),
                              MakeNode(nkDocument, 2, 42, QStringLiteral("Orphan")),
                              MakeNode(nkDocument, 3, 0, QStringLiteral("Root doc"))};
    QAbstractItemModelTester tester(&FModel, QAbstractItemModelTester::FailureReportingMode::Warning);
    FModel.SetNodes(nodes, false, false);
    EXPECT_EQ(Shown(), (QStringList{"A", "Orphan", "Root doc"}));
    EXPECT_EQ(Shown(5), QStringList{"C"});
    EXPECT_EQ(Shown(9), QStringList{"B (parent 9)"});
    EXPECT_EQ(Shown(7), QStringList{"In B"});
    EXPECT_EQ(FModel.AllIndexes().size(), 6);

    FModel.SetNodes(nodes, true, false);
    EXPECT_EQ(Shown(), (QStringList{"In B", "A", "B (parent 9)", "C", "Orphan", "Root doc"}));
}

TEST_F(TreeModelTest, FolderCycleIsRefusedAndTheShownTreeStays) {
    FModel.SetNodes({MakeNode(nkFolder, 1, 0, QStringLiteral("Kept"))}, false, false);
    const QList<TLibraryNode> cycle{MakeNode(nkFolder, 1, 2, QStringLiteral("One")),
                                    MakeNode(nkFolder, 2, 1, QStringLiteral("Two"))};
    EXPECT_QUENLITH_ERROR(FModel.SetNodes(cycle, false, false), EInvalidOperation, "Folder cycle in library");
    EXPECT_EQ(Shown(), QStringList{"Kept"});
    FModel.SetNodes(cycle, true, false);  // a flat list has no hierarchy to loop
    EXPECT_EQ(Shown().size(), 2);
}

TEST_F(TreeModelTest, NodesAreFoundByKindAndIdTogether) {
    // Folder 1 and document 1 share a number but are different nodes.
    const std::int64_t folder = FRepo->CreateFolder(0, QStringLiteral("Folder"));
    const std::int64_t document = AddDocument(0, QStringLiteral("Document"));
    ASSERT_EQ(folder, document);
    ShowHierarchy();
    EXPECT_EQ(Node(FModel.FindItem(nkFolder, folder)).Title, QStringLiteral("Folder"));
    EXPECT_EQ(Node(FModel.FindItem(nkDocument, document)).Title, QStringLiteral("Document"));
    EXPECT_FALSE(FModel.FindItem(nkDocument, 99).isValid());
    EXPECT_QUENLITH_ERROR(FModel.Item(QModelIndex()), EArgumentError, "No node selected");

    // Dropping document 1 onto folder 1 is no drop onto itself.
    const TDropPlan plan = FModel.PlanDrop(nkDocument, document, FModel.FindItem(nkFolder, folder), dpOnItem);
    EXPECT_TRUE(plan.Accept);
    EXPECT_EQ(plan.ParentID, folder);
    FModel.Move(nkDocument, document, plan);
    EXPECT_EQ(FRepo->GetNode(nkDocument, document).ParentID, folder);
}

TEST_F(TreeModelTest, DropsMoveNodesAsThePositionSays) {
    const std::int64_t a = FRepo->CreateFolder(0, QStringLiteral("A"));
    const std::int64_t b = FRepo->CreateFolder(0, QStringLiteral("B"));
    const std::int64_t d1 = AddDocument(a, QStringLiteral("d1"));
    const std::int64_t d2 = AddDocument(a, QStringLiteral("d2"));
    const std::int64_t d3 = AddDocument(a, QStringLiteral("d3"));
    const std::int64_t r1 = AddDocument(0, QStringLiteral("r1"));

    struct Case {
        const char* name;
        TNodeKind kind;
        std::int64_t id;
        TNodeKind targetKind;
        std::int64_t target;  // 0 = empty space
        TDropPosition position;
        std::int64_t parent;
        QStringList stored;  // the destination folder's nodes afterwards
    };
    const Case cases[] = {
        {"document onto a folder appends", nkDocument, r1, nkFolder, a, dpOnItem, a, {"d1", "d2", "d3", "r1"}},
        {"above a document goes before it", nkDocument, r1, nkDocument, d2, dpAbove, a, {"d1", "r1", "d2", "d3"}},
        {"below a document goes before the next", nkDocument, d1, nkDocument, d2, dpBelow, a, {"r1", "d2", "d1", "d3"}},
        {"on a document goes below it", nkDocument, d3, nkDocument, r1, dpOnItem, a, {"r1", "d3", "d2", "d1"}},
        {"below the last appends", nkDocument, r1, nkDocument, d1, dpBelow, a, {"d3", "d2", "d1", "r1"}},
        {"a folder onto a document joins its folder", nkFolder, b, nkDocument, d2, dpAbove, a,
         {"B", "d3", "d2", "d1", "r1"}},
        {"empty space moves to the root end", nkDocument, d2, nkFolder, 0, dpOnViewport, 0, {"A", "d2"}},
        {"a folder above a folder goes before it", nkFolder, b, nkFolder, a, dpAbove, 0, {"B", "A", "d2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowHierarchy();
        const QModelIndex target = c.target ? FModel.FindItem(c.targetKind, c.target) : QModelIndex();
        const TDropPlan plan = FModel.PlanDrop(c.kind, c.id, target, c.position);
        ASSERT_TRUE(plan.Accept);
        EXPECT_EQ(plan.ParentID, c.parent);
        FModel.Move(c.kind, c.id, plan);
        EXPECT_EQ(Stored(c.parent), c.stored);
    }
}

TEST_F(TreeModelTest, BelowTheNodeJustAboveItTheDraggedNodeStaysPut) {
    const std::int64_t a = FRepo->CreateFolder(0, QStringLiteral("A"));
    const std::int64_t d1 = AddDocument(a, QStringLiteral("d1"));
    const std::int64_t d2 = AddDocument(a, QStringLiteral("d2"));
    AddDocument(a, QStringLiteral("d3"));
    ShowHierarchy();
    // The next sibling below d1 is d2 itself; the move places d2 before d3.
    const TDropPlan plan = FModel.PlanDrop(nkDocument, d2, FModel.FindItem(nkDocument, d1), dpBelow);
    ASSERT_TRUE(plan.Accept);
    FModel.Move(nkDocument, d2, plan);
    EXPECT_EQ(Stored(a), (QStringList{"d1", "d2", "d3"}));
}

TEST_F(TreeModelTest, DropOntoItselfOrOutsideTheHierarchyDoesNothing) {
    const std::int64_t a = FRepo->CreateFolder(0, QStringLiteral("A"));
    const std::int64_t d = AddDocument(a, QStringLiteral("d"));
    ShowHierarchy();
    for (TDropPosition position : {dpOnItem, dpAbove, dpBelow})
        EXPECT_FALSE(FModel.PlanDrop(nkFolder, a, FModel.FindItem(nkFolder, a), position).Accept);
    EXPECT_FALSE(FModel.PlanDrop(nkDocument, d, FModel.FindItem(nkDocument, d), dpOnItem).Accept);

    FModel.SetNodes(FRepo->GetNodes(false), true, false);  // a search result
    EXPECT_FALSE(FModel.CanDrag());
    EXPECT_FALSE(FModel.PlanDrop(nkDocument, d, QModelIndex(), dpOnViewport).Accept);
    EXPECT_FALSE(FModel.flags(FModel.FindItem(nkDocument, d)).testFlag(Qt::ItemIsDragEnabled));

    FRepo->SetDeleted(nkFolder, a, true);
    FModel.SetNodes(FRepo->GetNodes(true), true, true);
    EXPECT_FALSE(FModel.PlanDrop(nkDocument, d, QModelIndex(), dpOnViewport).Accept);
    EXPECT_FALSE(FModel.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
}

TEST_F(TreeModelTest, InPlaceEditsAndTogglesAreStoredAndReRead) {
    const std::int64_t folder = FRepo->CreateFolder(0, QStringLiteral("Folder"));
    const std::int64_t doc = AddDocument(folder, QStringLiteral("Doc"));
    ShowHierarchy();
    QSignalSpy changed(&FModel, &QAbstractItemModel::dataChanged);
    const QModelIndex row = FModel.FindItem(nkDocument, doc);
    EXPECT_TRUE(FModel.setData(row, QStringLiteral("Renamed")));
    EXPECT_TRUE(FModel.setData(row.siblingAtColumn(TLibraryTreeModel::colTags), QStringLiteral("#beta; Alpha")));
    EXPECT_TRUE(FModel.setData(row.siblingAtColumn(TLibraryTreeModel::colComment), QStringLiteral("Note")));
    EXPECT_TRUE(FModel.Toggle(row, TLibraryTreeModel::colFavorite));
    EXPECT_TRUE(FModel.Toggle(row, TLibraryTreeModel::colCompleted));
    EXPECT_EQ(changed.count(), 5);

    const TLibraryNode stored = FRepo->GetNode(nkDocument, doc);
    EXPECT_EQ(stored.Title, QStringLiteral("Renamed"));
    EXPECT_EQ(stored.Tags, QStringLiteral("Alpha, beta"));
    EXPECT_EQ(stored.Comment, QStringLiteral("Note"));
    EXPECT_TRUE(stored.Favorite);
    EXPECT_TRUE(stored.Completed);
    EXPECT_EQ(FModel.data(row.siblingAtColumn(TLibraryTreeModel::colTags)).toString(), QStringLiteral("Alpha, beta"));
    EXPECT_EQ(FModel.data(row).toString(), QStringLiteral("Renamed"));

    // A folder has no tags column to edit and no marks to toggle.
    const QModelIndex folderRow = FModel.FindItem(nkFolder, folder);
    EXPECT_FALSE(FModel.flags(folderRow.siblingAtColumn(TLibraryTreeModel::colTags)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(FModel.flags(folderRow.siblingAtColumn(TLibraryTreeModel::colComment)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(FModel.Toggle(folderRow, TLibraryTreeModel::colFavorite));
}

TEST_F(TreeModelTest, NothingInTheTrashCanBeEditedOrToggled) {
    const std::int64_t doc = AddDocument(0, QStringLiteral("Doc"));
    FRepo->SetDeleted(nkDocument, doc, true);
    FModel.Bind(FRepo);
    FModel.SetNodes(FRepo->GetNodes(true), true, true);
    const QModelIndex row = FModel.FindItem(nkDocument, doc);
    for (int column = 0; column < TLibraryTreeModel::colCount; ++column)
        EXPECT_FALSE(FModel.flags(row.siblingAtColumn(column)).testFlag(Qt::ItemIsEditable)) << column;
    EXPECT_FALSE(FModel.CanEdit(row));
    EXPECT_FALSE(FModel.setData(row, QStringLiteral("New name")));
    EXPECT_FALSE(FModel.Toggle(row, TLibraryTreeModel::colFavorite));
    EXPECT_FALSE(FModel.StoreComment(row, QStringLiteral("x")));
    const TLibraryNode stored = FRepo->GetNode(nkDocument, doc);
    EXPECT_EQ(stored.Title, QStringLiteral("Doc"));
    EXPECT_FALSE(stored.Favorite);
}

TEST_F(TreeModelTest, AFailedEditIsReportedAndChangesNothing) {
    const std::int64_t doc = AddDocument(0, QStringLiteral("Doc"));
    FModel.Bind(FRepo);
    ShowHierarchy();
    QSignalSpy failed(&FModel, &TLibraryTreeModel::Failed);
    const QModelIndex row = FModel.FindItem(nkDocument, doc);
    EXPECT_FALSE(FModel.setData(row, QStringLiteral("   ")));
    EXPECT_FALSE(FModel.setData(row.siblingAtColumn(TLibraryTreeModel::colTags), QString(101, QLatin1Char('x'))));
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Name must contain 1 to 240 characters"));
    EXPECT_EQ(failed[1][0].toString(), QStringLiteral("Tag exceeds 100 characters"));
    EXPECT_EQ(FRepo->GetNode(nkDocument, doc).Title, QStringLiteral("Doc"));
}

TEST(TreeScope, ATrashMoveReachesTheDocumentsOfTheFolderByKindAndId) {
    // Folder 3 and document 3 are different nodes.
    const QList<TLibraryNode> nodes{MakeNode(nkFolder, 1, 0, "Top"),     MakeNode(nkFolder, 3, 1, "Inner"),
                                    MakeNode(nkFolder, 5, 0, "Other"),   MakeNode(nkDocument, 3, 5, "Doc 3"),
                                    MakeNode(nkDocument, 7, 3, "Deep"),  MakeNode(nkDocument, 8, 1, "Shallow"),
                                    MakeNode(nkFolder, 9, 10, "Loop"),  MakeNode(nkFolder, 10, 9, "Loop too"),
                                    MakeNode(nkDocument, 11, 9, "In loop")};
    EXPECT_EQ(DocumentsWithin(nodes, nkFolder, 3), QSet<std::int64_t>{7});
    EXPECT_EQ(DocumentsWithin(nodes, nkFolder, 1), (QSet<std::int64_t>{7, 8}));
    EXPECT_EQ(DocumentsWithin(nodes, nkDocument, 3), QSet<std::int64_t>{3});
    EXPECT_EQ(DocumentsWithin(nodes, nkFolder, 5), QSet<std::int64_t>{3});
    EXPECT_EQ(DocumentsWithin(nodes, nkFolder, 10), QSet<std::int64_t>{11});
    EXPECT_TRUE(DocumentsWithin(nodes, nkFolder, 42).isEmpty());
}

TEST(TreeCells, ImagesAndHintsFollowTheNodeAndColumn) {
    TLibraryNode folder = MakeNode(nkFolder, 1, 0, QStringLiteral("F"));
    folder.FolderColor = 2;
    TLibraryNode doc = MakeNode(nkDocument, 1, 0, QStringLiteral("D"));
    doc.IconKey = QStringLiteral("skill");
    doc.Favorite = true;
    doc.Comment = QStringLiteral("Remember");

    auto same = [](TTreeImage a, TTreeImageList list, int index) { return a.List == list && a.Index == index; };
    EXPECT_TRUE(same(NodeImage(folder, 0, 5, true), tilFolder, 2 * 9 + 5));
    EXPECT_TRUE(same(NodeImage(doc, 0, 0, true), tilDocument, 4));
    EXPECT_TRUE(same(NodeImage(doc, 1, 0, true), tilMarker, 1));
    EXPECT_TRUE(same(NodeImage(doc, 4, 0, true), tilMarker, 2));
    EXPECT_TRUE(same(NodeImage(doc, 1, 0, false), tilDocument, 7));  // "star-active" without markers
    EXPECT_TRUE(same(NodeImage(folder, 1, 0, true), tilNone, -1));
    EXPECT_TRUE(same(NodeImage(folder, 4, 0, true), tilNone, -1));

    EXPECT_EQ(NodeHint(doc, 0), QStringLiteral("Remember"));
    EXPECT_EQ(NodeHint(doc, 1), QStringLiteral("Favorite\nRemember"));
    EXPECT_EQ(NodeHint(doc, 4), QStringLiteral("Mark as completed\nRemember"));
    doc.Completed = true;
    doc.Comment.clear();
    EXPECT_EQ(NodeHint(doc, 4), QStringLiteral("Mark as not completed"));
    EXPECT_EQ(NodeHint(folder, 1), QString());
}

TEST(TreeDrag, PayloadNamesTheTreeTheKindAndTheId) {
    TLibraryTreeModel model;
    model.SetNodes({MakeNode(nkDocument, 12, 0, QStringLiteral("D"))}, false, false);
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0)}));
    ASSERT_TRUE(data);
    QUuid token;
    TNodeKind kind = nkFolder;
    std::int64_t id = 0;
    ASSERT_TRUE(TLibraryTreeModel::DecodeNodeMime(data.get(), token, kind, id));
    EXPECT_EQ(token, model.Token());
    EXPECT_EQ(kind, nkDocument);
    EXPECT_EQ(id, 12);
    QMimeData garbage;
    garbage.setData(TLibraryTreeModel::kNodeMimeType, "nonsense");
    EXPECT_FALSE(TLibraryTreeModel::DecodeNodeMime(&garbage, token, kind, id));
}

}  // namespace
}  // namespace quenlith
