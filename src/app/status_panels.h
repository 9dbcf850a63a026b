#pragma once

#include <QIcon>
#include <QLabel>
#include <QStatusBar>

namespace quenlith {

// One panel of the status bar: a label whose text is its accessible name,
// that reports clicks and shows a hand cursor while it is clickable.
class TStatusPanel : public QLabel {
    Q_OBJECT
public:
    TStatusPanel(const QString& name, QWidget* parent);
    void SetClickable(bool clickable);
    bool Clickable() const { return FClickable; }
    void SetPanelText(const QString& text);

Q_SIGNALS:
    void LeftClicked();
    void RightClicked(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool FClickable = false;
};

// Panel 3: the spelling state icon and the spelling language, drawn on the
// button face.
class TSpellingPanel : public TStatusPanel {
    Q_OBJECT
public:
    explicit TSpellingPanel(QWidget* parent);
    void SetState(bool on, const QString& language, const QIcon& checked, const QIcon& unchecked);
    bool SpellingOn() const { return FOn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FOn = false;
    QIcon FChecked;
    QIcon FUnchecked;
};

// The window's status bar with its five panels: 0 the status line, 1 the item
// count, 2 the active document's tags, 3 spelling, 4 zoom. Panel widths follow
// the bar's width and the window's width on every resize.
class TMainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TMainStatusBar(QWidget* window);

    TStatusPanel* Panel(int index) const { return FPanels[index]; }
    TSpellingPanel* SpellingPanel() const { return FSpelling; }
    void UpdateWidths();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* FWindow = nullptr;
    TStatusPanel* FPanels[5] = {};
    TSpellingPanel* FSpelling = nullptr;
};

}  // namespace quenlith
