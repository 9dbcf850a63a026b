// qnl import, replace-text, export-doc, export-folder and safe-name: the
// Markdown exchange of the library, as the main window's commands run it.
#include "cli/command.h"
#include "cli/storage_commands.h"
#include "exchange/exchange.h"
#include "exchange/export.h"
#include "exchange/import_plan.h"
#include "markdown/codec.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>

namespace quenlith::cli {
namespace {

void RequireCount(const QStringList& args, qsizetype count) {
    if (args.size() < count) throw UsageError("missing arguments");
    if (args.size() > count) throw UsageError("too many arguments");
}

// A Markdown file prepared for the library; "-" reads standard input, whose
// text has no folder for relative image paths.
TPreparedImport Prepare(const QString& fileArg, IAppRepository& repository) {
    if (fileArg == QStringLiteral("-"))
        return PrepareImportBytes(ReadInputBytes(fileArg), QString(), QStringLiteral("-"), repository);
    return PrepareImport(fileArg, repository);
}

void Register(const char* name, const char* usage, const char* summary, std::function<int(Invocation&)> run) {
    RegisterCommand(Command{QString::fromLatin1(name), QString::fromUtf8(usage), QString::fromUtf8(summary),
                            std::move(run)});
}

[[maybe_unused]] const bool registered = [] {
    Register("import", "qnl import FILE [--folder ID]",
             "Import a Markdown file with its images as library resources; prints the new document's id",
             [](Invocation& inv) {
                 QString folder;
                 const bool hasFolder = TakeOption(inv.args, QStringLiteral("--folder"), folder);
                 RequireCount(inv.args, 1);
                 auto repository = OpenLibrary(inv);
                 const TPreparedImport prepared = Prepare(inv.args[0], *repository);
                 const std::int64_t id = repository->ImportDocument(hasFolder ? ParseID(folder) : 0, prepared.Title,
                                                                    prepared.Markdown, prepared.PlainText,
                                                                    prepared.Resources);
                 PrintJson(Json{{"id", id}});
                 return 0;
             });
    Register("replace-text", "qnl replace-text DOCUMENT FILE",
             "Replace a document's text with a Markdown file prepared like an import; saved as a new revision",
             [](Invocation& inv) {
                 RequireCount(inv.args, 2);
                 auto repository = OpenLibrary(inv);
                 const std::int64_t id = ParseID(inv.args[0]);
                 const TLibraryDocument document = repository->LoadDocument(id);
                 const TPreparedImport prepared = Prepare(inv.args[1], *repository);
                 repository->StoreResources(prepared.Resources);
                 // The text the editor holds after replacing its document.
                 auto replaced = ReadMarkdown(prepared.Markdown);
                 TLibrarySaveRequest request;
                 request.DocumentID = id;
                 request.ExpectedDbRevision = document.DbRevision;
                 request.Snapshot.FMarkdown = WriteMarkdown(*replaced);
                 request.Snapshot.FPlainText = replaced->PlainText();
                 request.ViewState = document.ViewState;
                 const TLibrarySaveResult result = repository->Save(request);
                 if (result.Outcome != lsoSaved) throw EDatabaseError(result.Error);
                 PrintJson(Json{{"dbRevision", result.DbRevision}});
                 return 0;
             });
    Register("export-doc", "qnl export-doc DOCUMENT FILE [--force]",
             "Export a document as Markdown with its resources in a side folder; prints the file. An existing "
             "FILE is replaced only with --force; a symbolic link or special file is never written",
             [](Invocation& inv) {
                 const bool force = TakeFlag(inv.args, QStringLiteral("--force"));
                 RequireCount(inv.args, 2);
                 auto repository = OpenLibrary(inv);
                 const TLibraryDocument document = repository->LoadDocument(ParseID(inv.args[0]));
                 const QString file = QDir::cleanPath(QFileInfo(inv.args[1]).absoluteFilePath());
                 try {
                     TMarkdownExchange::ExportDocument(file, document.Markdown, *repository, force);
                 } catch (const EFileError& error) {
                     if (force || !QFileInfo(file).isFile() || QFileInfo(file).isSymLink()) throw;
                     throw EFileError(error.message() + QStringLiteral(" (--force replaces it)"));
                 }
                 PrintJson(Json{{"file", Utf8(file)}});
                 return 0;
             });
    Register("export-folder", "qnl export-folder FOLDER DIR",
             "Export a folder's live subtree (0: the whole library) into a new folder below DIR; prints it",
             [](Invocation& inv) {
                 RequireCount(inv.args, 2);
                 auto repository = OpenLibrary(inv);
                 TBrindleRepository& library = *repository;
                 const QString directory = TMarkdownExchange::ExportFolder(
                     inv.args[1], ParseID(inv.args[0]), library, [&library](std::int64_t id) {
                         const TLibraryDocument stored = library.LoadDocument(id);
                         return TMDDocumentSnapshot(QUuid(), 0, stored.Markdown, stored.PlainText, false);
                     });
                 PrintJson(Json{{"directory", Utf8(directory)}});
                 return 0;
             });
    Register("safe-name", "qnl safe-name TEXT", "The file name the exchange code derives from a title",
             [](Invocation& inv) {
                 RequireCount(inv.args, 1);
                 WriteOut(SafeFileName(inv.args[0]));
                 return 0;
             });
    return true;
}();

}  // namespace
}  // namespace quenlith::cli
