#include "navigation/bindings_form.h"

#include "editor/editor_errors.h"
#include "navigation/dialog_support.h"
#include "navigation/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenlith {

namespace {

QPushButton* CommandButton(QWidget* parent, const char* name, const TextConstant& caption, int tag) {
    auto* button = new QPushButton(LookupText(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("tag", tag);
    button->setAutoDefault(false);
    return button;
}

QLabel* WrappedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

TBindingsForm::TBindingsForm(QWidget* owner, IAppRepository& repository, const TLibraryNode& node)
    : QDialog(owner), FRepository(repository), FEditor(repository, node) {
    setObjectName(QStringLiteral("BindingsForm"));
    setWindowTitle(LookupText(SBindingsCaption) + node.Title);
    setFont(DialogFont(13));
    const double scale = DialogScale(owner ? owner : this);
    const bool document = FEditor.IsDocument();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("ContentPanel"));
    content->setMinimumWidth(ScaledPixels(600, scale));
    scroll->setWidget(content);

    auto* hint = WrappedLabel(content, "SetupHint", LookupText(SBindingsSetupHint));
    auto* directLabel = WrappedLabel(content, "DirectLabel", LookupText(SBindingsDirect));
    FList = new QListWidget(content);
    FList->setObjectName(QStringLiteral("DirectList"));
    FList->setMinimumHeight(ScaledPixels(110, scale));
    // The lists share what height there is instead of asking for their own.
    FList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    directLabel->setBuddy(FList);
    auto* up = CommandButton(content, "UpButton", SBindingsMoveUp, cmdMoveUp);
    auto* down = CommandButton(content, "DownButton", SBindingsMoveDown, cmdMoveDown);
    auto* remove = CommandButton(content, "RemoveButton", SBindingsRemove, cmdRemove);
    FChildren = new QCheckBox(LookupText(SBindingsChildren), content);
    FChildren->setObjectName(QStringLiteral("ChildrenCheck"));
    FChildren->setEnabled(!document);
    FChooser = new QComboBox(content);
    FChooser->setObjectName(QStringLiteral("BlockChooser"));
    FChooser->setAccessibleName(LookupText(SBindingsChooser));
    FChooser->addItems(FEditor.CandidateCaptions());
    auto* add = CommandButton(content, "AddButton", SBindingsAdd, cmdAdd);
    auto* effectiveLabel = WrappedLabel(
        content, "EffectiveLabel", LookupText(document ? SBindingsEffectiveDocument : SBindingsEffectiveFolder));
    FInherited = new QListWidget(content);
    FInherited->setObjectName(QStringLiteral("EffectiveList"));
    FInherited->setMinimumHeight(ScaledPixels(90, scale));
    FInherited->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    effectiveLabel->setBuddy(FInherited);
    FInherited->addItems(FEditor.EffectiveLines());
    FExclude = CommandButton(content, "ExcludeButton", SBindingsExclude, cmdExclude);
    FExclude->setVisible(document);
    FInherited->setVisible(document);

    const int gap = ScaledPixels(8, scale);
    // Lists and the chooser take the width; their buttons sit in a column beside them.
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(ScaledPixels(16, scale), ScaledPixels(12, scale), ScaledPixels(16, scale), gap);
    layout->setHorizontalSpacing(gap);
    layout->setVerticalSpacing(gap);
    layout->addWidget(hint, 0, 0, 1, 2);
    layout->addWidget(directLabel, 1, 0, 1, 2);
    layout->addWidget(FList, 2, 0);
    auto* moves = new QVBoxLayout;
    moves->setSpacing(ScaledPixels(6, scale));
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addWidget(remove);
    moves->addStretch(1);
    layout->addLayout(moves, 2, 1);
    layout->addWidget(FChildren, 3, 0, 1, 2);
    layout->addWidget(FChooser, 4, 0);
    layout->addWidget(add, 4, 1);
    layout->addItem(new QSpacerItem(0, gap), 5, 0);
    layout->addWidget(effectiveLabel, 6, 0, 1, 2);
    layout->addWidget(FInherited, 7, 0);
    auto* excludeColumn = new QVBoxLayout;
    excludeColumn->addWidget(FExclude);
    excludeColumn->addStretch(1);
    layout->addLayout(excludeColumn, 7, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 3);
    layout->setRowStretch(7, 2);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    auto* save = CommandButton(bottom, "SaveButton", SDialogSave, cmdSave);
    save->setDefault(true);
    auto* cancel = CommandButton(bottom, "CancelButton", SDialogCancel, cmdCancel);
    for (QPushButton* button : {save, cancel}) button->setMinimumWidth(ScaledPixels(96, scale));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(ScaledPixels(16, scale), gap, ScaledPixels(16, scale), ScaledPixels(12, scale));
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(save);
    bottomLayout->addWidget(cancel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll, 1);
    root->addWidget(bottom);

    for (QPushButton* button : {up, down, remove, add, FExclude, save, cancel})
        connect(button, &QPushButton::clicked, this, [this, button] { Command(button->property("tag").toInt()); });
    connect(FList, &QListWidget::currentRowChanged, this, [this] { ShowChildrenOption(); });
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!FFilling) FEditor.SetEnabled(FList->row(item), item->checkState() == Qt::Checked);
    });
    connect(FChildren, &QCheckBox::clicked, this, [this](bool checked) {
        const int line = FList->currentRow();
        if (line < 0) return;
        FEditor.SetIncludeChildren(line, checked);
        FillDirect(line);
    });

    FillDirect(FEditor.Direct().isEmpty() ? -1 : 0);
    FitDialogToOwner(*this, owner, QSize(790, 600), QSize(640, 420));
}

TBindingsForm* TBindingsForm::CreateFor(QWidget* owner, IAppRepository& repository, const TLibraryNode& node) {
    return new TBindingsForm(owner, repository, node);
}

bool TBindingsForm::Execute(QWidget* owner, IAppRepository& repository, const TLibraryNode& node) {
    TBindingsForm form(owner, repository, node);
    return form.exec() == QDialog::Accepted;
}

void TBindingsForm::FillDirect(int select) {
    FFilling = true;
    FList->clear();
    const QStringList lines = FEditor.DirectLines();
    for (int i = 0; i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(lines[i], FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(FEditor.Direct()[i].Enabled ? Qt::Checked : Qt::Unchecked);
    }
    FList->setCurrentRow(select >= 0 && select < lines.size() ? select : -1);
    FFilling = false;
    ShowChildrenOption();
}

void TBindingsForm::ShowChildrenOption() {
    const int line = FList->currentRow();
    const QSignalBlocker blocker(FChildren);
    FChildren->setChecked(line >= 0 && line < FEditor.Direct().size() && FEditor.Direct()[line].IncludeChildren);
}

void TBindingsForm::Command(int tag) {
    const int line = FList->currentRow();
    switch (tag) {
        case cmdMoveUp:
            if (const int moved = FEditor.MoveUp(line); moved >= 0) FillDirect(moved);
            break;
        case cmdMoveDown:
            if (const int moved = FEditor.MoveDown(line); moved >= 0) FillDirect(moved);
            break;
        case cmdRemove:
            if (FEditor.Remove(line)) FillDirect(-1);
            break;
        case cmdAdd:
            if (const int added = FEditor.Add(FChooser->currentIndex()); added >= 0) FillDirect(added);
            break;
        case cmdExclude:
            if (FEditor.Exclude(FInherited->currentRow()) >= 0) FillDirect(line);
            break;
        case cmdSave:
            if (RunReportingErrors(this, [this] { FEditor.Save(FRepository); })) accept();
            break;
        case cmdCancel: reject(); break;
        default: break;
    }
}

}  // namespace quenlith
