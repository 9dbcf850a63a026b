// qnl library commands: each one calls one operation of the library
// repository (or the prompt assembler) and prints its result.

#include "cli/command.h"
#include "cli/storage_commands.h"
#include "markdown/codec.h"
#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/interface_text.h"
#include "shell/app_settings.h"
#include "storage/assembler.h"
#include "storage/repository.h"
#include "storage/schema.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace quenlith::cli {

QUENLITH_TEXT(SQnlNoLibrary, "No library given (-l FILE) and no last library in the settings")

std::int64_t ParseID(const QString& text) {
    bool ok = false;
    const std::int64_t value = text.toLongLong(&ok);
    if (!ok) throw UsageError("not a number: " + text.toStdString());
    return value;
}

QString LibraryFile(const Invocation& invocation) {
    if (!invocation.libraryFile.isEmpty()) return invocation.libraryFile;
    TBrindleAppSettings settings;
    settings.LoadSettings();
    if (settings.LastLibrary.isEmpty()) throw EArgumentError(LookupText(SQnlNoLibrary));
    return settings.LastLibrary;
}

std::unique_ptr<TBrindleRepository> OpenLibrary(const Invocation& invocation) {
    auto repository = std::make_unique<TBrindleRepository>(LibraryFile(invocation), false);
    repository->Initialize();
    return repository;
}

namespace {

// ---- arguments --------------------------------------------------------------

void RequireCount(const QStringList& args, qsizetype count) {
    if (args.size() < count) throw UsageError("missing arguments");
    if (args.size() > count) throw UsageError("too many arguments");
}


TNodeKind ParseKind(const QString& text) {
    if (text == QStringLiteral("folder")) return nkFolder;
    if (text == QStringLiteral("document")) return nkDocument;
    throw UsageError("expected folder or document, got \"" + text.toStdString() + "\"");
}

const char* RoleName(TDocumentRole role) {
    switch (role) {
        case drPrompt: return "prompt";
        case drRule: return "rule";
        case drSkill: return "skill";
        case drContext: return "context";
    }
    return "prompt";
}

TDocumentRole ParseRole(const std::string& text) {
    for (TDocumentRole role : {drPrompt, drRule, drSkill, drContext})
        if (text == RoleName(role)) return role;
    throw UsageError("unknown role \"" + text + "\"");
}

const char* KindName(TNodeKind kind) { return kind == nkFolder ? "folder" : "document"; }

// Markdown text as the reader reads files: UTF-8, BOM dropped, invalid bytes refused.
QString ReadMarkdownArgument(const QString& fileArg) { return DecodeMarkdownBytes(ReadInputBytes(fileArg)); }

Json ReadJsonArgument(const QString& fileArg) {
    const QByteArray bytes = ReadInputBytes(fileArg);
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception& error) {
        throw EArgumentError(QString::fromUtf8(error.what()));
    }
}

// ---- JSON of the records ----------------------------------------------------

Json NodeJson(const TLibraryNode& node) {
    return Json{{"kind", KindName(node.Kind)},   {"id", node.ID},
                {"parentId", node.ParentID},     {"sortOrder", node.SortOrder},
                {"uid", Utf8(node.UID)},         {"title", Utf8(node.Title)},
                {"comment", Utf8(node.Comment)}, {"iconKey", Utf8(node.IconKey)},
                {"tags", Utf8(node.Tags)},       {"role", RoleName(node.Role)},
                {"folderColor", node.FolderColor}, {"favorite", node.Favorite},
                {"completed", node.Completed},   {"deleted", node.Deleted}};
}

Json NodesJson(const QList<TLibraryNode>& nodes) {
    Json array = Json::array();
    for (const TLibraryNode& node : nodes) array.push_back(NodeJson(node));
    return array;
}

Json BindingsJson(const QList<TBlockBinding>& bindings) {
    Json array = Json::array();
    for (const TBlockBinding& b : bindings)
        array.push_back(Json{{"blockId", b.BlockID},
                             {"sourceId", b.SourceID},
                             {"sourceKind", KindName(b.SourceKind)},
                             {"position", b.Position},
                             {"enabled", b.Enabled},
                             {"includeChildren", b.IncludeChildren},
                             {"title", Utf8(b.Title)},
                             {"sourceName", Utf8(b.SourceName)}});
    return array;
}

template <typename T>
T JsonValue(const Json& object, const char* key, T fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const Json::exception&) {
        throw EArgumentError(QStringLiteral("Invalid value for \"%1\"").arg(QLatin1String(key)));
    }
}

QString JsonText(const Json& object, const char* key) {
    return QString::fromStdString(JsonValue<std::string>(object, key, std::string()));
}

// A node from NODE JSON; fields that are absent keep their empty defaults.
TLibraryNode NodeFromJson(const Json& json) {
    if (!json.is_object()) throw EArgumentError(QStringLiteral("Expected a NODE object"));
    TLibraryNode node;
    node.Kind = ParseKind(QString::fromStdString(JsonValue<std::string>(json, "kind", "document")));
    node.ID = JsonValue<std::int64_t>(json, "id", 0);
    node.Title = JsonText(json, "title");
    node.Comment = JsonText(json, "comment");
    node.IconKey = JsonText(json, "iconKey");
    node.Tags = JsonText(json, "tags");
    node.Role = ParseRole(JsonValue<std::string>(json, "role", "prompt"));
    node.FolderColor = JsonValue<std::int32_t>(json, "folderColor", 0);
    node.Favorite = JsonValue<bool>(json, "favorite", false);
    node.Completed = JsonValue<bool>(json, "completed", false);
    return node;
}

Json IdentityJson(const TBrindleRepository& repository) {
    const TLibraryIdentity identity = repository.Identity();
    return Json{{"fileName", Utf8(repository.GetFileName())},
                {"applicationId", identity.ApplicationID},
                {"userVersion", identity.UserVersion},
                {"fts5", repository.HasFTS5()},
                {"readOnly", repository.IsReadOnly()}};
}

// ---- commands -----------------------------------------------------------------

void Register(const char* name, const char* usage, const char* summary, std::function<int(Invocation&)> run) {
    RegisterCommand(Command{QString::fromLatin1(name), QString::fromUtf8(usage), QString::fromUtf8(summary),
                            std::move(run)});
}

[[maybe_unused]] const bool registered = [] {
    Register("init", "qnl init", "Create the library when missing, then open it; prints its identification",
             [](Invocation& inv) {
                 RequireCount(inv.args, 0);
                 TBrindleRepository repository(LibraryFile(inv), true);
                 repository.Initialize();
                 PrintJson(IdentityJson(repository));
                 return 0;
             });
    Register("info", "qnl info", "Open an existing library; prints its identification", [](Invocation& inv) {
        RequireCount(inv.args, 0);
        PrintJson(IdentityJson(*OpenLibrary(inv)));
        return 0;
    });
    Register("nodes", "qnl nodes [--trash]", "List the live (or deleted) folders, then documents",
             [](Invocation& inv) {
                 const bool trash = TakeFlag(inv.args, QStringLiteral("--trash"));
                 RequireCount(inv.args, 0);
                 PrintJson(NodesJson(OpenLibrary(inv)->GetNodes(trash)));
                 return 0;
             });
    Register("node", "qnl node folder|document ID", "One folder or document", [](Invocation& inv) {
        RequireCount(inv.args, 2);
        const TNodeKind kind = ParseKind(inv.args[0]);
        PrintJson(NodeJson(OpenLibrary(inv)->GetNode(kind, ParseID(inv.args[1]))));
        return 0;
    });
    Register("items", "qnl items", "The live tree in one id space (folder ids negated)", [](Invocation& inv) {
        RequireCount(inv.args, 0);
        Json array = Json::array();
        for (const TLibraryItem& item : OpenLibrary(inv)->ListItems())
            array.push_back(Json{{"nodeId", item.NodeID},
                                 {"parentId", item.ParentID},
                                 {"documentId", item.DocumentID},
                                 {"title", Utf8(item.Title)}});
        PrintJson(array);
        return 0;
    });
    Register("mkdir", "qnl mkdir PARENT TITLE", "Create a folder (PARENT 0 = the root)", [](Invocation& inv) {
        RequireCount(inv.args, 2);
        const std::int64_t parent = ParseID(inv.args[0]);
        PrintJson(Json{{"id", OpenLibrary(inv)->CreateFolder(parent, inv.args[1])}});
        return 0;
    });
    Register("new", "qnl new FOLDER TITLE [--role prompt|rule|skill|context] [--raw] FILE",
             "Create a document from a Markdown file, stored as the editor stores it (--raw: exactly as given)",
             [](Invocation& inv) {
                 QString roleText = QStringLiteral("prompt");
                 TakeOption(inv.args, QStringLiteral("--role"), roleText);
                 const bool raw = TakeFlag(inv.args, QStringLiteral("--raw"));
                 RequireCount(inv.args, 3);
                 const TDocumentRole role = ParseRole(roleText.toStdString());
                 const std::int64_t folder = ParseID(inv.args[0]);
                 const QString text = ReadMarkdownArgument(inv.args[2]);
                 const auto document = ReadMarkdown(text);
                 const QString markdown = raw ? text : WriteMarkdown(*document);
                 const std::int64_t id =
                     OpenLibrary(inv)->CreateDocument(folder, inv.args[1], markdown, document->PlainText(), role);
                 PrintJson(Json{{"id", id}});
                 return 0;
             });
    Register("rename", "qnl rename folder|document ID TITLE", "Rename a folder or document", [](Invocation& inv) {
        RequireCount(inv.args, 3);
        const TNodeKind kind = ParseKind(inv.args[0]);
        OpenLibrary(inv)->Rename(kind, ParseID(inv.args[1]), inv.args[2]);
        return 0;
    });
    Register("meta", "qnl meta FILE",
             "Write a node's title, comment, icon, flags, role, colour and tags from NODE JSON (absent fields are "
             "empty, 0 or false)",
             [](Invocation& inv) {
                 RequireCount(inv.args, 1);
                 const TLibraryNode node = NodeFromJson(ReadJsonArgument(inv.args[0]));
                 OpenLibrary(inv)->SetMetadata(node);
                 return 0;
             });
    Register("move", "qnl move folder|document ID PARENT BEFORE",
             "Move a node into PARENT before the sibling BEFORE (0 = at the end)", [](Invocation& inv) {
                 RequireCount(inv.args, 4);
                 const TNodeKind kind = ParseKind(inv.args[0]);
                 OpenLibrary(inv)->Move(kind, ParseID(inv.args[1]), ParseID(inv.args[2]), ParseID(inv.args[3]));
                 return 0;
             });
    for (const bool deleted : {true, false}) {
        Register(deleted ? "trash" : "restore",
                 deleted ? "qnl trash folder|document ID" : "qnl restore folder|document ID",
                 deleted ? "Move a node (and what lies below it) to the Trash"
                         : "Restore a node's whole Trash group",
                 [deleted](Invocation& inv) {
                     RequireCount(inv.args, 2);
                     const TNodeKind kind = ParseKind(inv.args[0]);
                     OpenLibrary(inv)->SetDeleted(kind, ParseID(inv.args[1]), deleted);
                     return 0;
                 });
    }
    Register("tag", "qnl tag DOCUMENT TAGS", "Replace a document's tags (separated by commas or semicolons)",
             [](Invocation& inv) {
                 RequireCount(inv.args, 2);
                 OpenLibrary(inv)->SetTags(ParseID(inv.args[0]), inv.args[1]);
                 return 0;
             });
    Register("touch", "qnl touch DOCUMENT", "Record that a document was opened", [](Invocation& inv) {
        RequireCount(inv.args, 1);
        OpenLibrary(inv)->TouchDocument(ParseID(inv.args[0]));
        return 0;
    });
    Register("search",
             "qnl search [--query Q] [--tag T] [--folder ID] [--favorites] [--recent] [--trash] [--limit N]",
             "Search documents", [](Invocation& inv) {
                 TSearchFilter filter;
                 QString folder;
                 QString limit;
                 TakeOption(inv.args, QStringLiteral("--query"), filter.Query);
                 TakeOption(inv.args, QStringLiteral("--tag"), filter.Tag);
                 if (TakeOption(inv.args, QStringLiteral("--folder"), folder)) filter.FolderID = ParseID(folder);
                 if (TakeOption(inv.args, QStringLiteral("--limit"), limit))
                     filter.Limit = static_cast<std::int32_t>(
                         std::clamp<std::int64_t>(ParseID(limit), INT32_MIN, INT32_MAX));
                 filter.FavoritesOnly = TakeFlag(inv.args, QStringLiteral("--favorites"));
                 filter.RecentOnly = TakeFlag(inv.args, QStringLiteral("--recent"));
                 filter.Trash = TakeFlag(inv.args, QStringLiteral("--trash"));
                 RequireCount(inv.args, 0);
                 PrintJson(NodesJson(OpenLibrary(inv)->Search(filter)));
                 return 0;
             });
    Register("tags", "qnl tags", "Tag usage of the live documents", [](Invocation& inv) {
        RequireCount(inv.args, 0);
        Json array = Json::array();
        for (const TTagUsage& tag : OpenLibrary(inv)->GetTagUsage())
            array.push_back(
                Json{{"name", Utf8(tag.Name)}, {"key", Utf8(tag.Key)}, {"documentCount", tag.DocumentCount}});
        PrintJson(array);
        return 0;
    });
    Register("tagged", "qnl tagged TAG", "The live documents carrying a tag (every live document for \"\")",
             [](Invocation& inv) {
                 RequireCount(inv.args, 1);
                 PrintJson(NodesJson(OpenLibrary(inv)->GetTaggedDocuments(inv.args[0])));
                 return 0;
             });
    Register("reindex", "qnl reindex", "Rebuild the search text of every document", [](Invocation& inv) {
        RequireCount(inv.args, 0);
        OpenLibrary(inv)->RebuildSearch();
        return 0;
    });
    Register("state", "qnl state get KEY | qnl state set KEY VALUE", "Read or write a library state value",
             [](Invocation& inv) {
                 if (inv.args.value(0) == QStringLiteral("get")) {
                     RequireCount(inv.args, 2);
                     WriteOut(OpenLibrary(inv)->GetState(inv.args[1]));
                     return 0;
                 }
                 if (inv.args.value(0) == QStringLiteral("set")) {
                     RequireCount(inv.args, 3);
                     OpenLibrary(inv)->SetState(inv.args[1], inv.args[2]);
                     return 0;
                 }
                 throw UsageError("expected get or set");
             });
    Register("bindings", "qnl bindings folder|document ID", "An owner's linked blocks in stored order",
             [](Invocation& inv) {
                 RequireCount(inv.args, 2);
                 const TNodeKind kind = ParseKind(inv.args[0]);
                 PrintJson(BindingsJson(OpenLibrary(inv)->GetBindings(kind, ParseID(inv.args[1]))));
                 return 0;
             });
    Register("bind", "qnl bind folder|document ID FILE",
             "Replace an owner's linked blocks from [{\"blockId\",\"enabled\",\"includeChildren\"},...]",
             [](Invocation& inv) {
                 RequireCount(inv.args, 3);
                 const TNodeKind kind = ParseKind(inv.args[0]);
                 const std::int64_t id = ParseID(inv.args[1]);
                 const Json json = ReadJsonArgument(inv.args[2]);
                 if (!json.is_array()) throw EArgumentError(QStringLiteral("Expected an array of links"));
                 QList<TBlockBinding> bindings;
                 for (const Json& entry : json) {
                     if (!entry.is_object()) throw EArgumentError(QStringLiteral("Expected an array of links"));
                     TBlockBinding binding;
                     binding.BlockID = JsonValue<std::int64_t>(entry, "blockId", 0);
                     binding.Enabled = JsonValue<bool>(entry, "enabled", true);
                     binding.IncludeChildren = JsonValue<bool>(entry, "includeChildren", false);
                     bindings.append(binding);
                 }
                 OpenLibrary(inv)->SetBindings(kind, id, bindings);
                 return 0;
             });
    Register("effective", "qnl effective DOCUMENT", "A document's effective linked blocks, enabled or not",
             [](Invocation& inv) {
                 RequireCount(inv.args, 1);
                 PrintJson(BindingsJson(OpenLibrary(inv)->EffectiveBindings(ParseID(inv.args[0]))));
                 return 0;
             });
    Register("assemble", "qnl assemble DOCUMENT [--json]",
             "The assembled prompt (linked blocks, then the prompt) from the stored texts; blocks in the Trash "
             "are left out (--json lists them under \"skipped\")",
             [](Invocation& inv) {
                 const bool json = TakeFlag(inv.args, QStringLiteral("--json"));
                 RequireCount(inv.args, 1);
                 auto repository = OpenLibrary(inv);
                 const TAssembledPrompt prompt =
                     AssemblePrompt(*repository, ParseID(inv.args[0]), [&](std::int64_t id) {
                         const TLibraryDocument document = repository->LoadDocument(id);
                         return TMDDocumentSnapshot(QUuid(), 0, document.Markdown, document.PlainText, false);
                     });
                 if (json)
                     PrintJson(Json{{"markdown", Utf8(prompt.Markdown)},
                                    {"sources", BindingsJson(prompt.Sources)},
                                    {"skipped", BindingsJson(prompt.Skipped)}});
                 else
                     WriteOut(prompt.Markdown);
                 return 0;
             });
    Register("load", "qnl load DOCUMENT", "Load a document as a tab would", [](Invocation& inv) {
        RequireCount(inv.args, 1);
        const TLibraryDocument d = OpenLibrary(inv)->LoadDocument(ParseID(inv.args[0]));
        PrintJson(Json{{"id", d.ID},
                       {"folderId", d.FolderID},
                       {"dbRevision", d.DbRevision},
                       {"title", Utf8(d.Title)},
                       {"markdown", Utf8(d.Markdown)},
                       {"plainText", Utf8(d.PlainText)},
                       {"viewState", Utf8(d.ViewState)}});
        return 0;
    });
    Register("cat", "qnl cat DOCUMENT", "A document's stored Markdown", [](Invocation& inv) {
        RequireCount(inv.args, 1);
        WriteOut(OpenLibrary(inv)->LoadDocument(ParseID(inv.args[0])).Markdown);
        return 0;
    });
    Register("save",
             "qnl save DOCUMENT EXPECTED FILE [--view TEXT] [--fail-before-commit] [--input-pending]",
             "Save a Markdown file over a document when its revision is still EXPECTED (exit 3 on a conflict)",
             [](Invocation& inv) {
                 TLibrarySaveRequest request;
                 TakeOption(inv.args, QStringLiteral("--view"), request.ViewState);
                 request.FailBeforeCommit = TakeFlag(inv.args, QStringLiteral("--fail-before-commit"));
                 const bool inputPending = TakeFlag(inv.args, QStringLiteral("--input-pending"));
                 RequireCount(inv.args, 3);
                 request.DocumentID = ParseID(inv.args[0]);
                 request.ExpectedDbRevision = ParseID(inv.args[1]);
                 const auto document = ReadMarkdown(ReadMarkdownArgument(inv.args[2]));
                 request.Snapshot = TMDDocumentSnapshot(QUuid::createUuid(), 1, WriteMarkdown(*document),
                                                        document->PlainText(), inputPending);
                 const TLibrarySaveResult result = OpenLibrary(inv)->Save(request);
                 static constexpr const char* outcomes[] = {"saved", "conflict", "failed"};
                 PrintJson(Json{{"outcome", outcomes[static_cast<int>(result.Outcome)]},
                                {"dbRevision", result.DbRevision},
                                {"error", Utf8(result.Error)}});
                 if (result.Outcome == lsoConflict) return 3;
                 if (result.Outcome == lsoFailed) throw EDatabaseError(result.Error);
                 return 0;
             });
    Register("view", "qnl view DOCUMENT TEXT", "Store a document's view state", [](Invocation& inv) {
        RequireCount(inv.args, 2);
        OpenLibrary(inv)->SaveView(ParseID(inv.args[0]), inv.args[1]);
        return 0;
    });
    Register("versions", "qnl versions DOCUMENT", "A document's saved revisions, newest first", [](Invocation& inv) {
        RequireCount(inv.args, 1);
        Json array = Json::array();
        for (const TDocumentVersion& v : OpenLibrary(inv)->GetVersions(ParseID(inv.args[0])))
            array.push_back(Json{{"revision", v.Revision}, {"savedAt", Utf8(v.SavedAt)}});
        PrintJson(array);
        return 0;
    });
    Register("version", "qnl version DOCUMENT REVISION", "One saved revision with its texts", [](Invocation& inv) {
        RequireCount(inv.args, 2);
        const TDocumentVersion v = OpenLibrary(inv)->ReadVersion(ParseID(inv.args[0]), ParseID(inv.args[1]));
        PrintJson(Json{{"revision", v.Revision},
                       {"savedAt", Utf8(v.SavedAt)},
                       {"markdown", Utf8(v.Markdown)},
                       {"plainText", Utf8(v.PlainText)}});
        return 0;
    });
    Register("put-resource", "qnl put-resource ID FILE [--mime TYPE] [--name NAME]",
             "Store one resource (never overwrites an existing id)", [](Invocation& inv) {
                 TResourceData resource;
                 resource.MimeType = QStringLiteral("application/octet-stream");
                 TakeOption(inv.args, QStringLiteral("--mime"), resource.MimeType);
                 TakeOption(inv.args, QStringLiteral("--name"), resource.Name);
                 RequireCount(inv.args, 2);
                 resource.ID = inv.args[0];
                 resource.Data = ReadInputBytes(inv.args[1]);
                 OpenLibrary(inv)->StoreResources({resource});
                 return 0;
             });
    Register("resource", "qnl resource ID [-o FILE]", "A resource's description; -o writes its bytes",
             [](Invocation& inv) {
                 QString output;
                 TakeOption(inv.args, QStringLiteral("-o"), output);
                 RequireCount(inv.args, 1);
                 const TResourceData resource = OpenLibrary(inv)->GetResource(inv.args[0]);
                 if (!output.isEmpty()) WriteFileDurably(output, resource.Data);
                 PrintJson(Json{{"id", Utf8(resource.ID)},
                                {"mimeType", Utf8(resource.MimeType)},
                                {"name", Utf8(resource.Name)},
                                {"size", resource.Data.size()}});
                 return 0;
             });
    Register("backup", "qnl backup DESTINATION", "Copy the library to another file while it may be in use",
             [](Invocation& inv) {
                 RequireCount(inv.args, 1);
                 OpenLibrary(inv)->Backup(inv.args[0]);
                 return 0;
             });
    return true;
}();

}  // namespace
}  // namespace quenlith::cli
