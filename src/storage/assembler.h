#pragma once

// Prompt assembly: the Markdown of every effective, enabled linked block
// followed by the prompt's own Markdown.

#include "markdown/api.h"
#include "storage/types.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace quenlith {

struct TAssembledPrompt {
    QString Markdown;
    QList<TBlockBinding> Sources;  // the enabled effective links, in assembly order
};

// The current text of a document: an open tab's live text, or the stored one.
using TSnapshotOf = std::function<TMDDocumentSnapshot(std::int64_t documentID)>;

// Texts are joined with two line feeds; empty texts add nothing but their
// links are still listed in Sources. Raises EInvalidOperation when a snapshot
// still has text input pending; errors of SnapshotOf propagate.
TAssembledPrompt AssemblePrompt(IAppRepository& repository, std::int64_t documentID, const TSnapshotOf& snapshotOf);

}  // namespace quenlith
