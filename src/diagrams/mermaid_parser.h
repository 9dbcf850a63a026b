#pragma once

// The Mermaid lexer, label decoding and the recursive parser that turns a
// source into a TMDMermaidDocument. Problems are raised as EMDVisualFailure
// (syntax error, unsupported construct, exceeded limit) with a source span.

#include "diagrams/mermaid_model.h"
#include "diagrams/visuals.h"

#include <memory>
#include <vector>

namespace quenlith {

std::vector<TMDMermaidToken> TokenizeMermaid(const QString& source, const TMDVisualLimits& limits,
                                             const TMDVisualCancel& cancel);

// Decodes a node, edge or message label: quotes, <br>, escapes and entities.
QString DecodeLabel(const QString& text, const TMDSourceSpan& span, int maxLength, bool allowQuotes);

class TMDMermaidParser {
public:
    TMDMermaidParser(const TMDVisualRequest& request, TMDVisualCancel cancel);
    ~TMDMermaidParser();
    std::unique_ptr<TMDMermaidDocument> Parse();

private:
    class TState;
    TMDVisualRequest FRequest;
    TMDVisualCancel FCancel;
};

}  // namespace quenlith
