#pragma once

// The outline of the active document: its headings as an indented tree in
// a tree view given to it. It reads the editing session on the interface
// thread and rebuilds the view only when the heading structure really
// changed, so typing inside a paragraph leaves the view and its focus alone.
// Choosing a heading (click, Enter or Space) fires OnNavigate with the
// session and the heading's block.

#include "navigation/outline_model.h"

#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <QUuid>

#include <functional>

namespace quenlith {

class TMDSession;
class TMarkdownEditor;

class TDocumentOutline : public QObject {
    Q_OBJECT
public:
    using TNavigateEvent = std::function<void(TDocumentOutline& sender, const QUuid& sessionID, std::int64_t blockID)>;

    // The view is not owned (and may go first); the outline configures it
    // and installs its model.
    explicit TDocumentOutline(QTreeView* view, QObject* parent = nullptr);
    ~TDocumentOutline() override;

    // Synchronises with the document of the editor (none: an empty outline).
    void Sync(TMarkdownEditor* editor);
    // The same for an editing session without its editor.
    void Sync(const TMDSession* session);
    // View colours from the application's palette.
    void SetTheme();
    void Navigate(const QModelIndex& index);

    int Count() const { return static_cast<int>(FModel->Headings().size()); }
    TDocumentHeading Heading(int index) const { return FModel->Headings().value(index); }
    QUuid SessionID() const { return FSessionID; }
    std::int64_t Version() const { return FVersion; }
    QTreeView* View() const { return FView; }
    int RebuildCount() const { return FModel->RebuildCount(); }
    void SetOnNavigate(TNavigateEvent handler) { FOnNavigate = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyFont();

    QPointer<QTreeView> FView;
    TOutlineModel* FModel;
    QUuid FSessionID;
    std::int64_t FVersion = -1;
    TNavigateEvent FOnNavigate;
};

}  // namespace quenlith
