#include "storage/assembler.h"

#include "platform/errors.h"
#include "storage/strings.h"

#include <QStringList>

namespace quenlith {

TAssembledPrompt AssemblePrompt(IAppRepository& repository, std::int64_t documentID, const TSnapshotOf& snapshotOf) {
    const QList<TBlockBinding> links = repository.EffectiveBindings(documentID);
    QStringList texts;
    TAssembledPrompt result;
    for (const TBlockBinding& link : links) {
        if (!link.Enabled) continue;
        if (link.InTrash) {
            result.Skipped.append(link);
            continue;
        }
        const TMDDocumentSnapshot block = snapshotOf(link.BlockID);
        if (block.FInputPending) throw EInvalidOperation(LookupText(SLibFinishTypingBlock));
        if (!block.FMarkdown.isEmpty()) texts.append(block.FMarkdown);
        result.Sources.append(link);
    }
    const TMDDocumentSnapshot prompt = snapshotOf(documentID);
    if (prompt.FInputPending) throw EInvalidOperation(LookupText(SLibFinishTypingPrompt));
    if (!prompt.FMarkdown.isEmpty()) texts.append(prompt.FMarkdown);
    result.Markdown = texts.join(QStringLiteral("\n\n"));
    return result;
}

}  // namespace quenlith
