#include "app/navigation_pane.h"

#include "shell/strings.h"
#include "shell/themes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <algorithm>

namespace quenlith {
namespace {

int scaled(const QWidget* widget, int value) {
    return static_cast<int>(value * widget->logicalDpiX() / 96.0 + 0.5);
}

const TextConstant* const kTabTexts[kNavigationTabCount] = {&SNavAll,      &SNavFavorites, &SNavRecent, &SNavTrash,
                                                            &SNavTagCloud, &SSearchTab,    &SOutline};

}  // namespace

// ---- Tabs ----------------------------------------------------------------------

TNavigationTabBar::TNavigationTabBar(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("NavigationTabs"));
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TNavigationTabBar::tabSizeHint(int) const { return QSize(scaled(this, 38), scaled(this, 32)); }

void TNavigationTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& palette = this->palette();
    const int side = scaled(this, 20);
    for (int i = 0; i < count(); ++i) {
        const QRect rect = tabRect(i);
        const bool active = i == currentIndex();
        painter.fillRect(rect, palette.color(active ? QPalette::Base : QPalette::Button));
        const QIcon icon = tabIcon(i);
        const QRect target(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side, side);
        icon.paint(&painter, target);
        if (active && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect.adjusted(3, 3, -3, -3);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

// ---- Pane ----------------------------------------------------------------------

TNavigationPane::TNavigationPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    FTabs = new TNavigationTabBar(this);
    for (const TextConstant* text : kTabTexts) {
        const int index = FTabs->addTab(LookupText(*text));
        FTabs->setTabToolTip(index, LookupText(*text));
    }
    layout->addWidget(FTabs);

    FFilterPanel = new QWidget(this);
    FFilterPanel->setObjectName(QStringLiteral("FilterPanel"));
    auto* filterLayout = new QVBoxLayout(FFilterPanel);
    filterLayout->setContentsMargins(4, 0, 4, 0);
    FSearch = new QLineEdit(FFilterPanel);
    FSearch->setObjectName(QStringLiteral("SearchEdit"));
    FSearch->setPlaceholderText(LookupText(SSearchHint));
    FSearch->setAccessibleName(LookupText(SSearchHint));
    FSearch->setClearButtonEnabled(true);
    FTagFilter = new QLineEdit(FFilterPanel);
    FTagFilter->setObjectName(QStringLiteral("TagFilterEdit"));
    FTagFilter->setPlaceholderText(LookupText(STagFilterHint));
    FTagFilter->setAccessibleName(LookupText(STagFilterHint));
    FTagFilter->setClearButtonEnabled(true);
    FScope = new QCheckBox(LookupText(SScopeCheck), FFilterPanel);
    FScope->setObjectName(QStringLiteral("ScopeCheck"));
    filterLayout->addWidget(FSearch);
    filterLayout->addWidget(FTagFilter);
    filterLayout->addWidget(FScope);
    layout->addWidget(FFilterPanel);

    FTagCloudSplitter = new QSplitter(Qt::Vertical, this);
    FTagCloudSplitter->setObjectName(QStringLiteral("TagCloudSplitter"));
    FTagCloudSplitter->setHandleWidth(5);
    FTagCloudSplitter->setChildrenCollapsible(false);
    FTagCloudPanel = new QWidget(FTagCloudSplitter);
    FTagCloudPanel->setObjectName(QStringLiteral("TagCloudPanel"));
    FTagCloudPanel->setMinimumHeight(scaled(this, 120));
    auto* cloudLayout = new QVBoxLayout(FTagCloudPanel);
    cloudLayout->setContentsMargins(4, 0, 4, 0);
    auto* cloudHeader = new QHBoxLayout;
    FTagCloudTitle = new QLabel(FTagCloudPanel);
    FTagCloudTitle->setObjectName(QStringLiteral("TagCloudTitle"));
    QFont bold = FTagCloudTitle->font();
    bold.setBold(true);
    FTagCloudTitle->setFont(bold);
    FAllTags = new QPushButton(LookupText(STagCloudAll), FTagCloudPanel);
    FAllTags->setObjectName(QStringLiteral("AllTagsButton"));
    FAllTags->setEnabled(false);
    cloudHeader->addWidget(FTagCloudTitle, 1);
    cloudHeader->addWidget(FAllTags);
    cloudLayout->addLayout(cloudHeader);
    FTagCloudHost = new QVBoxLayout;
    FTagCloudHost->setContentsMargins(0, 0, 0, 0);
    cloudLayout->addLayout(FTagCloudHost, 1);
    FTagCloudSelection = new QLabel(FTagCloudPanel);
    FTagCloudSelection->setObjectName(QStringLiteral("TagCloudSelection"));
    cloudLayout->addWidget(FTagCloudSelection);

    FTreeSlot = new QWidget(FTagCloudSplitter);
    FTreeSlot->setObjectName(QStringLiteral("TreeHost"));
    FTreeHost = new QVBoxLayout(FTreeSlot);
    FTreeHost->setContentsMargins(0, 0, 0, 0);
    FTagCloudSplitter->addWidget(FTagCloudPanel);
    FTagCloudSplitter->addWidget(FTreeSlot);
    FTagCloudSplitter->setStretchFactor(1, 1);
    layout->addWidget(FTagCloudSplitter, 1);

    FOutlinePanel = new QWidget(this);
    FOutlinePanel->setObjectName(QStringLiteral("OutlinePanel"));
    auto* outlineLayout = new QVBoxLayout(FOutlinePanel);
    outlineLayout->setContentsMargins(0, 0, 0, 0);
    auto* outlineHeader = new QLabel(LookupText(SOutline), FOutlinePanel);
    outlineHeader->setObjectName(QStringLiteral("OutlineHeader"));
    outlineHeader->setFont(bold);
    outlineHeader->setContentsMargins(6, 2, 6, 2);
    outlineLayout->addWidget(outlineHeader);
    FOutlineHost = new QVBoxLayout;
    FOutlineHost->setContentsMargins(0, 0, 0, 0);
    outlineLayout->addLayout(FOutlineHost, 1);
    FOutlineEmpty = new QLabel(FOutlinePanel);
    FOutlineEmpty->setObjectName(QStringLiteral("OutlineEmpty"));
    FOutlineEmpty->setWordWrap(true);
    FOutlineEmpty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FOutlineEmpty->setContentsMargins(12, 12, 12, 12);
    FOutlineEmpty->setForegroundRole(QPalette::PlaceholderText);
    outlineLayout->addWidget(FOutlineEmpty, 1);
    layout->addWidget(FOutlinePanel, 1);

    FFilterTimer.setSingleShot(true);
    FFilterTimer.setInterval(FilterDelayMs);
    connect(&FFilterTimer, &QTimer::timeout, this, &TNavigationPane::ApplyFilter);
    connect(FTabs, &QTabBar::currentChanged, this, [this](int tab) {
        UpdatePanels();
        Q_EMIT TabChanged(tab);
    });
    connect(FSearch, &QLineEdit::textChanged, this, [this] { Q_EMIT FilterEdited(false); });
    connect(FTagFilter, &QLineEdit::textChanged, this, [this] { Q_EMIT FilterEdited(false); });
    connect(FScope, &QCheckBox::toggled, this, [this](bool checked) {
        if (!FSilentScope) Q_EMIT FilterEdited(checked);
    });
    connect(FAllTags, &QPushButton::clicked, this, &TNavigationPane::AllTagsClicked);
    UpdatePanels();
}

int TNavigationPane::CurrentTab() const { return FTabs->currentIndex(); }
void TNavigationPane::SetCurrentTab(int tab) { FTabs->setCurrentIndex(tab); }
QString TNavigationPane::SearchText() const { return FSearch->text(); }
QString TNavigationPane::TagText() const { return FTagFilter->text(); }
bool TNavigationPane::ScopeChecked() const { return FScope->isChecked(); }

void TNavigationPane::SetScopeChecked(bool checked) {
    FSilentScope = true;
    FScope->setChecked(checked);
    FSilentScope = false;
}

namespace {
void replaceIn(QVBoxLayout* host, QWidget*& current, QWidget* next) {
    if (current == next) return;
    if (current) {
        host->removeWidget(current);
        current->hide();
    }
    current = next;
    if (next) {
        host->addWidget(next, 1);
        next->show();
    }
}
}  // namespace

void TNavigationPane::SetTreeWidget(QWidget* tree) {
    replaceIn(FTreeHost, FTree, tree);
    UpdatePanels();
}

void TNavigationPane::SetTagCloudWidget(QWidget* cloud) { replaceIn(FTagCloudHost, FTagCloud, cloud); }

void TNavigationPane::SetOutlineWidget(QWidget* outline) {
    replaceIn(FOutlineHost, FOutline, outline);
    UpdatePanels();
}

void TNavigationPane::SetTagCloudHeader(const QString& title, const QString& selection, bool allEnabled) {
    FTagCloudTitle->setText(title);
    FTagCloudSelection->setText(selection);
    FTagCloudSelection->setToolTip(selection);
    FAllTags->setEnabled(allEnabled);
}

void TNavigationPane::SetOutlineEmpty(bool visible, const QString& text) {
    FOutlineEmpty->setText(text);
    FOutlineEmpty->setVisible(visible);
    if (FOutline) FOutline->setVisible(!visible);
}

void TNavigationPane::SetTagCloudHeight(int height) {
    const int total = std::max(FTagCloudSplitter->height(), height + scaled(this, 150));
    FTagCloudSplitter->setSizes({height, std::max(0, total - height)});
}

int TNavigationPane::TagCloudHeight() const {
    const QList<int> sizes = FTagCloudSplitter->sizes();
    return sizes.isEmpty() || sizes[0] <= 0 ? FTagCloudPanel->height() : sizes[0];
}

void TNavigationPane::SetIcons(const TIconList& navigationImages) {
    for (int i = 0; i < FTabs->count() && i < navigationImages.Count(); ++i)
        FTabs->setTabIcon(i, navigationImages.Icon(i));
}

void TNavigationPane::UpdatePanels() {
    const int tab = CurrentTab();
    FFilterPanel->setVisible(tab == ntSearch);
    FTagCloudPanel->setVisible(tab == ntTagCloud);
    FTagCloudSplitter->handle(1)->setVisible(tab == ntTagCloud);
    FTagCloudSplitter->setVisible(tab != ntOutline);
    FOutlinePanel->setVisible(tab == ntOutline);
    LayoutTagCloud();
}

void TNavigationPane::LayoutTagCloud() {
    FTagCloudPanel->setMaximumHeight(std::max(scaled(this, 120), height() - scaled(this, 150)));
}

void TNavigationPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutTagCloud();
}

}  // namespace quenlith
