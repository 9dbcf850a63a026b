#pragma once

// The library tree's model: the folders and documents of a bound library,
// shown as the folder hierarchy or as a flat result list (favourites, recent
// documents, Trash, search and tag results). The model owns the rules of the
// tree: how the hierarchy is built, what each cell shows, what may be edited,
// toggled or dragged, and where a drop moves a node. Every change goes
// straight to the library through IAppRepository and the node is re-read;
// the model never keeps edits of its own.
//
// Folders and documents have separate id spaces: a node is always named by
// its kind and its id together.

#include "storage/types.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QMimeData>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenlith {

// Where a dragged node is dropped, relative to the node under the pointer.
enum class TDropPosition : std::uint8_t { dpOnViewport, dpOnItem, dpAbove, dpBelow };
using enum TDropPosition;

// What a drop does: nothing, or a move under ParentID before BeforeID (0 =
// at the end).
struct TDropPlan {
    bool Accept = false;
    std::int64_t ParentID = 0;
    std::int64_t BeforeID = 0;
};

// Which icon list an image comes from.
enum class TTreeImageList : std::uint8_t { tilNone, tilDocument, tilFolder, tilMarker };
using enum TTreeImageList;

struct TTreeImage {
    TTreeImageList List = tilNone;
    int Index = -1;
};

// The image of a node's cell: column 0 the node's icon (folders by colour
// and frame), columns 1 and 4 the marker of documents. Without marker
// images the favourite column falls back to the document icons "star-active"
// and "star".
TTreeImage NodeImage(const TLibraryNode& node, int column, int folderFrame, bool haveMarkers);
// The hint of a node's cell: its comment; over the favourite and completed
// columns of a document the column's action first, then a line break and the
// comment when there is one.
QString NodeHint(const TLibraryNode& node, int column);

// The documents a node stands for, as when it moves to the Trash: the
// document itself, or every document of Nodes whose chain of parent folders
// reaches the folder. A folder and a document with the same number are
// different nodes.
QSet<std::int64_t> DocumentsWithin(const QList<TLibraryNode>& nodes, TNodeKind kind, std::int64_t id);

class TLibraryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn { colName = 0, colFavorite = 1, colTags = 2, colComment = 3, colCompleted = 4, colCount = 5 };
    enum TRole { KindRole = Qt::UserRole + 1, IDRole };
    static const QString kNodeMimeType;

    explicit TLibraryTreeModel(QObject* parent = nullptr);
    ~TLibraryTreeModel() override;

    // Clears everything and takes the repository; leaves flat and Trash mode.
    void Bind(std::shared_ptr<IAppRepository> repository);
    const std::shared_ptr<IAppRepository>& Repository() const { return FRepository; }
    bool Bound() const { return FRepository != nullptr; }

    // Shows Nodes as the hierarchy (Flat false) or as a flat list. Raises
    // EInvalidOperation "Folder cycle in library" when folder parents form a
    // loop; the model is then unchanged.
    void SetNodes(QList<TLibraryNode> nodes, bool flat, bool trash);
    void Clear();
    bool Flat() const { return FFlat; }
    bool Trash() const { return FTrash; }
    int NodeCount() const { return static_cast<int>(FData.size()); }

    // The node of an index; raises EArgumentError "No node selected" for an
    // index without data.
    TLibraryNode Item(const QModelIndex& index) const;
    bool HasItem(const QModelIndex& index) const;
    // The first index in display order (column 0) with that kind and id.
    QModelIndex FindItem(TNodeKind kind, std::int64_t id) const;
    // Every index of column 0 in display order.
    QList<QModelIndex> AllIndexes() const;
    // Re-reads the node from the library and repaints its row.
    void UpdateItem(const QModelIndex& index);

    // Whether the node may be renamed, edited, linked or toggled: a library
    // is bound, the list is not the Trash and the node is live.
    bool CanEdit(const QModelIndex& index) const;
    bool CanToggle(const QModelIndex& index, int column) const;
    // Store one change of the node and re-read it. False when the change is
    // not allowed here (nothing is stored); library errors propagate.
    bool Rename(const QModelIndex& index, const QString& title);
    bool StoreTags(const QModelIndex& index, const QString& tags);
    bool StoreComment(const QModelIndex& index, const QString& comment);
    bool Toggle(const QModelIndex& index, int column);

    // Dragging and dropping moves nodes only in the hierarchy outside the Trash.
    bool CanDrag() const { return Bound() && !FFlat && !FTrash; }
    TDropPlan PlanDrop(TNodeKind kind, std::int64_t id, const QModelIndex& target, TDropPosition position) const;
    // Stores the move; library errors propagate.
    void Move(TNodeKind kind, std::int64_t id, const TDropPlan& plan);

    // The drag payload names this model's tree, the node's kind and its id.
    QUuid Token() const { return FToken; }
    static bool DecodeNodeMime(const QMimeData* data, QUuid& token, TNodeKind& kind, std::int64_t& id);

    // The header images of the favourite and completed columns.
    void SetHeaderImages(const QIcon& favorite, const QIcon& completed);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

Q_SIGNALS:
    // An in-place edit could not be stored; the message is ready to show.
    void Failed(const QString& message);

private:
    struct TItem {
        int DataIndex = -1;
        TItem* Parent = nullptr;
        std::vector<TItem*> Children;
        int Row = 0;
    };

    TItem* ItemOf(const QModelIndex& index) const;
    QModelIndex IndexOfItem(TItem* item, int column) const;
    void RowChanged(const QModelIndex& index);

    std::shared_ptr<IAppRepository> FRepository;
    QList<TLibraryNode> FData;
    std::vector<std::unique_ptr<TItem>> FItems;
    TItem FRoot;
    bool FFlat = false;
    bool FTrash = false;
    QUuid FToken;
    QIcon FFavoriteHeader;
    QIcon FCompletedHeader;
};

}  // namespace quenlith
