#include "editor/editor_dialogs.h"

#include "editor/input_strings.h"
#include "markdown/editing_strings.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlith {

namespace {

QFont DialogFont() { return QFont(QStringLiteral("Segoe UI"), 10); }

// A label above its edit box; both named after the box.
QLineEdit* AddLabelledEdit(QWidget* dialog, QVBoxLayout* layout, const QString& name, const TextConstant& caption) {
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(name);
    auto* label = new QLabel(LookupText(caption), dialog);
    label->setObjectName(name + QStringLiteral("Label"));
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addSpacing(10);
    return edit;
}

QPushButton* DialogButton(QWidget* parent, const QString& name, const TextConstant& caption, int width) {
    auto* button = new QPushButton(LookupText(caption), parent);
    button->setObjectName(name);
    button->setMinimumSize(width, 30);
    button->setAutoDefault(false);
    return button;
}

TMDImageDialog::TFileChooser& FileChooser() {
    static TMDImageDialog::TFileChooser chooser;
    return chooser;
}

}  // namespace

// ---- Link dialog -------------------------------------------------------------------

TMDLinkEdit PrepareLinkEdit(const TMDSession& session) {
    TMDLinkEdit edit;
    if (!session.InlineSelection(edit.Start, edit.End)) throw EArgumentError(LookupText(SMDInlineSelectionError));
    TMDPosition a, z;
    TMDRun link;
    if (session.LinkRange(a, z, link)) {
        edit.Found = true;
        edit.URL = link.LinkURL();
        edit.Title = link.LinkTitle();
        if (!session.HasSelection()) {
            edit.Start = a;
            edit.End = z;
        }
    }
    const TMDBlock* leaf = session.Document().TextBlock(edit.Start);
    edit.Text = leaf->Text().mid(edit.Start.Offset, edit.End.Offset - edit.Start.Offset);
    edit.HasImage = edit.Text.contains(kObjectChar);
    return edit;
}

TMDLinkDialog::TMDLinkDialog(const TMDLinkEdit& edit, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("LinkPropertiesDialog"));
    setWindowTitle(LookupText(SMDLinkCaption));
    setFont(DialogFont());
    setMinimumWidth(520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(4);
    FText = AddLabelledEdit(this, root, QStringLiteral("LinkTextEdit"), SMDLinkTextLabel);
    FAddress = AddLabelledEdit(this, root, QStringLiteral("LinkAddressEdit"), SMDLinkAddressLabel);
    FTitle = AddLabelledEdit(this, root, QStringLiteral("LinkTitleEdit"), SMDLinkTitleLabel);
    if (edit.HasImage) {
        FText->setText(LookupText(SMDLinkImageText));
        FText->setEnabled(false);
    } else {
        FText->setText(edit.Text);
    }
    FAddress->setText(edit.URL);
    FTitle->setText(edit.Title);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    if (edit.Found) {
        auto* remove = DialogButton(this, QStringLiteral("ActionButton%1").arg(kResultRemove), SMDRemoveLink, 112);
        connect(remove, &QPushButton::clicked, this, [this] { done(kResultRemove); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    auto* save = DialogButton(this, QStringLiteral("ActionButton%1").arg(kResultOK), SMDDialogSave, 112);
    auto* cancel = DialogButton(this, QStringLiteral("ActionButton%1").arg(kResultCancel), SMDDialogCancel, 112);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { done(kResultOK); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addSpacing(6);
    root->addLayout(buttons);

    QLineEdit* focus = edit.Text.isEmpty() ? FText : FAddress;
    focus->setFocus();
    focus->selectAll();
}

QString TMDLinkDialog::LinkText() const { return FText->text(); }
QString TMDLinkDialog::Address() const { return FAddress->text(); }
QString TMDLinkDialog::LinkTitle() const { return FTitle->text(); }

bool EditLinkDialog(QWidget* editor, TMDSession& session) {
    const TMDLinkEdit edit = PrepareLinkEdit(session);
    int result = QDialog::Rejected;
    QString text, address, title;
    {
        TMDLinkDialog dialog(edit, editor);
        result = dialog.exec();
        text = dialog.LinkText();
        address = dialog.Address();
        title = dialog.LinkTitle();
    }
    if (result == TMDLinkDialog::kResultOK) {
        session.SetLink(address, title, edit.HasImage ? edit.Text : text);
        return true;
    }
    if (result == TMDLinkDialog::kResultRemove) {
        session.RemoveLink();
        return true;
    }
    return false;
}

// ---- Image dialog ------------------------------------------------------------------

QString ImageReferenceForFile(const QString& fileName) {
    QString out;
    out.reserve(fileName.size() + 8);
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        if (u == u'%' || u == u'#' || u == u'?' || u < 0x20 || u == 0x7F)
            out += QStringLiteral("%%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

TMDImageDialog::TMDImageDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ImagePropertiesDialog"));
    setWindowTitle(LookupText(SMDImageCaption));
    setFont(DialogFont());
    setMinimumWidth(520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 14);
    root->setSpacing(4);

    FSource = new QLineEdit(this);
    FSource->setObjectName(QStringLiteral("ImageSourceEdit"));
    auto* sourceLabel = new QLabel(LookupText(SMDImageSource), this);
    sourceLabel->setObjectName(QStringLiteral("ImageSourceEditLabel"));
    sourceLabel->setBuddy(FSource);
    auto* browse = DialogButton(this, QStringLiteral("BrowseButton"), SMDImageBrowse, 90);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    root->addWidget(sourceLabel);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(10);
    sourceRow->addWidget(FSource, 1);
    sourceRow->addWidget(browse);
    root->addLayout(sourceRow);
    root->addSpacing(10);
    FAlt = AddLabelledEdit(this, root, QStringLiteral("ImageAltEdit"), SMDImageAltLabel);
    FTitle = AddLabelledEdit(this, root, QStringLiteral("ImageTitleEdit"), SMDImageTitleLabel);
    auto* help = new QLabel(LookupText(SMDExternalImagesHelp), this);
    help->setObjectName(QStringLiteral("ExternalImagesHelpLabel"));
    help->setWordWrap(true);
    root->addWidget(help);
    root->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    buttons->addStretch(1);
    auto* save = DialogButton(this, QStringLiteral("SaveButton"), SMDDialogSave, 110);
    auto* cancel = DialogButton(this, QStringLiteral("CancelButton"), SMDDialogCancel, 110);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    FSource->setFocus();
}

void TMDImageDialog::SetFileChooser(TFileChooser chooser) { FileChooser() = std::move(chooser); }

void TMDImageDialog::Browse() {
    QString file;
    if (FileChooser()) {
        file = FileChooser()(*this);
    } else {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QtFileFilter(LookupText(SMDImageFilter)));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    if (file.isEmpty()) return;
    const QFileInfo info(file);
    if (!info.isFile()) return;
    FSource->setText(ImageReferenceForFile(info.absoluteFilePath()));
}

bool EditImageDialog(QWidget* editor, TMDSession& session) {
    int result = QDialog::Rejected;
    QString source, alt, title;
    {
        TMDImageDialog dialog(editor);
        TMDPosition p;
        TMDRun image;
        if (session.ImageAtCaret(p, image)) {
            dialog.SourceEdit()->setText(image.ImageSource());
            dialog.AltEdit()->setText(image.ImageAlt());
            dialog.TitleEdit()->setText(image.ImageTitle());
        }
        result = dialog.exec();
        source = dialog.SourceEdit()->text();
        alt = dialog.AltEdit()->text();
        title = dialog.TitleEdit()->text();
    }
    if (result != QDialog::Accepted) return false;
    session.UpdateImage(source, alt, title);
    return true;
}

}  // namespace quenlith
