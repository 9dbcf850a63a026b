#include "cli/mcp_server.h"

#include "cli/mcp_library.h"
#include "cli/strings.h"
#include "storage/repository.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#ifndef QUENLITH_VERSION
#define QUENLITH_VERSION "0"
#endif

namespace quenlith::mcp {

namespace {

// Versions that came with titles and structured tool results.
constexpr const char* CModernVersion = "2025-06-18";

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json ErrorResponse(const Json& id, int code, const QString& message, const Json& data = nullptr) {
    Json error{{"code", code}, {"message", message.toStdString()}};
    if (!data.is_null()) error["data"] = data;
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json ResultResponse(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// The id of a request as it is echoed, exactly as sent: a string or a whole
// number that fits in 64 bits; else null. The parser keeps such numbers as
// integers; a fraction, an exponent or a longer number arrives as a double
// that would come back changed (1e+29), so it is refused.
Json RequestId(const JsonIn& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer()) return id.get<std::int64_t>();
    return nullptr;
}

// What may be asked before initialize: the handshake itself, discovery and
// pings.
bool AllowedBeforeInitialize(const std::string& method) {
    return method == "initialize" || method == "ping" || method == "server/discover";
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Raised by the parser callback when a message nests too deeply.
struct ETooDeep {};

JsonIn ParseMessage(std::string_view text) {
    const JsonIn::parser_callback_t limitDepth = [](int depth, JsonIn::parse_event_t event, JsonIn&) {
        if ((event == JsonIn::parse_event_t::object_start || event == JsonIn::parse_event_t::array_start) &&
            depth >= CMaxMessageDepth)
            throw ETooDeep{};
        return true;
    };
    return JsonIn::parse(text.begin(), text.end(), limitDepth);
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
QString ParserMessage(const char* what) {
    QString text = QString::fromUtf8(what);
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QStringLiteral("] "));
        if (end > 0) text = text.mid(end + 2);
    }
    return text;
}

}  // namespace

const std::vector<std::string>& SupportedProtocolVersions() {
    static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

std::string NegotiateProtocolVersion(const std::string& requested) {
    for (const std::string& version : SupportedProtocolVersions())
        if (version == requested) return version;
    return SupportedProtocolVersions().front();
}

EMcpError::EMcpError(int code, const QString& message, Json data)
    : EQuenlithError(message), FCode(code), FData(std::move(data)) {}

// ---- the server ---------------------------------------------------------------

TMcpServer::TMcpServer(TMcpLibraryOpener opener, TMcpOptions options)
    : FLibrary(std::make_unique<TMcpLibrary>(std::move(opener), options)), FOptions(std::move(options)),
      FProtocolVersion(SupportedProtocolVersions().front()) {}

TMcpServer::~TMcpServer() = default;

void TMcpServer::Diagnose(const QString& text) const {
    if (FOptions.Diagnostic) FOptions.Diagnostic(text);
}

std::string TMcpServer::HandleLine(std::string_view line) {
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    if (line.empty()) return {};
    JsonIn message;
    try {
        message = ParseMessage(line);
    } catch (const JsonIn::exception& error) {
        return Dump(ErrorResponse(nullptr, CParseError, LookupText(SMcpParseError).arg(ParserMessage(error.what()))));
    } catch (const ETooDeep&) {
        return Dump(ErrorResponse(nullptr, CParseError, LookupText(SMcpTooDeep).arg(CMaxMessageDepth)));
    }
    if (!message.is_array()) {
        const Json answer = HandleMessage(message);
        return answer.is_null() ? std::string() : DumpCapped(answer);
    }
    // A batch: one answer for each request in it, none when it held only
    // notifications. Once the answers reach the cap, the rest are errors.
    if (message.empty()) return Dump(ErrorResponse(nullptr, CInvalidRequest, LookupText(SMcpEmptyBatch)));
    std::vector<std::string> answers;
    std::size_t total = 0;
    for (const JsonIn& entry : message) {
        const Json answer = HandleMessage(entry);
        if (answer.is_null()) continue;
        std::string text = DumpCapped(answer);
        if (total + text.size() + 2 > CMaxAnswerBytes)
            text = Dump(ErrorResponse(answer.at("id"), CInternalError, LookupText(SMcpAnswerTooLarge)));
        total += text.size() + 1;
        answers.push_back(std::move(text));
    }
    if (answers.empty()) return {};
    std::string joined = "[";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i > 0) joined += ',';
        joined += answers[i];
    }
    return joined + ']';
}

std::string TMcpServer::DumpCapped(const Json& answer) const {
    std::string text = Dump(answer);
    if (text.size() <= CMaxAnswerBytes) return text;
    Diagnose(LookupText(SMcpAnswerTooLarge));
    return Dump(ErrorResponse(answer.at("id"), CInternalError, LookupText(SMcpAnswerTooLarge)));
}

std::string TMcpServer::RefuseLongLine() {
    Diagnose(LookupText(SMcpRefusedLine));
    return Dump(ErrorResponse(nullptr, CInvalidRequest, LookupText(SMcpTooLong)));
}

Json TMcpServer::HandleMessage(const JsonIn& message) {
    if (!message.is_object()) return ErrorResponse(nullptr, CInvalidRequest, LookupText(SMcpNotAnObject));
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const Json id = hasId ? RequestId(*idIt) : Json();
    const auto methodIt = message.find("method");
    if (methodIt == message.end()) {
        // A response to a request of ours; the server sends none, so there
        // is nothing to match it with.
        if (hasId && (message.contains("result") || message.contains("error"))) return nullptr;
        return ErrorResponse(id, CInvalidRequest, LookupText(SMcpBadMethod));
    }
    // A notification never gets an answer, not even an error.
    const bool notification = !hasId;
    const auto versionIt = message.find("jsonrpc");
    if (versionIt == message.end() || *versionIt != "2.0")
        return notification ? Json() : ErrorResponse(id, CInvalidRequest, LookupText(SMcpBadVersion));
    if (!methodIt->is_string())
        return notification ? Json() : ErrorResponse(id, CInvalidRequest, LookupText(SMcpBadMethod));
    if (notification) return nullptr;  // initialized, cancelled, progress: nothing to do
    if (id.is_null()) return ErrorResponse(nullptr, CInvalidRequest, LookupText(SMcpBadId));

    static const JsonIn noParams = JsonIn::object();
    const auto paramsIt = message.find("params");
    const JsonIn& params = paramsIt == message.end() || paramsIt->is_null() ? noParams : *paramsIt;
    const std::string method = methodIt->get<std::string>();
    if (!params.is_object()) return ErrorResponse(id, CInvalidParams, LookupText(SMcpBadParams));
    try {
        return ResultResponse(id, Dispatch(method, params));
    } catch (const EMcpError& error) {
        return ErrorResponse(id, error.code(), error.message(), error.data());
    } catch (const EQuenlithError& error) {
        Diagnose(LookupText(SMcpRequestFailed).arg(QString::fromStdString(method), error.message()));
        return ErrorResponse(id, CInternalError, error.message());
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        Diagnose(LookupText(SMcpRequestFailed).arg(QString::fromStdString(method), text));
        return ErrorResponse(id, CInternalError, text);
    }
}

Json TMcpServer::Dispatch(const std::string& method, const JsonIn& params) {
    if (!FInitialized && !AllowedBeforeInitialize(method))
        throw EMcpError(CInvalidRequest, LookupText(SMcpNotInitialized).arg(QString::fromStdString(method)));
    if (method == "initialize") return Initialize(params);
    if (method == "ping") return Json::object();
    if (method == "prompts/list") return FLibrary->ListPrompts(params);
    if (method == "prompts/get") return FLibrary->GetPrompt(params);
    if (method == "resources/list") return FLibrary->ListResources(params);
    if (method == "resources/templates/list") return FLibrary->ListResourceTemplates(params);
    if (method == "resources/read") return FLibrary->ReadResource(params);
    if (method == "tools/list") return FLibrary->ListTools(params);
    if (method == "tools/call") return FLibrary->CallTool(params);
    throw EMcpError(CMethodNotFound, LookupText(SMcpMethodNotFound).arg(QString::fromStdString(method)));
}

Json TMcpServer::Initialize(const JsonIn& params) {
    const auto requested = params.find("protocolVersion");
    if (requested == params.end() || !requested->is_string())
        throw EMcpError(CInvalidParams, LookupText(SMcpNotAString).arg(QStringLiteral("protocolVersion")));
    FProtocolVersion = NegotiateProtocolVersion(requested->get<std::string>());
    FInitialized = true;
    const bool modern = FProtocolVersion >= CModernVersion;
    FLibrary->SetModernFields(modern);

    Json info{{"name", "quenlith"}};
    if (modern) info["title"] = "Quenlith";
    info["version"] = QUENLITH_VERSION;
    QString instructions = LookupText(SMcpInstructions);
    if (FOptions.AllowWrite) instructions += LookupText(SMcpWriteInstructions);
    return Json{{"protocolVersion", FProtocolVersion},
                {"capabilities",
                 {{"prompts", {{"listChanged", false}}},
                  {"resources", {{"subscribe", false}, {"listChanged", false}}},
                  {"tools", {{"listChanged", false}}}}},
                {"serverInfo", std::move(info)},
                {"instructions", instructions.toStdString()}};
}

int TMcpServer::Serve(int inputFd, std::FILE* output) {
    TMcpLineReader reader;
    std::vector<TMcpLine> lines;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(inputFd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            Diagnose(QString::fromLocal8Bit(std::strerror(errno)));
            return 1;
        }
        if (count == 0)
            reader.Finish(lines);
        else
            reader.Feed(buffer.data(), static_cast<std::size_t>(count), lines);
        for (const TMcpLine& line : lines) {
            const std::string answer = line.TooLong ? RefuseLongLine() : HandleLine(line.Text);
            if (answer.empty()) continue;
            std::fwrite(answer.data(), 1, answer.size(), output);
            std::fputc('\n', output);
            if (std::fflush(output) != 0 || std::ferror(output)) return 1;
        }
        lines.clear();
        if (count == 0) return 0;
    }
}

// ---- lines ------------------------------------------------------------------------

void TMcpLineReader::Feed(const char* data, std::size_t size, std::vector<TMcpLine>& lines) {
    std::size_t pos = 0;
    while (pos < size) {
        const void* found = std::memchr(data + pos, '\n', size - pos);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        if (!FDropping) {
            if (FPending.size() + (end - pos) > FMaxBytes) {
                FDropping = true;
                std::string().swap(FPending);
            } else {
                FPending.append(data + pos, end - pos);
            }
        }
        if (!found) return;
        lines.push_back(FDropping ? TMcpLine{{}, true} : TMcpLine{std::move(FPending), false});
        FPending.clear();
        FDropping = false;
        pos = end + 1;
    }
}

void TMcpLineReader::Finish(std::vector<TMcpLine>& lines) {
    if (FDropping)
        lines.push_back(TMcpLine{{}, true});
    else if (!FPending.empty())
        lines.push_back(TMcpLine{std::move(FPending), false});
    FPending.clear();
    FDropping = false;
}

}  // namespace quenlith::mcp
