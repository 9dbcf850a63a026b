#pragma once

// An editor without a window: one editing session behind IDocumentEditor,
// with the editor control's rules for loading, snapshots, the saved mark,
// saving to a file and the order of its change notifications. qnl edits
// external files through it, and the workspace's rules are tested on it.

#include "markdown/session.h"
#include "workspace/document_editor.h"

#include <memory>

namespace quenlith {

class TSessionEditor final : public IDocumentEditor {
public:
    TSessionEditor();
    ~TSessionEditor() override;

    void LoadMarkdown(const QString& source) override;
    void ImportMarkdown(const QString& source) override;
    QString ExportMarkdown() override;
    QString ExportPlainText() override;
    TMDDocumentSnapshot CreateSnapshot() override;
    TMDMarkSavedResult MarkSaved(const TMDDocumentSnapshot& snapshot) override;
    void SaveToFile(const QString& fileName, const TMarkdownFileWriter& writer) override;
    void SetBaseDirectory(const QString& folder) override;

    QString CaptureViewStateText() override;
    bool RestoreViewStateText(const QString& text) override;

    void BeginUpdate() override;
    void EndUpdate() override;

    bool Modified() const override { return FSession.Modified(); }
    bool InputPending() const override { return FInputPending; }
    QUuid SessionID() const override { return FSession.SessionID(); }
    std::int64_t ContentVersion() const override { return FSession.ContentVersion(); }
    TMDSession& Session() override { return FSession; }

    TEditorNotify ContentChangedHandler() const override { return FOnContentChanged; }
    void SetContentChangedHandler(TEditorNotify handler) override { FOnContentChanged = std::move(handler); }
    TEditorNotify SaveRequestedHandler() const override { return FOnSaveRequested; }
    void SetSaveRequestedHandler(TEditorNotify handler) override { FOnSaveRequested = std::move(handler); }

    // What a window would do: stand for an open input-method composition,
    // and the save shortcut.
    void SetInputPending(bool pending) { FInputPending = pending; }
    void RequestSave();
    // Zoom and scroll position, kept only for the view state.
    std::int32_t ZoomPercent() const { return FZoom; }
    void SetZoomPercent(std::int32_t zoom);

private:
    void SessionChanged();
    void DispatchChanges();
    void CheckNoPendingInput() const;
    std::unique_ptr<TMDDocument> ReadChecked(const QString& source) const;

    TMDSession FSession;
    TEditorNotify FOnContentChanged;
    TEditorNotify FOnSaveRequested;
    QUuid FKnownSessionID;
    std::int64_t FKnownContentVersion = 0;
    std::int64_t FLastSavedVersion = -1;
    int FUpdateCount = 0;
    bool FPendingContent = false;
    bool FPendingChange = false;
    bool FDispatching = false;
    bool FInputPending = false;
    std::int32_t FZoom = 100;
    double FScrollY = 0;
    bool FCaretTrailing = false;
    // Export cache, keyed like the editor's: document object, session and version.
    const TMDDocument* FCacheDocument = nullptr;
    QUuid FCacheSessionID;
    std::int64_t FCacheContentVersion = -1;
    QString FCacheMarkdown;
    QString FCachePlainText;
};

}  // namespace quenlith
