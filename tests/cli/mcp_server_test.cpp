// The protocol server without a process: lines in, lines out.
#include "cli/mcp_library.h"
#include "cli/mcp_server.h"
#include "mcp_test_support.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace quenlith::mcp {
namespace {

using testing::JsonValue;
using testing::TMcpLibraryFixture;

JsonValue Parse(const std::string& line) { return JsonValue::parse(line); }

class McpServerTest : public ::testing::Test {
protected:
    explicit McpServerTest(bool allowWrite = false, int pageSize = 100) { Start(allowWrite, pageSize); }

    void Start(bool allowWrite, int pageSize) {
        TMcpOptions options;
        options.AllowWrite = allowWrite;
        options.PageSize = pageSize;
        options.Diagnostic = [this](const QString& text) { FDiagnostics.append(text); };
        const QString file = FLib.File;
        FServer = std::make_unique<TMcpServer>(
            [file] {
                auto repository = std::make_unique<TBrindleRepository>(file, false);
                repository->Initialize();
                return repository;
            },
            options);
        // Requests other than pings wait for the handshake.
        Result("initialize", {{"protocolVersion", SupportedProtocolVersions().front()}});
    }

    // The whole response to one request.
    JsonValue Send(const std::string& method, const JsonValue& params = JsonValue::object()) {
        JsonValue request{{"jsonrpc", "2.0"}, {"id", ++FNextId}, {"method", method}};
        if (!params.is_null()) request["params"] = params;
        const std::string line = FServer->HandleLine(request.dump());
        EXPECT_FALSE(line.empty()) << method;
        if (line.empty()) return JsonValue();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const JsonValue response = Parse(line);
        EXPECT_EQ(response["jsonrpc"], "2.0");
        EXPECT_EQ(response["id"], FNextId);
        return response;
    }
    // The result of a request that must succeed.
    JsonValue Result(const std::string& method, const JsonValue& params = JsonValue::object()) {
        const JsonValue response = Send(method, params);
        EXPECT_TRUE(response.contains("result")) << response.dump();
        return response.value("result", JsonValue());
    }
    // The error of a request that must fail.
    JsonValue Error(const std::string& method, const JsonValue& params = JsonValue::object()) {
        const JsonValue response = Send(method, params);
        EXPECT_TRUE(response.contains("error")) << response.dump();
        return response.value("error", JsonValue());
    }
    JsonValue Call(const std::string& tool, const JsonValue& arguments = JsonValue::object()) {
        return Result("tools/call", {{"name", tool}, {"arguments", arguments}});
    }
    void Initialize(const std::string& version) {
        Result("initialize", {{"protocolVersion", version}, {"capabilities", JsonValue::object()},
                              {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    }

    TMcpLibraryFixture FLib;
    std::unique_ptr<TMcpServer> FServer;
    QStringList FDiagnostics;
    int FNextId = 0;
};

class McpWriteTest : public McpServerTest {
protected:
    McpWriteTest() : McpServerTest(true) {}
};

class McpPagingTest : public McpServerTest {
protected:
    McpPagingTest() : McpServerTest(false, 2) {}
};

// ---- text routines -----------------------------------------------------------------

TEST(McpText, PromptSlugs) {
    const struct {
        const char* title;
        const char* slug;
    } cases[] = {
        {"Code Review!", "code-review"},
        {"  Release notes: v2.1  ", "release-notes-v2-1"},
        {"snake_case and kebab-case", "snake-case-and-kebab-case"},
        {"Café au lait", "café-au-lait"},
        {"Cafe\xcc\x81", "café"},  // decomposed: one letter after NFC
        {"STRASSE Straße", "strasse-straße"},
        {"!!! ???", ""},
        {"要約 3", "要約-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PromptSlug(QString::fromUtf8(c.title)), QString::fromUtf8(c.slug)) << c.title;
}

TEST(McpText, PlaceholdersAreFoundAndFilledOnce) {
    const QString text = QStringLiteral("{{a}} {{b_c}} {{a}} {{not valid}} {{x-1}} {{}} {{{d}}} {{e\n}} `{{f}}`");
    EXPECT_EQ(PlaceholderNames(text), (QStringList{"a", "b_c", "x-1", "d", "f"}));
    const QString filled =
        FillPlaceholders(text, {{QStringLiteral("a"), QStringLiteral("{{b_c}}")}, {QStringLiteral("d"), "D"}});
    // A value is not searched again; unknown placeholders stay.
    EXPECT_EQ(filled, QStringLiteral("{{b_c}} {{b_c}} {{b_c}} {{not valid}} {{x-1}} {{}} {D} {{e\n}} `{{f}}`"));
    EXPECT_EQ(FillPlaceholders(QStringLiteral("none"), {{QStringLiteral("a"), "A"}}), QStringLiteral("none"));
}

TEST(McpText, LongLinesAreDroppedAndReported) {
    TMcpLineReader reader(8);
    std::vector<TMcpLine> lines;
    const std::string input = "ab\r\n12345678\n123456789abc";
    // Fed a byte at a time, then the rest, then the end of input.
    for (std::size_t i = 0; i < 5; ++i) reader.Feed(input.data() + i, 1, lines);
    reader.Feed(input.data() + 5, input.size() - 5, lines);
    reader.Feed("def\nlast", 8, lines);
    reader.Finish(lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Text, "ab\r");
    EXPECT_EQ(lines[1].Text, "12345678");  // exactly the limit
    EXPECT_TRUE(lines[2].TooLong);
    EXPECT_TRUE(lines[2].Text.empty());
    EXPECT_EQ(lines[3].Text, "last");
    EXPECT_FALSE(lines[3].TooLong);
}

// ---- the protocol ----------------------------------------------------------------------

TEST_F(McpServerTest, VersionNegotiation) {
    for (const char* version : {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}) {
        const JsonValue result = Result("initialize", {{"protocolVersion", version}});
        EXPECT_EQ(result["protocolVersion"], version);
    }
    for (const char* version : {"2026-07-28", "2024-10-07", "1.0"})
        EXPECT_EQ(Result("initialize", {{"protocolVersion", version}})["protocolVersion"], "2025-11-25");
    const JsonValue result = Result("initialize", {{"protocolVersion", "2025-11-25"}});
    EXPECT_EQ(result["serverInfo"]["name"], "quenlith");
    EXPECT_EQ(result["serverInfo"]["title"], "Quenlith");
    EXPECT_EQ(result["capabilities"],
              Parse(R"({"prompts":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false},)"
                    R"("tools":{"listChanged":false}})"));
    EXPECT_NE(result["instructions"].get<std::string>().find("quenlith://document/ID"), std::string::npos);
    EXPECT_EQ(Error("initialize", JsonValue::object())["code"], CInvalidParams);
}

TEST_F(McpServerTest, OlderVersionsGetNoNewerFields) {
    Initialize("2024-11-05");
    EXPECT_FALSE(Result("initialize", {{"protocolVersion", "2024-11-05"}})["serverInfo"].contains("title"));
    const JsonValue tools = Result("tools/list")["tools"];
    ASSERT_EQ(tools.size(), 4u);
    for (const JsonValue& tool : tools) {
        EXPECT_FALSE(tool.contains("title"));
        EXPECT_FALSE(tool.contains("annotations"));
    }
    EXPECT_FALSE(Result("prompts/list")["prompts"][0].contains("title"));
    const JsonValue search = Call("search", {{"query", "review"}});
    EXPECT_FALSE(search.contains("structuredContent"));
    EXPECT_EQ(search["content"][0]["type"], "text");
}

TEST_F(McpServerTest, MalformedInputGetsErrorsAndTheServerGoesOn) {
    const struct {
        std::string line;
        int code;  // 0: no answer at all
        bool nullId;
    } cases[] = {
        {"{not json", CParseError, true},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} trailing", CParseError, true},
        {std::string(200, '[') + std::string(200, ']'), CParseError, true},
        {"\"a string\"", CInvalidRequest, true},
        {"[]", CInvalidRequest, true},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", CInvalidRequest, false},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", CInvalidRequest, false},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", CInvalidRequest, true},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", CInvalidRequest, true},
        {R"({"jsonrpc":"2.0","id":1})", CInvalidRequest, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/subscribe","params":{}})", CMethodNotFound, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})", CMethodNotFound, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":[1]})", CInvalidParams, false},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 0, false},
        {R"({"jsonrpc":"2.0","method":"no/such/notification","params":5})", 0, false},
        {R"({"jsonrpc":"2.0","id":7,"result":{}})", 0, false},
        {"   \r", 0, false},
    };
    for (const auto& c : cases) {
        const std::string answer = FServer->HandleLine(c.line);
        if (c.code == 0) {
            EXPECT_TRUE(answer.empty()) << c.line << " -> " << answer;
            continue;
        }
        ASSERT_FALSE(answer.empty()) << c.line;
        const JsonValue response = Parse(answer);
        EXPECT_EQ(response["jsonrpc"], "2.0");
        EXPECT_EQ(response["error"]["code"], c.code) << c.line << " -> " << answer;
        EXPECT_FALSE(response["error"]["message"].get<std::string>().empty());
        if (c.nullId)
            EXPECT_TRUE(response["id"].is_null()) << c.line;
        else
            EXPECT_EQ(response["id"], 1) << c.line;
    }
    EXPECT_EQ(Parse(FServer->RefuseLongLine())["error"]["code"], CInvalidRequest);
    EXPECT_EQ(Result("ping"), JsonValue::object());
}

TEST_F(McpServerTest, IdsAreEchoedAndBatchesAnswered) {
    // Ids come back byte for byte as they were sent, as long as they fit.
    for (const char* id : {R"("abc")", R"("99999999999999999999999999999")", "9007199254740993",
                           "18446744073709551615", "-9223372036854775808", "0", R"("")"}) {
        const std::string answer =
            FServer->HandleLine(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})");
        EXPECT_EQ(answer, std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"result":{}})");
    }
    // Numbers that would come back changed are refused.
    for (const char* id : {"99999999999999999999999999999", "18446744073709551616", "-9223372036854775809", "1.5",
                           "1e3", "2.0"}) {
        const JsonValue answer =
            Parse(FServer->HandleLine(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})"));
        EXPECT_EQ(answer["error"]["code"], CInvalidRequest) << id;
        EXPECT_TRUE(answer["id"].is_null()) << id;
    }
    const JsonValue answers = Parse(FServer->HandleLine(
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
        R"({"jsonrpc":"2.0","id":2,"method":"nope"}])"));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["result"], JsonValue::object());
    EXPECT_EQ(answers[1]["error"]["code"], CMethodNotFound);
    EXPECT_TRUE(FServer->HandleLine(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])").empty());
}

TEST(McpServer, OnlyTheHandshakeAndPingsComeBeforeInitialize) {
    TMcpLibraryFixture lib;
    const QString file = lib.File;
    TMcpServer server(
        [file] {
            auto repository = std::make_unique<TBrindleRepository>(file, false);
            repository->Initialize();
            return repository;
        },
        TMcpOptions());
    const auto send = [&](const std::string& method, const std::string& params = "{}") {
        return Parse(server.HandleLine(R"({"jsonrpc":"2.0","id":7,"method":")" + method + R"(","params":)" + params + "}"));
    };
    for (const char* method : {"prompts/list", "tools/list", "resources/list", "no/such/method"}) {
        const JsonValue refused = send(method);
        EXPECT_EQ(refused["error"]["code"], CInvalidRequest) << method;
        EXPECT_EQ(refused["error"]["message"],
                  std::string("Invalid request: ") + method + " was sent before initialize");
        EXPECT_EQ(refused["id"], 7);
    }
    EXPECT_EQ(send("tools/call", R"({"name":"search","arguments":{}})")["error"]["code"], CInvalidRequest);
    EXPECT_EQ(send("ping")["result"], JsonValue::object());
    EXPECT_EQ(send("server/discover")["error"]["code"], CMethodNotFound);
    // A failed handshake is no handshake.
    EXPECT_EQ(send("initialize")["error"]["code"], CInvalidParams);
    EXPECT_EQ(send("prompts/list")["error"]["code"], CInvalidRequest);
    EXPECT_TRUE(send("initialize", R"({"protocolVersion":"2025-06-18"})").contains("result"));
    EXPECT_TRUE(send("prompts/list").contains("result"));
}

TEST_F(McpServerTest, AnswersLongerThanTheCapAreRefused) {
    // Two placeholders of 40 MiB values: the filled prompt would be 80 MiB.
    const std::string big(40 * 1024 * 1024, 'x');
    const JsonValue error = Error("prompts/get", {{"name", "code-review"},
                                                  {"arguments", {{"file_name", big}, {"language", big}}}});
    EXPECT_EQ(error["code"], CInternalError);
    EXPECT_EQ(error["message"], "The answer would be larger than 64 MiB and was not sent");
    // A batch stops adding answers at the cap: each of these answers holds
    // its 10 MiB text twice (as text and as structured content).
    std::string batch = "[";
    for (int i = 1; i <= 4; ++i) {
        const JsonValue values{{"file_name", std::string(10 * 1024 * 1024, 'y')}, {"language", "C"}};
        batch += JsonValue{{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                           {"params", {{"name", "assemble"}, {"arguments", {{"id", FLib.Review}, {"arguments", values}}}}}}
                     .dump();
        batch += i < 4 ? "," : "]";
    }
    const std::string answer = FServer->HandleLine(batch);
    EXPECT_LE(answer.size(), CMaxAnswerBytes);
    const JsonValue answers = Parse(answer);
    ASSERT_EQ(answers.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i]["result"]["isError"], false);
    EXPECT_EQ(answers[3]["id"], 4);
    EXPECT_EQ(answers[3]["error"]["code"], CInternalError);
    EXPECT_EQ(Result("ping"), JsonValue::object());
}

// ---- prompts ---------------------------------------------------------------------------

TEST_F(McpServerTest, PromptsAreNamedDescribedAndTakeTheirPlaceholders) {
    // Same slug as "Summary", and a title without letters or digits.
    const std::int64_t twin = FLib.Add(0, QStringLiteral("summary"), drPrompt, "x\n", "x");
    const std::int64_t blank = FLib.Add(0, QStringLiteral("???"), drPrompt, "", "");
    FLib.Repo->SetDeleted(nkDocument, FLib.Add(0, QStringLiteral("Gone"), drPrompt, "y\n", "y"), true);
    Initialize("2025-11-25");
    const JsonValue prompts = Result("prompts/list")["prompts"];
    ASSERT_EQ(prompts.size(), 4u) << prompts.dump();
    EXPECT_EQ(prompts[0],
              Parse(R"({"name":"code-review","title":"Code Review!",)"
                    R"("description":"Review {{file_name}} in {{language}}","arguments":[)"
                    R"({"name":"language","description":"Value for {{language}}","required":true},)"
                    R"({"name":"file_name","description":"Value for {{file_name}}","required":true}]})"));
    EXPECT_EQ(prompts[1], Parse(R"({"name":"summary","title":"Summary","description":"Summarises a text"})"));
    EXPECT_EQ(prompts[2]["name"], "summary-" + std::to_string(twin));
    EXPECT_EQ(prompts[3]["name"], "prompt-" + std::to_string(blank));
    EXPECT_FALSE(prompts[3].contains("description"));
    EXPECT_FALSE(Result("prompts/list").contains("nextCursor"));
}

TEST_F(McpServerTest, GetPromptAssemblesAndFillsArguments) {
    const JsonValue result =
        Result("prompts/get", {{"name", "code-review"},
                               {"arguments", {{"language", "C++"}, {"file_name", "a.cpp"}, {"extra", "x"}}}});
    EXPECT_EQ(result, Parse(R"({"description":"Review {{file_name}} in {{language}}","messages":[{"role":"user",)"
                            R"("content":{"type":"text","text":"Answer in C++\n\n\nReview a.cpp in C++\n"}}]})"));
    const JsonValue plain = Result("prompts/get", {{"name", "summary"}});
    EXPECT_EQ(plain["messages"][0]["content"]["text"], "Summarise the text\n");

    JsonValue error = Error("prompts/get", {{"name", "code-review"}, {"arguments", {{"language", "C"}}}});
    EXPECT_EQ(error["code"], CInvalidParams);
    EXPECT_EQ(error["message"], "Missing required argument: file_name");
    EXPECT_EQ(error["data"]["missing"], JsonValue::array({"file_name"}));
    error = Error("prompts/get", {{"name", "code-review"}});
    EXPECT_EQ(error["message"], "Missing required arguments: language, file_name");
    error = Error("prompts/get", {{"name", "no-such-prompt"}});
    EXPECT_EQ(error["code"], CInvalidParams);
    EXPECT_EQ(error["message"], "Unknown prompt: no-such-prompt");
    EXPECT_EQ(Error("prompts/get", JsonValue::object())["code"], CInvalidParams);
    EXPECT_EQ(Error("prompts/get", {{"name", "summary"}, {"arguments", {{"a", 1}}}})["code"], CInvalidParams);

    // A linked block in the Trash is left out and named in the answer.
    FLib.Repo->SetDeleted(nkDocument, FLib.Rule, true);
    EXPECT_EQ(Result("prompts/list")["prompts"][0]["arguments"].size(), 2u);
    const JsonValue got =
        Result("prompts/get", {{"name", "code-review"}, {"arguments", {{"language", "C"}, {"file_name", "f"}}}});
    EXPECT_EQ(got["messages"][0]["content"]["text"], "Review f in C\n");
    EXPECT_EQ(got["_meta"]["skipped"],
              JsonValue::parse(R"([{"id":)" + std::to_string(FLib.Rule) + R"(,"title":"Answer rule [in Trash]"}])"));
    const JsonValue tool = Call("assemble", {{"id", FLib.Review}, {"arguments", {{"language", "C"}}}});
    EXPECT_EQ(tool["structuredContent"]["skipped"], got["_meta"]["skipped"]);
    EXPECT_TRUE(FDiagnostics.isEmpty());
}

TEST_F(McpPagingTest, ListsArePagedByCursor) {
    for (int i = 0; i < 3; ++i) FLib.Add(0, QStringLiteral("Extra %1").arg(i), drPrompt, "e\n", "e");
    // 5 prompts and 7 documents, 2 a page.
    for (const auto& [method, key, total] :
         {std::tuple{"prompts/list", "prompts", 5u}, {"resources/list", "resources", 7u}}) {
        std::vector<std::string> seen;
        JsonValue params = JsonValue::object();
        for (int page = 0; page < 10; ++page) {
            const JsonValue result = Result(method, params);
            EXPECT_LE(result[key].size(), 2u);
            for (const JsonValue& entry : result[key]) seen.push_back(entry.value("uri", entry.value("name", "")));
            if (!result.contains("nextCursor")) break;
            params = {{"cursor", result["nextCursor"]}};
        }
        EXPECT_EQ(seen.size(), total) << method;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), total) << method;
        for (const char* bad : {"garbage", "YWZ0ZXI6eA", ""}) {
            const JsonValue error = Error(method, {{"cursor", bad}});
            EXPECT_EQ(error["code"], CInvalidParams) << bad;
            EXPECT_EQ(error["message"], "Invalid cursor");
        }
        EXPECT_EQ(Error(method, {{"cursor", 5}})["code"], CInvalidParams);
    }
}

// ---- resources --------------------------------------------------------------------------

TEST_F(McpServerTest, DocumentsAreResources) {
    Initialize("2025-06-18");
    const JsonValue resources = Result("resources/list")["resources"];
    ASSERT_EQ(resources.size(), 4u);
    EXPECT_EQ(resources[0], Parse(R"({"uri":"quenlith://document/)" + std::to_string(FLib.Rule) +
                                  R"(","name":"Answer rule","title":"Answer rule","mimeType":"text/markdown"})"));
    EXPECT_EQ(resources[2]["description"], "Summarises a text");
    const std::string uri = "quenlith://document/" + std::to_string(FLib.Review);
    EXPECT_EQ(Result("resources/read", {{"uri", uri}}),
              Parse(R"({"contents":[{"uri":")" + uri +
                    R"(","mimeType":"text/markdown","text":"Review {{file_name}} in {{language}}\n"}]})"));
    EXPECT_EQ(Result("resources/templates/list")["resourceTemplates"][0]["uriTemplate"], "quenlith://document/{id}");

    FLib.Repo->SetDeleted(nkDocument, FLib.Context, true);
    EXPECT_EQ(Result("resources/list")["resources"].size(), 3u);
    const std::string gone = "quenlith://document/" + std::to_string(FLib.Context);
    JsonValue error = Error("resources/read", {{"uri", gone}});
    EXPECT_EQ(error["code"], CResourceNotFound);
    EXPECT_EQ(error["message"], "Document not found or in Trash");
    EXPECT_EQ(error["data"]["uri"], gone);
    for (const char* bad : {"quenlith://document/abc", "quenlith://document/01", "quenlith://document/-1",
                            "file:///etc/passwd", "quenlith://document/1/x"}) {
        error = Error("resources/read", {{"uri", bad}});
        EXPECT_EQ(error["code"], CResourceNotFound) << bad;
        EXPECT_EQ(error["message"], "Resource not found") << bad;
    }
    EXPECT_EQ(Error("resources/read", JsonValue::object())["code"], CInvalidParams);
}

// ---- tools ---------------------------------------------------------------------------------

TEST_F(McpServerTest, ReadingToolsAnswerWithTextAndStructuredContent) {
    Initialize("2025-11-25");
    std::vector<std::string> names;
    const JsonValue tools = Result("tools/list")["tools"];
    for (const JsonValue& tool : tools) names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"search", "read_document", "assemble", "list_folders"}));

    JsonValue result = Call("search", {{"tag", "#Writing"}});
    EXPECT_EQ(result["isError"], false);
    const JsonValue hits = result["structuredContent"]["results"];
    EXPECT_EQ(hits, Parse(R"([{"id":)" + std::to_string(FLib.Summary) +
                          R"(,"title":"Summary","role":"prompt","tags":["daily","writing"],)"
                          R"("folderId":0,"folderPath":""}])"));
    EXPECT_EQ(Parse(result["content"][0]["text"]), hits);
    result = Call("search", {{"folder", FLib.Work}, {"limit", 1.0}});
    ASSERT_EQ(result["structuredContent"]["results"].size(), 1u);
    result = Call("search", {{"query", "NOTES"}});
    EXPECT_EQ(result["structuredContent"]["results"][0]["folderPath"], "Work/Nested");
    EXPECT_EQ(result["structuredContent"]["results"][0]["role"], "context");

    result = Call("read_document", {{"id", FLib.Review}});
    EXPECT_EQ(result["content"][0]["text"], "Review {{file_name}} in {{language}}\n");
    const JsonValue details = Parse(result["content"][1]["text"]);
    EXPECT_EQ(details, Parse(R"({"id":)" + std::to_string(FLib.Review) + R"(,"title":"Code Review!","role":"prompt",)" +
                             R"("tags":[],"folderId":)" + std::to_string(FLib.Work) +
                             R"(,"folderPath":"Work","dbRevision":1})"));
    EXPECT_EQ(result["structuredContent"]["markdown"], "Review {{file_name}} in {{language}}\n");
    EXPECT_EQ(result["structuredContent"]["dbRevision"], 1);

    result = Call("assemble", {{"id", FLib.Review}, {"arguments", {{"language", "Go"}}}});
    EXPECT_EQ(result["content"][0]["text"], "Answer in Go\n\n\nReview {{file_name}} in Go\n");
    EXPECT_EQ(result["structuredContent"]["missingArguments"], JsonValue::array({"file_name"}));

    result = Call("list_folders");
    EXPECT_EQ(result["structuredContent"],
              Parse(R"({"folders":[{"id":)" + std::to_string(FLib.Work) +
                    R"(,"title":"Work","path":"Work","documentCount":2,"folders":[{"id":)" +
                    std::to_string(FLib.Nested) +
                    R"(,"title":"Nested","path":"Work/Nested","documentCount":1,"folders":[]}]}],)"
                    R"("rootDocumentCount":1})"));
}

TEST_F(McpServerTest, ToolErrors) {
    // A failing tool: a result marked as an error, with the library's message.
    JsonValue result = Call("read_document", {{"id", 999}});
    EXPECT_EQ(result, Parse(R"({"content":[{"type":"text","text":"Document not found or in Trash"}],"isError":true})"));
    result = Call("search", {{"tag", std::string(101, 'x')}});
    EXPECT_EQ(result["content"][0]["text"], "Tag exceeds 100 characters");
    EXPECT_TRUE(result["isError"]);

    // Unknown tools and bad arguments: invalid params.
    const struct {
        const char* tool;
        JsonValue arguments;
        const char* message;
    } cases[] = {
        {"no_such_tool", JsonValue::object(), "Unknown tool: no_such_tool"},
        {"create_document", {{"title", "t"}, {"markdown", ""}}, "Unknown tool: create_document"},
        {"read_document", JsonValue::object(), "Invalid arguments for read_document: missing argument \"id\""},
        {"read_document", {{"id", "5"}}, "Invalid arguments for read_document: \"id\" must be an integer"},
        {"read_document", {{"id", 1.5}}, "Invalid arguments for read_document: \"id\" must be an integer"},
        {"read_document", {{"id", 1}, {"ID", 1}}, "Invalid arguments for read_document: unknown argument \"ID\""},
        {"search", {{"favorites", "yes"}}, "Invalid arguments for search: \"favorites\" must be true or false"},
        {"search", {{"query", 3}}, "Invalid arguments for search: \"query\" must be a string"},
        {"assemble", {{"id", 1}, {"arguments", {{"a", 2}}}},
         "Invalid arguments for assemble: \"arguments\" must be an object whose values are strings"},
        {"search", JsonValue::array(), "Invalid arguments for search: the arguments must be an object"},
    };
    for (const auto& c : cases) {
        const JsonValue error = Error("tools/call", {{"name", c.tool}, {"arguments", c.arguments}});
        EXPECT_EQ(error["code"], CInvalidParams) << c.message;
        EXPECT_EQ(error["message"], c.message);
    }
    EXPECT_EQ(Error("tools/call", {{"arguments", JsonValue::object()}})["code"], CInvalidParams);
    // Null members count as absent.
    EXPECT_EQ(Call("search", {{"query", nullptr}, {"limit", nullptr}})["isError"], false);
}

TEST_F(McpWriteTest, WritingToolsCreateAndSaveWithTheRevisionCheck) {
    Initialize("2025-11-25");
    std::vector<std::string> names;
    const JsonValue tools = Result("tools/list")["tools"];
    for (const JsonValue& tool : tools) names.push_back(tool["name"]);
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(names[4], "create_document");
    EXPECT_EQ(names[5], "save_document");

    JsonValue result =
        Call("create_document",
             {{"title", "New rule"}, {"markdown", "Be *brief*.\n"}, {"folder", FLib.Work}, {"role", "rule"}});
    ASSERT_EQ(result["isError"], false) << result.dump();
    const std::int64_t id = result["structuredContent"]["id"];
    EXPECT_EQ(result["structuredContent"]["uri"], "quenlith://document/" + std::to_string(id));
    EXPECT_EQ(result["structuredContent"]["dbRevision"], 1);
    const TLibraryDocument created = FLib.Repo->LoadDocument(id);
    EXPECT_EQ(created.Markdown, QStringLiteral("Be *brief*.\n"));  // stored as the editor writes it
    EXPECT_EQ(created.PlainText, QStringLiteral("Be brief."));
    EXPECT_EQ(FLib.Repo->GetNode(nkDocument, id).Role, drRule);

    FLib.Repo->SaveView(id, QStringLiteral("{\"caret\":3}"));
    result = Call("save_document", {{"id", id}, {"expectedRevision", 1}, {"markdown", "Be short.\n"}});
    EXPECT_EQ(result["structuredContent"], Parse(R"({"outcome":"saved","dbRevision":2,"error":""})"));
    EXPECT_EQ(FLib.Repo->LoadDocument(id).ViewState, QStringLiteral("{\"caret\":3}"));
    // The same expected revision again: the library's conflict result.
    result = Call("save_document", {{"id", id}, {"expectedRevision", 1}, {"markdown", "Lost\n"}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "Document changed by another instance or deleted");
    EXPECT_EQ(result["structuredContent"]["outcome"], "conflict");
    EXPECT_EQ(FLib.Repo->LoadDocument(id).Markdown, QStringLiteral("Be short.\n"));
    result = Call("save_document", {{"id", 999}, {"expectedRevision", 1}, {"markdown", "x"}});
    EXPECT_EQ(result["structuredContent"]["outcome"], "conflict");

    result = Call("create_document", {{"title", "  "}, {"markdown", "x"}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "Name must contain 1 to 240 characters");
    const JsonValue badRole = {{"title", "t"}, {"markdown", ""}, {"role", "boss"}};
    EXPECT_EQ(Error("tools/call", {{"name", "create_document"}, {"arguments", badRole}})["message"],
              "Invalid arguments for create_document: \"role\" must be one of prompt, rule, skill, context");
}

TEST(McpServer, ALibraryThatCannotBeOpenedGivesItsMessageOnEveryRequest) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("missing.qnldb"));
    TMcpServer server(
        [file] {
            auto repository = std::make_unique<TBrindleRepository>(file, false);
            repository->Initialize();
            return repository;
        },
        TMcpOptions());
    const std::string message = "Library is unavailable: " + file.toStdString();
    const auto send = [&](const char* method, const char* params) {
        return Parse(server.HandleLine(std::string(R"({"jsonrpc":"2.0","id":1,"method":")") + method +
                                       R"(","params":)" + params + "}"));
    };
    EXPECT_TRUE(send("initialize", R"({"protocolVersion":"2025-11-25"})").contains("result"));
    EXPECT_TRUE(send("tools/list", "{}").contains("result"));
    for (const char* method : {"prompts/list", "resources/list"}) {
        const JsonValue error = send(method, "{}")["error"];
        EXPECT_EQ(error["code"], CInternalError);
        EXPECT_EQ(error["message"], message);
    }
    EXPECT_EQ(send("prompts/get", R"({"name":"x"})")["error"]["message"], message);
    EXPECT_EQ(send("resources/read", R"({"uri":"quenlith://document/1"})")["error"]["message"], message);
    const JsonValue tool = send("tools/call", R"({"name":"search","arguments":{}})")["result"];
    EXPECT_EQ(tool["isError"], true);
    EXPECT_EQ(tool["content"][0]["text"], message);
}

}  // namespace
}  // namespace quenlith::mcp
