#pragma once

// The document JSON that qnl prints for Markdown documents.

#include "cli/command.h"
#include "markdown/model.h"

namespace quenlith::cli {

Json RunsJson(const TMDRuns& runs);
Json DocumentJson(const TMDDocument& document);
const char* BlockKindName(TMDBlockKind kind);

}  // namespace quenlith::cli
