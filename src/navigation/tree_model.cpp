#include "navigation/tree_model.h"

#include "navigation/strings.h"
#include "platform/errors.h"
#include "shell/themes.h"

#include <QDataStream>
#include <QIODevice>
#include <QHash>
#include <QSet>

namespace quenlith {

const QString TLibraryTreeModel::kNodeMimeType = QStringLiteral("application/x-quenlith-library-node");

TTreeImage NodeImage(const TLibraryNode& node, int column, int folderFrame, bool haveMarkers) {
    const bool document = node.Kind == nkDocument;
    switch (column) {
        case TLibraryTreeModel::colName:
            if (!document) return {tilFolder, FolderIconIndex(node.FolderColor, folderFrame)};
            return {tilDocument, IndexOfGeneralIcon(node.IconKey)};
        case TLibraryTreeModel::colFavorite:
            if (!document) return {};
            if (haveMarkers) return {tilMarker, node.Favorite ? 1 : 0};
            return {tilDocument, IndexOfGeneralIcon(node.Favorite ? QStringLiteral("star-active") : QStringLiteral("star"))};
        case TLibraryTreeModel::colCompleted:
            if (!document || !haveMarkers) return {};
            return {tilMarker, node.Completed ? 3 : 2};
        default: return {};
    }
}

QString NodeHint(const TLibraryNode& node, int column) {
    QString action;
    if (node.Kind == nkDocument && column == TLibraryTreeModel::colFavorite)
        action = LookupText(SFavorite);
    else if (node.Kind == nkDocument && column == TLibraryTreeModel::colCompleted)
        action = LookupText(node.Completed ? SMarkIncomplete : SMarkCompleted);
    if (action.isEmpty()) return node.Comment;
    return node.Comment.isEmpty() ? action : action + QLatin1Char('\n') + node.Comment;
}

QSet<std::int64_t> DocumentsWithin(const QList<TLibraryNode>& nodes, TNodeKind kind, std::int64_t id) {
    if (kind == nkDocument) return {id};
    QHash<std::int64_t, std::int64_t> parents;
    for (const TLibraryNode& node : nodes)
        if (node.Kind == nkFolder) parents.insert(node.ID, node.ParentID);
    QSet<std::int64_t> documents;
    for (const TLibraryNode& node : nodes) {
        if (node.Kind != nkDocument) continue;
        QSet<std::int64_t> seen;
        for (std::int64_t folder = node.ParentID; folder != 0 && !seen.contains(folder);
             folder = parents.value(folder, 0)) {
            if (folder == id) {
                documents.insert(node.ID);
                break;
            }
            seen.insert(folder);
        }
    }
    return documents;
}

TLibraryTreeModel::TLibraryTreeModel(QObject* parent) : QAbstractItemModel(parent), FToken(QUuid::createUuid()) {}

TLibraryTreeModel::~TLibraryTreeModel() = default;

void TLibraryTreeModel::Bind(std::shared_ptr<IAppRepository> repository) {
    Clear();
    FRepository = std::move(repository);
}

void TLibraryTreeModel::Clear() {
    beginResetModel();
    FData.clear();
    FItems.clear();
    FRoot.Children.clear();
    FFlat = false;
    FTrash = false;
    endResetModel();
}

void TLibraryTreeModel::SetNodes(QList<TLibraryNode> nodes, bool flat, bool trash) {
    // Build into fresh structures first, so that a cycle leaves the model as it was.
    std::vector<std::unique_ptr<TItem>> items;
    TItem root;
    auto add = [&](int dataIndex, TItem* parent) {
        auto item = std::make_unique<TItem>();
        item->DataIndex = dataIndex;
        item->Parent = parent;
        item->Row = static_cast<int>(parent->Children.size());
        parent->Children.push_back(item.get());
        items.push_back(std::move(item));
        return items.back().get();
    };

    if (flat) {
        for (int i = 0; i < nodes.size(); ++i) add(i, &root);
    } else {
        QHash<std::int64_t, int> folderData;
        for (int i = 0; i < nodes.size(); ++i)
            if (nodes[i].Kind == nkFolder && !folderData.contains(nodes[i].ID)) folderData.insert(nodes[i].ID, i);
        QHash<std::int64_t, TItem*> created;
        // The tree item of a folder, creating it and its missing ancestors on
        // first need. Walks up without recursion, so deep chains are fine.
        auto folderItem = [&](std::int64_t folderID) -> TItem* {
            if (TItem* item = created.value(folderID)) return item;
            QList<std::int64_t> chain;
            QSet<std::int64_t> seen;
            std::int64_t id = folderID;
            TItem* top = &root;
            while (id != 0 && folderData.contains(id)) {
                if (TItem* existing = created.value(id)) {
                    top = existing;
                    break;
                }
                if (seen.contains(id)) throw EInvalidOperation(LookupText(STreeMessage122));
                seen.insert(id);
                chain.append(id);
                id = nodes[folderData.value(id)].ParentID;
            }
            for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
                top = add(folderData.value(*it), top);
                created.insert(*it, top);
            }
            return top;
        };
        for (int i = 0; i < nodes.size(); ++i) {
            const TLibraryNode& node = nodes[i];
            if (node.Kind == nkFolder) {
                if (folderData.value(node.ID) == i) folderItem(node.ID);
                continue;
            }
            TItem* parent = node.ParentID != 0 && folderData.contains(node.ParentID) ? folderItem(node.ParentID) : &root;
            add(i, parent);
        }
    }

    beginResetModel();
    FData = std::move(nodes);
    FItems = std::move(items);
    FRoot.Children = std::move(root.Children);
    for (TItem* child : FRoot.Children) child->Parent = &FRoot;
    FFlat = flat;
    FTrash = trash;
    endResetModel();
}

TLibraryTreeModel::TItem* TLibraryTreeModel::ItemOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<TItem*>(index.internalPointer());
}

QModelIndex TLibraryTreeModel::IndexOfItem(TItem* item, int column) const {
    if (!item || item == &FRoot) return QModelIndex();
    return createIndex(item->Row, column, item);
}

bool TLibraryTreeModel::HasItem(const QModelIndex& index) const {
    const TItem* item = ItemOf(index);
    return item && item->DataIndex >= 0 && item->DataIndex < FData.size();
}

TLibraryNode TLibraryTreeModel::Item(const QModelIndex& index) const {
    if (!HasItem(index)) throw EArgumentError(LookupText(STreeMessage121));
    return FData[ItemOf(index)->DataIndex];
}

QList<QModelIndex> TLibraryTreeModel::AllIndexes() const {
    QList<QModelIndex> result;
    QList<TItem*> stack;
    for (auto it = FRoot.Children.crbegin(); it != FRoot.Children.crend(); ++it) stack.append(*it);
    while (!stack.isEmpty()) {
        TItem* item = stack.takeLast();
        result.append(IndexOfItem(item, 0));
        for (auto it = item->Children.crbegin(); it != item->Children.crend(); ++it) stack.append(*it);
    }
    return result;
}

QModelIndex TLibraryTreeModel::FindItem(TNodeKind kind, std::int64_t id) const {
    for (const QModelIndex& index : AllIndexes()) {
        const TLibraryNode& node = FData[ItemOf(index)->DataIndex];
        if (node.Kind == kind && node.ID == id) return index;
    }
    return QModelIndex();
}

void TLibraryTreeModel::RowChanged(const QModelIndex& index) {
    Q_EMIT dataChanged(this->index(index.row(), 0, index.parent()), this->index(index.row(), colCount - 1, index.parent()));
}

void TLibraryTreeModel::UpdateItem(const QModelIndex& index) {
    const TLibraryNode node = Item(index);
    if (!FRepository) return;
    FData[ItemOf(index)->DataIndex] = FRepository->GetNode(node.Kind, node.ID);
    RowChanged(index);
}

bool TLibraryTreeModel::CanEdit(const QModelIndex& index) const {
    return Bound() && !FTrash && HasItem(index) && !FData[ItemOf(index)->DataIndex].Deleted;
}

bool TLibraryTreeModel::CanToggle(const QModelIndex& index, int column) const {
    return (column == colFavorite || column == colCompleted) && CanEdit(index) &&
           FData[ItemOf(index)->DataIndex].Kind == nkDocument;
}

bool TLibraryTreeModel::Rename(const QModelIndex& index, const QString& title) {
    if (!CanEdit(index)) return false;
    const TLibraryNode node = Item(index);
    FRepository->Rename(node.Kind, node.ID, title);
    UpdateItem(index);
    return true;
}

bool TLibraryTreeModel::StoreTags(const QModelIndex& index, const QString& tags) {
    if (!CanEdit(index) || Item(index).Kind != nkDocument) return false;
    FRepository->SetTags(Item(index).ID, tags);
    UpdateItem(index);
    return true;
}

bool TLibraryTreeModel::StoreComment(const QModelIndex& index, const QString& comment) {
    if (!CanEdit(index)) return false;
    const TLibraryNode shown = Item(index);
    TLibraryNode node = FRepository->GetNode(shown.Kind, shown.ID);
    node.Comment = comment;
    FRepository->SetMetadata(node);
    UpdateItem(index);
    return true;
}

bool TLibraryTreeModel::Toggle(const QModelIndex& index, int column) {
    if (!CanToggle(index, column)) return false;
    const TLibraryNode shown = Item(index);
    TLibraryNode node = FRepository->GetNode(shown.Kind, shown.ID);
    if (column == colFavorite)
        node.Favorite = !node.Favorite;
    else
        node.Completed = !node.Completed;
    FRepository->SetMetadata(node);
    UpdateItem(index);
    return true;
}

TDropPlan TLibraryTreeModel::PlanDrop(TNodeKind kind, std::int64_t id, const QModelIndex& target,
                                      TDropPosition position) const {
    if (!CanDrag()) return {};
    if (position == dpOnViewport || !HasItem(target)) return {true, 0, 0};
    const TItem* item = ItemOf(target);
    const TLibraryNode& node = FData[item->DataIndex];
    if (node.Kind == kind && node.ID == id) return {};
    if (position == dpOnItem && node.Kind == nkFolder) return {true, node.ID, 0};
    const TItem* parent = item->Parent;
    const std::int64_t parentID =
        parent && parent->DataIndex >= 0 ? FData[parent->DataIndex].ID : 0;
    if (node.Kind != kind) return {true, parentID, 0};
    if (position == dpAbove) return {true, parentID, node.ID};
    // Below (or on) a node of the same kind: before the next sibling of that
    // kind, leaving out the dragged node itself, which the move takes away.
    const auto& siblings = parent->Children;
    for (std::size_t i = static_cast<std::size_t>(item->Row) + 1; i < siblings.size(); ++i) {
        const TLibraryNode& next = FData[siblings[i]->DataIndex];
        if (next.Kind != kind || next.ID == id) continue;
        return {true, parentID, next.ID};
    }
    return {true, parentID, 0};
}

void TLibraryTreeModel::Move(TNodeKind kind, std::int64_t id, const TDropPlan& plan) {
    if (!plan.Accept || !CanDrag()) return;
    FRepository->Move(kind, id, plan.ParentID, plan.BeforeID);
}

void TLibraryTreeModel::SetHeaderImages(const QIcon& favorite, const QIcon& completed) {
    FFavoriteHeader = favorite;
    FCompletedHeader = completed;
    Q_EMIT headerDataChanged(Qt::Horizontal, colFavorite, colCompleted);
}

QModelIndex TLibraryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= colCount || row < 0) return QModelIndex();
    const TItem* owner = parent.isValid() ? ItemOf(parent) : &FRoot;
    if (!owner || row >= static_cast<int>(owner->Children.size())) return QModelIndex();
    return createIndex(row, column, owner->Children[static_cast<std::size_t>(row)]);
}

QModelIndex TLibraryTreeModel::parent(const QModelIndex& child) const {
    const TItem* item = ItemOf(child);
    if (!item) return QModelIndex();
    return IndexOfItem(item->Parent, 0);
}

int TLibraryTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const TItem* owner = parent.isValid() ? ItemOf(parent) : &FRoot;
    return owner ? static_cast<int>(owner->Children.size()) : 0;
}

int TLibraryTreeModel::columnCount(const QModelIndex&) const { return colCount; }

QVariant TLibraryTreeModel::data(const QModelIndex& index, int role) const {
    if (!HasItem(index)) return QVariant();
    const TLibraryNode& node = FData[ItemOf(index)->DataIndex];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (column == colName) return node.Title;
            if (column == colTags) return node.Tags;
            if (column == colComment) return node.Comment;
            return QVariant();
        case Qt::ToolTipRole: {
            const QString hint = NodeHint(node, column);
            return hint.isEmpty() ? QVariant() : QVariant(hint);
        }
        case Qt::AccessibleTextRole:
            if (node.Kind != nkDocument) return QVariant();
            if (column == colFavorite) return node.Favorite ? LookupText(SFavorite) : QString();
            if (column == colCompleted) return node.Completed ? LookupText(SCompleted) : QString();
            return QVariant();
        case Qt::TextAlignmentRole:
            if (column == colFavorite || column == colCompleted) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case KindRole: return static_cast<int>(node.Kind);
        case IDRole: return QVariant::fromValue<qint64>(node.ID);
        default: return QVariant();
    }
}

QVariant TLibraryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            if (section == colName) return LookupText(SName);
            if (section == colTags) return LookupText(STags);
            if (section == colComment) return LookupText(SComment);
            return QVariant();
        case Qt::DecorationRole:
            if (section == colFavorite && !FFavoriteHeader.isNull()) return FFavoriteHeader;
            if (section == colCompleted && !FCompletedHeader.isNull()) return FCompletedHeader;
            return QVariant();
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            if (section == colFavorite) return LookupText(SFavorite);
            if (section == colCompleted) return LookupText(SCompleted);
            return role == Qt::AccessibleTextRole ? headerData(section, orientation, Qt::DisplayRole) : QVariant();
        case Qt::TextAlignmentRole:
            if (section == colFavorite || section == colCompleted) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return QVariant();
    }
}

Qt::ItemFlags TLibraryTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return CanDrag() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    if (!HasItem(index)) return Qt::NoItemFlags;
    const TLibraryNode& node = FData[ItemOf(index)->DataIndex];
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (CanDrag()) {
        result |= Qt::ItemIsDragEnabled;
        if (node.Kind == nkFolder) result |= Qt::ItemIsDropEnabled;
    }
    if (CanEdit(index)) {
        const int column = index.column();
        if (column == colName || column == colComment || (column == colTags && node.Kind == nkDocument))
            result |= Qt::ItemIsEditable;
    }
    return result;
}

bool TLibraryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Called by the in-place editors from the event loop: library errors are
    // reported through Failed, never raised.
    if (role != Qt::EditRole) return false;
    try {
        switch (index.column()) {
            case colName: return Rename(index, value.toString());
            case colTags: return StoreTags(index, value.toString());
            case colComment: return StoreComment(index, value.toString());
            default: return false;
        }
    } catch (const EQuenlithError& error) {
        Q_EMIT Failed(error.message());
    } catch (const std::exception& error) {
        Q_EMIT Failed(QString::fromUtf8(error.what()));
    }
    return false;
}

QStringList TLibraryTreeModel::mimeTypes() const { return {kNodeMimeType}; }

QMimeData* TLibraryTreeModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        if (!HasItem(index)) continue;
        const TLibraryNode& node = FData[ItemOf(index)->DataIndex];
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << FToken << static_cast<qint32>(node.Kind) << static_cast<qint64>(node.ID);
        auto* data = new QMimeData;
        data->setData(kNodeMimeType, bytes);
        return data;
    }
    return nullptr;
}

bool TLibraryTreeModel::DecodeNodeMime(const QMimeData* data, QUuid& token, TNodeKind& kind, std::int64_t& id) {
    if (!data || !data->hasFormat(kNodeMimeType)) return false;
    QDataStream stream(data->data(kNodeMimeType));
    qint32 kindValue = -1;
    qint64 idValue = 0;
    stream >> token >> kindValue >> idValue;
    if (stream.status() != QDataStream::Ok || (kindValue != 0 && kindValue != 1) || idValue <= 0) return false;
    kind = static_cast<TNodeKind>(kindValue);
    id = idValue;
    return true;
}

bool TLibraryTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
    QUuid token;
    TNodeKind kind = nkFolder;
    std::int64_t id = 0;
    return CanDrag() && DecodeNodeMime(data, token, kind, id) && token == FToken;
}

bool TLibraryTreeModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) {
    // The tree view plans and stores drops itself (it knows the drop position).
    return false;
}

}  // namespace quenlith
