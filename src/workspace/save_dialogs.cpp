#include "workspace/save_dialogs.h"

#include "workspace/strings.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace quenlith {
namespace {

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    return button;
}

}  // namespace

void FitToOwnerScreen(QDialog& dialog, QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const double scale = std::max(96.0, static_cast<double>(dialog.logicalDpiX())) / 96.0;
    const int margin = static_cast<int>(std::lround(12 * scale));
    const QRect area = screen->availableGeometry().adjusted(margin, margin, -margin, -margin);
    QSize size = dialog.size().boundedTo(area.size());
    dialog.setMaximumSize(dialog.maximumSize().boundedTo(area.size()));
    dialog.resize(size);
    const QPoint centre = owner && owner->isVisible() ? owner->frameGeometry().center() : area.center();
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(centre);
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - size.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    dialog.move(frame.topLeft());
}

// ---- external save ----------------------------------------------------------------

TExternalSaveForm::TExternalSaveForm(QWidget* owner, const QString& fileName, bool closing, const QString& title)
    : QDialog(owner), FFileName(fileName) {
    setObjectName(QStringLiteral("ExternalSaveForm"));
    setWindowTitle(LookupText(SSaveDocumentTitle));
    const QString shortName = fileName.section(QLatin1Char('/'), -1);
    QuestionLabel = NamedLabel(this, "QuestionLabel",
                               closing ? LookupText(SSaveChangesTo).arg(shortName) : LookupText(SWhereToSave));
    QFont bold = QuestionLabel->font();
    bold.setBold(true);
    // The interface font may be sized in pixels, and then has no point size.
    if (bold.pixelSize() > 0) bold.setPixelSize(qRound(bold.pixelSize() * 1.15));
    else bold.setPointSizeF(bold.pointSizeF() * 1.15);
    QuestionLabel->setFont(bold);
    FileLabel = NamedLabel(this, "FileLabel", fileName);
    FileLabel->setToolTip(fileName);
    FileLabel->setAccessibleName(fileName);
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The full path never widens the dialog: it is shortened to fit instead.
    FileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FileLabel->setMinimumWidth(1);
    HintLabel = NamedLabel(this, "HintLabel", LookupText(SExternalSaveHint));
    HintLabel->setWordWrap(true);
    NameLabel = NamedLabel(this, "NameLabel", LookupText(SLibraryDocumentName));
    NameEdit = new QLineEdit(title, this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameEdit->setMaxLength(240);
    NameEdit->setAccessibleName(LookupText(SLibraryDocumentName));
    NameLabel->setBuddy(NameEdit);

    FileButton = NamedButton(this, "FileButton", LookupText(SSaveToFile));
    LibraryButton = NamedButton(this, "LibraryButton", LookupText(SSaveIntoLibraryButton));
    DiscardButton = NamedButton(this, "DiscardButton", LookupText(SDiscardChanges));
    CancelButton = NamedButton(this, "CancelButton", LookupText(SCancel));
    FileButton->setDefault(true);
    DiscardButton->setVisible(closing);
    connect(FileButton, &QPushButton::clicked, this, [this] { Choose(esFile); });
    connect(LibraryButton, &QPushButton::clicked, this, [this] { Choose(esLibrary); });
    connect(DiscardButton, &QPushButton::clicked, this, [this] { Choose(esDiscard); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(QuestionLabel);
    layout->addWidget(FileLabel);
    layout->addWidget(HintLabel);
    layout->addSpacing(6);
    layout->addWidget(NameLabel);
    layout->addWidget(NameEdit);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(FileButton);
    buttons->addWidget(LibraryButton);
    buttons->addWidget(DiscardButton);
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(700, 256);
    FitToOwnerScreen(*this, owner);
}

void TExternalSaveForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The path is shortened in the middle when it does not fit.
    FileLabel->setText(FileLabel->fontMetrics().elidedText(FFileName, Qt::ElideMiddle, FileLabel->width()));
}

void TExternalSaveForm::Choose(TExternalSaveDecision decision) {
    FDecision = decision;
    accept();
}

QString TExternalSaveForm::Title() const { return NameEdit->text().trimmed(); }

TExternalSaveDecision TExternalSaveForm::Execute(QWidget* owner, const QString& fileName, bool closing,
                                                 QString& title) {
    TExternalSaveForm form(owner, fileName, closing, title);
    if (form.exec() != QDialog::Accepted) return esCancel;
    if (form.Decision() == esLibrary) title = form.Title();
    return form.Decision();
}

// ---- save error ------------------------------------------------------------------------

TSaveErrorForm::TSaveErrorForm(QWidget* owner, const QString& title, const QString& error) : QDialog(owner) {
    setObjectName(QStringLiteral("SaveErrorForm"));
    setWindowTitle(LookupText(SUnableToSaveCaption) + title);
    ErrorMemo = new QPlainTextEdit(error, this);
    ErrorMemo->setObjectName(QStringLiteral("ErrorMemo"));
    ErrorMemo->setReadOnly(true);
    ErrorMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ErrorMemo->setAccessibleName(windowTitle());
    RetryButton = NamedButton(this, "RetryButton", LookupText(SRetrySave));
    ExportButton = NamedButton(this, "ExportButton", LookupText(SExportMarkdownButton));
    DiscardButton = NamedButton(this, "DiscardButton", LookupText(SDiscardEdits));
    ContinueButton = NamedButton(this, "ContinueButton", LookupText(SKeepWorking));
    RetryButton->setDefault(true);
    connect(RetryButton, &QPushButton::clicked, this, [this] { done(100 + srRetry); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { done(100 + srExport); });
    connect(DiscardButton, &QPushButton::clicked, this, [this] { done(100 + srDiscard); });
    connect(ContinueButton, &QPushButton::clicked, this, [this] { done(100 + srKeepWorking); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->addWidget(ErrorMemo, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(RetryButton);
    buttons->addWidget(ExportButton);
    buttons->addWidget(DiscardButton);
    buttons->addStretch(1);
    buttons->addWidget(ContinueButton);
    layout->addLayout(buttons);
    resize(720, 252);
    FitToOwnerScreen(*this, owner);
}

int TSaveErrorForm::Execute(QWidget* owner, const QString& title, const QString& error) {
    TSaveErrorForm form(owner, title, error);
    const int result = form.exec() - 100;
    return result >= srRetry && result <= srKeepWorking ? result : srKeepWorking;
}

// ---- standard questions ----------------------------------------------------------------------

TSaveQuestions StandardSaveQuestions(QWidget* owner, std::function<bool()> ensureLibrary) {
    TSaveQuestions questions;
    questions.AskYesNoCancel = [owner](const QString& question) {
        const auto answer = QMessageBox::question(owner, QCoreApplication::applicationName(), question,
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                  QMessageBox::Yes);
        return answer == QMessageBox::Yes ? qaYes : answer == QMessageBox::No ? qaNo : qaCancel;
    };
    questions.AskText = [owner](const QString& caption, const QString& prompt, QString& value) {
        QInputDialog dialog(owner);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(value);
        dialog.setInputMode(QInputDialog::TextInput);
        if (dialog.exec() != QDialog::Accepted) return false;
        value = dialog.textValue();
        return true;
    };
    questions.Warn = [owner](const QString& warning) {
        QMessageBox::warning(owner, QCoreApplication::applicationName(), warning, QMessageBox::Ok);
    };
    questions.AskExternal = [owner](const QString& fileName, bool closing, QString& title) {
        return TExternalSaveForm::Execute(owner, fileName, closing, title);
    };
    questions.EnsureLibrary = std::move(ensureLibrary);
    return questions;
}

}  // namespace quenlith
