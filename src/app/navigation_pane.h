#pragma once

#include "app/window_rules.h"

#include <QTabBar>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QVBoxLayout;

namespace quenlith {

class TIconList;

// The navigation tabs: icon-only tabs of 38 x 32 whose texts serve as hints
// and accessible names.
class TNavigationTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TNavigationTabBar(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
};

// The sidebar's content: the seven navigation tabs, the search and tag
// filter with the folder scope, the tag cloud panel, the outline panel and
// the place of the library tree. It owns the 220 ms filter timer; what is
// shown is decided by the main window, which hosts the tree, tag cloud and
// outline widgets in the slots this pane provides.
class TNavigationPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int FilterDelayMs = 220;

    explicit TNavigationPane(QWidget* parent = nullptr);

    int CurrentTab() const;
    void SetCurrentTab(int tab);
    QString SearchText() const;
    QString TagText() const;
    bool ScopeChecked() const;
    void SetScopeChecked(bool checked);  // without a change notification

    // Places the widgets of the tree, the tag cloud and the outline.
    void SetTreeWidget(QWidget* tree);
    void SetTagCloudWidget(QWidget* cloud);
    void SetOutlineWidget(QWidget* outline);
    QWidget* TreeWidget() const { return FTree; }

    void SetTagCloudHeader(const QString& title, const QString& selection, bool allEnabled);
    void SetOutlineEmpty(bool visible, const QString& text);
    void SetTagCloudHeight(int height);
    int TagCloudHeight() const;

    void SetIcons(const TIconList& navigationImages);
    // Shows each panel for the current tab and re-lays them out.
    void UpdatePanels();
    void RestartFilterTimer() { FFilterTimer.start(); }
    bool FilterTimerActive() const { return FFilterTimer.isActive(); }
    QTimer& FilterTimer() { return FFilterTimer; }

Q_SIGNALS:
    void TabChanged(int tab);
    // The search text, the tag filter or the scope box changed. ScopeChecked
    // is true when the scope box was just checked.
    void FilterEdited(bool scopeJustChecked);
    void ApplyFilter();
    void AllTagsClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutTagCloud();

    TNavigationTabBar* FTabs = nullptr;
    QWidget* FFilterPanel = nullptr;
    QLineEdit* FSearch = nullptr;
    QLineEdit* FTagFilter = nullptr;
    QCheckBox* FScope = nullptr;
    QSplitter* FTagCloudSplitter = nullptr;
    QWidget* FTagCloudPanel = nullptr;
    QLabel* FTagCloudTitle = nullptr;
    QPushButton* FAllTags = nullptr;
    QVBoxLayout* FTagCloudHost = nullptr;
    QWidget* FTagCloud = nullptr;
    QLabel* FTagCloudSelection = nullptr;
    QWidget* FTreeSlot = nullptr;
    QVBoxLayout* FTreeHost = nullptr;
    QWidget* FTree = nullptr;
    QWidget* FOutlinePanel = nullptr;
    QVBoxLayout* FOutlineHost = nullptr;
    QWidget* FOutline = nullptr;
    QLabel* FOutlineEmpty = nullptr;
    QTimer FFilterTimer;
    bool FSilentScope = false;
};

}  // namespace quenlith
