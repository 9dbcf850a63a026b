#pragma once

// Shared helpers of the diagram tests: requests with a pinned font, builds
// and waiting for background work.

#include "diagrams/mermaid_parser.h"
#include "diagrams/mermaid_provider.h"
#include "diagrams/visuals.h"

#include <QString>

#include <memory>

namespace quenlith::test {

// The font the setup installs, so measured sizes are the same everywhere.
inline TMDVisualRequest PinnedRequest(const QString& source) {
    TMDVisualRequest r = DefaultVisualRequest(QStringLiteral("mermaid"), source);
    r.FontName = QStringLiteral("DejaVu Sans");
    return r;
}

inline std::unique_ptr<TMDMermaidDocument> ParseSource(const QString& source) {
    return TMDMermaidParser(PinnedRequest(source), nullptr).Parse();
}

inline TMDVisualResult BuildSource(const QString& source) {
    return TMDMermaidProvider().Build(PinnedRequest(source), nullptr);
}

inline TMDVisualResult BuildRequest(const TMDVisualRequest& request) {
    return TMDMermaidProvider().Build(request, nullptr);
}

// The document of a ready result.
inline const TMDMermaidDocument& ModelOf(const TMDVisualResult& result) {
    return dynamic_cast<const TMDMermaidModelSnapshot&>(*result.Model).Document();
}

}  // namespace quenlith::test
