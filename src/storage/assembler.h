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
    // Enabled links to blocks in the Trash, in link order: left out, so that
    // the prompt stays usable while the caller tells the user about them.
    QList<TBlockBinding> Skipped;
};

// The current text of a document: an open tab's live text, or the stored one.
using TSnapshotOf = std::function<TMDDocumentSnapshot(std::int64_t documentID)>;

// Texts are joined with two line feeds; empty texts add nothing but their
// links are still listed in Sources. Blocks in the Trash are skipped (and
// listed in Skipped) without asking SnapshotOf for them. Raises EInvalidOperation when a snapshot
// still has text input pending; errors of SnapshotOf propagate.
TAssembledPrompt AssemblePrompt(IAppRepository& repository, std::int64_t documentID, const TSnapshotOf& snapshotOf);

}  // namespace quenlith
