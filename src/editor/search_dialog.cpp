#include "editor/search_dialog.h"

#include "editor/input_strings.h"
#include "markdown/editing_strings.h"
#include "markdown/session.h"
#include "platform/errors.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlith {

namespace {

QPushButton* ActionButton(QWidget* parent, int tag, const TextConstant& caption) {
    auto* button = new QPushButton(LookupText(caption), parent);
    button->setObjectName(QStringLiteral("SearchAction%1").arg(tag));
    button->setMinimumSize(142, 30);
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const TextConstant& caption, QWidget* buddy) {
    auto* label = new QLabel(LookupText(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

}  // namespace

TMDSearchDialog::TMDSearchDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FindReplaceDialog"));
    setWindowTitle(LookupText(SMDFindReplaceCaption));
    setFont(QFont(QStringLiteral("Segoe UI"), 10));
    setModal(false);

    FQuery = new QLineEdit(this);
    FQuery->setObjectName(QStringLiteral("FindEdit"));
    FQuery->setMinimumWidth(508);
    FReplacement = new QLineEdit(this);
    FReplacement->setObjectName(QStringLiteral("ReplaceEdit"));
    auto* findLabel = Label(this, "FindLabel", SMDFindLabel, FQuery);
    FReplaceLabel = Label(this, "ReplaceWithLabel", SMDReplaceWithLabel, FReplacement);
    FCase = new QCheckBox(LookupText(SMDMatchCase), this);
    FCase->setObjectName(QStringLiteral("MatchCaseCheck"));
    FWord = new QCheckBox(LookupText(SMDWholeWords), this);
    FWord->setObjectName(QStringLiteral("WholeWordsCheck"));
    auto* next = ActionButton(this, 1, SMDFindNext);
    auto* previous = ActionButton(this, 2, SMDFindPrevious);
    auto* close = ActionButton(this, 0, SMDFindClose);
    FReplace = ActionButton(this, 3, SMDReplaceButton);
    FReplaceAll = ActionButton(this, 4, SMDReplaceAllButton);
    next->setDefault(true);
    FStatus = new QLabel(LookupText(SMDSearchIntro), this);
    FStatus->setObjectName(QStringLiteral("SearchStatusLabel"));
    FStatus->setWordWrap(true);
    FStatus->setMinimumHeight(38);
    FStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 10);
    root->setSpacing(4);
    root->addWidget(findLabel);
    root->addWidget(FQuery);
    root->addSpacing(8);
    root->addWidget(FReplaceLabel);
    root->addWidget(FReplacement);
    root->addSpacing(8);
    auto* checks = new QHBoxLayout;
    checks->addWidget(FCase, 1);
    checks->addWidget(FWord, 1);
    root->addLayout(checks);
    root->addSpacing(10);
    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(16);
    buttons->setVerticalSpacing(10);
    buttons->addWidget(next, 0, 0);
    buttons->addWidget(previous, 0, 1);
    buttons->setColumnStretch(2, 1);
    buttons->addWidget(close, 0, 3);
    buttons->addWidget(FReplace, 1, 0);
    buttons->addWidget(FReplaceAll, 1, 1);
    root->addLayout(buttons);
    root->addSpacing(10);
    root->addWidget(FStatus);

    connect(FQuery, &QLineEdit::textChanged, this, [this] { ShowKeyboardHelp(); });
    connect(FCase, &QCheckBox::clicked, this, [this] { ShowKeyboardHelp(); });
    connect(FWord, &QCheckBox::clicked, this, [this] { ShowKeyboardHelp(); });
    connect(next, &QPushButton::clicked, this, [this] { Find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { Find(true); });
    connect(FReplace, &QPushButton::clicked, this, [this] { Replace(); });
    connect(FReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    // Escape and Close both hide the dialog through reject().
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

TMDSearchDialog::~TMDSearchDialog() = default;

QString TMDSearchDialog::Query() const { return FQuery->text(); }

void TMDSearchDialog::SetQuery(const QString& query) { FQuery->setText(query); }

QString TMDSearchDialog::Status() const { return FStatus->text(); }

TMDSearchOptions TMDSearchDialog::Options() const {
    TMDSearchOptions options = 0;
    if (FCase->isChecked()) options |= SearchOptionBit(soMatchCase);
    if (FWord->isChecked()) options |= SearchOptionBit(soWholeWord);
    return options;
}

void TMDSearchDialog::SetStatus(const QString& text) { FStatus->setText(text); }

void TMDSearchDialog::ShowKeyboardHelp() { SetStatus(LookupText(SMDSearchKeyboardHelp)); }

void TMDSearchDialog::Prepare(TMDSession* session, bool replaceMode) {
    FSession = session;
    FReplaceMode = replaceMode;
    FReplaceLabel->setVisible(replaceMode);
    FReplacement->setVisible(replaceMode);
    FReplace->setVisible(replaceMode);
    FReplaceAll->setVisible(replaceMode);
    setWindowTitle(LookupText(replaceMode ? SMDFindReplaceCaption : SMDFindCaption));
    if (session && session->HasSelection()) {
        TMDPosition s, e;
        session->SelectionBounds(s, e);
        if (s.Block == e.Block && s.Cell == e.Cell) {
            const QString text = session->SelectedText();
            if (text.size() <= kMaxSelectionQuery && !text.contains(QLatin1Char('\n'))) FQuery->setText(text);
        }
    }
    adjustSize();
    show();
    raise();
    activateWindow();
    FQuery->setFocus();
    FQuery->selectAll();
}

bool TMDSearchDialog::Find(bool backwards) {
    if (!FSession) return false;
    const QString query = Query();
    if (query.isEmpty()) {
        SetStatus(LookupText(SMDSearchEmpty));
        return false;
    }
    bool wrapped = false;
    if (!FindNextMatch(*FSession, query, Options(), backwards, wrapped)) {
        SetStatus(LookupText(SMDSearchNoMatch));
        return false;
    }
    SetStatus(LookupText(wrapped ? SMDSearchWrapped : SMDSearchSelected));
    return true;
}

void TMDSearchDialog::Replace() {
    if (!FSession) return;
    try {
        if (ReplaceCurrentMatch(*FSession, Query(), FReplacement->text(), Options())) {
            Find(false);
            SetStatus(LookupText(SMDSearchReplaced) + Status());
        } else if (Find(false)) {
            SetStatus(LookupText(SMDSearchMatchFound));
        }
    } catch (const EQuenlithError& error) {
        SetStatus(error.message());
    }
}

void TMDSearchDialog::ReplaceAll() {
    if (!FSession) return;
    try {
        const int count = ReplaceAllMatches(*FSession, Query(), FReplacement->text(), Options());
        SetStatus(LookupText(SMDReplaceCount).replace(QStringLiteral("%d"), QString::number(count)));
    } catch (const EQuenlithError& error) {
        SetStatus(error.message());
    }
}

void TMDSearchDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (FOnHide) FOnHide();
}

}  // namespace quenlith
