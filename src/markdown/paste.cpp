#include "markdown/paste.h"

#include "markdown/codec.h"
#include "markdown/paths.h"

namespace quenlith {

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString TrimBlanks(const QString& s, int& leading, int& trailing) {
    int lo = 0, hi = static_cast<int>(s.size());
    while (lo < hi && IsBlank(s.at(lo))) ++lo;
    while (hi > lo && IsBlank(s.at(hi - 1))) --hi;
    leading = lo;
    trailing = static_cast<int>(s.size()) - hi;
    return s.mid(lo, hi - lo);
}

// One web address and nothing else.
bool IsSingleWebAddress(const QString& address) {
    QString rest;
    if (address.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) rest = address.mid(8);
    else if (address.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) rest = address.mid(7);
    else return false;
    if (rest.isEmpty()) return false;
    if (QStringLiteral("#/:?@").contains(rest.at(0))) return false;
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
        if (QStringLiteral("\"`<>\\|").contains(c)) return false;
    }
    return true;
}

bool HasFenceLine(const QString& text) {
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("```")) || line.startsWith(QStringLiteral("~~~"))) return true;
    return false;
}

bool IsIdentifier(QStringView s) {
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('$')))
            return false;
    return true;
}

bool HasMarkdownStructure(const TMDDocument& doc) {
    if (doc.Count() != 1 || doc.Block(0)->Kind() != bkParagraph || doc.Block(0)->ListOwnerID() != 0) return true;
    for (const TMDRun& run : doc.Block(0)->Runs())
        if (run.Styles != 0 || run.IsLink || run.IsImage) return true;
    return false;
}

}  // namespace

bool DetectCode(const QString& input, QString& language) {
    language.clear();
    const QString text = NormalizeNewlines(input);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString first;
    bool haveFirst = false, allIndented = true, anyIndented = false, anyLine = false;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        anyLine = true;
        const bool indented = line.startsWith(QStringLiteral("    ")) || line.startsWith(QLatin1Char('\t'));
        allIndented = allIndented && indented;
        anyIndented = anyIndented || indented;
        const QString trimmed = line.trimmed();
        if (!haveFirst && !trimmed.startsWith(QStringLiteral("//")) && !trimmed.startsWith(QStringLiteral("(*")) &&
            !trimmed.startsWith(QStringLiteral("/*"))) {
            first = trimmed;
            haveFirst = true;
        }
    }
    if (!haveFirst) return false;
    if (anyLine && allIndented) return true;

    const QString l = first.toLower();
    const QString lowerText = text.toLower();
    auto starts = [&](std::initializer_list<const char*> prefixes) {
        for (const char* p : prefixes)
            if (l.startsWith(QLatin1String(p))) return true;
        return false;
    };
    auto is = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (l == QLatin1String(w)) return true;
        return false;
    };
    auto found = [&](const char* name) {
        language = QString::fromLatin1(name);
        return true;
    };

    // Pascal.
    if (starts({"procedure ", "constructor ", "destructor "}) ||
        (starts({"unit ", "program ", "library ", "package "}) && l.endsWith(QLatin1Char(';'))) ||
        (first.contains(QStringLiteral(":=")) && first.endsWith(QLatin1Char(';'))) ||
        (l == QLatin1String("begin") && lowerText.contains(QStringLiteral("end;"))) ||
        (is({"var", "type", "const", "interface"}) && text.contains(QLatin1Char(';'))))
        return found("pascal");
    // "function" decides between JavaScript and Pascal, or rules out code.
    if (l.startsWith(QStringLiteral("function "))) {
        if (first.contains(QLatin1Char('(')) || (first.contains(QLatin1Char(':')) && first.endsWith(QLatin1Char(';'))))
            return found(text.contains(QLatin1Char('{')) ? "javascript" : "pascal");
        return false;
    }
    // Python.
    if ((starts({"def ", "async def ", "class "}) && first.endsWith(QLatin1Char(':'))) ||
        (l.startsWith(QStringLiteral("import ")) && IsIdentifier(QStringView(l).mid(7).trimmed())) ||
        (l.startsWith(QStringLiteral("from ")) && l.contains(QStringLiteral(" import "))) || l.startsWith(QStringLiteral("print(")))
        return found("python");
    // JavaScript.
    if ((starts({"const ", "let ", "var "}) && first.contains(QLatin1Char('='))) ||
        starts({"export function ", "console.log("}) || first.contains(QStringLiteral("=> {")))
        return found("javascript");
    if (starts({"#include ", "using namespace ", "int main("})) return found("cpp");
    if (starts({"public class ", "private class ", "public static "})) return found("csharp");
    const QString trimmedText = text.trimmed();
    if ((l.startsWith(QStringLiteral("select ")) && trimmedText.endsWith(QLatin1Char(';')) &&
         lowerText.contains(QStringLiteral(" from "))) ||
        (l.startsWith(QStringLiteral("create table ")) && text.contains(QLatin1Char('('))))
        return found("sql");
    if (first.startsWith(QLatin1Char('$')) && first.indexOf(QLatin1Char('='), 1) > 0) return found("powershell");
    if (((trimmedText.startsWith(QLatin1Char('{')) && trimmedText.endsWith(QLatin1Char('}'))) ||
         (trimmedText.startsWith(QLatin1Char('[')) && trimmedText.endsWith(QLatin1Char(']')))) &&
        text.contains(QLatin1Char('"')) && text.contains(QLatin1Char(':')))
        return found("json");

    // Code without a language: a call statement, or an indented assignment block.
    const qsizetype paren = first.indexOf(QLatin1Char('('));
    if (paren > 0 && IsIdentifier(QStringView(first).left(paren)) && first.endsWith(QLatin1Char(';')) &&
        first.indexOf(QLatin1Char(')'), paren) > paren)
        return true;
    const qsizetype equals = first.indexOf(QLatin1Char('='));
    if (lines.size() > 1 && equals > 0 && IsIdentifier(QStringView(first).left(equals).trimmed()) && anyIndented)
        return true;
    return false;
}

std::unique_ptr<TMDDocument> BuildPasteFragment(const QString& text, TMDPasteMode mode, TMDPasteMode& detected,
                                                bool detect, bool& keepStyles) {
    detected = mode;
    keepStyles = false;
    if (mode == pmPlainText) return nullptr;

    if (detect && (mode == pmAuto || mode == pmMarkdown)) {
        int leading = 0, trailing = 0;
        const QString address = TrimBlanks(text, leading, trailing);
        if (IsSingleWebAddress(address)) {
            auto doc = std::make_unique<TMDDocument>(true);
            auto block = std::make_unique<TMDBlock>(bkParagraph);
            TMDRuns runs = MakeRuns(text.left(leading), 0);
            TMDRun link = MakeRun(address, 0);
            link.IsLink = true;
            link.SetLinkURL(address);
            runs.append(link);
            AppendRunsTo(runs, MakeRuns(text.right(trailing), 0));
            block->SetRuns(runs);
            doc->Add(std::move(block));
            detected = pmMarkdown;
            return doc;
        }
        if (IsSinglePath(text)) {
            auto doc = std::make_unique<TMDDocument>(true);
            auto block = std::make_unique<TMDBlock>(bkParagraph);
            block->SetRuns(MakeRuns(text, StyleBit(msCode)));
            doc->Add(std::move(block));
            detected = pmMarkdown;
            keepStyles = true;
            return doc;
        }
    }

    QString language;
    if (mode == pmAuto) {
        if (text.trimmed().isEmpty()) {
            detected = pmPlainText;
            return nullptr;
        }
        detected = !HasFenceLine(NormalizeNewlines(text)) && DetectCode(text, language) ? pmCode : pmMarkdown;
    }
    if (detected == pmCode) {
        if (mode == pmCode) DetectCode(text, language);
        auto doc = std::make_unique<TMDDocument>(true);
        auto block = std::make_unique<TMDBlock>(bkCode);
        block->SetText(NormalizeNewlines(text));
        block->SetInfo(language);
        doc->Add(std::move(block));
        return doc;
    }

    std::unique_ptr<TMDDocument> doc;
    QString ignored;
    if (!detect || (mode != pmAuto && !HasFenceLine(NormalizeNewlines(text)) && DetectCode(text, ignored))) {
        doc = ReadMarkdown(text);
    } else {
        bool pathsFound = false;
        doc = ReadMarkdownFragment(text, pathsFound);
        keepStyles = pathsFound;
    }
    if (mode == pmAuto && !HasMarkdownStructure(*doc)) {
        detected = pmPlainText;
        keepStyles = false;
        return nullptr;
    }
    return doc;
}

}  // namespace quenlith
