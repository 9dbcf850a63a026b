#pragma once

// The library as a Model Context Protocol server: JSON-RPC 2.0 messages, one
// per line, answered one at a time in the order they arrive. The library is
// opened anew for every request that reads or writes it, so edits made by
// the program or another qnl are seen at once and no lock outlives a request.

#include "platform/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {
class TBrindleRepository;
}

namespace quenlith::mcp {

// What the server sends: members keep the order in which they were added.
using Json = nlohmann::ordered_json;
// What the server reads: members are looked up by name.
using JsonIn = nlohmann::json;

inline constexpr int CParseError = -32700;
inline constexpr int CInvalidRequest = -32600;
inline constexpr int CMethodNotFound = -32601;
inline constexpr int CInvalidParams = -32602;
inline constexpr int CInternalError = -32603;
inline constexpr int CResourceNotFound = -32002;

// The longest message read, in bytes without its line feed.
inline constexpr std::size_t CMaxMessageBytes = 16u * 1024u * 1024u;
// The longest answer sent, in bytes without its line feed (one answer of a
// batch, and a whole batch). A document is at most 16 MiB and an answer may
// carry its text twice (as text and as structured content) with JSON escapes,
// so this fits any answer about one document, while a prompt whose
// placeholders multiply large arguments is refused instead of flooding the
// client and the server's memory.
inline constexpr std::size_t CMaxAnswerBytes = 64u * 1024u * 1024u;

// The deepest nesting of arrays and objects accepted in a message.
inline constexpr int CMaxMessageDepth = 128;

// The protocol versions served, newest first.
const std::vector<std::string>& SupportedProtocolVersions();
// The version answered to an initialize request that asks for Requested.
std::string NegotiateProtocolVersion(const std::string& requested);

// A request that ends in a JSON-RPC error instead of a result.
class EMcpError : public EQuenlithError {
public:
    EMcpError(int code, const QString& message, Json data = nullptr);
    int code() const noexcept { return FCode; }
    const Json& data() const noexcept { return FData; }

private:
    int FCode;
    Json FData;
};

// Opens the library for one request; raises the library's own error when
// the library cannot be opened.
using TMcpLibraryOpener = std::function<std::unique_ptr<TBrindleRepository>()>;

struct TMcpOptions {
    bool AllowWrite = false;  // offer the tools that create and save documents
    int PageSize = 100;       // entries per page of prompts/list and resources/list
    // Receives one line of diagnostics (failed requests, refused messages).
    std::function<void(const QString&)> Diagnostic;
};

class TMcpLibrary;

class TMcpServer {
public:
    TMcpServer(TMcpLibraryOpener opener, TMcpOptions options);
    ~TMcpServer();
    TMcpServer(const TMcpServer&) = delete;
    TMcpServer& operator=(const TMcpServer&) = delete;

    // The answer to one line of input, without its line feed; empty when
    // nothing is to be sent (a notification, a response, a blank line).
    std::string HandleLine(std::string_view line);
    // The answer to a line that was longer than CMaxMessageBytes.
    std::string RefuseLongLine();
    // Reads lines from InputFd and writes one answer a line to Output until
    // the input ends. Returns 0, or 1 when reading or writing failed.
    int Serve(int inputFd, std::FILE* output);

    // The version agreed in the last initialize request, else the newest.
    const std::string& ProtocolVersion() const { return FProtocolVersion; }

private:
    Json HandleMessage(const JsonIn& message);
    Json Dispatch(const std::string& method, const JsonIn& params);
    Json Initialize(const JsonIn& params);
    // Dump of Answer, or of the error that replaces it when it is too long.
    std::string DumpCapped(const Json& answer) const;
    void Diagnose(const QString& text) const;

    std::unique_ptr<TMcpLibrary> FLibrary;
    TMcpOptions FOptions;
    std::string FProtocolVersion;
    bool FInitialized = false;  // an initialize request was answered
};

// One line of input: its bytes, or a line that was too long and dropped.
struct TMcpLine {
    std::string Text;
    bool TooLong = false;
};

// Cuts a byte stream into lines at line feeds. A line longer than the limit
// is not kept: its bytes are dropped as they arrive and it is reported once
// its line feed (or the end of input) is reached.
class TMcpLineReader {
public:
    explicit TMcpLineReader(std::size_t maxBytes = CMaxMessageBytes) : FMaxBytes(maxBytes) {}
    void Feed(const char* data, std::size_t size, std::vector<TMcpLine>& lines);
    // The end of input: a last line without a line feed.
    void Finish(std::vector<TMcpLine>& lines);

private:
    std::size_t FMaxBytes;
    std::string FPending;
    bool FDropping = false;
};

}  // namespace quenlith::mcp
