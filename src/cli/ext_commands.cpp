// qnl ext info and ext save: an external Markdown file opened, edited and
// saved as a workspace tab does it, with its encoding, line endings and the
// changed-on-disk check.
#include "cli/command.h"
#include "cli/edit_commands.h"
#include "markdown/codec.h"
#include "platform/errors.h"
#include "workspace/external_file.h"
#include "workspace/session_editor.h"

namespace quenlith::cli {
namespace {

const QString kExtUsage = QStringLiteral(
    "qnl ext info FILE | qnl ext save FILE [--ops OPSFILE] [--to TARGET] [--loaded-sha256 H]");

const char* LineEndingName(const QString& newline) {
    if (newline == QLatin1String("\r\n")) return "crlf";
    if (newline == QLatin1String("\r")) return "cr";
    return "lf";
}

int RunExt(Invocation& inv) {
    QStringList args = inv.args;
    const QString verb = args.isEmpty() ? QString() : args.takeFirst();
    if (verb == QStringLiteral("info")) {
        if (args.size() != 1) throw UsageError(args.isEmpty() ? "missing FILE" : "too many arguments");
        TSessionEditor editor;
        TExternalMarkdownFile file;
        file.Load(editor, args[0]);
        PrintJson(Json{{"encoding", EncodingName(file.Encoding())},
                       {"lineEnding", LineEndingName(file.Newline())},
                       {"finalNewline", file.FinalNewline()},
                       {"sha256", Utf8(file.ExpectedHash())},
                       {"markdown", Utf8(editor.ExportMarkdown())}});
        return 0;
    }
    if (verb == QStringLiteral("save")) {
        QString opsFile, target, loadedHash;
        const bool hasOps = TakeOption(args, QStringLiteral("--ops"), opsFile);
        TakeOption(args, QStringLiteral("--to"), target);
        const bool hasHash = TakeOption(args, QStringLiteral("--loaded-sha256"), loadedHash);
        if (args.size() != 1) throw UsageError(args.isEmpty() ? "missing FILE" : "too many arguments");
        TSessionEditor editor;
        TExternalMarkdownFile file;
        file.Load(editor, args[0]);
        if (hasHash) file.SetExpectedHash(loadedHash.toLower());
        if (hasOps) RunSessionScript(editor.Session(), DecodeMarkdownBytes(ReadInputBytes(opsFile)));
        file.Save(editor, target);
        PrintJson(Json{{"written", file.LastSaveWrote()}, {"file", Utf8(file.FileName())}});
        return 0;
    }
    throw UsageError("expected info or save");
}

CommandRegistrar ext({QStringLiteral("ext"), kExtUsage,
                      QStringLiteral("Open an external Markdown file and print its encoding, line endings, hash and "
                                     "Markdown; or open it, apply the operations of qnl edit and save it as the "
                                     "editor's Save (or with --to, Save As) does."),
                      RunExt});

}  // namespace
}  // namespace quenlith::cli
