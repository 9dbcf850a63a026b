#pragma once

// The diagram provider for code blocks in the language "mermaid": parses the
// source and lays it out as a flowchart or a sequence diagram.

#include "diagrams/visuals.h"

#include <atomic>

namespace quenlith {

class TMDMermaidProvider final : public IMDVisualProvider {
public:
    TMDVisualResult Build(const TMDVisualRequest& request, const TMDVisualCancel& cancel) const override;
    QString Version() const override { return QStringLiteral("native-mermaid-1"); }
};

// Process-wide counts of parses and layouts, for diagnostics.
std::int64_t MermaidParseCount();
std::int64_t MermaidLayoutCount();

}  // namespace quenlith
