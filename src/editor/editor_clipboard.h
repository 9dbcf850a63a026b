#pragma once

// The editor's copy and paste on its session: the copy commands, the four
// paste modes with images, the editor's own Markdown format (rebased when it
// comes from another folder) and paste detection. These run on the
// application's clipboard; the editor control calls them from its keys and
// menus.

#include "markdown/paste.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace quenlith {

class TMDSession;

// What a paste needs from the editor around the session.
struct TMDPasteHost {
    // Lets the host store a pasted image: called with the PNG bytes and a
    // data URI of them; the reference to insert comes back in Source (empty:
    // insert nothing).
    std::function<void(const QByteArray& png, QString& source)> StoreImage;
    // Brackets the several session changes of one paste into one
    // notification (the editor's BeginUpdate / EndUpdate).
    std::function<void()> BeginUpdate;
    std::function<void()> EndUpdate;
};

void CopyDocumentMarkdown(const TMDSession& session, const QString& markdown);
// Nothing happens without a selection.
void CopySelectionMarkdown(const TMDSession& session);
void CopySelectionText(const TMDSession& session);
void CutSelection(TMDSession& session);

// The caret's text block is code or raw Markdown.
bool CaretInVerbatimBlock(const TMDSession& session);
// Whether the clipboard offers something to paste in that mode.
bool CanPasteMode(const TMDSession& session, TMDPasteMode mode);
// Pastes the clipboard; raises the clipboard's image errors.
void PasteWithMode(TMDSession& session, TMDPasteMode mode, const TMDPasteHost& host);
// Pastes a text as if it came from the clipboard in that mode.
void PasteTextAs(TMDSession& session, const QString& text, TMDPasteMode mode, bool detect, const TMDPasteHost& host);

}  // namespace quenlith
