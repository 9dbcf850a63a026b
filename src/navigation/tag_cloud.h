#pragma once

// The tag cloud: every tag of the library as a rounded chip whose name grows
// with the number of documents that carry it, the number printed small at
// the chip's right end. Exactly one tag or none is selected. The control
// knows nothing of the library: its owner gives it the tags and listens to
// OnSelectionChanged. The layout rules live in tag_cloud_layout; this
// control paints, scrolls and handles the mouse and the keyboard.

#include "navigation/tag_cloud_layout.h"

#include <QAbstractScrollArea>

#include <functional>

namespace quenlith {

class TPromptTagCloud : public QAbstractScrollArea {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TPromptTagCloud& sender)>;
    // Sees a key before the cloud does; true consumes it.
    using TKeyEvent = std::function<bool(TPromptTagCloud& sender, QKeyEvent* event)>;

    explicit TPromptTagCloud(QWidget* parent = nullptr);

    void SetTags(const QList<TTagUsage>& tags);
    int Count() const { return static_cast<int>(FTags.size()); }
    TTagUsage Tag(int index) const { return FTags.value(index); }

    QString SelectedKey() const { return FSelectedKey; }
    // Keeps the key only when a tag has exactly that key; anything else
    // clears the selection. Fires OnSelectionChanged when the key changes.
    void SetSelectedKey(const QString& key);

    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString& text);
    QString KeyboardHint() const { return FKeyboardHint; }
    void SetKeyboardHint(const QString& hint);
    bool DarkTheme() const { return FDark; }
    void SetDarkTheme(bool dark);

    // The chip under a client point, -1 for none.
    int ItemAt(const QPoint& point);
    // A chip's rectangle in client coordinates; empty for an index out of range.
    QRect ItemBounds(int index);
    // A chip's point size; 0 for an index out of range.
    int ItemFontSize(int index);
    int FocusIndex() const { return FFocusIndex; }
    int ScrollPosition() const { return FScroll; }
    int ContentHeight();
    int LayoutBuildCount() const { return FLayoutBuildCount; }
    void ScrollTo(int value);
    void EnsureItemVisible(int index);

    void SetOnSelectionChanged(TNotifyEvent handler) { FOnSelectionChanged = std::move(handler); }
    void SetOnKeyDown(TKeyEvent handler) { FOnKeyDown = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void LayoutChanged();
    void BuildLayout();
    void BuildPass();
    int Scaled(int value) const;
    int IndexOfKey(const QString& key) const;
    void SetHover(int index);
    QFont ChipFont(int pointSize) const;
    void FireSelectionChanged();

    QList<TTagUsage> FTags;
    QList<TTagCloudLayout> FLayout;
    QString FSelectedKey;
    QString FEmptyText;
    QString FKeyboardHint;
    int FFocusIndex = -1;
    int FHoverIndex = -1;
    int FPressedIndex = -1;
    int FScroll = 0;
    int FContentHeight = 0;
    int FLayoutBuildCount = 0;
    bool FLayoutDirty = true;
    bool FBuilding = false;
    bool FDark = false;
    TNotifyEvent FOnSelectionChanged;
    TKeyEvent FOnKeyDown;
};

}  // namespace quenlith
