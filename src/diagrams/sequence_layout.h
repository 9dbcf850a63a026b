#pragma once

// Places a parsed sequence diagram: participants in one row, events walked
// from top to bottom with activation bars, then the scene in a fixed order.

#include "diagrams/mermaid_model.h"
#include "diagrams/visuals.h"

namespace quenlith {

IMDVisualScenePtr LayoutSequence(TMDMermaidDocument& document, const TMDVisualRequest& request,
                                 const TMDVisualCancel& cancel);

}  // namespace quenlith
