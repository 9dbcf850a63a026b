// Scripted sessions with the real "qnl mcp": one request a line on its
// standard input, every answer checked as it arrives on its standard output.
#include "mcp_test_support.h"
#include "qnl_runner.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using testing::JsonValue;
using testing::TMcpLibraryFixture;

class TMcpSession {
public:
    explicit TMcpSession(const QStringList& args) {
        FProcess.setProgram(QnlProgram());
        FProcess.setArguments(args);
        FProcess.start();
        EXPECT_TRUE(FProcess.waitForStarted(30000));
    }
    ~TMcpSession() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(30000);
        }
    }

    void WriteLine(const QByteArray& line) {
        FProcess.write(line + '\n');
        while (FProcess.bytesToWrite() > 0)
            if (!FProcess.waitForBytesWritten(30000)) break;
    }
    // The next answer: exactly one JSON-RPC message on one line.
    JsonValue ReadAnswer() {
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(30000)) {
                ADD_FAILURE() << "no answer; standard error: " << FProcess.readAllStandardError().toStdString();
                return JsonValue();
            }
        const QByteArray line = FProcess.readLine();
        EXPECT_TRUE(line.endsWith('\n'));
        const JsonValue answer = JsonValue::parse(line.constData(), line.constData() + line.size() - 1);
        EXPECT_EQ(answer["jsonrpc"], "2.0");
        return answer;
    }
    JsonValue Send(const std::string& method, const JsonValue& params = JsonValue::object()) {
        WriteLine(QByteArray::fromStdString(
            JsonValue{{"jsonrpc", "2.0"}, {"id", ++FNextId}, {"method", method}, {"params", params}}.dump()));
        const JsonValue answer = ReadAnswer();
        EXPECT_EQ(answer["id"], FNextId) << method;
        return answer;
    }
    JsonValue Result(const std::string& method, const JsonValue& params = JsonValue::object()) {
        const JsonValue answer = Send(method, params);
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
        return answer.value("result", JsonValue());
    }
    JsonValue Call(const std::string& tool, const JsonValue& arguments) {
        return Result("tools/call", {{"name", tool}, {"arguments", arguments}});
    }
    void WriteRaw(const QByteArray& bytes) {
        FProcess.write(bytes);
        FProcess.waitForBytesWritten(30000);
    }
    void CloseInput() { FProcess.closeWriteChannel(); }
    // Closes standard input: the server ends with nothing more on standard output.
    void Finish() {
        FProcess.closeWriteChannel();
        EXPECT_TRUE(FProcess.waitForFinished(30000));
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), 0);
        EXPECT_EQ(FProcess.readAllStandardOutput(), QByteArray());
    }
    QByteArray StandardError() { return FProcess.readAllStandardError(); }

private:
    QProcess FProcess;
    int FNextId = 0;
};

QString WriteText(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
}

TEST(QnlMcp, ScriptedSessionSeesOtherProcessesAndChecksRevisions) {
    TMcpLibraryFixture lib;
    TMcpSession session({"-l", lib.File, "mcp", "--allow-write"});
    JsonValue result = session.Result("initialize", {{"protocolVersion", "2025-11-25"},
                                                     {"capabilities", JsonValue::object()},
                                                     {"clientInfo", {{"name", "script"}, {"version", "1"}}}});
    EXPECT_EQ(result["protocolVersion"], "2025-11-25");
    EXPECT_EQ(result["serverInfo"]["name"], "quenlith");
    session.WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    result = session.Result("prompts/list");
    ASSERT_EQ(result["prompts"].size(), 2u);
    EXPECT_EQ(result["prompts"][0]["name"], "code-review");
    EXPECT_EQ(result["prompts"][0]["arguments"].size(), 2u);
    result = session.Result("prompts/get",
                            {{"name", "code-review"}, {"arguments", {{"language", "Rust"}, {"file_name", "lib.rs"}}}});
    EXPECT_EQ(result["messages"][0]["content"]["text"], "Answer in Rust\n\n\nReview lib.rs in Rust\n");
    EXPECT_EQ(session.Result("resources/list")["resources"].size(), 4u);
    const std::string uri = "quenlith://document/" + std::to_string(lib.Summary);
    EXPECT_EQ(session.Result("resources/read", {{"uri", uri}})["contents"][0]["text"], "Summarise the text\n");
    EXPECT_EQ(session.Result("tools/list")["tools"].size(), 6u);
    result = session.Call("read_document", {{"id", lib.Summary}});
    EXPECT_EQ(result["structuredContent"]["dbRevision"], 1);

    // Errors leave the server running.
    EXPECT_EQ(session.Send("no/such/method")["error"]["code"], -32601);
    EXPECT_EQ(session.Send("prompts/get", {{"name", "code-review"}})["error"]["code"], -32602);
    session.WriteLine("{\"jsonrpc\":\"2.0\",\"id\":");
    JsonValue answer = session.ReadAnswer();
    EXPECT_EQ(answer["error"]["code"], -32700);
    EXPECT_TRUE(answer["id"].is_null());
    session.WriteLine("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"\xff\xfe\"}");
    EXPECT_EQ(session.ReadAnswer()["error"]["code"], -32700);
    result = session.Call("read_document", {{"id", 4242}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "Document not found or in Trash");

    // Another process saves the document and adds a prompt while the server
    // waits: it holds no lock, and its next answers show the changes.
    const QTemporaryDir dir;
    const QString text = WriteText(dir, "new.md", "Summarise in **one** line\n");
    QnlResult other = RunQnl({"-l", lib.File, "save", QString::number(lib.Summary), "1", text});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    other = RunQnl({"-l", lib.File, "new", "0", "Daily standup", text});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    EXPECT_EQ(session.Result("resources/read", {{"uri", uri}})["contents"][0]["text"],
              "Summarise in **one** line\n");
    EXPECT_EQ(session.Result("prompts/list")["prompts"][2]["name"], "daily-standup");

    // The save based on the revision read before the other process saved is a conflict.
    result = session.Call("save_document", {{"id", lib.Summary}, {"expectedRevision", 1}, {"markdown", "Mine\n"}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "Document changed by another instance or deleted");
    EXPECT_EQ(result["structuredContent"]["outcome"], "conflict");
    result = session.Call("save_document", {{"id", lib.Summary}, {"expectedRevision", 2}, {"markdown", "Mine\n"}});
    EXPECT_EQ(result["structuredContent"], JsonValue::parse(R"({"outcome":"saved","dbRevision":3,"error":""})"));
    EXPECT_EQ(RunQnl({"-l", lib.File, "cat", QString::number(lib.Summary)}).out, "Mine\n");
    session.Finish();
}

TEST(QnlMcp, LongLinesAndAMissingLibraryAreAnsweredWithoutEndingTheServer) {
    const QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.qnldb"));
    TMcpSession session({"-l", missing, "mcp"});
    session.WriteLine(QByteArray(16 * 1024 * 1024 + 1, 'x'));
    const JsonValue refused = session.ReadAnswer();
    EXPECT_EQ(refused["error"]["code"], -32600);
    EXPECT_TRUE(refused["id"].is_null());
    EXPECT_EQ(session.Result("initialize", {{"protocolVersion", "2024-11-05"}})["protocolVersion"], "2024-11-05");
    const std::string message = "Library is unavailable: " + missing.toStdString();
    for (int i = 0; i < 2; ++i) {
        const JsonValue error = session.Send("resources/list")["error"];
        EXPECT_EQ(error["code"], -32603);
        EXPECT_EQ(error["message"], message);
    }
    const JsonValue tool = session.Call("list_folders", JsonValue::object());
    EXPECT_EQ(tool["isError"], true);
    EXPECT_EQ(tool["content"][0]["text"], message);
    // The last line may end without a line feed.
    session.WriteRaw(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");
    session.CloseInput();
    EXPECT_EQ(session.ReadAnswer()["id"], "last");
    session.Finish();
    const QByteArray diagnostics = session.StandardError();
    EXPECT_TRUE(diagnostics.contains("qnl mcp: refused a message longer than 16 MiB")) << diagnostics.toStdString();
    EXPECT_TRUE(diagnostics.contains("qnl mcp: resources/list failed: Library is unavailable"));
}

}  // namespace
}  // namespace quenlith
