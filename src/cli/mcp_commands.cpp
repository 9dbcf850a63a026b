// qnl mcp: the library served to language-model clients over the Model
// Context Protocol on standard input and output.

#include "cli/command.h"
#include "cli/storage_commands.h"
#include "cli/mcp_server.h"
#include "storage/repository.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace quenlith::cli {
namespace {

[[maybe_unused]] const bool registered = [] {
    RegisterCommand(Command{
        QStringLiteral("mcp"), QStringLiteral("qnl mcp [--allow-write]"),
        QStringLiteral("Serve the library over the Model Context Protocol on standard input and output until the "
                       "input ends (--allow-write: also offer the tools that create and save documents)"),
        [](Invocation& inv) {
            mcp::TMcpOptions options;
            options.AllowWrite = TakeFlag(inv.args, QStringLiteral("--allow-write"));
            if (!inv.args.isEmpty()) throw UsageError("too many arguments");
            options.Diagnostic = [](const QString& text) {
                const QByteArray bytes = (QStringLiteral("qnl mcp: ") + text + QLatin1Char('\n')).toUtf8();
                std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
            };
            // A client that goes away ends the server through a failed write.
            std::signal(SIGPIPE, SIG_IGN);
            const Invocation invocation = inv;
            mcp::TMcpServer server([invocation] { return OpenLibrary(invocation); }, options);
            return server.Serve(STDIN_FILENO, stdout);
        }});
    return true;
}();

}  // namespace
}  // namespace quenlith::cli
