#pragma once

// The questions the main window answers for the workspace when a draft or
// an external file is saved for the first time or closed. The order of the
// questions and the name checks live here; the dialogs themselves are
// passed in, so that the rules run without a window.

#include "workspace/workspace_tab.h"

#include <QString>

#include <functional>

namespace quenlith {

enum class TQuestionAnswer : std::uint8_t { qaYes, qaNo, qaCancel };
using enum TQuestionAnswer;

struct TSaveQuestions {
    // Yes, No or Cancel to a question.
    std::function<TQuestionAnswer(const QString& question)> AskYesNoCancel;
    // An input box with a caption and a prompt; false when cancelled.
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> AskText;
    std::function<void(const QString& warning)> Warn;
    // The external-save dialog; the title is the name box's text.
    std::function<TExternalSaveDecision(const QString& fileName, bool closing, QString& title)> AskExternal;
    // Makes sure a library is open (offering to open or create one); false
    // when none is, or a library switch is pending.
    std::function<bool()> EnsureLibrary;
};

// A name of 1 to 240 characters after trimming.
bool IsValidDocumentName(const QString& name);

// "Save changes to this untitled prompt?" when closing, then the name
// (asked again until valid), then a library. Title holds the proposed name
// and receives the trimmed one.
TDraftDecision DecideDraft(bool closing, QString& title, const TSaveQuestions& questions);

// The external-file dialog (or, forced into the library, the name box),
// then for the library a valid name and a library.
TExternalSaveDecision DecideExternal(const QString& fileName, bool closing, bool forceLibrary, QString& title,
                                     const TSaveQuestions& questions);

}  // namespace quenlith
