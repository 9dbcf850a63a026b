#include "cli/mcp_library.h"

#include "cli/strings.h"
#include "markdown/codec.h"
#include "markdown/model.h"
#include "storage/assembler.h"
#include "storage/repository.h"
#include "storage/strings.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace quenlith::mcp {

namespace {

constexpr const char* CUriPrefix = "quenlith://document/";
constexpr const char* CMarkdownType = "text/markdown";
constexpr const char* CCursorPrefix = "after:";
constexpr int CDefaultSearchLimit = 50;
constexpr int CMaxDescriptionLength = 240;

std::string Utf8(const QString& text) { return text.toStdString(); }
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

const char* RoleName(TDocumentRole role) {
    switch (role) {
        case drPrompt: return "prompt";
        case drRule: return "rule";
        case drSkill: return "skill";
        case drContext: return "context";
    }
    return "prompt";
}

// ---- parameters ------------------------------------------------------------------

// The member Key of Params, or nullptr when it is absent or null.
const JsonIn* Member(const JsonIn& params, const char* key) {
    const auto it = params.find(key);
    return it == params.end() || it->is_null() ? nullptr : &*it;
}

std::string RequiredString(const JsonIn& params, const char* key) {
    const JsonIn* value = Member(params, key);
    if (!value || !value->is_string())
        throw EMcpError(CInvalidParams, LookupText(SMcpNotAString).arg(QLatin1String(key)));
    return value->get<std::string>();
}

QString CursorText(std::int64_t lastID) {
    return QString::fromLatin1(QByteArray(CCursorPrefix + QByteArray::number(lastID))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The ID after which a page starts: 0 without a cursor.
std::int64_t CursorPosition(const JsonIn& params) {
    const JsonIn* cursor = Member(params, "cursor");
    if (!cursor) return 0;
    if (cursor->is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(cursor->get<std::string>()),
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.startsWith(CCursorPrefix)) {
            const QByteArray digits = decoded.decoded.mid(static_cast<qsizetype>(std::strlen(CCursorPrefix)));
            bool ok = false;
            const std::int64_t position = digits.toLongLong(&ok);
            if (ok && position > 0 && digits == QByteArray::number(position)) return position;
        }
    }
    throw EMcpError(CInvalidParams, LookupText(SMcpInvalidCursor));
}

// Emits one page of Items (ordered by ID) after the cursor of Params and
// adds the page to Result under Key, with "nextCursor" when more follow.
template <typename T, typename IdOf, typename Emit>
void Page(const QList<T>& items, const JsonIn& params, int pageSize, Json& result, const char* key, IdOf idOf,
          Emit emit) {
    const std::int64_t after = CursorPosition(params);
    Json& page = result[key] = Json::array();
    std::int64_t last = 0;
    for (const T& item : items) {
        if (idOf(item) <= after) continue;
        if (static_cast<int>(page.size()) == pageSize) {
            result["nextCursor"] = Utf8(CursorText(last));
            return;
        }
        page.push_back(emit(item));
        last = idOf(item);
    }
}

QList<TLibraryNode> LiveDocuments(const QList<TLibraryNode>& nodes) {
    QList<TLibraryNode> documents;
    for (const TLibraryNode& node : nodes)
        if (node.Kind == nkDocument && !node.Deleted) documents.append(node);
    std::sort(documents.begin(), documents.end(),
              [](const TLibraryNode& a, const TLibraryNode& b) { return a.ID < b.ID; });
    return documents;
}

// ---- documents and assembly ----------------------------------------------------

// The documents one request has loaded, so that a block linked to many
// prompts is read once.
class TDocumentCache {
public:
    explicit TDocumentCache(TBrindleRepository& repository) : FRepository(repository) {}

    const TLibraryDocument& Document(std::int64_t id) {
        auto it = FDocuments.find(id);
        if (it == FDocuments.end()) it = FDocuments.insert(id, FRepository.LoadDocument(id));
        return *it;
    }

    // The assembled prompt from the stored texts, as "qnl assemble" gives it.
    TAssembledPrompt Assemble(std::int64_t id) {
        return AssemblePrompt(FRepository, id, [this](std::int64_t documentID) {
            const TLibraryDocument& document = Document(documentID);
            return TMDDocumentSnapshot(QUuid(), 0, document.Markdown, document.PlainText, false);
        });
    }

private:
    TBrindleRepository& FRepository;
    QHash<std::int64_t, TLibraryDocument> FDocuments;
};

// The links an assembly left out because their blocks are in the Trash.
Json SkippedJson(const QList<TBlockBinding>& skipped) {
    Json list = Json::array();
    for (const TBlockBinding& link : skipped) list.push_back(Json{{"id", link.BlockID}, {"title", Utf8(link.Title)}});
    return list;
}

// ---- prompts ----------------------------------------------------------------------

struct TPromptEntry {
    std::int64_t ID = 0;
    QString Name;
    QString Title;
    QString Comment;
};

// The live prompt documents ordered by ID, each with a name no other prompt
// has: its slug, or for all but the oldest of the prompts that share a slug
// (and for titles without letters or digits) the slug, "-" and its ID.
QList<TPromptEntry> PromptEntries(const QList<TLibraryNode>& nodes) {
    QList<TPromptEntry> entries;
    for (const TLibraryNode& node : LiveDocuments(nodes))
        if (node.Role == drPrompt)
            entries.append(TPromptEntry{node.ID, PromptSlug(node.Title), node.Title, node.Comment});
    QSet<QString> taken;
    QList<qsizetype> suffixed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].Name.isEmpty() && !taken.contains(entries[i].Name))
            taken.insert(entries[i].Name);
        else
            suffixed.append(i);
    }
    for (const qsizetype i : suffixed) {
        TPromptEntry& entry = entries[i];
        const QString id = QString::number(entry.ID);
        QString name = (entry.Name.isEmpty() ? QStringLiteral("prompt") : entry.Name) + QLatin1Char('-') + id;
        while (taken.contains(name)) name += QLatin1Char('-') + id;
        taken.insert(name);
        entry.Name = name;
    }
    return entries;
}

// The comment, else the first line of the plain text (shortened).
QString PromptDescription(const TPromptEntry& entry, const QString& plainText) {
    const QString comment = entry.Comment.trimmed();
    if (!comment.isEmpty()) return comment;
    for (const QString& line : plainText.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty()) continue;
        if (text.size() <= CMaxDescriptionLength) return text;
        return text.left(ClampToCodePoint(text, CMaxDescriptionLength - 1)) + QChar(0x2026);
    }
    return QString();
}

// ---- tools ------------------------------------------------------------------------

Json Property(const char* type, const char* description) {
    return Json{{"type", type}, {"description", description}};
}

Json Schema(Json properties, std::initializer_list<const char*> required = {}) {
    Json schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (required.size() > 0) {
        Json names = Json::array();
        for (const char* name : required) names.push_back(name);
        schema["required"] = std::move(names);
    }
    schema["additionalProperties"] = false;
    return schema;
}

struct TToolDefinition {
    const char* Name;
    const char* Title;
    const char* Description;
    bool Writes;
    Json InputSchema;
};

const std::vector<TToolDefinition>& ToolDefinitions() {
    static const std::vector<TToolDefinition> definitions = [] {
        Json role = Property("string", "prompt, rule, skill or context (default prompt)");
        role["enum"] = Json::array({"prompt", "rule", "skill", "context"});
        Json values{{"type", "object"},
                    {"description", "placeholder values: {{name}} is replaced by the value of name"},
                    {"additionalProperties", {{"type", "string"}}}};
        std::vector<TToolDefinition> list;
        list.push_back({"search", "Search the library",
                        "Finds live documents by text (a case-insensitive substring of title and text), tag, "
                        "folder (with its subfolders), favourites or recent use. Returns id, title, role, tags and "
                        "folder path of each hit.",
                        false,
                        Schema(Json{{"query", Property("string", "text to find in title or text")},
                                    {"tag", Property("string", "only documents with this tag")},
                                    {"folder", Property("integer", "only documents in this folder or below it")},
                                    {"favorites", Property("boolean", "only favourite documents")},
                                    {"recent", Property("boolean", "only opened documents, newest first")},
                                    {"limit", Property("integer", "most hits to return (default 50)")}})});
        list.push_back({"read_document", "Read a document",
                        "Returns a document's stored Markdown, then its id, title, role, tags, folder and "
                        "dbRevision.",
                        false, Schema(Json{{"id", Property("integer", "document id")}}, {"id"})});
        list.push_back({"assemble", "Assemble a prompt",
                        "Returns a document's assembled text: the Markdown of its enabled linked rules, skills and "
                        "context, then its own, with the given placeholder values filled in.",
                        false,
                        Schema(Json{{"id", Property("integer", "document id")}, {"arguments", values}}, {"id"})});
        list.push_back({"list_folders", "List the folders",
                        "Returns the folder tree: id, title, path and number of documents of every live folder.",
                        false, Schema(Json::object())});
        list.push_back({"create_document", "Create a document",
                        "Creates a document from Markdown in a folder (0 or none: the library root) and returns its "
                        "id and dbRevision.",
                        true,
                        Schema(Json{{"title", Property("string", "title, 1 to 240 characters")},
                                    {"markdown", Property("string", "the document's Markdown")},
                                    {"folder", Property("integer", "folder id, 0 for the root")},
                                    {"role", role}},
                               {"title", "markdown"})});
        list.push_back({"save_document", "Save a document",
                        "Replaces a document's Markdown when its dbRevision is still expectedRevision; otherwise "
                        "nothing is saved and the result is a conflict. Returns the new dbRevision.",
                        true,
                        Schema(Json{{"id", Property("integer", "document id")},
                                    {"expectedRevision", Property("integer", "the dbRevision the text is based on")},
                                    {"markdown", Property("string", "the document's new Markdown")}},
                               {"id", "expectedRevision", "markdown"})});
        return list;
    }();
    return definitions;
}

[[noreturn]] void BadArguments(const char* tool, const QString& reason) {
    throw EMcpError(CInvalidParams, LookupText(SMcpToolArguments).arg(QLatin1String(tool), reason));
}

std::optional<std::int64_t> IntegerValue(const JsonIn& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// Checks tool arguments against the tool's input schema: known members of
// the declared types and choices, every required member present. Null
// members count as absent.
void CheckArguments(const TToolDefinition& tool, const JsonIn& arguments) {
    if (!arguments.is_object()) BadArguments(tool.Name, LookupText(SMcpArgumentsObject));
    const Json& properties = tool.InputSchema["properties"];
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const QString name = FromUtf8(it.key());
        const auto property = properties.find(it.key());
        if (property == properties.end()) BadArguments(tool.Name, LookupText(SMcpUnknownArgument).arg(name));
        const JsonIn& value = it.value();
        if (value.is_null()) continue;
        const std::string type = (*property)["type"].get<std::string>();
        if (type == "string" && !value.is_string()) BadArguments(tool.Name, LookupText(SMcpArgumentString).arg(name));
        if (type == "integer" && !IntegerValue(value))
            BadArguments(tool.Name, LookupText(SMcpArgumentInteger).arg(name));
        if (type == "boolean" && !value.is_boolean())
            BadArguments(tool.Name, LookupText(SMcpArgumentBoolean).arg(name));
        if (type == "object") {
            bool strings = value.is_object();
            for (const JsonIn& member : value) strings = strings && member.is_string();
            if (!strings) BadArguments(tool.Name, LookupText(SMcpArgumentObject).arg(name));
        }
        if (const auto choices = property->find("enum"); choices != property->end()) {
            const bool listed = std::any_of(choices->begin(), choices->end(),
                                            [&](const Json& choice) { return choice.get<std::string>() == value; });
            if (!listed) {
                QStringList names;
                for (const Json& choice : *choices) names.append(FromUtf8(choice.get<std::string>()));
                BadArguments(tool.Name, LookupText(SMcpArgumentChoice).arg(name, names.join(QStringLiteral(", "))));
            }
        }
    }
    if (const auto required = tool.InputSchema.find("required"); required != tool.InputSchema.end())
        for (const Json& name : *required)
            if (!Member(arguments, name.get<std::string>().c_str()))
                BadArguments(tool.Name, LookupText(SMcpArgumentMissing).arg(FromUtf8(name.get<std::string>())));
}

// Readers of checked arguments.
QString TextArgument(const JsonIn& arguments, const char* key) {
    const JsonIn* value = Member(arguments, key);
    return value ? FromUtf8(value->get<std::string>()) : QString();
}
std::int64_t IntegerArgument(const JsonIn& arguments, const char* key, std::int64_t fallback) {
    const JsonIn* value = Member(arguments, key);
    return value ? IntegerValue(*value).value_or(fallback) : fallback;
}
bool FlagArgument(const JsonIn& arguments, const char* key) {
    const JsonIn* value = Member(arguments, key);
    return value && value->get<bool>();
}
QHash<QString, QString> ValuesArgument(const JsonIn& arguments, const char* key) {
    QHash<QString, QString> values;
    if (const JsonIn* object = Member(arguments, key))
        for (auto it = object->begin(); it != object->end(); ++it)
            values.insert(FromUtf8(it.key()), FromUtf8(it.value().get<std::string>()));
    return values;
}

Json TagsJson(const QString& tags) {
    Json list = Json::array();
    for (const QString& tag : tags.split(QStringLiteral(", "), Qt::SkipEmptyParts)) list.push_back(Utf8(tag));
    return list;
}

// The path of every live folder: the titles from the root down, joined by "/".
QHash<std::int64_t, QString> FolderPaths(const QList<TLibraryNode>& nodes) {
    QHash<std::int64_t, const TLibraryNode*> folders;
    for (const TLibraryNode& node : nodes)
        if (node.Kind == nkFolder) folders.insert(node.ID, &node);
    QHash<std::int64_t, QString> paths;
    for (const TLibraryNode* folder : std::as_const(folders)) {
        QStringList titles;
        QSet<std::int64_t> seen;
        for (const TLibraryNode* f = folder; f && !seen.contains(f->ID); f = folders.value(f->ParentID)) {
            seen.insert(f->ID);
            titles.prepend(f->Title);
        }
        paths.insert(folder->ID, titles.join(QLatin1Char('/')));
    }
    return paths;
}

}  // namespace

// ---- text routines ------------------------------------------------------------------

QString DocumentUri(std::int64_t documentID) {
    return QLatin1String(CUriPrefix) + QString::number(documentID);
}

QString PromptSlug(const QString& title) {
    const QString text = title.normalized(QString::NormalizationForm_C).toLower();
    QString slug;
    bool gap = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Combining marks stay with the letter they follow.
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        if (QChar::isLetterOrNumber(c) || (mark && !gap && !slug.isEmpty())) {
            if (gap && !slug.isEmpty()) slug += QLatin1Char('-');
            gap = false;
            slug += QString::fromUcs4(&c, 1);
        } else {
            gap = true;
        }
    }
    return slug;
}

namespace {

bool IsPlaceholderName(QStringView name) {
    if (name.isEmpty()) return false;
    for (const char32_t c : name.toUcs4())
        if (!QChar::isLetterOrNumber(c) && c != U'_' && c != U'-') return false;
    return true;
}

// Calls Visit(first, after, name) for every placeholder with a valid name.
template <typename Visit>
void ForEachPlaceholder(const QString& text, Visit visit) {
    int from = 0, first = 0, after = 0;
    while (FindPlaceholder(text, from, first, after)) {
        const QStringView name = QStringView(text).mid(first + 2, after - first - 4);
        if (IsPlaceholderName(name)) visit(first, after, name.toString());
    }
}

}  // namespace

QStringList PlaceholderNames(const QString& text) {
    QStringList names;
    ForEachPlaceholder(text, [&](int, int, const QString& name) {
        if (!names.contains(name)) names.append(name);
    });
    return names;
}

QString FillPlaceholders(const QString& text, const QHash<QString, QString>& values) {
    QString result;
    int copied = 0;
    ForEachPlaceholder(text, [&](int first, int after, const QString& name) {
        const auto it = values.find(name);
        if (it == values.end()) return;
        result += QStringView(text).mid(copied, first - copied);
        result += *it;
        // Large values times many placeholders: stop before the text does.
        if (static_cast<std::size_t>(result.size()) > CMaxAnswerBytes)
            throw EMcpError(CInternalError, LookupText(SMcpAnswerTooLarge));
        copied = after;
    });
    if (copied == 0) return text;
    result += QStringView(text).mid(copied);
    return result;
}

// ---- the library ----------------------------------------------------------------------

TMcpLibrary::TMcpLibrary(TMcpLibraryOpener opener, TMcpOptions options)
    : FOpen(std::move(opener)), FOptions(std::move(options)) {
    FOptions.PageSize = std::max(1, FOptions.PageSize);
}

Json TMcpLibrary::ListPrompts(const JsonIn& params) {
    CursorPosition(params);  // a bad cursor is refused before the library is opened
    const auto repository = FOpen();
    TDocumentCache cache(*repository);
    Json result = Json::object();
    Page(PromptEntries(repository->GetNodes(false)), params, FOptions.PageSize, result, "prompts",
         [](const TPromptEntry& entry) { return entry.ID; },
         [&](const TPromptEntry& entry) {
             // A prompt that cannot be assembled (a linked block that
             // cannot be read) is still listed, with the placeholders of its
             // own text; getting it reports why it cannot be assembled.
             QStringList names;
             QString plainText;
             try {
                 names = PlaceholderNames(cache.Assemble(entry.ID).Markdown);
             } catch (const EQuenlithError&) {
             }
             try {
                 const TLibraryDocument& document = cache.Document(entry.ID);
                 plainText = document.PlainText;
                 if (names.isEmpty()) names = PlaceholderNames(document.Markdown);
             } catch (const EQuenlithError&) {
             }
             Json prompt{{"name", Utf8(entry.Name)}};
             if (FModern) prompt["title"] = Utf8(entry.Title);
             const QString description = PromptDescription(entry, plainText);
             if (!description.isEmpty()) prompt["description"] = Utf8(description);
             if (!names.isEmpty()) {
                 Json arguments = Json::array();
                 for (const QString& name : names)
                     arguments.push_back(Json{{"name", Utf8(name)},
                                              {"description", Utf8(LookupText(SMcpArgumentDescription).arg(name))},
                                              {"required", true}});
                 prompt["arguments"] = std::move(arguments);
             }
             return prompt;
         });
    return result;
}

Json TMcpLibrary::GetPrompt(const JsonIn& params) {
    const QString name = FromUtf8(RequiredString(params, "name"));
    QHash<QString, QString> values;
    if (const JsonIn* arguments = Member(params, "arguments")) {
        if (!arguments->is_object()) throw EMcpError(CInvalidParams, LookupText(SMcpPromptArguments));
        for (auto it = arguments->begin(); it != arguments->end(); ++it) {
            if (!it.value().is_string()) throw EMcpError(CInvalidParams, LookupText(SMcpPromptArguments));
            values.insert(FromUtf8(it.key()), FromUtf8(it.value().get<std::string>()));
        }
    }
    const auto repository = FOpen();
    const QList<TPromptEntry> entries = PromptEntries(repository->GetNodes(false));
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const TPromptEntry& e) { return e.Name == name; });
    if (entry == entries.end()) throw EMcpError(CInvalidParams, LookupText(SMcpUnknownPrompt).arg(name));
    TDocumentCache cache(*repository);
    const TAssembledPrompt assembled = cache.Assemble(entry->ID);
    const QString& text = assembled.Markdown;
    QStringList missing;
    for (const QString& placeholder : PlaceholderNames(text))
        if (!values.contains(placeholder)) missing.append(placeholder);
    if (!missing.isEmpty()) {
        Json list = Json::array();
        for (const QString& m : missing) list.push_back(Utf8(m));
        const QString message = missing.size() == 1 ? LookupText(SMcpMissingArgument).arg(missing.front())
                                                    : LookupText(SMcpMissingArguments).arg(missing.join(", "));
        throw EMcpError(CInvalidParams, message, Json{{"missing", std::move(list)}});
    }
    Json result = Json::object();
    const QString description = PromptDescription(*entry, cache.Document(entry->ID).PlainText);
    if (!description.isEmpty()) result["description"] = Utf8(description);
    result["messages"] = Json::array(
        {Json{{"role", "user"}, {"content", {{"type", "text"}, {"text", Utf8(FillPlaceholders(text, values))}}}}});
    if (!assembled.Skipped.isEmpty()) result["_meta"] = Json{{"skipped", SkippedJson(assembled.Skipped)}};
    return result;
}

Json TMcpLibrary::ListResources(const JsonIn& params) {
    CursorPosition(params);
    const auto repository = FOpen();
    Json result = Json::object();
    Page(LiveDocuments(repository->GetNodes(false)), params, FOptions.PageSize, result, "resources",
         [](const TLibraryNode& node) { return node.ID; },
         [&](const TLibraryNode& node) {
             Json resource{{"uri", Utf8(DocumentUri(node.ID))}, {"name", Utf8(node.Title)}};
             if (FModern) resource["title"] = Utf8(node.Title);
             if (!node.Comment.trimmed().isEmpty()) resource["description"] = Utf8(node.Comment.trimmed());
             resource["mimeType"] = CMarkdownType;
             return resource;
         });
    return result;
}

Json TMcpLibrary::ListResourceTemplates(const JsonIn&) {
    Json resourceTemplate{{"uriTemplate", std::string(CUriPrefix) + "{id}"}, {"name", "document"}};
    if (FModern) resourceTemplate["title"] = "Library document";
    resourceTemplate["description"] = "A document of the library by its id, as its stored Markdown";
    resourceTemplate["mimeType"] = CMarkdownType;
    return Json{{"resourceTemplates", Json::array({std::move(resourceTemplate)})}};
}

Json TMcpLibrary::ReadResource(const JsonIn& params) {
    const std::string uri = RequiredString(params, "uri");
    const Json notFoundData{{"uri", uri}};
    const QString text = FromUtf8(uri);
    const QString prefix = QLatin1String(CUriPrefix);
    bool ok = false;
    const std::int64_t id = text.startsWith(prefix) ? text.mid(prefix.size()).toLongLong(&ok) : 0;
    if (!ok || id <= 0 || text != DocumentUri(id))
        throw EMcpError(CResourceNotFound, LookupText(SMcpResourceNotFound), notFoundData);
    const auto repository = FOpen();
    TLibraryDocument document;
    try {
        document = repository->LoadDocument(id);
    } catch (const EDatabaseError& error) {
        if (error.message() != LookupText(SLibDocumentNotFound)) throw;
        throw EMcpError(CResourceNotFound, error.message(), notFoundData);
    }
    return Json{{"contents", Json::array({Json{{"uri", uri}, {"mimeType", CMarkdownType},
                                               {"text", Utf8(document.Markdown)}}})}};
}

Json TMcpLibrary::ListTools(const JsonIn&) {
    Json tools = Json::array();
    for (const TToolDefinition& definition : ToolDefinitions()) {
        if (definition.Writes && !FOptions.AllowWrite) continue;
        Json tool{{"name", definition.Name}};
        if (FModern) tool["title"] = definition.Title;
        tool["description"] = definition.Description;
        tool["inputSchema"] = definition.InputSchema;
        if (FModern)
            tool["annotations"] = definition.Writes ? Json{{"readOnlyHint", false},
                                                     {"destructiveHint", std::string(definition.Name) == "save_document"},
                                                     {"idempotentHint", false},
                                                     {"openWorldHint", false}}
                                              : Json{{"readOnlyHint", true}, {"openWorldHint", false}};
        tools.push_back(std::move(tool));
    }
    return Json{{"tools", std::move(tools)}};
}

Json TMcpLibrary::CallTool(const JsonIn& params) {
    const std::string name = RequiredString(params, "name");
    const auto tool = std::find_if(ToolDefinitions().begin(), ToolDefinitions().end(), [&](const TToolDefinition& s) {
        return s.Name == name && (!s.Writes || FOptions.AllowWrite);
    });
    if (tool == ToolDefinitions().end()) throw EMcpError(CInvalidParams, LookupText(SMcpUnknownTool).arg(FromUtf8(name)));
    static const JsonIn noArguments = JsonIn::object();
    const JsonIn* arguments = Member(params, "arguments");
    CheckArguments(*tool, arguments ? *arguments : noArguments);
    try {
        return RunTool(name, arguments ? *arguments : noArguments);
    } catch (const EMcpError&) {
        throw;
    } catch (const EQuenlithError& error) {
        return ToolError(error.message());
    } catch (const std::exception& error) {
        return ToolError(QString::fromUtf8(error.what()));
    }
}

Json TMcpLibrary::ToolResult(const Json& structured, const QString& text) const {
    Json result{{"content", Json::array({Json{{"type", "text"}, {"text", Utf8(text)}}})}};
    if (FModern) result["structuredContent"] = structured;
    result["isError"] = false;
    return result;
}

Json TMcpLibrary::ToolError(const QString& message, const Json& structured) const {
    Json result{{"content", Json::array({Json{{"type", "text"}, {"text", Utf8(message)}}})}};
    if (FModern && !structured.is_null()) result["structuredContent"] = structured;
    result["isError"] = true;
    return result;
}

Json TMcpLibrary::RunTool(const std::string& name, const JsonIn& arguments) {
    const auto repository = FOpen();
    if (name == "search") {
        TSearchFilter filter;
        filter.Query = TextArgument(arguments, "query");
        filter.Tag = TextArgument(arguments, "tag");
        filter.FolderID = IntegerArgument(arguments, "folder", 0);
        filter.FavoritesOnly = FlagArgument(arguments, "favorites");
        filter.RecentOnly = FlagArgument(arguments, "recent");
        filter.Limit = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(IntegerArgument(arguments, "limit", CDefaultSearchLimit), INT32_MIN, INT32_MAX));
        const QList<TLibraryNode> hits = repository->Search(filter);
        const QHash<std::int64_t, QString> paths = FolderPaths(repository->GetNodes(false));
        Json results = Json::array();
        for (const TLibraryNode& hit : hits)
            results.push_back(Json{{"id", hit.ID},
                                   {"title", Utf8(hit.Title)},
                                   {"role", RoleName(hit.Role)},
                                   {"tags", TagsJson(hit.Tags)},
                                   {"folderId", hit.ParentID},
                                   {"folderPath", Utf8(paths.value(hit.ParentID))}});
        const Json structured{{"results", results}};
        return ToolResult(structured, FromUtf8(Dump(results)));
    }
    if (name == "read_document") {
        const std::int64_t id = IntegerArgument(arguments, "id", 0);
        const TLibraryDocument document = repository->LoadDocument(id);
        const TLibraryNode node = repository->GetNode(nkDocument, id);
        Json details{{"id", document.ID},
                     {"title", Utf8(document.Title)},
                     {"role", RoleName(node.Role)},
                     {"tags", TagsJson(node.Tags)},
                     {"folderId", document.FolderID},
                     {"folderPath", Utf8(FolderPaths(repository->GetNodes(false)).value(document.FolderID))},
                     {"dbRevision", document.DbRevision}};
        Json result = ToolResult(Json(), document.Markdown);
        result["content"].push_back(Json{{"type", "text"}, {"text", Dump(details)}});
        if (FModern) {
            details["markdown"] = Utf8(document.Markdown);
            result["structuredContent"] = std::move(details);
        }
        return result;
    }
    if (name == "assemble") {
        const std::int64_t id = IntegerArgument(arguments, "id", 0);
        TDocumentCache cache(*repository);
        const QHash<QString, QString> values = ValuesArgument(arguments, "arguments");
        const TAssembledPrompt assembled = cache.Assemble(id);
        const QString& text = assembled.Markdown;
        Json missing = Json::array();
        for (const QString& placeholder : PlaceholderNames(text))
            if (!values.contains(placeholder)) missing.push_back(Utf8(placeholder));
        const QString filled = FillPlaceholders(text, values);
        return ToolResult(Json{{"id", id},
                               {"markdown", Utf8(filled)},
                               {"missingArguments", std::move(missing)},
                               {"skipped", SkippedJson(assembled.Skipped)}},
                          filled);
    }
    if (name == "list_folders") {
        const QList<TLibraryNode> nodes = repository->GetNodes(false);
        const QHash<std::int64_t, QString> paths = FolderPaths(nodes);
        QHash<std::int64_t, int> documentCounts;
        QHash<std::int64_t, QList<const TLibraryNode*>> children;  // in tree order
        for (const TLibraryNode& node : nodes) {
            if (node.Kind == nkDocument)
                ++documentCounts[node.ParentID];
            else
                children[node.ParentID].append(&node);
        }
        QSet<std::int64_t> placed;
        const std::function<Json(std::int64_t)> branch = [&](std::int64_t parent) {
            Json list = Json::array();
            for (const TLibraryNode* folder : children.value(parent)) {
                if (placed.contains(folder->ID)) continue;
                placed.insert(folder->ID);
                list.push_back(Json{{"id", folder->ID},
                                    {"title", Utf8(folder->Title)},
                                    {"path", Utf8(paths.value(folder->ID))},
                                    {"documentCount", documentCounts.value(folder->ID)},
                                    {"folders", branch(folder->ID)}});
            }
            return list;
        };
        const Json structured{{"folders", branch(0)}, {"rootDocumentCount", documentCounts.value(0)}};
        return ToolResult(structured, FromUtf8(Dump(structured)));
    }
    if (name == "create_document") {
        TDocumentRole role = drPrompt;
        const QString roleName = TextArgument(arguments, "role");
        for (const TDocumentRole r : {drPrompt, drRule, drSkill, drContext})
            if (roleName == QLatin1String(RoleName(r))) role = r;
        const auto document = ReadMarkdown(TextArgument(arguments, "markdown"));
        const std::int64_t id =
            repository->CreateDocument(IntegerArgument(arguments, "folder", 0), TextArgument(arguments, "title"),
                                       WriteMarkdown(*document), document->PlainText(), role);
        const Json structured{{"id", id},
                              {"uri", Utf8(DocumentUri(id))},
                              {"dbRevision", repository->LoadDocument(id).DbRevision}};
        return ToolResult(structured, FromUtf8(Dump(structured)));
    }
    // save_document
    TLibrarySaveRequest request;
    request.DocumentID = IntegerArgument(arguments, "id", 0);
    request.ExpectedDbRevision = IntegerArgument(arguments, "expectedRevision", 0);
    try {
        // The editor's view state is kept as it was.
        request.ViewState = repository->LoadDocument(request.DocumentID).ViewState;
    } catch (const EDatabaseError&) {
        // The save itself reports the missing document as a conflict.
    }
    const auto document = ReadMarkdown(TextArgument(arguments, "markdown"));
    request.Snapshot =
        TMDDocumentSnapshot(QUuid::createUuid(), 1, WriteMarkdown(*document), document->PlainText(), false);
    const TLibrarySaveResult saved = repository->Save(request);
    static constexpr const char* outcomes[] = {"saved", "conflict", "failed"};
    const Json structured{{"outcome", outcomes[static_cast<int>(saved.Outcome)]},
                          {"dbRevision", saved.DbRevision},
                          {"error", Utf8(saved.Error)}};
    if (saved.Outcome != lsoSaved) return ToolError(saved.Error, structured);
    return ToolResult(structured, FromUtf8(Dump(structured)));
}

}  // namespace quenlith::mcp
