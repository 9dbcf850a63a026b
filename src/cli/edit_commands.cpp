// qnl edit: drives an editing session from a script of operations, so that
// every session command and the find-and-replace routines can be run and
// checked from a shell. Also "qnl md paste", the paste detection.
#include "cli/command.h"
#include "cli/document_json.h"
#include "cli/edit_commands.h"
#include "markdown/codec.h"
#include "markdown/find.h"
#include "markdown/paste.h"
#include "markdown/selection_markdown.h"
#include "markdown/session.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <functional>

namespace quenlith::cli {
namespace {

const QString kEditUsage = QStringLiteral("qnl edit FILE --ops OPSFILE [--json]");

// ---- Script lines -------------------------------------------------------------

struct OpLine {
    int number = 0;
    QString name;
    QStringList args;  // raw tokens; string literals keep their quotes
};

// Splits a line into tokens: JSON string literals, or runs of non-blank characters.
QStringList Tokenize(const QString& line, int number) {
    QStringList tokens;
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        if (line.at(i).isSpace()) {
            ++i;
            continue;
        }
        int j = i;
        if (line.at(i) == QLatin1Char('"')) {
            ++j;
            while (j < n && line.at(j) != QLatin1Char('"')) j += line.at(j) == QLatin1Char('\\') ? 2 : 1;
            if (j >= n) throw UsageError("line " + std::to_string(number) + ": unterminated string");
            ++j;
        } else {
            while (j < n && !line.at(j).isSpace()) ++j;
        }
        tokens.append(line.mid(i, j - i));
        i = j;
    }
    return tokens;
}

class Args {
public:
    Args(const OpLine& line) : FLine(line) {}

    size_t Count() const { return static_cast<size_t>(FLine.args.size()); }
    bool Has(int i) const { return i < FLine.args.size(); }

    QString Text(int i) const {
        const QString& token = Token(i);
        if (!token.startsWith(QLatin1Char('"'))) Fail(i, "a JSON string literal");
        try {
            const Json value = Json::parse(token.toStdString());
            return QString::fromStdString(value.get<std::string>());
        } catch (const Json::exception&) {
            Fail(i, "a JSON string literal");
        }
    }

    int Int(int i) const {
        bool ok = false;
        const int value = Token(i).toInt(&ok);
        if (!ok) Fail(i, "an integer");
        return value;
    }

    bool Bool(int i) const {
        const QString& token = Token(i);
        if (token == QStringLiteral("true")) return true;
        if (token == QStringLiteral("false")) return false;
        Fail(i, "true or false");
    }

    // Optional Boolean, False when absent.
    bool OptBool(int i) const { return Has(i) ? Bool(i) : false; }

    TMDPosition Position(int i) const {
        const QStringList parts = Token(i).split(QLatin1Char(':'));
        if (parts.size() != 2 && parts.size() != 3) Fail(i, "a position B:O or B:C:O");
        std::vector<int> values;
        for (const QString& part : parts) {
            bool ok = false;
            values.push_back(part.toInt(&ok));
            if (!ok) Fail(i, "a position B:O or B:C:O");
        }
        return parts.size() == 2 ? TMDPosition(values[0], values[1]) : TMDPosition(values[0], values[1], values[2]);
    }

    template <typename E>
    E Enum(int i, std::initializer_list<std::pair<const char*, E>> names) const {
        const QString& token = Token(i);
        for (const auto& [name, value] : names)
            if (token == QLatin1String(name)) return value;
        Fail(i, "an enumeration value");
    }

    // Search options: the words matchCase and wholeWord (or soMatchCase,
    // soWholeWord) anywhere from index I on; other tokens are left to the caller.
    TMDSearchOptions Options(int from) const {
        TMDSearchOptions options = 0;
        for (int i = from; i < FLine.args.size(); ++i) {
            const QString& t = FLine.args.at(i);
            if (t == QStringLiteral("matchCase") || t == QStringLiteral("soMatchCase"))
                options |= SearchOptionBit(soMatchCase);
            else if (t == QStringLiteral("wholeWord") || t == QStringLiteral("soWholeWord"))
                options |= SearchOptionBit(soWholeWord);
        }
        return options;
    }

    const QString& Token(int i) const {
        if (i >= FLine.args.size())
            throw EArgumentError(QStringLiteral("line %1: %2 needs more arguments").arg(FLine.number).arg(FLine.name));
        return FLine.args.at(i);
    }

    // A malformed argument is recorded as the operation's error, like any refusal.
    [[noreturn]] void Fail(int i, const char* expected) const {
        throw EArgumentError(QStringLiteral("line %1: argument %2 of %3 must be %4")
                                 .arg(FLine.number)
                                 .arg(i + 1)
                                 .arg(FLine.name, QString::fromLatin1(expected)));
    }

private:
    const OpLine& FLine;
};

// ---- JSON of session values ------------------------------------------------------

Json PositionJson(const TMDPosition& p) { return Json::array({p.Block, p.Cell, p.Offset}); }

Json RunJson(const TMDRun& run) { return RunsJson(TMDRuns{run}).at(0); }

Json StylesJson(TMDStyles styles) {
    Json out = Json::array();
    if (HasStyle(styles, msBold)) out.push_back("msBold");
    if (HasStyle(styles, msItalic)) out.push_back("msItalic");
    if (HasStyle(styles, msCode)) out.push_back("msCode");
    return out;
}

Json MatchesJson(const QVector<TMDTextMatch>& matches) {
    Json out = Json::array();
    for (const TMDTextMatch& m : matches)
        out.push_back(Json{{"position", PositionJson(m.Position)}, {"count", m.Count}, {"expected", Utf8(m.Expected)}});
    return out;
}

const std::initializer_list<std::pair<const char*, TMDBlockKind>> kBlockKinds = {
    {"bkParagraph", bkParagraph}, {"bkHeading1", bkHeading1}, {"bkHeading2", bkHeading2},
    {"bkHeading3", bkHeading3},   {"bkBullet", bkBullet},     {"bkNumber", bkNumber},
    {"bkCode", bkCode},           {"bkRaw", bkRaw},           {"bkTable", bkTable},
    {"bkHeading4", bkHeading4},   {"bkHeading5", bkHeading5}, {"bkHeading6", bkHeading6},
    {"bkThematicBreak", bkThematicBreak}};

// ---- The script runner ---------------------------------------------------------------

class ScriptRunner {
public:
    explicit ScriptRunner(TMDSession& session) : FSession(session) {
        FSession.SetClock([this] { return FNow; });
        DefineOperations();
    }

    Json Run(const OpLine& line) {
        const auto it = FOperations.find(line.name);
        if (it == FOperations.end())
            throw UsageError("line " + std::to_string(line.number) + ": unknown operation \"" + line.name.toStdString() +
                             "\"");
        const Args args(line);
        try {
            return it->second(args);
        } catch (const UsageError&) {
            throw;
        } catch (const EQuenlithError& e) {
            return Json{{"error", Utf8(e.message())}};
        }
    }

private:
    using Operation = std::function<Json(const Args&)>;

    void Define(const char* name, Operation op) { FOperations.emplace(QString::fromLatin1(name), std::move(op)); }
    void Void(const char* name, std::function<void(const Args&)> op) {
        Define(name, [op = std::move(op)](const Args& a) {
            op(a);
            return Json(nullptr);
        });
    }

    std::unique_ptr<TMDDocument> Read(const QString& text) const {
        auto doc = ReadMarkdown(text);
        doc->SetBaseDirectory(FSession.Document().BaseDirectory());
        return doc;
    }

    void DefineOperations() {
        TMDSession& s = FSession;
        // Selection and movement.
        Void("SetSelection", [&s](const Args& a) { s.SetSelection(a.Position(0), a.Position(1)); });
        Void("MoveCaret", [&s](const Args& a) { s.MoveCaret(a.Position(0), a.OptBool(1)); });
        Void("SelectAll", [&s](const Args&) { s.SelectAll(); });
        Define("SelectionBounds", [&s](const Args&) {
            TMDPosition start, end;
            s.SelectionBounds(start, end);
            return Json{{"start", PositionJson(start)}, {"end", PositionJson(end)}};
        });
        Define("HasSelection", [&s](const Args&) { return Json(s.HasSelection()); });
        Define("SelectionRange", [&s](const Args& a) {
            int lo = 0, hi = 0;
            if (!s.SelectionRange(a.Int(0), a.Int(1), lo, hi)) return Json(false);
            return Json{{"lo", lo}, {"hi", hi}};
        });
        Define("InlineSelection", [&s](const Args&) {
            TMDPosition from, to;
            if (!s.InlineSelection(from, to)) return Json(false);
            return Json{{"a", PositionJson(from)}, {"z", PositionJson(to)}};
        });
        Define("SelectedText", [&s](const Args&) { return Json(Utf8(s.SelectedText())); });
        Define("WriteSelectionMarkdown", [&s](const Args&) { return Json(Utf8(WriteSelectionMarkdown(s))); });
        Define("PreviousPosition", [&s](const Args& a) { return PositionJson(s.PreviousPosition(a.Position(0))); });
        Define("NextPosition", [&s](const Args& a) { return PositionJson(s.NextPosition(a.Position(0))); });
        Define("PreviousWordPosition",
               [&s](const Args& a) { return PositionJson(s.PreviousWordPosition(a.Position(0))); });
        Define("NextWordPosition", [&s](const Args& a) { return PositionJson(s.NextWordPosition(a.Position(0))); });
        Void("SelectWordAt", [&s](const Args& a) { s.SelectWordAt(a.Position(0)); });
        Define("CodeHomePosition", [&s](const Args&) { return PositionJson(s.CodeHomePosition()); });
        Define("SelectionLastBlock", [&s](const Args&) { return Json(s.SelectionLastBlock()); });
        Define("Anchor", [&s](const Args&) { return PositionJson(s.Anchor()); });
        Define("Caret", [&s](const Args&) { return PositionJson(s.Caret()); });
        Define("TypingStyles", [&s](const Args&) { return StylesJson(s.TypingStyles()); });

        // Text input and replacement.
        Void("TypeText", [&s](const Args& a) { s.TypeText(a.Text(0)); });
        Void("ReplaceSelection", [&s](const Args& a) { s.ReplaceSelection(a.Text(0)); });
        Define("ReplaceTextRange", [&s](const Args& a) {
            return Json(s.ReplaceTextRange(a.Position(0), a.Int(1), a.Text(2), a.Text(3)));
        });
        Define("ReplaceMatches", [this, &s](const Args& a) {
            if (a.Token(0) != QStringLiteral("$matches")) a.Fail(0, "$matches");
            return Json(s.ReplaceMatches(FMatches, a.Text(1)));
        });
        Void("ReplaceSelectionWithFragment", [&s](const Args& a) {
            bool pathsFound = false;
            auto fragment = ReadMarkdownFragment(a.Text(0), pathsFound);
            s.ReplaceSelectionWithFragment(fragment.get(), a.OptBool(1));
        });

        // Deletion and line breaks.
        Void("Backspace", [&s](const Args& a) { s.Backspace(a.OptBool(0)); });
        Void("DeleteForward", [&s](const Args& a) { s.DeleteForward(a.OptBool(0)); });
        Void("DeletePreviousWord", [&s](const Args&) { s.DeletePreviousWord(); });
        Void("DeleteNextWord", [&s](const Args&) { s.DeleteNextWord(); });
        Void("Enter", [&s](const Args&) { s.Enter(); });

        // History and whole-document operations.
        Define("Modified", [&s](const Args&) { return Json(s.Modified()); });
        Define("CanUndo", [&s](const Args&) { return Json(s.CanUndo()); });
        Define("CanRedo", [&s](const Args&) { return Json(s.CanRedo()); });
        Void("Undo", [&s](const Args&) { s.Undo(); });
        Void("Redo", [&s](const Args&) { s.Redo(); });
        Void("BreakInputGroup", [&s](const Args&) { s.BreakInputGroup(); });
        Void("Load", [this, &s](const Args& a) { s.Load(Read(a.Text(0))); });
        Void("ReplaceDocument", [this, &s](const Args& a) { s.ReplaceDocument(Read(a.Text(0))); });
        Void("MarkSaved", [&s](const Args&) { s.MarkSaved(); });
        Void("MarkSavedContent", [&s](const Args& a) { s.MarkSavedContent(a.Text(0)); });
        Void("AcceptSavedDocument", [this, &s](const Args& a) { s.AcceptSavedDocument(Read(a.Text(0)), a.OptBool(1)); });
        Define("VisitDocuments", [&s](const Args&) {
            Json out = Json::array();
            s.VisitDocuments([&out](const TMDDocument& d) { out.push_back(Utf8(WriteMarkdown(d))); });
            return out;
        });
        // Rebases every document of the history to a new base directory.
        Void("MapDocumentHistory", [&s](const Args& a) {
            const QString base = a.Text(0);
            s.MapDocumentHistory([&base](const TMDDocument& d) { return RebaseDocument(d, base); });
        });
        Define("Version", [&s](const Args&) { return Json(s.Version()); });
        Define("ContentVersion", [&s](const Args&) { return Json(s.ContentVersion()); });
        Define("SessionID", [&s](const Args&) { return Json(Utf8(s.SessionID().toString(QUuid::WithoutBraces))); });
        Void("Wait", [this](const Args& a) { FNow += static_cast<std::int64_t>(a.Int(0)) * 1'000'000; });

        // Block, list and code commands.
        Void("SetBlockKind", [&s](const Args& a) { s.SetBlockKind(a.Enum(0, kBlockKinds)); });
        Void("InsertHorizontalRule", [&s](const Args&) { s.InsertHorizontalRule(); });
        Void("ExitCodeBlock", [&s](const Args&) { s.ExitCodeBlock(); });
        Void("InsertListParagraph", [&s](const Args&) { s.InsertListParagraph(); });
        Define("CanChangeListLevel", [&s](const Args& a) { return Json(s.CanChangeListLevel(a.Bool(0))); });
        Void("ChangeListLevel", [&s](const Args& a) { s.ChangeListLevel(a.Bool(0)); });
        Define("IsCodeSelection", [&s](const Args& a) { return Json(s.IsCodeSelection(a.OptBool(0))); });
        Void("IndentCode", [&s](const Args& a) { s.IndentCode(a.OptBool(0)); });
        Void("SetCodeLanguage", [&s](const Args& a) { s.SetCodeLanguage(a.Text(0)); });

        // Tables.
        Void("InsertTable", [&s](const Args& a) { s.InsertTable(a.Int(0), a.Int(1)); });
        Void("MoveTableCell", [&s](const Args& a) { s.MoveTableCell(a.Bool(0)); });
        Void("InsertTableRow", [&s](const Args& a) { s.InsertTableRow(a.Bool(0)); });
        Void("InsertTableColumn", [&s](const Args& a) { s.InsertTableColumn(a.Bool(0)); });
        Void("DeleteTableRow", [&s](const Args&) { s.DeleteTableRow(); });
        Void("DeleteTableColumn", [&s](const Args&) { s.DeleteTableColumn(); });
        Void("DeleteTable", [&s](const Args&) { s.DeleteTable(); });
        Void("AlignTableColumn", [&s](const Args& a) {
            s.AlignTableColumn(a.Enum<TMDColumnAlignment>(
                0, {{"caDefault", caDefault}, {"caLeft", caLeft}, {"caCenter", caCenter}, {"caRight", caRight}}));
        });

        // Styles, links and images.
        Void("ToggleStyle", [&s](const Args& a) {
            s.ToggleStyle(a.Enum<TMDStyle>(0, {{"msBold", msBold}, {"msItalic", msItalic}, {"msCode", msCode}}));
        });
        Define("LinkRange", [&s](const Args&) {
            TMDPosition from, to;
            TMDRun link;
            if (!s.LinkRange(from, to, link)) return Json(false);
            return Json{{"a", PositionJson(from)}, {"z", PositionJson(to)}, {"link", RunJson(link)}};
        });
        Void("SetLink", [&s](const Args& a) { s.SetLink(a.Text(0), a.Text(1), a.Text(2)); });
        Void("RemoveLink", [&s](const Args&) { s.RemoveLink(); });
        Void("InsertImage", [&s](const Args& a) { s.InsertImage(a.Text(0), a.Text(1), a.Text(2)); });
        Void("UpdateImage", [&s](const Args& a) { s.UpdateImage(a.Text(0), a.Text(1), a.Text(2)); });
        Define("ImageAtCaret", [&s](const Args&) {
            TMDPosition p;
            TMDRun image;
            if (!s.ImageAtCaret(p, image)) return Json(false);
            return Json{{"position", PositionJson(p)}, {"image", RunJson(image)}};
        });

        // Find and replace.
        Define("FindMatches", [this, &s](const Args& a) {
            FMatches = FindMatches(s.Document(), a.Text(0), a.Options(1));
            return MatchesJson(FMatches);
        });
        Define("FindNextMatch", [&s](const Args& a) {
            bool backwards = false;
            for (size_t i = 1; i < a.Count(); ++i)
                if (a.Token(static_cast<int>(i)) == QStringLiteral("true") ||
                    a.Token(static_cast<int>(i)) == QStringLiteral("backwards"))
                    backwards = true;
            bool wrapped = false;
            const bool found = FindNextMatch(s, a.Text(0), a.Options(1), backwards, wrapped);
            return Json{{"found", found}, {"wrapped", wrapped}};
        });
        Define("ReplaceCurrentMatch",
               [&s](const Args& a) { return Json(ReplaceCurrentMatch(s, a.Text(0), a.Text(1), a.Options(2))); });
        Define("ReplaceAllMatches",
               [&s](const Args& a) { return Json(ReplaceAllMatches(s, a.Text(0), a.Text(1), a.Options(2))); });
    }

    TMDSession& FSession;
    std::int64_t FNow = 0;
    QVector<TMDTextMatch> FMatches;
    std::map<QString, Operation> FOperations;
};

QVector<OpLine> ParseScript(const QString& script) {
    QVector<OpLine> lines;
    const QStringList raw = NormalizeNewlines(script).split(QLatin1Char('\n'));
    for (int i = 0; i < raw.size(); ++i) {
        const QString trimmed = raw.at(i).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        QStringList tokens = Tokenize(trimmed, i + 1);
        OpLine line;
        line.number = i + 1;
        line.name = tokens.takeFirst();
        line.args = tokens;
        lines.append(line);
    }
    return lines;
}

QString BaseDirectoryOf(const QString& fileArg) {
    return fileArg == QStringLiteral("-") ? QDir::currentPath() : QFileInfo(fileArg).absolutePath();
}

int RunEdit(Invocation& inv) {
    QString opsFile;
    if (!TakeOption(inv.args, QStringLiteral("--ops"), opsFile)) throw UsageError("missing --ops OPSFILE");
    const bool json = TakeFlag(inv.args, QStringLiteral("--json"));
    if (inv.args.size() != 1) throw UsageError(inv.args.isEmpty() ? "missing FILE" : "too many arguments");
    const QString file = inv.args.at(0);

    auto document = ReadMarkdown(DecodeMarkdownBytes(ReadInputBytes(file)));
    document->SetBaseDirectory(BaseDirectoryOf(file));
    const QVector<OpLine> lines = ParseScript(DecodeMarkdownBytes(ReadInputBytes(opsFile)));

    TMDSession session;
    ScriptRunner runner(session);
    session.Load(std::move(document));
    Json results = Json::array();
    for (const OpLine& line : lines) results.push_back(runner.Run(line));

    const QString markdown = WriteMarkdown(session.Document());
    if (!json) {
        WriteOut(markdown);
        return 0;
    }
    PrintJson(Json{{"markdown", Utf8(markdown)},
                   {"document", DocumentJson(session.Document())},
                   {"anchor", PositionJson(session.Anchor())},
                   {"caret", PositionJson(session.Caret())},
                   {"typingStyles", StylesJson(session.TypingStyles())},
                   {"canUndo", session.CanUndo()},
                   {"canRedo", session.CanRedo()},
                   {"modified", session.Modified()},
                   {"contentVersion", session.ContentVersion()},
                   {"results", results}});
    return 0;
}

const char* PasteModeName(TMDPasteMode mode) {
    switch (mode) {
    case pmAuto: return "pmAuto";
    case pmMarkdown: return "pmMarkdown";
    case pmPlainText: return "pmPlainText";
    case pmCode: return "pmCode";
    }
    return "pmAuto";
}

CommandRegistrar edit({QStringLiteral("edit"), kEditUsage,
                       QStringLiteral("Loads FILE into an editing session, runs the operations of OPSFILE (one a line) "
                                      "and prints the Markdown, or with --json the session's state and each result.\n"
                                      "      Operations are named as in the session, with positions B:O or B:C:O, JSON "
                                      "strings, enumeration names and true/false: SetSelection 0:1 0:4, TypeText \"x\", "
                                      "ToggleStyle msBold, SetBlockKind bkHeading2, InsertTable 3 3, Undo, ...; also "
                                      "Wait MS, Load TEXT, FindMatches QUERY [matchCase] [wholeWord], ReplaceMatches "
                                      "$matches TEXT, FindNextMatch QUERY [options] [backwards]."),
                       RunEdit});

}  // namespace

Json RunSessionScript(TMDSession& session, const QString& script) {
    const QVector<OpLine> lines = ParseScript(script);
    ScriptRunner runner(session);
    Json results = Json::array();
    for (const OpLine& line : lines) results.push_back(runner.Run(line));
    return results;
}

int RunMdPaste(Invocation& inv) {
    QStringList args = inv.args.mid(1);
    QString modeName = QStringLiteral("pmAuto");
    TakeOption(args, QStringLiteral("--mode"), modeName);
    if (args.size() != 1) throw UsageError(args.isEmpty() ? "missing FILE" : "too many arguments");
    TMDPasteMode mode = pmAuto;
    bool known = false;
    for (TMDPasteMode m : {pmAuto, pmMarkdown, pmPlainText, pmCode})
        if (modeName == QLatin1String(PasteModeName(m))) {
            mode = m;
            known = true;
        }
    if (!known) throw UsageError("unknown paste mode \"" + modeName.toStdString() + "\"");
    const QString text = DecodeMarkdownBytes(ReadInputBytes(args.at(0)));
    TMDPasteMode detected = mode;
    bool keepStyles = false;
    const auto fragment = BuildPasteFragment(text, mode, detected, true, keepStyles);
    PrintJson(Json{{"detected", PasteModeName(detected)},
                   {"fragment", fragment ? DocumentJson(*fragment) : Json(nullptr)}});
    return 0;
}

}  // namespace quenlith::cli
