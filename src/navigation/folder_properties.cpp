#include "navigation/folder_properties.h"

#include "navigation/dialog_support.h"
#include "navigation/properties_rules.h"
#include "navigation/strings.h"
#include "platform/errors.h"
#include "storage/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenlith {

namespace {

constexpr int kColorIconSize = 28;
constexpr int kPreviewSize = 48;

// A colour button whose chosen state shows plainly in both appearances: the
// style's own checked look is faint on a dark palette.
class TColorButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        if (!isChecked()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

QLabel* FieldLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

}  // namespace

TFolderPropertiesForm::TFolderPropertiesForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FolderPropertiesForm"));
    setWindowTitle(LookupText(SFolderProperties));
    setFont(DialogFont(13));
    const double scale = DialogScale(owner ? owner : this);
    const QColor window = QApplication::palette().color(QPalette::Window);
    LoadFolderIcons(FColorImages, window.red() + window.green() + window.blue() < 384);

    FName = new QLineEdit(this);
    FName->setObjectName(QStringLiteral("NameEdit"));
    FName->setMaxLength(CMaxTitleLength);
    FPreview = new QLabel(this);
    FPreview->setObjectName(QStringLiteral("FolderPreview"));
    FPreview->setFixedSize(ScaledPixels(kPreviewSize, scale), ScaledPixels(kPreviewSize, scale));
    FColorButtons = new QButtonGroup(this);
    FColorButtons->setExclusive(true);
    auto* colors = new QGridLayout;
    colors->setSpacing(ScaledPixels(6, scale));
    const double ratio = devicePixelRatioF();
    const int iconSide = ScaledPixels(kColorIconSize, scale);
    for (int color = 0; color < kFolderColorCount; ++color) {
        auto* button = new TColorButton(this);
        button->setObjectName(QStringLiteral("ColorButton%1").arg(color));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(FolderColorName(color));
        QPixmap image = QPixmap::fromImage(FColorImages.Render(
            FolderIconIndex(color, 0), QSize(static_cast<int>(iconSide * ratio), static_cast<int>(iconSide * ratio))));
        image.setDevicePixelRatio(ratio);
        button->setIcon(QIcon(image));
        button->setIconSize(QSize(iconSide, iconSide));
        button->setFixedSize(ScaledPixels(128, scale), ScaledPixels(48, scale));
        FColorButtons->addButton(button, color);
        colors->addWidget(button, color / 4, color % 4);
    }
    FTagsEdit = new QLineEdit(this);
    FTagsEdit->setObjectName(QStringLiteral("TagsEdit"));
    FTagsEdit->setPlaceholderText(LookupText(STagsHint));
    FTagsEdit->setToolTip(LookupText(STagsHint));
    FComment = new QPlainTextEdit(this);
    FComment->setObjectName(QStringLiteral("CommentMemo"));
    FComment->setTabChangesFocus(true);
    LimitPlainTextLength(FComment, CMaxCommentLength);

    auto* colorHeader = new QHBoxLayout;
    colorHeader->addWidget(FieldLabel(this, "ColorLabel", LookupText(SFolderColor), nullptr));
    colorHeader->addStretch(1);
    colorHeader->addWidget(FPreview);

    auto* grid = new QVBoxLayout;
    grid->setSpacing(ScaledPixels(6, scale));
    grid->addWidget(FieldLabel(this, "NameLabel", LookupText(SPropertiesName), FName));
    grid->addWidget(FName);
    grid->addSpacing(ScaledPixels(4, scale));
    grid->addLayout(colorHeader);
    grid->addLayout(colors);
    grid->addSpacing(ScaledPixels(4, scale));
    grid->addWidget(FieldLabel(this, "TagsLabel", LookupText(SPropertiesTags), FTagsEdit));
    grid->addWidget(FTagsEdit);
    grid->addWidget(FieldLabel(this, "CommentLabel", LookupText(SPropertiesComment), FComment));
    grid->addWidget(FComment, 1);

    FSave = new QPushButton(LookupText(SDialogSave), this);
    FSave->setObjectName(QStringLiteral("SaveButton"));
    FSave->setDefault(true);
    FCancel = new QPushButton(LookupText(SDialogCancel), this);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton* button : {FSave, FCancel}) button->setMinimumWidth(ScaledPixels(96, scale));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FSave);
    buttons->addWidget(FCancel);

    auto* root = new QVBoxLayout(this);
    const int margin = ScaledPixels(16, scale);
    root->setContentsMargins(margin, margin, margin, ScaledPixels(12, scale));
    root->addLayout(grid, 1);
    root->addSpacing(ScaledPixels(8, scale));
    root->addLayout(buttons);

    connect(FSave, &QPushButton::clicked, this, &TFolderPropertiesForm::Save);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FColorButtons, &QButtonGroup::idClicked, this, [this](int color) {
        FColor = color;
        ShowPreview();
    });
    ChooseColor(0);
    FitDialogToOwner(*this, owner, QSize(560, 500), QSize(560, 500));
    setFixedSize(size().expandedTo(sizeHint()));
    FName->setFocus();
}

void TFolderPropertiesForm::ChooseColor(int color) {
    FColor = color;
    if (QAbstractButton* button = FColorButtons->button(color)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = FColorButtons->checkedButton()) {
        FColorButtons->setExclusive(false);
        checked->setChecked(false);
        FColorButtons->setExclusive(true);
    }
    ShowPreview();
}

void TFolderPropertiesForm::ShowPreview() {
    const double ratio = devicePixelRatioF();
    const int side = FPreview->width();
    QPixmap image = QPixmap::fromImage(FColorImages.Render(
        FolderIconIndex(FColor, 0), QSize(static_cast<int>(side * ratio), static_cast<int>(side * ratio))));
    image.setDevicePixelRatio(ratio);
    FPreview->setPixmap(image);
}

void TFolderPropertiesForm::Load(const TLibraryNode& node) {
    if (node.Kind != nkFolder) throw EArgumentError(LookupText(SFolderProperties));
    if (node.Deleted) throw EInvalidOperation(LookupText(SLibItemUnavailable));
    FName->setText(node.Title);
    FTagsEdit->setText(node.Tags);
    FComment->setPlainText(node.Comment);
    ChooseColor(node.FolderColor);
}

void TFolderPropertiesForm::Store(TLibraryNode& node) const {
    node.Title = TrimmedName(FName->text());
    node.Tags = FTagsEdit->text();
    node.Comment = FComment->toPlainText();
    node.FolderColor = FColor;
    node.IconKey = QStringLiteral("folder");
}

bool TFolderPropertiesForm::Edit(QWidget* owner, TLibraryNode& node) {
    TFolderPropertiesForm form(owner);
    form.Load(node);
    if (form.exec() != QDialog::Accepted) return false;
    form.Store(node);
    return true;
}

void TFolderPropertiesForm::Warn(const QString& message) {
    QMessageBox::warning(this, windowTitle(), message, QMessageBox::Ok);
}

void TFolderPropertiesForm::Save() {
    if (!NameAcceptable(FName->text())) {
        Warn(LookupText(STitleRequired));
        FName->setFocus();
        return;
    }
    if (FColor < 0 || FColor >= kFolderColorCount) {
        Warn(LookupText(SInvalidFolderColor));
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

}  // namespace quenlith
