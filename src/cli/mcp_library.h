#pragma once

// What the protocol server offers of a library: the prompt documents as
// prompts (assembled with their linked blocks, "{{name}}" placeholders as
// arguments), every live document as a Markdown resource, and tools to
// search, read, assemble and list folders (and, when allowed, to create and
// save documents). Each request opens the library through the opener.

#include "cli/mcp_server.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quenlith::mcp {

// The URI of a document resource.
QString DocumentUri(std::int64_t documentID);

// A prompt name made from a title: lower case, letters and digits, one "-"
// between words. Empty when the title holds no letter or digit.
QString PromptSlug(const QString& title);
// The distinct placeholder names of a text in order of first use: "{{name}}"
// with a name of letters, digits, "_" and "-".
QStringList PlaceholderNames(const QString& text);
// The text with every "{{name}}" whose name Values holds replaced by its value;
// replaced values are not searched again.
QString FillPlaceholders(const QString& text, const QHash<QString, QString>& values);

class TMcpLibrary {
public:
    TMcpLibrary(TMcpLibraryOpener opener, TMcpOptions options);

    // Results include the fields that came with protocol version 2025-06-18
    // (titles, structured tool results) only when On.
    void SetModernFields(bool on) { FModern = on; }

    // Each returns the result object of its method or raises EMcpError for
    // a protocol error; errors of the library propagate as they are.
    Json ListPrompts(const JsonIn& params);
    Json GetPrompt(const JsonIn& params);
    Json ListResources(const JsonIn& params);
    Json ListResourceTemplates(const JsonIn& params);
    Json ReadResource(const JsonIn& params);
    Json ListTools(const JsonIn& params);
    // A failing tool gives a result marked as an error with the library's
    // message; unknown tools and bad arguments raise EMcpError.
    Json CallTool(const JsonIn& params);

private:
    Json ToolResult(const Json& structured, const QString& text) const;
    Json ToolError(const QString& message, const Json& structured = nullptr) const;
    Json RunTool(const std::string& name, const JsonIn& arguments);

    TMcpLibraryOpener FOpen;
    TMcpOptions FOptions;
    bool FModern = true;
};

}  // namespace quenlith::mcp
