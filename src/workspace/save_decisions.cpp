#include "workspace/save_decisions.h"

#include "storage/types.h"
#include "workspace/strings.h"

namespace quenlith {

bool IsValidDocumentName(const QString& name) {
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= CMaxTitleLength;
}

TDraftDecision DecideDraft(bool closing, QString& title, const TSaveQuestions& questions) {
    if (closing) {
        switch (questions.AskYesNoCancel(LookupText(SSaveUntitledQuestion))) {
            case qaNo: return ddDiscard;
            case qaCancel: return ddCancel;
            case qaYes: break;
        }
    }
    QString name = title;
    for (;;) {
        if (!questions.AskText(LookupText(SSavePromptTitle), LookupText(SSavePromptName), name)) return ddCancel;
        if (IsValidDocumentName(name)) break;
        questions.Warn(LookupText(SNameLengthWarning));
    }
    if (!questions.EnsureLibrary()) return ddCancel;
    title = name.trimmed();
    return ddSave;
}

TExternalSaveDecision DecideExternal(const QString& fileName, bool closing, bool forceLibrary, QString& title,
                                     const TSaveQuestions& questions) {
    QString name = title;
    TExternalSaveDecision decision = esCancel;
    if (forceLibrary) {
        if (!questions.AskText(LookupText(SSaveDocumentTitle), LookupText(SLibraryDocumentName), name)) return esCancel;
        decision = esLibrary;
    } else {
        decision = questions.AskExternal(fileName, closing, name);
    }
    if (decision != esLibrary) return decision;
    while (!IsValidDocumentName(name)) {
        questions.Warn(LookupText(SNameLengthWarning));
        if (!questions.AskText(LookupText(SSaveDocumentTitle), LookupText(SLibraryDocumentName), name)) return esCancel;
    }
    if (!questions.EnsureLibrary()) return esCancel;
    title = name.trimmed();
    return esLibrary;
}

}  // namespace quenlith
