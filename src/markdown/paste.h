#pragma once

// Paste detection: decides whether pasted text is Markdown, code, a web
// address, a file path or plain text, and builds the fragment the session
// inserts.

#include "markdown/model.h"

#include <QString>

#include <memory>

namespace quenlith {

enum TMDPasteMode : std::uint8_t { pmAuto, pmMarkdown, pmPlainText, pmCode };

// Nil means: insert the text as it is. Detected is the mode actually applied;
// KeepStyles asks the editor to restore its typing styles after inserting.
// Detect is False for text that came from this editor's own Markdown format.
std::unique_ptr<TMDDocument> BuildPasteFragment(const QString& text, TMDPasteMode mode, TMDPasteMode& detected,
                                                bool detect, bool& keepStyles);
bool DetectCode(const QString& text, QString& language);

}  // namespace quenlith
