#pragma once

// The editor control behind the workspace's editor interface, so that the
// library controller and the external file drive the real editor exactly as
// they drive the window-less one; and behind the editor commands' target,
// so that the host's formatting actions reach the active tab's editor.

#include "editor/editor_commands.h"
#include "workspace/document_editor.h"

#include <QPointer>

namespace quenlith {

class TMarkdownEditor;

class TMarkdownEditorAdapter final : public IDocumentEditor, public IMDEditorCommandTarget {
public:
    // Takes over the editor's content-changed and save-requested events.
    explicit TMarkdownEditorAdapter(TMarkdownEditor& editor);
    ~TMarkdownEditorAdapter() override;

    TMarkdownEditor& Editor() const { return *FEditor; }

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
    bool Modified() const override;
    bool InputPending() const override;
    QUuid SessionID() const override;
    std::int64_t ContentVersion() const override;
    TMDSession& Session() override;
    TEditorNotify ContentChangedHandler() const override { return FOnContentChanged; }
    void SetContentChangedHandler(TEditorNotify handler) override { FOnContentChanged = std::move(handler); }
    TEditorNotify SaveRequestedHandler() const override { return FOnSaveRequested; }
    void SetSaveRequestedHandler(TEditorNotify handler) override { FOnSaveRequested = std::move(handler); }

    TMDSession& CommandSession() override { return Session(); }
    bool CommandsEnabled() const override;
    void EditLink() override;
    void EditImage() override;
    void InsertHorizontalRule() override;
    QWidget* CommandWidget() override;

private:
    QPointer<TMarkdownEditor> FEditor;  // the page may go first when the window closes
    TEditorNotify FOnContentChanged;
    TEditorNotify FOnSaveRequested;
};

}  // namespace quenlith
