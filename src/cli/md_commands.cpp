// qnl md: the Markdown reader and writer without a library.
#include "cli/command.h"
#include "cli/document_json.h"
#include "cli/edit_commands.h"
#include "markdown/codec.h"

#include <QDir>
#include <QFileInfo>

namespace quenlith::cli {
namespace {

const QString kUsage = QStringLiteral(
    "qnl md json|fragment|write|plain FILE | qnl md paste FILE [--mode pmAuto|pmMarkdown|pmCode|pmPlainText]");

// Reads FILE as the reader reads files: strict UTF-8, byte-order mark dropped.
QString ReadMarkdownArgument(const QString& fileArg) { return DecodeMarkdownBytes(ReadInputBytes(fileArg)); }

QString BaseDirectoryOf(const QString& fileArg) {
    return fileArg == QStringLiteral("-") ? QDir::currentPath() : QFileInfo(fileArg).absolutePath();
}

int RunMd(Invocation& inv) {
    if (!inv.args.isEmpty() && inv.args.at(0) == QStringLiteral("paste")) return RunMdPaste(inv);
    if (inv.args.size() < 2) throw UsageError("missing arguments");
    const QString sub = inv.args.at(0);
    const QString file = inv.args.at(1);
    if (inv.args.size() > 2) throw UsageError("too many arguments");
    if (sub == QStringLiteral("json")) {
        auto doc = ReadMarkdown(ReadMarkdownArgument(file));
        PrintJson(DocumentJson(*doc));
    } else if (sub == QStringLiteral("fragment")) {
        bool pathsFound = false;
        auto doc = ReadMarkdownFragment(ReadMarkdownArgument(file), pathsFound);
        Json json = DocumentJson(*doc);
        json["pathsFound"] = pathsFound;
        PrintJson(json);
    } else if (sub == QStringLiteral("write")) {
        auto doc = ReadMarkdown(ReadMarkdownArgument(file));
        doc->SetBaseDirectory(BaseDirectoryOf(file));
        // Written in pieces: a large document is never held twice.
        WriteMarkdownTo(*doc, [](QStringView piece) { WriteOut(piece.toUtf8()); });
    } else if (sub == QStringLiteral("plain")) {
        auto doc = ReadMarkdown(ReadMarkdownArgument(file));
        WriteOut(doc->PlainText());
    } else {
        throw UsageError("unknown md command \"" + sub.toStdString() + "\"");
    }
    return 0;
}

// "md paste" is added by the editing-session commands.
CommandRegistrar md({QStringLiteral("md"), kUsage,
                     QStringLiteral("Reads a Markdown file: json (the document), fragment (read as pasted text), "
                                    "write (canonical Markdown), plain (plain text)."),
                     RunMd, false});

}  // namespace
}  // namespace quenlith::cli
