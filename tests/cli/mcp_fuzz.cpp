// Feeds arbitrary bytes to the protocol server as lines of input, over a
// small library, and checks that every answer is one JSON-RPC message on one
// line.
#include "cli/mcp_server.h"
#include "storage/repository.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace quenlith;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

QString LibraryFile() {
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString name = dir.filePath(QStringLiteral("fuzz.qnldb"));
        TBrindleRepository repository(name, true);
        repository.Initialize();
        const std::int64_t folder = repository.CreateFolder(0, QStringLiteral("Work"));
        const std::int64_t rule = repository.CreateDocument(
            folder, QStringLiteral("Rule"), QStringLiteral("Use {{tone}}\n"), QStringLiteral("Use {{tone}}"), drRule);
        repository.CreateDocument(folder, QStringLiteral("Review"), QStringLiteral("Review {{file}}\n"),
                                  QStringLiteral("Review {{file}}"), drPrompt);
        repository.CreateDocument(0, QStringLiteral("Notes"), QStringLiteral("Notes\n"), QStringLiteral("Notes"),
                                  drContext);
        TBlockBinding link;
        link.BlockID = rule;
        repository.SetBindings(nkFolder, folder, {link});
        return name;
    }();
    return file;
}

void checkAnswer(const std::string& answer) {
    if (answer.empty()) return;
    check(answer.find('\n') == std::string::npos);
    const mcp::JsonIn message = mcp::JsonIn::parse(answer);
    const auto checkOne = [](const mcp::JsonIn& m) {
        check(m.is_object() && m.at("jsonrpc") == "2.0" && m.contains("id"));
        check(m.contains("result") != m.contains("error"));
    };
    if (message.is_array()) {
        check(!message.empty());
        for (const mcp::JsonIn& m : message) checkOne(m);
    } else {
        checkOne(message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString file = LibraryFile();
    mcp::TMcpOptions options;
    options.PageSize = 2;
    mcp::TMcpServer server(
        [file] {
            auto repository = std::make_unique<TBrindleRepository>(file, false);
            repository->Initialize();
            return repository;
        },
        options);
    mcp::TMcpLineReader reader(4096);
    std::vector<mcp::TMcpLine> lines;
    reader.Feed(reinterpret_cast<const char*>(data), size, lines);
    reader.Finish(lines);
    for (const mcp::TMcpLine& line : lines)
        checkAnswer(line.TooLong ? server.RefuseLongLine() : server.HandleLine(line.Text));
    return 0;
}
