#include "navigation/history_form.h"

#include "editor/editor_errors.h"
#include "editor/markdown_editor.h"
#include "navigation/dialog_support.h"
#include "navigation/strings.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace quenlith {

THistoryForm::THistoryForm(QWidget* owner, IAppRepository& repository, std::int64_t documentID)
    : QDialog(owner), FRepository(repository) {
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(LookupText(SHistoryMessage044));
    setFont(DialogFont(13));
    const double scale = DialogScale(owner ? owner : this);
    const int margin = ScaledPixels(12, scale);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setHandleWidth(ScaledPixels(6, scale));
    splitter->setChildrenCollapsible(false);
    FList = new QListWidget(splitter);
    FList->setObjectName(QStringLiteral("VersionList"));
    FList->setAccessibleName(LookupText(SHistoryMessage044));
    FMemo = new QPlainTextEdit(splitter);
    FMemo->setObjectName(QStringLiteral("ContentMemo"));
    FMemo->setReadOnly(true);
    FMemo->setFont(MonospaceFont(13));
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    splitter->addWidget(FList);
    splitter->addWidget(FMemo);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ScaledPixels(270, scale), ScaledPixels(700, scale)});

    FRestore = new QPushButton(LookupText(SHistoryMessage045), this);
    FRestore->setObjectName(QStringLiteral("RestoreButton"));
    FRestore->setDefault(true);
    auto* cancel = new QPushButton(LookupText(SDialogCancel), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setMinimumWidth(ScaledPixels(96, scale));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FRestore);
    buttons->addWidget(cancel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(margin, margin, margin, margin);
    root->setSpacing(ScaledPixels(8, scale));
    root->addWidget(splitter, 1);
    root->addLayout(buttons);

    connect(FRestore, &QPushButton::clicked, this, [this] {
        if (FBrowser.HasShown()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    FBrowser.Load(repository, documentID);
    FList->addItems(FBrowser.Lines());
    FRestore->setEnabled(false);
    connect(FList, &QListWidget::currentRowChanged, this, [this](int line) { ShowLine(line); });
    if (FList->count() > 0) FList->setCurrentRow(0);
    FitDialogToOwner(*this, owner, QSize(1000, 680), QSize(680, 400));
}

THistoryForm* THistoryForm::CreateFor(QWidget* owner, IAppRepository& repository, std::int64_t documentID) {
    return new THistoryForm(owner, repository, documentID);
}

void THistoryForm::ShowLine(int line) {
    // A revision that cannot be read leaves nothing shown, so Restore can
    // never apply another revision than the highlighted one.
    const bool read = RunReportingErrors(this, [this, line] { FBrowser.Select(FRepository, line); });
    FMemo->setPlainText(read && FBrowser.HasShown() ? FBrowser.Shown().Markdown : QString());
    FRestore->setEnabled(FBrowser.HasShown());
}

bool THistoryForm::Execute(QWidget* owner, IAppRepository& repository, std::int64_t documentID, QString& markdown) {
    markdown.clear();
    THistoryForm form(owner, repository, documentID);
    if (form.exec() != QDialog::Accepted || !form.FBrowser.HasShown()) return false;
    markdown = form.FBrowser.Shown().Markdown;
    return true;
}

bool RunDocumentHistory(QWidget* owner, IAppRepository& repository, std::int64_t documentID, TMarkdownEditor& editor) {
    QString markdown;
    if (!THistoryForm::Execute(owner, repository, documentID, markdown)) return false;
    editor.ImportMarkdown(markdown);
    return true;
}

}  // namespace quenlith
