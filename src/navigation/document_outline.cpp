#include "navigation/document_outline.h"

#include "editor/editor_errors.h"
#include "editor/markdown_editor.h"
#include "markdown/session.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QTreeView>

namespace quenlith {

TDocumentOutline::TDocumentOutline(QTreeView* view, QObject* parent)
    : QObject(parent), FView(view), FModel(new TOutlineModel(this)) {
    FView->setModel(FModel);
    FView->setHeaderHidden(true);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setExpandsOnDoubleClick(false);
    FView->setRootIsDecorated(false);
    FView->setItemsExpandable(false);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setIconSize(QSize(0, 0));
    FView->setAnimated(false);
    FView->setUniformRowHeights(false);
    FView->setMouseTracking(true);
    // No expand buttons: the style would still draw them beside nested headings.
    FView->setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
    ApplyFont();
    // The outline always stays fully expanded.
    connect(FView, &QTreeView::collapsed, this, [this](const QModelIndex& index) { FView->expand(index); });
    connect(FView, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { Navigate(index); });
    FView->installEventFilter(this);
}

TDocumentOutline::~TDocumentOutline() {
    if (FView) {
        FView->removeEventFilter(this);
        disconnect(FView, nullptr, this, nullptr);
        if (FView->model() == FModel) FView->setModel(nullptr);
        FView->setStyleSheet(QString());
    }
}

void TDocumentOutline::ApplyFont() {
    if (!FView) return;
    const QFont font = FView->font();
    FModel->SetBaseFont(font, QFontInfo(font).pixelSize(), FView->logicalDpiY() / 96.0);
}

void TDocumentOutline::SetTheme() {
    if (!FView) return;
    const QPalette app = QApplication::palette();
    QPalette own = FView->palette();
    own.setColor(QPalette::Base, app.color(QPalette::Window));
    own.setColor(QPalette::Window, app.color(QPalette::Window));
    own.setColor(QPalette::Text, app.color(QPalette::WindowText));
    FView->setPalette(own);
    ApplyFont();
    FView->viewport()->update();
}

void TDocumentOutline::Sync(TMarkdownEditor* editor) { Sync(editor ? &editor->Session() : nullptr); }

void TDocumentOutline::Sync(const TMDSession* session) {
    const QUuid sessionID = session ? session->SessionID() : QUuid();
    const std::int64_t version = session ? session->ContentVersion() : -1;
    if (!FView || (sessionID == FSessionID && version == FVersion)) return;
    QList<TDocumentHeading> headings = CollectHeadings(session ? &session->Document() : nullptr);
    const bool sameSession = sessionID == FSessionID;
    if (!HeadingStructureChanged(FModel->Headings(), headings, sameSession)) {
        FModel->Refresh(std::move(headings));
    } else {
        std::int64_t focusedBlock = 0;
        if (sameSession) {
            const int focused = FModel->HeadingOf(FView->currentIndex());
            if (focused >= 0) focusedBlock = FModel->Headings()[focused].BlockID;
        }
        FView->setUpdatesEnabled(false);
        FModel->Rebuild(std::move(headings));
        FView->expandAll();
        if (focusedBlock != 0) {
            for (int i = 0; i < FModel->Headings().size(); ++i) {
                if (FModel->Headings()[i].BlockID != focusedBlock) continue;
                FView->selectionModel()->setCurrentIndex(FModel->IndexOfHeading(i),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
        }
        FView->setUpdatesEnabled(true);
    }
    FSessionID = sessionID;
    FVersion = version;
}

void TDocumentOutline::Navigate(const QModelIndex& index) {
    const int heading = FModel->HeadingOf(index);
    if (heading < 0 || !FOnNavigate) return;
    try {
        FOnNavigate(*this, FSessionID, FModel->Headings()[heading].BlockID);
    } catch (const std::exception& error) {
        ReportEditorError(FView, ErrorMessage(error));
    }
}

bool TDocumentOutline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            Navigate(FView->currentIndex());
            return true;
        }
    }
    if (watched == FView && event->type() == QEvent::FontChange) ApplyFont();
    return QObject::eventFilter(watched, event);
}

}  // namespace quenlith
