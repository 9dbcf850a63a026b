#pragma once

// The workspace's tab headers: owner-drawn tabs with a pin and a close
// button each (the pin glyph animates between its frames), italic preview
// tabs, hints per button, and a context menu from the right button or the
// menu key. A header button acts only when the left button is released over
// the same button it was pressed on; pressing it never activates the tab.
// Page switches (clicks, Ctrl+Tab, the keyboard, the wheel) ask the host
// first, so that a switch can wait while an editor's input is unfinished.

#include "workspace/workspace_tab.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

namespace quenlith {

// What a header shows; the host answers it per tab index.
struct TTabHeaderInfo {
    QString Caption;  // the short title and the state mark
    QString Hint;
    QIcon Icon;
    QColor TextColor;
    bool Italic = false;
    bool Closing = false;
    bool Pinned = false;
    bool PinAnimating = false;
    int PinFrame = 0;
};

class TWorkspaceTabBar : public QTabBar {
    Q_OBJECT
public:
    using TInfoProvider = std::function<TTabHeaderInfo(int index)>;
    // An image of the theme's list by its number (pin frames 71..88).
    using TImageProvider = std::function<QImage(int imageIndex, const QSize& size)>;

    explicit TWorkspaceTabBar(QWidget* parent = nullptr);

    void SetInfoProvider(TInfoProvider provider) { FInfo = std::move(provider); }
    void SetImageProvider(TImageProvider provider) { FImages = std::move(provider); }
    void SetDark(bool dark);
    bool Dark() const { return FDark; }
    // Asked before every page switch the user starts; false keeps the page.
    std::function<bool(int index)> AllowPageChange;

    // Geometry of the buttons in a tab rectangle at a scale (PPI / 96).
    static QRect CloseButtonRect(const QRect& tab, double scale);
    static QRect PinButtonRect(const QRect& tab, double scale);
    QRect CloseButtonRect(int index) const { return CloseButtonRect(tabRect(index), Scale()); }
    QRect PinButtonRect(int index) const { return PinButtonRect(tabRect(index), Scale()); }
    // The button under a point, and its tab (-1 for none).
    TTabHeaderButton ButtonAt(const QPoint& point, int& index) const;
    bool ButtonPressed() const { return FPressed != thbNone; }
    TTabHeaderButton HotButton() const { return FHot; }
    int HotIndex() const { return FHotIndex; }
    // Clears hot and pressed states that refer to a tab about to go.
    void ForgetIndex(int index);
    double Scale() const;

Q_SIGNALS:
    void CloseClicked(int index);
    void PinClicked(int index);
    void MenuRequested(int index, const QPoint& globalPos);

protected:
public:
    QSize tabSizeHint(int index) const override;
protected:
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    TTabHeaderInfo InfoOf(int index) const;
    void SetHot(TTabHeaderButton button, int index);
    void PaintTab(QPainter& painter, int index);
    void PaintClose(QPainter& painter, const QRect& button, bool hot);
    bool PressButton(QMouseEvent* event);

    TInfoProvider FInfo;
    TImageProvider FImages;
    bool FDark = false;
    TTabHeaderButton FHot = thbNone;
    int FHotIndex = -1;
    TTabHeaderButton FPressed = thbNone;
    int FPressedIndex = -1;
};

// The workspace's page control: a tab widget with the workspace's tab bar,
// whose Ctrl+Tab and Ctrl+Shift+Tab ask the bar's AllowPageChange too.
class TWorkspacePages : public QTabWidget {
    Q_OBJECT
public:
    explicit TWorkspacePages(QWidget* parent = nullptr);
    TWorkspaceTabBar* Bar() const { return FBar; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TWorkspaceTabBar* FBar;
};

}  // namespace quenlith
