#pragma once

// Places a parsed flowchart: measures labels, sizes nodes by shape, ranks
// and orders nodes and subgraphs per container, routes the edges with
// axis-parallel polylines and emits the scene with theme-relative colours.

#include "diagrams/mermaid_model.h"
#include "diagrams/visuals.h"

namespace quenlith {

IMDVisualScenePtr LayoutFlowchart(TMDMermaidDocument& document, const TMDVisualRequest& request,
                                  const TMDVisualCancel& cancel);

// Adds an arrow head at Tip pointing away from From (shared with the
// sequence layout).
class TMDVisualSceneBuilder;
void DrawArrowHead(TMDVisualSceneBuilder& builder, TMDVisualPoint tip, TMDVisualPoint from, TMDArrowHead head,
                   float width, const QString& id, const TMDSourceSpan& span);

}  // namespace quenlith
