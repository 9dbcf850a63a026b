#include "navigation/node_properties.h"

#include "navigation/dialog_support.h"
#include "navigation/properties_rules.h"
#include "navigation/strings.h"
#include "navigation/tag_cloud.h"
#include "platform/errors.h"
#include "storage/strings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlith {

namespace {

constexpr int kPreviewSize = 32;

QLabel* FieldLabel(QWidget* parent, const char* name, const TextConstant& caption, QWidget* buddy) {
    auto* label = new QLabel(LookupText(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

bool AltDown(const QKeyEvent* key) {
    return key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

}  // namespace

TNodePropertiesForm::TNodePropertiesForm(QWidget* owner, const TIconList* images,
                                         const QList<TTagUsage>& availableTags, bool dark)
    : QDialog(owner), FImages(images), FTags(availableTags) {
    setObjectName(QStringLiteral("NodePropertiesForm"));
    setWindowTitle(LookupText(SDocumentProperties));
    setFont(DialogFont(13));
    const double scale = DialogScale(owner ? owner : this);

    FName = new QLineEdit(this);
    FName->setObjectName(QStringLiteral("NameEdit"));
    FName->setMaxLength(CMaxTitleLength);
    FIcon = new QComboBox(this);
    FIcon->setObjectName(QStringLiteral("IconCombo"));
    FIcon->addItems(GeneralIconCaptions());
    FIcon->setMaxVisibleItems(FIcon->count());
    FIconPreview = new QLabel(this);
    FIconPreview->setObjectName(QStringLiteral("IconPreview"));
    FIconPreview->setFixedSize(ScaledPixels(kPreviewSize, scale), ScaledPixels(kPreviewSize, scale));
    FRole = new QComboBox(this);
    FRole->setObjectName(QStringLiteral("RoleCombo"));
    for (TDocumentRole role : {drPrompt, drRule, drSkill, drContext}) FRole->addItem(RoleDisplayName(role));
    FFavorite = new QCheckBox(LookupText(SFavorite), this);
    FFavorite->setObjectName(QStringLiteral("FavoriteCheck"));
    FCompleted = new QCheckBox(LookupText(SPropertiesCompleted), this);
    FCompleted->setObjectName(QStringLiteral("CompletedCheck"));
    FTagsEdit = new QLineEdit(this);
    FTagsEdit->setObjectName(QStringLiteral("TagsEdit"));
    FTagsEdit->setPlaceholderText(LookupText(STagsHint));
    FTagsEdit->setToolTip(LookupText(STagsHint));
    if (FImages) {
        FTagButton = FTagsEdit->addAction(FImages->Icon(IndexOfGeneralIcon(QStringLiteral("tag"))),
                                          QLineEdit::TrailingPosition);
        FTagButton->setObjectName(QStringLiteral("TagsButton"));
        FTagButton->setToolTip(LookupText(SBrowseTags));
        FTagButton->setText(LookupText(SBrowseTags));
        connect(FTagButton, &QAction::triggered, this, [this] { PickerOpen() ? ClosePicker(true) : OpenPicker(); });
    }
    FComment = new QPlainTextEdit(this);
    FComment->setObjectName(QStringLiteral("CommentMemo"));
    FComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FComment->setTabChangesFocus(true);
    LimitPlainTextLength(FComment, CMaxCommentLength);

    FRoleLabel = FieldLabel(this, "RoleLabel", SPropertiesRole, FRole);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(ScaledPixels(10, scale));
    grid->setVerticalSpacing(ScaledPixels(8, scale));
    grid->addWidget(FieldLabel(this, "NameLabel", SPropertiesName, FName), 0, 0);
    grid->addWidget(FName, 0, 1, 1, 2);
    grid->addWidget(FieldLabel(this, "IconLabel", SPropertiesIcon, FIcon), 1, 0);
    grid->addWidget(FIcon, 1, 1);
    grid->addWidget(FIconPreview, 1, 2);
    grid->addWidget(FRoleLabel, 2, 0);
    grid->addWidget(FRole, 2, 1);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(ScaledPixels(24, scale));
    marks->addWidget(FFavorite);
    marks->addWidget(FCompleted);
    marks->addStretch(1);
    grid->addLayout(marks, 3, 1, 1, 2);
    grid->addWidget(FieldLabel(this, "TagsLabel", SPropertiesTags, FTagsEdit), 4, 0);
    grid->addWidget(FTagsEdit, 4, 1, 1, 2);
    grid->addWidget(FieldLabel(this, "CommentLabel", SPropertiesComment, FComment), 5, 0, Qt::AlignTop);
    grid->addWidget(FComment, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    FButtonPanel = new QWidget(this);
    FButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    FSave = new QPushButton(LookupText(SDialogSave), FButtonPanel);
    FSave->setObjectName(QStringLiteral("SaveButton"));
    FSave->setDefault(true);
    FCancel = new QPushButton(LookupText(SDialogCancel), FButtonPanel);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout(FButtonPanel);
    buttons->setContentsMargins(0, ScaledPixels(8, scale), 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(FSave);
    buttons->addWidget(FCancel);
    for (QPushButton* button : {FSave, FCancel}) button->setMinimumWidth(ScaledPixels(96, scale));

    auto* root = new QVBoxLayout(this);
    const int margin = ScaledPixels(16, scale);
    root->setContentsMargins(margin, margin, margin, ScaledPixels(12, scale));
    root->addLayout(grid, 1);
    root->addWidget(FButtonPanel);

    FPickerPanel = new QFrame(this);
    FPickerPanel->setObjectName(QStringLiteral("TagPickerPanel"));
    // A plain border in a grey that shows on both appearances: the style's
    // sunken panel disappears on a dark palette.
    FPickerPanel->setFrameShape(QFrame::Box);
    FPickerPanel->setFrameShadow(QFrame::Plain);
    FPickerPanel->setAutoFillBackground(true);
    QPalette pickerColors = FPickerPanel->palette();
    pickerColors.setColor(QPalette::WindowText, pickerColors.color(QPalette::PlaceholderText));
    FPickerPanel->setPalette(pickerColors);
    FPickerPanel->hide();
    FTagPicker = new TPromptTagCloud(FPickerPanel);
    FTagPicker->setObjectName(QStringLiteral("TagPicker"));
    FTagPicker->SetKeyboardHint(LookupText(STagPickerKeyboard));
    FTagPicker->SetEmptyText(LookupText(STagPickerEmpty));
    FTagPicker->SetDarkTheme(dark);
    FTagPicker->SetTags(availableTags);
    QPalette cloudColors = FTagPicker->palette();  // not the panel's grey border colour
    cloudColors.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    FTagPicker->setPalette(cloudColors);
    auto* pickerLayout = new QVBoxLayout(FPickerPanel);
    pickerLayout->setContentsMargins(1, 1, 1, 1);
    pickerLayout->addWidget(FTagPicker);

    connect(FSave, &QPushButton::clicked, this, &TNodePropertiesForm::Save);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FIcon, &QComboBox::currentIndexChanged, this, [this](int index) { ShowIcon(index); });
    connect(FRole, &QComboBox::currentIndexChanged, this, [this](int role) { RoleChanged(role); });
    FTagPicker->SetOnSelectionChanged([this](TPromptTagCloud&) { TagPicked(); });
    FTagPicker->SetOnKeyDown([this](TPromptTagCloud&, QKeyEvent* key) {
        if (AltDown(key) || key->key() == Qt::Key_Escape) {
            ClosePicker(true);
            return true;
        }
        return false;
    });
    FTagsEdit->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (PickerOpen() && now && now != FTagsEdit && now != FTagPicker && !FTagPicker->isAncestorOf(now))
            ClosePicker(false);
    });

    FIcon->setCurrentIndex(IndexOfGeneralIcon(QStringLiteral("document")));
    ShowIcon(FIcon->currentIndex());
    FitDialogToOwner(*this, owner, QSize(560, 500), QSize(560, 500));
    setFixedSize(size().expandedTo(sizeHint()));
    FName->setFocus();
}

void TNodePropertiesForm::Load(const TLibraryNode& node) {
    if (node.Kind != nkDocument) throw EArgumentError(LookupText(SDocumentProperties));
    if (node.Deleted) throw EInvalidOperation(LookupText(SLibItemUnavailable));
    FLoading = true;
    FName->setText(node.Title);
    FTagsEdit->setText(node.Tags);
    FComment->setPlainText(node.Comment);
    FIcon->setCurrentIndex(IndexOfGeneralIcon(node.IconKey));
    FRole->setCurrentIndex(static_cast<int>(node.Role));
    FFavorite->setChecked(node.Favorite);
    FCompleted->setChecked(node.Completed);
    const bool document = node.Kind == nkDocument;
    FRole->setEnabled(document);
    FRoleLabel->setEnabled(document);
    FFavorite->setEnabled(document);
    FLoading = false;
    ShowIcon(FIcon->currentIndex());
}

void TNodePropertiesForm::Store(TLibraryNode& node) const {
    node.Title = TrimmedName(FName->text());
    node.Tags = FTagsEdit->text();
    node.Comment = FComment->toPlainText();
    node.IconKey = GeneralIconKeys().value(FIcon->currentIndex(), QStringLiteral("document"));
    if (node.Kind == nkDocument) {
        node.Role = static_cast<TDocumentRole>(std::clamp(FRole->currentIndex(), 0, 3));
        node.Favorite = FFavorite->isChecked();
        node.Completed = FCompleted->isChecked();
    }
}

bool TNodePropertiesForm::Edit(QWidget* owner, const TIconList* images, TLibraryNode& node,
                               const QList<TTagUsage>& availableTags, bool dark) {
    TNodePropertiesForm form(owner, images, availableTags, dark);
    form.Load(node);
    if (form.exec() != QDialog::Accepted) return false;
    form.Store(node);
    return true;
}

void TNodePropertiesForm::ShowIcon(int index) {
    if (!FImages || index < 0 || index >= FImages->Count()) {
        FIconPreview->clear();
        return;
    }
    const double ratio = devicePixelRatioF();
    const int side = FIconPreview->width();
    QPixmap pixmap = QPixmap::fromImage(
        FImages->Render(index, QSize(static_cast<int>(side * ratio), static_cast<int>(side * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    FIconPreview->setPixmap(pixmap);
}

void TNodePropertiesForm::RoleChanged(int role) {
    if (FLoading || role < 0 || role > 3) return;
    FIcon->setCurrentIndex(IndexOfGeneralIcon(RoleIconKey(static_cast<TDocumentRole>(role))));
    ShowIcon(FIcon->currentIndex());
}

void TNodePropertiesForm::Warn(const QString& message) {
    QMessageBox::warning(this, windowTitle(), message, QMessageBox::Ok);
}

void TNodePropertiesForm::Save() {
    if (!NameAcceptable(FName->text())) {
        Warn(LookupText(STitleRequired));
        FName->setFocus();
        return;
    }
    const QString error = TagsError(FTagsEdit->text());
    if (!error.isEmpty()) {
        Warn(error);
        FTagsEdit->setFocus();
        return;
    }
    accept();
}

// ---- Tag picker ---------------------------------------------------------------

bool TNodePropertiesForm::PickerOpen() const { return FPickerPanel->isVisible(); }

void TNodePropertiesForm::OpenPicker() {
    const QPoint editTop = FTagsEdit->mapTo(this, QPoint(0, 0));
    const TPickerPlacement placement = PlaceTagPicker(height(), FButtonPanel->height(), editTop.y(),
                                                      editTop.y() + FTagsEdit->height(), logicalDpiY());
    if (!placement.Show) return;
    FPickerPanel->setGeometry(editTop.x(), placement.Top, FTagsEdit->width(), placement.Height);
    FPickerPanel->raise();
    FPickerPanel->show();
    FTagPicker->setFocus(Qt::OtherFocusReason);
}

void TNodePropertiesForm::ClosePicker(bool focusTags) {
    if (!PickerOpen()) return;
    FPickerPanel->hide();
    if (focusTags) FTagsEdit->setFocus(Qt::OtherFocusReason);
}

void TNodePropertiesForm::TagPicked() {
    const QString key = FTagPicker->SelectedKey();
    if (key.isEmpty()) return;
    QString name = key;
    for (const TTagUsage& tag : FTags)
        if (tag.Key == key) name = tag.Name;
    FTagPicker->SetSelectedKey(QString());
    if (const auto text = AddPickedTag(FTagsEdit->text(), key, name)) {
        FTagsEdit->setText(*text);
        FTagsEdit->setCursorPosition(static_cast<int>(text->size()));
    }
}

bool TNodePropertiesForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FTagsEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (AltDown(key)) {
            PickerOpen() ? ClosePicker(true) : OpenPicker();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNodePropertiesForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && PickerOpen()) {
        ClosePicker(true);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TNodePropertiesForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) ClosePicker(false);
}

}  // namespace quenlith
