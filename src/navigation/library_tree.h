#pragma once

// The library tree: the folders and documents of the bound library in five
// columns (Name, Favorite, Tags, Comment, Completed, shown in the order Name,
// Tags, Comment, Favorite, Completed), as the folder hierarchy or as a flat
// result list. It opens documents on click, Enter or keyboard navigation,
// edits names, tags and comments in place, toggles the favourite and
// completed marks, moves nodes by drag and drop, animates folder icons while
// they open and close, and remembers the expanded folders. The rules live in
// TLibraryTreeModel; this view turns events into its calls and paints.
//
// Nothing in the Trash can be opened, edited, toggled or dragged. Errors of
// the library calls go to the program's error display.

#include "navigation/folder_animation.h"
#include "navigation/tree_model.h"
#include "shell/themes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace quenlith {

class TLibraryTree : public QTreeView {
    Q_OBJECT
public:
    using TOpenDocumentEvent = std::function<void(TLibraryTree& sender, std::int64_t documentID, bool pin)>;
    using TNotifyEvent = std::function<void(TLibraryTree& sender)>;

    static constexpr int kNameWidth = 280;
    static constexpr int kMarkerWidth = 32;
    static constexpr int kTagsWidth = 120;
    static constexpr int kCommentWidth = 180;
    static constexpr int kRowHeight = 28;
    static constexpr int kMinNameWidth = 120;

    explicit TLibraryTree(QWidget* parent = nullptr);
    ~TLibraryTree() override;

    // Clears everything, takes the repository and shows its hierarchy.
    void Bind(std::shared_ptr<IAppRepository> repository);
    // Reloads the hierarchy, keeping the expanded folders and the selection.
    void Refresh();
    // Shows Nodes as a flat list; Trash marks it as the Trash.
    void ShowResults(const QList<TLibraryNode>& nodes, bool trash);

    TLibraryNode Item(const QModelIndex& index) const;
    bool SelectedItem(TLibraryNode& node) const;
    QModelIndex FindItem(TNodeKind kind, std::int64_t id) const;
    void SelectItem(TNodeKind kind, std::int64_t id);
    void UpdateItem(const QModelIndex& index);
    // Whether the selected node may be renamed, edited, linked or toggled.
    bool CanEditSelected() const;
    // Starts editing the focused node's name; false when that is not allowed.
    bool EditNode();
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

    QList<std::int64_t> ExpandedFolders() const;
    void RestoreExpanded(const QList<std::int64_t>& folderIDs);

    void SetColumnVisible(int column, bool visible);
    bool ColumnVisible(int column) const { return !isColumnHidden(column); }

    // Colours from the application's palette and the icon sets of the theme.
    void SetDark(bool dark);
    bool Dark() const { return FDark; }
    void SetMarkerImages(const TIconList& images);
    const TIconList& FolderImages() const { return FFolderImages; }
    const TIconList& MarkerImages() const { return FMarkerImages; }
    const TIconList& DocumentImages() const { return FDocumentImages; }
    int FolderFrame(std::int64_t folderID) const;
    QString GetHint(const QModelIndex& index) const;

    bool Trash() const { return FModel->Trash(); }
    bool Flat() const { return FModel->Flat(); }
    QTreeView* View() { return this; }
    TLibraryTreeModel& Model() const { return *FModel; }
    bool Animating() const { return !FAnimator.Empty(); }

    void SetOnOpenDocument(TOpenDocumentEvent handler) { FOnOpenDocument = std::move(handler); }
    void SetOnMetadataChanged(TNotifyEvent handler) { FOnMetadataChanged = std::move(handler); }

    // Painting and editing helpers for the row delegate.
    QPixmap Image(const QModelIndex& index) const;
    QColor TextColor(const QModelIndex& index) const;
    int IconSize() const;
    void NotifyMetadataChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TColors {
        QColor Background, Text, FocusedSelection, UnfocusedSelection, SelectedText, Hover, FocusedFrame,
            UnfocusedFrame;
    };

    void SetupColumns();
    void ApplyFixedColumnPositions();
    // The name column takes the width the other visible columns leave.
    void FitNameColumn();
    void ApplyColors();
    void SetNodesKeeping(const QList<TLibraryNode>& nodes, bool flat, bool trash);
    void ExpandAncestors(const QModelIndex& index);
    void OpenDocument(const QModelIndex& index, bool pin);
    void FolderToggled(const QModelIndex& index, bool expanded);
    void AnimationTick();
    TDropPosition DropPositionAt(const QPoint& point, const QModelIndex& target) const;
    void SetDropTarget(const QModelIndex& index);
    void SetHoverRow(const QModelIndex& index);
    bool OnExpandButton(const QModelIndex& index, const QPoint& point) const;
    void Report(const std::exception& error);

    TLibraryTreeModel* FModel = nullptr;
    bool FKeyboardNavigation = false;
    bool FDark = false;
    bool FRestoring = false;
    bool FFixingColumns = false;
    bool FFittingName = false;
    QList<std::int64_t> FHierarchyExpanded;
    TIconList FFolderImages;
    TIconList FMarkerImages;
    TIconList FDocumentImages;
    TTreeGlyphs FGlyphs;
    TFolderAnimator FAnimator;
    QTimer FAnimationTimer;
    QElapsedTimer FClock;
    TColors FColors;
    QPersistentModelIndex FHoverRow;
    QPersistentModelIndex FDropTarget;
    QPersistentModelIndex FPressed;
    Qt::MouseButton FPressedButton = Qt::NoButton;
    mutable QHash<QString, QPixmap> FPixmaps;
    TOpenDocumentEvent FOnOpenDocument;
    TNotifyEvent FOnMetadataChanged;
};

}  // namespace quenlith
