#include "navigation/library_tree.h"

#include "editor/editor_errors.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

// Paints one cell (icon and text, no style background: the tree paints the
// row) and stores in-place edits through the model.
class TTreeDelegate : public QStyledItemDelegate {
public:
    explicit TTreeDelegate(TLibraryTree* tree) : QStyledItemDelegate(tree), FTree(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!FTree->Model().HasItem(index)) return;
        const int column = index.column();
        const QRect r = option.rect;
        const QPixmap image = FTree->Image(index);
        const int icon = FTree->IconSize();
        const int pad = std::max(2, icon / 5);
        painter->save();
        if (column == TLibraryTreeModel::colFavorite || column == TLibraryTreeModel::colCompleted) {
            if (!image.isNull())
                painter->drawPixmap(r.left() + (r.width() - icon) / 2, r.top() + (r.height() - icon) / 2, image);
            painter->restore();
            return;
        }
        int x = r.left() + pad;
        if (column == TLibraryTreeModel::colName) {
            if (!image.isNull()) painter->drawPixmap(x, r.top() + (r.height() - icon) / 2, image);
            x += icon + pad + 1;
        }
        const QRect textRect(x, r.top(), std::max(0, r.right() - x - pad + 1), r.height());
        QString text = index.data(Qt::DisplayRole).toString();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setFont(option.font);
        painter->setPen(FTree->TextColor(index));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(static_cast<int>(std::lround(TLibraryTree::kRowHeight * FTree->logicalDpiY() / 96.0)));
        return size;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("LibraryTreeEditor%1").arg(index.column()));
        editor->setFrame(true);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && model->setData(index, line->text(), Qt::EditRole)) FTree->NotifyMetadataChanged();
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QRect r = option.rect;
        if (index.column() == TLibraryTreeModel::colName) r.setLeft(r.left() + FTree->IconSize() + 4);
        editor->setGeometry(r);
    }

private:
    TLibraryTree* FTree;
};

bool IsNavigationKey(int key) {
    switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: return true;
        default: return false;
    }
}

}  // namespace

TLibraryTree::TLibraryTree(QWidget* parent) : QTreeView(parent), FModel(new TLibraryTreeModel(this)) {
    setObjectName(QStringLiteral("LibraryTree"));
    FClock.start();
    setModel(FModel);
    setItemDelegate(new TTreeDelegate(this));
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(false);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setTextElideMode(Qt::ElideRight);

    FAnimationTimer.setInterval(TFolderAnimator::kTickMs);
    connect(&FAnimationTimer, &QTimer::timeout, this, [this] { AnimationTick(); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { FolderToggled(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { FolderToggled(index, false); });
    connect(FModel, &TLibraryTreeModel::Failed, this, [this](const QString& message) { ReportEditorError(this, message); });

    SetupColumns();
    SetDark(false);
}

TLibraryTree::~TLibraryTree() {
    FAnimationTimer.stop();
    disconnect(this, nullptr, this, nullptr);
}

void TLibraryTree::SetupColumns() {
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsMovable(true);
    head->setHighlightSections(false);
    const double scale = logicalDpiX() / 96.0;
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    head->setMinimumSectionSize(scaled(kMarkerWidth));
    setColumnWidth(TLibraryTreeModel::colName, scaled(kNameWidth));
    setColumnWidth(TLibraryTreeModel::colTags, scaled(kTagsWidth));
    setColumnWidth(TLibraryTreeModel::colComment, scaled(kCommentWidth));
    for (int column : {int(TLibraryTreeModel::colFavorite), int(TLibraryTreeModel::colCompleted)}) {
        head->setSectionResizeMode(column, QHeaderView::Fixed);
        head->resizeSection(column, scaled(kMarkerWidth));
    }
    ApplyFixedColumnPositions();
    connect(head, &QHeaderView::sectionMoved, this, [this] { ApplyFixedColumnPositions(); });
    connect(head, &QHeaderView::sectionResized, this, [this](int section) {
        if (section != TLibraryTreeModel::colName) FitNameColumn();
    });
    setColumnHidden(TLibraryTreeModel::colTags, true);
    setColumnHidden(TLibraryTreeModel::colComment, true);
}

void TLibraryTree::FitNameColumn() {
    if (FFittingName) return;
    FFittingName = true;
    int others = 0;
    for (int column = 1; column < TLibraryTreeModel::colCount; ++column)
        if (!isColumnHidden(column)) others += header()->sectionSize(column);
    const int minimum = static_cast<int>(std::lround(kMinNameWidth * logicalDpiX() / 96.0));
    setColumnWidth(TLibraryTreeModel::colName, std::max(minimum, viewport()->width() - others));
    FFittingName = false;
}

void TLibraryTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitNameColumn();
}

void TLibraryTree::ApplyFixedColumnPositions() {
    if (FFixingColumns) return;
    FFixingColumns = true;
    QHeaderView* head = header();
    const int last = TLibraryTreeModel::colCount - 1;
    if (head->visualIndex(TLibraryTreeModel::colCompleted) != last)
        head->moveSection(head->visualIndex(TLibraryTreeModel::colCompleted), last);
    if (head->visualIndex(TLibraryTreeModel::colFavorite) != last - 1)
        head->moveSection(head->visualIndex(TLibraryTreeModel::colFavorite), last - 1);
    FFixingColumns = false;
}

void TLibraryTree::SetColumnVisible(int column, bool visible) {
    if (column < 0 || column >= TLibraryTreeModel::colCount) return;
    setColumnHidden(column, !visible);
    ApplyFixedColumnPositions();
    FitNameColumn();
}

// ---- Binding and contents ---------------------------------------------------

void TLibraryTree::Bind(std::shared_ptr<IAppRepository> repository) {
    FAnimationTimer.stop();
    FAnimator.Clear();
    FHierarchyExpanded.clear();
    FModel->Bind(std::move(repository));
    if (FModel->Bound()) Refresh();
}

void TLibraryTree::Refresh() {
    if (!FModel->Bound()) return;
    if (!Flat()) FHierarchyExpanded = ExpandedFolders();
    SetNodesKeeping(FModel->Repository()->GetNodes(false), false, false);
}

void TLibraryTree::ShowResults(const QList<TLibraryNode>& nodes, bool trash) {
    if (!Flat()) FHierarchyExpanded = ExpandedFolders();
    SetNodesKeeping(nodes, true, trash);
}

void TLibraryTree::SetNodesKeeping(const QList<TLibraryNode>& nodes, bool flat, bool trash) {
    TLibraryNode selected;
    const bool hadSelection = SelectedItem(selected);
    const int scroll = verticalScrollBar()->value();
    FModel->SetNodes(nodes, flat, trash);
    FHoverRow = QModelIndex();
    FDropTarget = QModelIndex();
    if (!flat) RestoreExpanded(FHierarchyExpanded);
    if (hadSelection) {
        const QModelIndex index = FindItem(selected.Kind, selected.ID);
        if (index.isValid()) {
            const bool navigating = FKeyboardNavigation;
            FKeyboardNavigation = false;  // keeping the selection opens nothing
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            FKeyboardNavigation = navigating;
        }
    }
    verticalScrollBar()->setValue(scroll);
}

TLibraryNode TLibraryTree::Item(const QModelIndex& index) const { return FModel->Item(index.siblingAtColumn(0)); }

bool TLibraryTree::SelectedItem(TLibraryNode& node) const {
    const QModelIndex index = currentIndex();
    if (FModel->HasItem(index)) {
        node = FModel->Item(index);
        return true;
    }
    node = TLibraryNode();
    return false;
}

QModelIndex TLibraryTree::FindItem(TNodeKind kind, std::int64_t id) const { return FModel->FindItem(kind, id); }

void TLibraryTree::ExpandAncestors(const QModelIndex& index) {
    const bool restoring = FRestoring;
    FRestoring = true;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) expand(parent);
    FRestoring = restoring;
}

void TLibraryTree::SelectItem(TNodeKind kind, std::int64_t id) {
    const QModelIndex index = FindItem(kind, id);
    if (!index.isValid()) return;
    ExpandAncestors(index);
    const bool navigating = FKeyboardNavigation;
    FKeyboardNavigation = false;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FKeyboardNavigation = navigating;
    scrollTo(index);
}

void TLibraryTree::UpdateItem(const QModelIndex& index) {
    FModel->UpdateItem(index.siblingAtColumn(0));
    NotifyMetadataChanged();
}

bool TLibraryTree::CanEditSelected() const { return FModel->CanEdit(currentIndex().siblingAtColumn(0)); }

bool TLibraryTree::EditNode() {
    const QModelIndex index = currentIndex().siblingAtColumn(0);
    if (!FModel->CanEdit(index)) return false;
    scrollTo(index);
    edit(index);
    return state() == QAbstractItemView::EditingState;
}

QList<std::int64_t> TLibraryTree::ExpandedFolders() const {
    if (Flat()) return FHierarchyExpanded;
    QList<std::int64_t> ids;
    for (const QModelIndex& index : FModel->AllIndexes()) {
        const TLibraryNode node = FModel->Item(index);
        if (node.Kind == nkFolder && isExpanded(index)) ids.append(node.ID);
    }
    return ids;
}

void TLibraryTree::RestoreExpanded(const QList<std::int64_t>& folderIDs) {
    FHierarchyExpanded = folderIDs;
    if (Flat()) return;
    QHash<std::int64_t, QModelIndex> folders;
    for (const QModelIndex& index : FModel->AllIndexes()) {
        const TLibraryNode node = FModel->Item(index);
        if (node.Kind == nkFolder && !folders.contains(node.ID)) folders.insert(node.ID, index);
    }
    const bool restoring = FRestoring;
    FRestoring = true;
    for (std::int64_t id : folderIDs) {
        if (!folders.contains(id)) continue;
        FAnimator.Stop(id);  // a restored folder shows open at once
        expand(folders.value(id));
    }
    FRestoring = restoring;
}

void TLibraryTree::NotifyMetadataChanged() {
    if (!FOnMetadataChanged) return;
    try {
        FOnMetadataChanged(*this);
    } catch (const std::exception& error) {
        Report(error);
    }
}

void TLibraryTree::Report(const std::exception& error) { ReportEditorError(this, ErrorMessage(error)); }

// ---- Appearance ---------------------------------------------------------------

void TLibraryTree::SetDark(bool dark) {
    FDark = dark;
    LoadFolderIcons(FFolderImages, dark);
    LoadMarkerIcons(FMarkerImages, dark);
    LoadDocumentIcons(FDocumentImages, dark);
    const double ratio = devicePixelRatioF();
    FGlyphs = RenderTreeGlyphs(dark, static_cast<int>(std::lround(logicalDpiX() * ratio)));
    for (QImage& image : FGlyphs.images) image.setDevicePixelRatio(ratio);
    ApplyColors();
    SetMarkerImages(FMarkerImages);
}

void TLibraryTree::SetMarkerImages(const TIconList& images) {
    if (&images != &FMarkerImages) {
        FMarkerImages.Clear();
        for (int i = 0; i < images.Count(); ++i) FMarkerImages.Add(images.Name(i), images.Svg(i));
    }
    FPixmaps.clear();
    const int size = IconSize();
    auto icon = [&](int index) {
        if (index >= FMarkerImages.Count()) return QIcon();
        return QIcon(QPixmap::fromImage(FMarkerImages.Render(index, QSize(size, size))));
    };
    FModel->SetHeaderImages(icon(1), icon(3));
    viewport()->update();
}

void TLibraryTree::ApplyColors() {
    const QPalette app = QApplication::palette();
    FColors.Background = app.color(QPalette::Window);
    FColors.Text = app.color(QPalette::WindowText);
    FColors.FocusedSelection = QColor(FDark ? "#505050" : "#CCE8FF");
    FColors.UnfocusedSelection = QColor(FDark ? "#383838" : "#E5F3FF");
    FColors.SelectedText = QColor(FDark ? "#FFFFFF" : "#000000");
    FColors.Hover = QColor(FDark ? "#303030" : "#E5F3FF");
    FColors.FocusedFrame = QColor(FDark ? "#B8B8B8" : "#000000");
    FColors.UnfocusedFrame = QColor(FDark ? "#6A6A6A" : "#99BFD9");
    QPalette own = app;
    for (auto role : {QPalette::Base, QPalette::Window}) own.setColor(role, FColors.Background);
    own.setColor(QPalette::Text, FColors.Text);
    own.setColor(QPalette::Highlight, FColors.FocusedSelection);
    own.setColor(QPalette::HighlightedText, FColors.SelectedText);
    setPalette(own);
    viewport()->update();
}

int TLibraryTree::IconSize() const { return static_cast<int>(std::lround(20 * logicalDpiX() / 96.0)); }

QPixmap TLibraryTree::Image(const QModelIndex& index) const {
    if (!FModel->HasItem(index)) return QPixmap();
    const TLibraryNode node = FModel->Item(index);
    int frame = 0;
    if (node.Kind == nkFolder && index.column() == TLibraryTreeModel::colName)
        frame = FAnimator.Frame(node.ID, isExpanded(index.siblingAtColumn(0)), FClock.elapsed());
    const TTreeImage image = NodeImage(node, index.column(), frame, FMarkerImages.Count() >= 4);
    const TIconList* list = image.List == tilFolder     ? &FFolderImages
                            : image.List == tilMarker   ? &FMarkerImages
                            : image.List == tilDocument ? &FDocumentImages
                                                        : nullptr;
    if (!list || image.Index < 0 || image.Index >= list->Count()) return QPixmap();
    const double ratio = devicePixelRatioF();
    const int side = IconSize();
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(image.List)).arg(image.Index).arg(side).arg(ratio);
    auto it = FPixmaps.constFind(key);
    if (it != FPixmaps.constEnd()) return *it;
    const int device = static_cast<int>(std::lround(side * ratio));
    QPixmap pixmap = QPixmap::fromImage(list->Render(image.Index, QSize(device, device)));
    pixmap.setDevicePixelRatio(ratio);
    FPixmaps.insert(key, pixmap);
    return pixmap;
}

QColor TLibraryTree::TextColor(const QModelIndex& index) const {
    const QModelIndex row = index.siblingAtColumn(0);
    const bool selected = selectionModel() && selectionModel()->isSelected(row);
    if (selected || (FDropTarget.isValid() && FDropTarget == row)) return FColors.SelectedText;
    return FColors.Text;
}

int TLibraryTree::FolderFrame(std::int64_t folderID) const {
    const QModelIndex index = FindItem(nkFolder, folderID);
    return FAnimator.Frame(folderID, index.isValid() && isExpanded(index), FClock.elapsed());
}

QString TLibraryTree::GetHint(const QModelIndex& index) const {
    if (!FModel->HasItem(index)) return QString();
    return NodeHint(FModel->Item(index), index.column());
}

void TLibraryTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QModelIndex row = index.siblingAtColumn(0);
    const bool selected = selectionModel() && selectionModel()->isSelected(row);
    const bool drop = FDropTarget.isValid() && FDropTarget == row;
    const bool hovered = FHoverRow.isValid() && FHoverRow == row;
    const bool focused = hasFocus();
    const QRect rowRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    QColor fill;
    if (drop || (selected && focused))
        fill = FColors.FocusedSelection;
    else if (selected)
        fill = FColors.UnfocusedSelection;
    else if (hovered)
        fill = FColors.Hover;
    if (fill.isValid()) painter->fillRect(rowRect, fill);
    // Whatever the style paints for a selected row takes the same colour.
    QStyleOptionViewItem opt = option;
    opt.palette.setColor(QPalette::Highlight, fill.isValid() ? fill : FColors.Background);
    opt.palette.setColor(QPalette::HighlightedText, FColors.SelectedText);
    QTreeView::drawRow(painter, opt, index);
    if (selected || drop) {
        painter->save();
        painter->setPen(drop ? FColors.FocusedSelection : focused ? FColors.FocusedFrame : FColors.UnfocusedFrame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

void TLibraryTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (!model()->hasChildren(index)) return;
    const QModelIndex row = index.siblingAtColumn(0);
    const bool selected = selectionModel() && selectionModel()->isSelected(row);
    const bool hovered = FHoverRow.isValid() && FHoverRow == row;
    const int base = isExpanded(index) ? 3 : 0;
    const QImage& glyph = FGlyphs.images[base + (hovered ? (selected ? 2 : 1) : 0)];
    const int side = static_cast<int>(std::lround(glyph.width() / glyph.devicePixelRatio()));
    const QRect slot(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    painter->drawImage(QPoint(slot.left() + (slot.width() - side) / 2, slot.top() + (slot.height() - side) / 2), glyph);
}

// ---- Folder animation -----------------------------------------------------------

void TLibraryTree::FolderToggled(const QModelIndex& index, bool expanded) {
    if (FRestoring || !FModel->HasItem(index)) return;
    const TLibraryNode node = FModel->Item(index);
    if (node.Kind != nkFolder) return;
    FAnimator.Start(node.ID, expanded, FClock.elapsed());
    if (!FAnimationTimer.isActive()) FAnimationTimer.start();
}

void TLibraryTree::AnimationTick() {
    const bool more = FAnimator.Tick(FClock.elapsed());
    viewport()->update();
    if (!more) FAnimationTimer.stop();
}

// ---- Keyboard and mouse ---------------------------------------------------------

void TLibraryTree::OpenDocument(const QModelIndex& index, bool pin) {
    if (Trash() || !FModel->HasItem(index)) return;
    const TLibraryNode node = FModel->Item(index);
    if (node.Kind != nkDocument || !FOnOpenDocument) return;
    const bool hadFocus = hasFocus();
    try {
        FOnOpenDocument(*this, node.ID, pin);
    } catch (const std::exception& error) {
        Report(error);
    }
    if (hadFocus && !hasFocus()) setFocus(Qt::OtherFocusReason);
}

void TLibraryTree::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(modifiers & (Qt::ShiftModifier | Qt::AltModifier)) && state() != QAbstractItemView::EditingState) {
        OpenDocument(currentIndex().siblingAtColumn(0), modifiers & Qt::ControlModifier);
        event->accept();
        return;
    }
    if (IsNavigationKey(event->key()) && modifiers == Qt::NoModifier) FKeyboardNavigation = true;
    QTreeView::keyPressEvent(event);
}

void TLibraryTree::keyReleaseEvent(QKeyEvent* event) {
    FKeyboardNavigation = false;
    QTreeView::keyReleaseEvent(event);
}

void TLibraryTree::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void TLibraryTree::focusOutEvent(QFocusEvent* event) {
    FKeyboardNavigation = false;
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void TLibraryTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (FKeyboardNavigation && hasFocus() && current.isValid()) OpenDocument(current.siblingAtColumn(0), false);
}

bool TLibraryTree::OnExpandButton(const QModelIndex& index, const QPoint& point) const {
    return point.x() < visualRect(index.siblingAtColumn(0)).left();
}

void TLibraryTree::mousePressEvent(QMouseEvent* event) {
    FPressed = indexAt(event->position().toPoint());
    FPressedButton = event->button();
    QTreeView::mousePressEvent(event);
}

void TLibraryTree::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool same = index.isValid() && FPressed.isValid() && QModelIndex(FPressed) == index &&
                      FPressedButton == event->button();
    const bool editing = state() == QAbstractItemView::EditingState;
    FPressed = QModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (!same) return;
    try {
        const int column = index.column();
        if (event->button() == Qt::LeftButton) {
            if (column == TLibraryTreeModel::colFavorite || column == TLibraryTreeModel::colCompleted) {
                if (FModel->Toggle(index, column)) NotifyMetadataChanged();
            } else if (column == TLibraryTreeModel::colName && !editing && !OnExpandButton(index, point)) {
                OpenDocument(index, event->modifiers() & Qt::ControlModifier);
            }
        } else if (event->button() == Qt::MiddleButton) {
            OpenDocument(index.siblingAtColumn(0), true);
        }
    } catch (const std::exception& error) {
        Report(error);
    }
}

void TLibraryTree::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || Flat() || index.column() != TLibraryTreeModel::colName ||
        !FModel->HasItem(index) || FModel->Item(index).Kind != nkFolder)
        return;
    setExpanded(index, !isExpanded(index));
}

void TLibraryTree::SetHoverRow(const QModelIndex& index) {
    const QModelIndex row = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    if (QModelIndex(FHoverRow) == row) return;
    FHoverRow = row;
    viewport()->update();
}

void TLibraryTree::mouseMoveEvent(QMouseEvent* event) {
    SetHoverRow(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void TLibraryTree::leaveEvent(QEvent* event) {
    SetHoverRow(QModelIndex());
    QTreeView::leaveEvent(event);
}

// ---- Drag and drop ------------------------------------------------------------

TDropPosition TLibraryTree::DropPositionAt(const QPoint& point, const QModelIndex& target) const {
    if (!target.isValid()) return dpOnViewport;
    const QRect rect = visualRect(target);
    const int margin = std::clamp(static_cast<int>(std::lround(rect.height() / 5.5)), 2, 12);
    if (point.y() - rect.top() < margin) return dpAbove;
    if (rect.bottom() - point.y() < margin) return dpBelow;
    if (!(FModel->flags(target) & Qt::ItemIsDropEnabled)) return point.y() < rect.center().y() ? dpAbove : dpBelow;
    return dpOnItem;
}

void TLibraryTree::SetDropTarget(const QModelIndex& index) {
    if (QModelIndex(FDropTarget) == index) return;
    FDropTarget = index;
    viewport()->update();
}

void TLibraryTree::dragEnterEvent(QDragEnterEvent* event) {
    QTreeView::dragEnterEvent(event);
    if (!FModel->canDropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, QModelIndex())) event->ignore();
}

void TLibraryTree::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex target = indexAt(point);
    const bool allowed = FModel->canDropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, QModelIndex());
    if (!allowed) {
        event->ignore();
        SetDropTarget(QModelIndex());
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    SetDropTarget(DropPositionAt(point, target) == dpOnItem ? target.siblingAtColumn(0) : QModelIndex());
}

void TLibraryTree::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropTarget(QModelIndex());
    QTreeView::dragLeaveEvent(event);
}

void TLibraryTree::dropEvent(QDropEvent* event) {
    const QPoint point = event->position().toPoint();
    SetDropTarget(QModelIndex());
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
    QUuid token;
    TNodeKind kind = nkFolder;
    std::int64_t id = 0;
    if (!FModel->CanDrag() || !TLibraryTreeModel::DecodeNodeMime(event->mimeData(), token, kind, id) ||
        token != FModel->Token()) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(point);
    const TDropPlan plan = FModel->PlanDrop(kind, id, target.siblingAtColumn(0), DropPositionAt(point, target));
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (!plan.Accept) return;
    try {
        FModel->Move(kind, id, plan);
        Refresh();
        SelectItem(kind, id);
        NotifyMetadataChanged();
    } catch (const std::exception& error) {
        Report(error);
    }
}

}  // namespace quenlith
