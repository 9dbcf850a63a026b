#pragma once

// What the document workspace needs from an editor: document exchange as
// Markdown and snapshots, the saved mark, the view state as JSON text, the
// pending-input state, and the two host events it hooks (content changed,
// save requested). The editor control implements it for the window; a
// session-backed stand-in (TSessionEditor) implements it for qnl and tests.

#include "markdown/api.h"
#include "markdown/model.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>

namespace quenlith {

class TMDSession;

using TEditorNotify = std::function<void()>;
// Writes Document (a copy whose relative references are rebased onto the
// target's folder) to FileName; may rewrite the copy before writing it.
using TMarkdownFileWriter = std::function<void(const QString& fileName, TMDDocument& document)>;

class IDocumentEditor {
public:
    virtual ~IDocumentEditor() = default;

    // Replaces the document (a new session). Raises EInvalidOperation while
    // input is pending and EArgumentError for text with NUL or unpaired
    // surrogates; the current document then stays.
    virtual void LoadMarkdown(const QString& source) = 0;
    // Replaces the whole text as one undoable edit in the same session.
    virtual void ImportMarkdown(const QString& source) = 0;
    virtual QString ExportMarkdown() = 0;
    virtual QString ExportPlainText() = 0;
    virtual TMDDocumentSnapshot CreateSnapshot() = 0;
    virtual TMDMarkSavedResult MarkSaved(const TMDDocumentSnapshot& snapshot) = 0;
    // Hands Writer a rebased copy of the document, then adopts the copy as
    // written (the references it now holds) and counts it as saved. Raises
    // while input is pending; a failing writer changes nothing.
    virtual void SaveToFile(const QString& fileName, const TMarkdownFileWriter& writer) = 0;
    // The folder relative image references resolve against ("" for none).
    virtual void SetBaseDirectory(const QString& folder) = 0;

    // The view state as its JSON text; Restore answers false (changing
    // nothing) for text that is not a usable view state.
    virtual QString CaptureViewStateText() = 0;
    virtual bool RestoreViewStateText(const QString& text) = 0;

    // Nesting; notifications wait until the outermost EndUpdate.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;

    virtual bool Modified() const = 0;
    virtual bool InputPending() const = 0;
    virtual QUuid SessionID() const = 0;
    virtual std::int64_t ContentVersion() const = 0;
    virtual TMDSession& Session() = 0;

    // Host events; a host that installs a handler keeps the previous one and
    // calls it (chaining), and puts it back when it lets go of the editor.
    virtual TEditorNotify ContentChangedHandler() const = 0;
    virtual void SetContentChangedHandler(TEditorNotify handler) = 0;
    virtual TEditorNotify SaveRequestedHandler() const = 0;
    virtual void SetSaveRequestedHandler(TEditorNotify handler) = 0;
};

}  // namespace quenlith
