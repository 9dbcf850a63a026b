#include "navigation/markdown_preview.h"

#include "navigation/bindings_form.h"
#include "navigation/dialog_support.h"
#include "navigation/strings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quenlith {

namespace {

// A label that shows one line and ends in an ellipsis when it is too long.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void SetFullText(const QString& text) {
        FText = text;
        setToolTip(text);
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

private:
    void Elide() { setText(fontMetrics().elidedText(FText, Qt::ElideRight, std::max(0, width()))); }
    QString FText;
};

}  // namespace

TMarkdownPreviewForm::TMarkdownPreviewForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("MarkdownPreviewForm"));
    setFont(DialogFont(13));
    const double scale = DialogScale(owner ? owner : this);
    const int margin = ScaledPixels(12, scale);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    auto* summary = new TElidedLabel(top);
    FSummary = summary;
    FSummary->setObjectName(QStringLiteral("SummaryLabel"));
    QFont bold = DialogFont(18);
    bold.setBold(true);
    FSummary->setFont(bold);
    FSourcesHint = new QLabel(top);
    FSourcesHint->setObjectName(QStringLiteral("SourcesHint"));
    FSourcesHint->setWordWrap(true);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(margin, margin, margin, ScaledPixels(6, scale));
    topLayout->addWidget(FSummary);
    topLayout->addWidget(FSourcesHint);

    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("Pages"));
    FMarkdownTab = new QWidget;
    FMarkdownTab->setObjectName(QStringLiteral("MarkdownTab"));
    FMemo = new QPlainTextEdit(FMarkdownTab);
    FMemo->setObjectName(QStringLiteral("MarkdownMemo"));
    FMemo->setReadOnly(true);
    FMemo->setFont(MonospaceFont(15));
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->document()->setDocumentMargin(ScaledPixels(12, scale));
    FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* memoLayout = new QVBoxLayout(FMarkdownTab);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    memoLayout->addWidget(FMemo);
    FSourcesTab = new QWidget;
    FSourcesTab->setObjectName(QStringLiteral("SourcesTab"));
    FSources = new QTreeWidget(FSourcesTab);
    FSources->setObjectName(QStringLiteral("SourcesList"));
    FSources->setRootIsDecorated(false);
    FSources->setItemsExpandable(false);
    FSources->setSelectionBehavior(QAbstractItemView::SelectRows);
    FSources->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FSources->setHeaderLabels({LookupText(SPreviewOrder), LookupText(SPreviewName), LookupText(SPreviewRole),
                               LookupText(SPreviewLinkedFrom)});
    const int widths[] = {40, 330, 110, 410};
    for (int i = 0; i < 4; ++i) FSources->setColumnWidth(i, ScaledPixels(widths[i], scale));
    auto* sourcesLayout = new QVBoxLayout(FSourcesTab);
    sourcesLayout->setContentsMargins(0, 0, 0, 0);
    sourcesLayout->addWidget(FSources);
    FPages->addTab(FMarkdownTab, LookupText(SPreviewMarkdown));
    FPages->addTab(FSourcesTab, LookupText(SPreviewSources));

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    FWrap = new QCheckBox(LookupText(SPreviewWrap), bottom);
    FWrap->setObjectName(QStringLiteral("WrapCheck"));
    FWrap->setChecked(true);
    FConfigure = new QPushButton(LookupText(SPreviewConfigure), bottom);
    FConfigure->setObjectName(QStringLiteral("ConfigureButton"));
    FConfigure->setAutoDefault(false);
    FCopy = new QPushButton(LookupText(SPreviewCopy), bottom);
    FCopy->setObjectName(QStringLiteral("CopyButton"));
    FCopy->setAutoDefault(false);
    FClose = new QPushButton(LookupText(SPreviewClose), bottom);
    FClose->setObjectName(QStringLiteral("CloseButton"));
    FClose->setDefault(true);
    for (QPushButton* button : {FCopy, FClose}) button->setMinimumWidth(ScaledPixels(96, scale));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(margin, ScaledPixels(8, scale), margin, margin);
    bottomLayout->addWidget(FWrap);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(FConfigure);
    bottomLayout->addWidget(FCopy);
    bottomLayout->addWidget(FClose);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(top);
    auto* pagesHolder = new QWidget(this);
    auto* pagesLayout = new QVBoxLayout(pagesHolder);
    pagesLayout->setContentsMargins(margin, 0, margin, 0);
    pagesLayout->addWidget(FPages);
    root->addWidget(pagesHolder, 1);
    root->addWidget(bottom);

    connect(FWrap, &QCheckBox::toggled, this, [this](bool wrap) { SetWrap(wrap); });
    connect(FCopy, &QPushButton::clicked, this, [this] { CopyAll(); });
    connect(FConfigure, &QPushButton::clicked, this, [this] { done(kConfigureResult); });
    connect(FClose, &QPushButton::clicked, this, [this] { done(kCloseResult); });
    SetWrap(true);
    FitDialogToOwner(*this, owner, QSize(960, 680), QSize(640, 420));
}

void TMarkdownPreviewForm::LoadText(const QString& title, const QString& markdown) {
    setWindowTitle(title);
    FMarkdown = markdown;
    FMemo->setPlainText(markdown);
    FMemo->moveCursor(QTextCursor::Start);
    FCopy->setText(LookupText(SPreviewCopy));
    static_cast<TElidedLabel*>(FSummary)->SetFullText(title);
    FPages->setTabVisible(FPages->indexOf(FSourcesTab), false);
    FSourcesHint->setText(LookupText(SPreviewReadOnly));
    FConfigure->hide();
    FPages->setCurrentWidget(FMarkdownTab);
}

void TMarkdownPreviewForm::LoadAssembled(const TLibraryNode& prompt, const TAssembledPrompt& assembled,
                                         IAppRepository& repository) {
    const QList<TPreviewSourceRow> rows = PreviewSourceRows(prompt, assembled, repository);
    LoadText(LookupText(SPreviewTitle), assembled.Markdown);
    static_cast<TElidedLabel*>(FSummary)->SetFullText(prompt.Title);
    FSourcesHint->setText(PreviewSummary(assembled));
    FPages->setTabVisible(FPages->indexOf(FSourcesTab), true);
    FConfigure->show();
    FSources->clear();
    for (const TPreviewSourceRow& row : rows)
        new QTreeWidgetItem(FSources, {row.Number, row.Name, row.Role, row.LinkedFrom});
}

bool TMarkdownPreviewForm::ExecuteAssembled(QWidget* owner, const TLibraryNode& prompt,
                                            const TAssembledPrompt& assembled, IAppRepository& repository) {
    TMarkdownPreviewForm form(owner);
    form.LoadAssembled(prompt, assembled, repository);
    return form.exec() == kConfigureResult;
}

void TMarkdownPreviewForm::CopyAll() {
    QGuiApplication::clipboard()->setText(FMarkdown);
    FCopy->setText(LookupText(SPreviewCopied));
}

void TMarkdownPreviewForm::SetWrap(bool wrap) {
    FMemo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    FMemo->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (FWrap->isChecked() != wrap) FWrap->setChecked(wrap);
}

void RunAssembledPreview(QWidget* owner, IAppRepository& app, ILibraryRepository& library, std::int64_t promptID,
                         IOpenTabTexts* tabs) {
    for (;;) {
        const TLibraryNode prompt = app.GetNode(nkDocument, promptID);
        const TAssembledPrompt assembled = AssembleWithOpenTabs(app, library, promptID, tabs);
        if (!TMarkdownPreviewForm::ExecuteAssembled(owner, prompt, assembled, app)) return;
        if (!TBindingsForm::Execute(owner, app, prompt)) return;
    }
}

}  // namespace quenlith
