/*
 * Turns Mermaid source into a TMDMermaidDocument in two passes. TLexer splits the text into
 * tokens. It decides flowchart or sequence mode from the first real token and tracks bracket
 * depth, edge-label pipes and a text mode that swallows the rest of a sequence line. TState then
 * walks those tokens one statement at a time, starting with the header. Each statement is
 * dispatched to the flowchart or sequence parser, which appends nodes, edges or events and records
 * a syntax outline entry. Stacks of open subgraphs, fragments and syntax entries carry nesting
 * between statements. DecodeLabel turns every label into display text, and any error or exceeded
 * limit is raised at once with the offending span.
 */
#include "diagrams/mermaid_parser.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quenlith {

namespace {

// ---- Character classes and entities ----------------------------------------

bool IsAsciiAlnum(QChar c) {
    // Only ASCII letters and digits match, so accented letters never count as entity or hex
    // characters.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}


bool AllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// An entity at I: "&name;", "&#digits;" or "#name;" with at most 12 letters or
// digits, named quot, amp, lt, gt, nbsp or a decimal number. Returns its
// length (0 when there is none) and its name.
int MatchEntity(const QString& s, int i, QString* name = nullptr) {
    const int n = static_cast<int>(s.size());
    if (i >= n) return 0;
    int j = i + 1;
    // After '&' an optional '#' is skipped; a bare '#' start is also accepted. For "&#65;", start
    // points at '6', j stops at ';', and the length is 5.
    if (s.at(i) == u'&') {
        if (j < n && s.at(j) == u'#') ++j;
    } else if (s.at(i) != u'#') {
        return 0;
    }
    const int start = j;
    while (j < n && j - start < 12 && IsAsciiAlnum(s.at(j))) ++j;
    if (j >= n || s.at(j) != u';' || j == start) return 0;
    const QString word = s.mid(start, j - start);
    static const std::array<QString, 5> names = {QStringLiteral("quot"), QStringLiteral("amp"),
                                                 QStringLiteral("lt"), QStringLiteral("gt"),
                                                 QStringLiteral("nbsp")};
    if (!AllDigits(word) && std::find(names.begin(), names.end(), word) == names.end()) return 0;
    if (name) *name = word;
    return j + 1 - i;
}

// ---- Lexer -----------------------------------------------------------------

const std::array<const char16_t*, 29> kArrowCandidates = {
    u"<<-->>", u"<<->>", u"<-.->", u"<==>", u"<-->", u"-->>", u"-.->", u"-->", u"==>", u"<--",
    u"<==",    u"---",   u"-.-",   u"===",  u"--x",  u"--o",  u"-->",  u"->>", u"--)", u"->",
    u"--",     u"-.",    u"==",    u"-x",   u"-o",   u"-)",   u"<->",  u"<-",  u":::"};

// Arrows flagged here are skipped in flowchart mode, so "->" there falls back to single-character
// symbols.
bool SequenceOnlyArrow(const QString& a) {
    return a == u"->" || a == u"->>" || a == u"-->>" || a == u"-x" || a == u"-o" || a == u"-)" ||
           a == u"--)" || a.startsWith(u"<<");
}

bool IsSymbolChar(QChar c) {
    switch (c.unicode()) {
        case u'&': case u'(': case u')': case u'+': case u',': case u'-': case u':': case u'<':
        case u'=': case u'>': case u'[': case u']': case u'`': case u'{': case u'}': case u'|':
            return true;
        default:
            return false;
    }
}

// '-' and '.' are absent, so a word can contain them; LexWord stops a word early only where an
// arrow or entity begins.
bool EndsWord(QChar c) {
    switch (c.unicode()) {
        case u' ': case u'\t': case u'\r': case u'\n': case u'"': case u'&': case u'(': case u')':
        case u'+': case u',': case u':': case u';': case u'<': case u'=': case u'>': case u'[':
        case u']': case u'`': case u'{': case u'}': case u'|': case 0:
            return true;
        default:
            return false;
    }
}

// Expects lowercase input. In sequence mode, one of these words as the first token of a line
// switches the rest of the line to text.
bool IsFragmentWord(const QString& lower) {
    static const std::array<QString, 11> words = {
        QStringLiteral("loop"), QStringLiteral("alt"),   QStringLiteral("opt"),      QStringLiteral("par"),
        QStringLiteral("else"), QStringLiteral("and"),   QStringLiteral("critical"), QStringLiteral("break"),
        QStringLiteral("rect"), QStringLiteral("box"),   QStringLiteral("title")};
    return std::find(words.begin(), words.end(), lower) != words.end();
}

class TLexer {
public:
    // Holds references only, so the source, limits and cancel object must outlive Run.
    TLexer(const QString& source, const TMDVisualLimits& limits, const TMDVisualCancel& cancel)
        : FS(source), FN(static_cast<int>(source.size())), FLimits(limits), FCancel(cancel) {}

    std::vector<TMDMermaidToken> Run() {
        // The limit is the longest source that is built; the service applies
        // the same comparison, so a source of exactly the limit is built.
        CheckLimit(FN <= FLimits.SourceLength, QStringLiteral("SourceSize"));
        // Cancellation is polled roughly once per 1024 characters consumed rather than per token.
        int nextCheck = 0;
        while (FPos < FN) {
            if (FPos >= nextCheck) {
                CheckCancel(FCancel);
                nextCheck = FPos + 1024;
            }
            const QChar c = FS.at(FPos);
            if (c.unicode() == 0) RaiseVisual(vsSyntaxError, SpanAt(FPos, 1), QStringLiteral("NUL"));
            if (c == u'\t' || c == u'\r' || c == u' ') {
                Advance(1);
                continue;
            }
            // Both end a statement; text mode and the per-line token count restart for the next
            // line.
            if (c == u'\n' || c == u';') {
                Emit(tkBreak, 1);
                FTextMode = false;
                FLineTokens = 0;
                continue;
            }
            if (FTextMode) {
                LexText();
                continue;
            }
            // "%%" inside brackets or between edge-label pipes is part of the label, not a
            // comment.
            const bool outside = FDepth == 0 && !FEdgeLabel;
            if (outside && At(FPos, u"%%{")) {
                // An unterminated "%%{" directive runs to the end of the source.
                const int end = static_cast<int>(FS.indexOf(QStringLiteral("}%%"), FPos + 3));
                Emit(tkDirective, (end < 0 ? FN : end + 3) - FPos);
                continue;
            }
            if (outside && At(FPos, u"%%")) {
                int end = static_cast<int>(FS.indexOf(u'\n', FPos));
                if (end < 0) end = FN;
                Emit(tkComment, end - FPos);
                continue;
            }
            if (c == u'"') {
                LexString();
                continue;
            }
            // Entities are tried before arrows and symbols, so "&amp;" becomes one word instead of
            // a '&' symbol.
            if (const int len = MatchEntity(FS, FPos)) {
                Emit(tkWord, len);
                continue;
            }
            if (const int len = MatchArrow(FPos)) {
                Emit(tkArrow, len);
                continue;
            }
            if (IsSymbolChar(c)) {
                // Bracket depth and pipe state are kept only for flowcharts; a '|' toggles the
                // edge-label state only outside brackets.
                if (!FSequence) {
                    if (c == u'[' || c == u'(' || c == u'{') ++FDepth;
                    else if ((c == u']' || c == u')' || c == u'}') && FDepth > 0) --FDepth;
                    else if (c == u'|' && FDepth == 0) FEdgeLabel = !FEdgeLabel;
                }
                Emit(tkSymbol, 1);
                continue;
            }
            LexWord();
        }
        // A zero-length EOF token always ends the list; the parser relies on it to stop without
        // bounds checks.
        TMDMermaidToken eof;
        eof.Kind = tkEOF;
        eof.Span = SpanAt(FN, 0);
        FTokens.push_back(eof);
        return std::move(FTokens);
    }

private:
    bool At(int i, const char16_t* text) const {
        for (int k = 0; text[k]; ++k)
            if (i + k >= FN || FS.at(i + k).unicode() != text[k]) return false;
        return true;
    }

    // Assumes Offset lies on the current line: the column is shifted by its distance from FPos.
    TMDSourceSpan SpanAt(int offset, int count) const {
        // Line and column of Offset, counted from the current position.
        TMDSourceSpan span{offset, count, FLine, FColumn + (offset - FPos)};
        return span;
    }

    // Stops at the end of the source, so an overlong count cannot run past FN.
    void Advance(int count) {
        for (int k = 0; k < count && FPos < FN; ++k, ++FPos) {
            if (FS.at(FPos) == u'\n') {
                ++FLine;
                FColumn = 1;
            } else {
                ++FColumn;
            }
        }
    }

    void Emit(TMDMermaidTokenKind kind, int length) {
        TMDMermaidToken token;
        token.Kind = kind;
        token.Value = FS.mid(FPos, length);
        token.Span = {FPos, length, FLine, FColumn};
        Advance(length);
        // The first token that is not a break, comment or directive fixes the mode; only the exact
        // word "sequenceDiagram" selects sequence mode.
        if (kind != tkBreak && kind != tkComment && kind != tkDirective) {
            if (!FModeKnown) {
                FModeKnown = true;
                FSequence = kind == tkWord && token.Value == u"sequenceDiagram";
            }
            ++FLineTokens;
            if (FSequence) {
                // Text mode starts after ':' (message or note text), after "as" as the third or
                // later token ("participant A as ..."), or after a leading fragment word.
                if (kind == tkSymbol && token.Value == u":") FTextMode = true;
                else if (kind == tkWord && token.Value == u"as" && FLineTokens >= 3) FTextMode = true;
                else if (kind == tkWord && FLineTokens == 1 && IsFragmentWord(token.Value.toLower())) FTextMode = true;
            }
        }
        FTokens.push_back(std::move(token));
    }

    int MatchArrow(int i) const {
        // Candidates are converted once and tagged with their sequence-only flag.
        static const std::vector<std::pair<QString, bool>> candidates = [] {
            std::vector<std::pair<QString, bool>> list;
            for (const char16_t* cand : kArrowCandidates) {
                const QString a = QString::fromUtf16(cand);
                list.emplace_back(a, SequenceOnlyArrow(a));
            }
            return list;
        }();
        const QChar first = FS.at(i);
        // Every candidate starts with one of these characters, so other positions are rejected
        // without a scan.
        if (first != u'-' && first != u'<' && first != u'=' && first != u':') return 0;
        for (const auto& [a, sequenceOnly] : candidates) {
            if (!FSequence && sequenceOnly) continue;
            if (!QStringView(FS).mid(i).startsWith(a)) continue;
            int j = i + static_cast<int>(a.size());
            // ":::" is returned as it stands, with no extension.
            if (a == u":::") return j - i;
            const QChar last = a.back();
            // A matched arrow is extended over extra characters. For "---->", the first match is
            // "---", then '-' and '>' are absorbed, giving length 5. Arrows ending in a head
            // absorb only further '>'.
            if (last == u')' || last == u'>' || last == u'o' || last == u'x') {
                while (j < FN && FS.at(j) == u'>') ++j;
            } else {
                while (j < FN && QStringView(u"-.<=>").contains(FS.at(j))) ++j;
                // A trailing 'o' or 'x' right after '-', '.' or '=' is taken as an arrow head, as
                // in "---x".
                if (j < FN && (FS.at(j) == u'o' || FS.at(j) == u'x') && QStringView(u"-.=").contains(FS.at(j - 1)))
                    ++j;
            }
            return j - i;
        }
        return 0;
    }

    // Consumes to the line end. Entities are skipped as units so that the ';' of "&amp;" does not
    // end the statement; whitespace was already skipped, so the token starts at the first visible
    // character.
    void LexText() {
        int j = FPos;
        while (j < FN && FS.at(j) != u'\n' && FS.at(j) != u';') {
            if (FS.at(j).unicode() == 0) RaiseVisual(vsSyntaxError, SpanAt(j, 1), QStringLiteral("NUL"));
            const int len = MatchEntity(FS, j);
            j += len > 0 ? len : 1;
        }
        Emit(tkText, j - FPos);
        FTextMode = false;
    }

    // A backslash skips the next character so that \" does not close the string. Reaching the end
    // raises, quoting up to 40 characters.
    void LexString() {
        int j = FPos + 1;
        while (j < FN && FS.at(j) != u'"') {
            if (FS.at(j).unicode() == 0) RaiseVisual(vsSyntaxError, SpanAt(j, 1), QStringLiteral("NUL"));
            j += FS.at(j) == u'\\' ? 2 : 1;
        }
        if (j >= FN) RaiseVisual(vsSyntaxError, SpanAt(FPos, FN - FPos), FS.mid(FPos, 40));
        Emit(tkString, j + 1 - FPos);
    }

    // A word holds at least one character and stops before an entity or arrow, so "A-->B" lexes as
    // A, -->, B.
    void LexWord() {
        int j = FPos + 1;
        while (j < FN) {
            const QChar c = FS.at(j);
            if (EndsWord(c)) break;
            if (FDepth == 0 && !FEdgeLabel && At(j, u"%%")) break;
            if (MatchEntity(FS, j) > 0) break;
            if (MatchArrow(j) > 0) break;
            ++j;
        }
        Emit(tkWord, j - FPos);
    }

    const QString& FS;
    const int FN;
    const TMDVisualLimits& FLimits;
    const TMDVisualCancel& FCancel;
    std::vector<TMDMermaidToken> FTokens;
    int FPos = 0;
    int FLine = 1;
    int FColumn = 1;
    // FDepth counts open flowchart brackets; FLineTokens counts the real tokens on the current
    // line.
    int FDepth = 0;
    int FLineTokens = 0;
    // FEdgeLabel is true between the pipes of "|label|".
    bool FEdgeLabel = false;
    bool FTextMode = false;
    // FModeKnown is set by the first real token; FSequence then stays fixed.
    bool FModeKnown = false;
    bool FSequence = false;
};

// ---- Styles ----------------------------------------------------------------

std::optional<std::uint32_t> ParseColor(const QString& value) {
    // Accepts a named color, none/transparent, or #rgb / #rrggbb. Letters are lowercased and must
    // be a to f, so "#F9F" expands to "ff99ff" and gives 0xFF99FF.
    const QString v = value.trimmed().toLower();
    if (v == u"none" || v == u"transparent") return kVisualNone;
    static const QHash<QString, std::uint32_t> named = {
        {QStringLiteral("white"), 0xFFFFFF}, {QStringLiteral("black"), 0x000000}, {QStringLiteral("red"), 0xFF0000},
        {QStringLiteral("green"), 0x008000}, {QStringLiteral("blue"), 0x0000FF},  {QStringLiteral("yellow"), 0xFFFF00},
        {QStringLiteral("gray"), 0x808080},  {QStringLiteral("grey"), 0x808080},  {QStringLiteral("orange"), 0xFFA500},
        {QStringLiteral("purple"), 0x800080}};
    if (const auto it = named.constFind(v); it != named.constEnd()) return *it;
    if (!v.startsWith(u'#')) return std::nullopt;
    QString hex = v.mid(1);
    for (QChar c : hex)
        if (!IsAsciiAlnum(c) || c > u'f') return std::nullopt;
    if (hex.size() == 3) hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    if (hex.size() != 6) return std::nullopt;
    bool ok = false;
    const std::uint32_t rgb = hex.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return rgb;
}

// An optional "px" is removed and the value must lie in 0..1000, so "2px" gives 2.0.
std::optional<float> ParseStrokeWidth(const QString& value) {
    QString v = value.trimmed().toLower();
    if (v.endsWith(u"px")) v.chop(2);
    bool ok = false;
    const double w = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(w) || w < 0 || w > 1000) return std::nullopt;
    return static_cast<float>(w);
}

// True for solid, false for dashed, nothing for a pattern we do not know.
std::optional<bool> ParseDashSolid(const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == u"0" || v == u"none") return true;
    // "5 5" or "4px 2px" means dashed. Each part must be a number from 0 to 1000, and !(d >= 0)
    // also rejects NaN.
    const QStringList parts = v.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    for (QString p : parts) {
        if (p.endsWith(u"px")) p.chop(2);
        bool ok = false;
        const double d = p.toDouble(&ok);
        if (!ok || !(d >= 0) || d > 1000) return std::nullopt;
    }
    return false;
}

}  // namespace

// Runs a fresh lexer over the source and returns its tokens, ending in tkEOF.
std::vector<TMDMermaidToken> TokenizeMermaid(const QString& source, const TMDVisualLimits& limits,
                                             const TMDVisualCancel& cancel) {
    return TLexer(source, limits, cancel).Run();
}

// Trims the text. With allowQuotes, one pair of surrounding quotes is removed and a backtick pair
// is rejected. It then converts <br> tags, backslash escapes and entities into characters. The
// length limit applies to the decoded result, counted in UTF-16 units.
QString DecodeLabel(const QString& input, const TMDSourceSpan& span, int maxLength, bool allowQuotes) {
    QString text = input.trimmed();
    if (allowQuotes && text.size() > 1 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    if (allowQuotes && text.size() > 1 && text.startsWith(u'`') && text.endsWith(u'`'))
        RaiseVisual(vsUnsupported, span, QStringLiteral("Markdown Strings"));
    QString out;
    out.reserve(text.size());
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'<') {
            const int close = static_cast<int>(text.indexOf(u'>', i + 1));
            // Tags of up to 15 inner characters are tested; case and blanks are ignored, so "<BR
            // />" becomes a newline.
            if (close > i && close - i - 1 <= 15) {
                QString inner = text.mid(i + 1, close - i - 1).toLower();
                inner.remove(u' ');
                inner.remove(u'\t');
                if (inner == u"br" || inner == u"br/") {
                    out += u'\n';
                    i = close;
                    continue;
                }
            }
            // Any other '<' followed by a letter, '!', '/' or '?' looks like markup and is
            // unsupported; a '<' before a digit or a space, as in "a < b", stays literal.
            if (i + 1 < n) {
                const QChar k = text.at(i + 1);
                if (k.isLetter() || k == u'!' || k == u'/' || k == u'?')
                    RaiseVisual(vsUnsupported, span, text.mid(i, 32));
            }
            out += c;
            continue;
        }
        // Only \", \\, \n and \t are escapes; any other backslash is kept as written.
        if (c == u'\\' && i + 1 < n) {
            const QChar k = text.at(i + 1);
            if (k == u'"' || k == u'\\') {
                out += k;
                ++i;
                continue;
            }
            if (k == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (k == u't') {
                out += u'\t';
                ++i;
                continue;
            }
            out += c;
            continue;
        }
        QString name;
        if (const int len = MatchEntity(text, i, &name)) {
            if (name == u"quot") out += u'"';
            else if (name == u"amp") out += u'&';
            else if (name == u"lt") out += u'<';
            else if (name == u"gt") out += u'>';
            else if (name == u"nbsp") out += QChar(0x00A0);
            else {
                // Only real characters: no NUL, no lone surrogate, nothing past U+10FFFF.
                bool ok = false;
                // Numeric entities are decimal, so "&#65;" gives 'A'.
                const qulonglong code = name.toULongLong(&ok);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    RaiseVisual(vsSyntaxError, span, text.mid(i, len));
                const char32_t point = static_cast<char32_t>(code);
                out += QString::fromUcs4(&point, 1);
            }
            // The loop adds one more, so the cursor lands just past the ';'.
            i += len - 1;
            continue;
        }
        out += c;
    }
    if (out.size() > maxLength) RaiseVisual(vsLimitExceeded, span, QStringLiteral("@Labels"));
    return out;
}

// ---- Parser ----------------------------------------------------------------

class TMDMermaidParser::TState {
public:
    // Reads the limits from the request. The document is created empty and filled by Run.
    TState(const TMDVisualRequest& request, const TMDVisualCancel& cancel)
        : FRequest(request), FLimits(request.Limits), FCancel(cancel), FDoc(std::make_unique<TMDMermaidDocument>()) {}

    // The steps must run in this order: tokenize, skip leading blank lines, read the header, then
    // the statements. A source with only blanks or comments fails at the EOF token.
    std::unique_ptr<TMDMermaidDocument> Run() {
        FDoc->Source = FRequest.Source;
        FDoc->Tokens = TokenizeMermaid(FRequest.Source, FLimits, FCancel);
        FTokens = &FDoc->Tokens;
        SkipBreaks();
        if (Cur().Kind == tkEOF) RaiseVisual(vsSyntaxError, Cur().Span, QString());
        ParseHeader();
        while (Cur().Kind != tkEOF) {
            CheckCancel(FCancel);
            const int first = FPos;
            // Taken before parsing, so a statement that opens a block is still parented to the
            // block around it, and "end" is parented to the block it closes.
            const int parent = FOpenSyntax.empty() ? -1 : FOpenSyntax.back();
            FStatementOpened = false;
            FStatementClosed = false;
            if (FDoc->Kind == mkSequence) ParseSequenceStatement();
            else ParseFlowStatement();
            const int last = FPos;
            EndStatement();
            TMDMermaidSyntaxNode node;
            node.Kind = SyntaxKindOf(first);
            node.Span = SpanOf(first, last);
            node.Parent = parent;
            node.FirstToken = first;
            node.TokenCount = last - first;
            FDoc->Syntax.push_back(node);
            // An opening statement becomes the parent of the following ones until a closing
            // statement pops it.
            if (FStatementOpened) FOpenSyntax.push_back(static_cast<int>(FDoc->Syntax.size()) - 1);
            if (FStatementClosed && !FOpenSyntax.empty()) FOpenSyntax.pop_back();
        }
        // Unclosed blocks are reported at the innermost one still open.
        if (!FOpenGroups.empty())
            RaiseVisual(vsSyntaxError, FDoc->Groups[static_cast<size_t>(FOpenGroups.back())]->Span,
                        QStringLiteral("subgraph"));
        if (!FOpenFragments.empty()) {
            const TMDSequenceEvent& e = *FDoc->Events[static_cast<size_t>(FOpenFragments.back())];
            RaiseVisual(vsSyntaxError, e.Span, FDoc->Source.mid(e.Span.Offset, e.Span.Count));
        }
        // Runs last, once every node and every class and style statement is known.
        FDoc->ResolveStyles();
        return std::move(FDoc);
    }

private:
    // ---- Cursor ----
    const TMDMermaidToken& Cur() const { return (*FTokens)[static_cast<size_t>(FPos)]; }
    // Cur and Tok index without checks; this holds because Next never moves past the final EOF
    // token.
    const TMDMermaidToken& Tok(int i) const { return (*FTokens)[static_cast<size_t>(i)]; }
    void Next() {
        if (Cur().Kind != tkEOF) ++FPos;
    }
    bool IsSymbol(const TMDMermaidToken& t, char16_t c) const {
        return t.Kind == tkSymbol && t.Value.size() == 1 && t.Value.at(0) == c;
    }
    bool AtLineEnd() const {
        const auto k = Cur().Kind;
        return k == tkBreak || k == tkEOF || k == tkComment;
    }
    [[noreturn]] void Fail(TMDVisualStatus status, const TMDMermaidToken& t) { RaiseVisual(status, t.Span, t.Value); }
    [[noreturn]] void Fail(TMDVisualStatus status, const TMDMermaidToken& t, const QString& detail) {
        RaiseVisual(status, t.Span, detail);
    }
    // A reversed range gives an empty string instead of a negative length.
    QString SourceBetween(int fromOffset, int toOffset) const {
        return FDoc->Source.mid(fromOffset, std::max(0, toOffset - fromOffset));
    }
    // endToken is exclusive; an empty range yields just the first token's span.
    TMDSourceSpan SpanOf(int first, int endToken) const {
        TMDSourceSpan span = Tok(first).Span;
        if (endToken > first) {
            const TMDSourceSpan& last = Tok(endToken - 1).Span;
            span.Count = last.Offset + last.Count - span.Offset;
        }
        return span;
    }

    // Comments are recorded in the document as they are skipped.
    void SkipBreaks() {
        while (Cur().Kind == tkBreak || Cur().Kind == tkComment) {
            if (Cur().Kind == tkComment) FDoc->Comments.push_back(Cur().Span);
            Next();
        }
    }

    // Each statement parser must leave the cursor at a line end. Any leftover token, including a
    // directive, makes the statement unsupported.
    void EndStatement() {
        const TMDMermaidToken& t = Cur();
        if (t.Kind == tkDirective) Fail(vsUnsupported, t);
        if (t.Kind != tkBreak && t.Kind != tkComment && t.Kind != tkEOF) Fail(vsUnsupported, t);
        SkipBreaks();
    }

    // Classifies a statement by its first word, ignoring case. In a sequence diagram any other
    // statement except autonumber counts as a message.
    TMDMermaidSyntaxKind SyntaxKindOf(int first) const {
        const TMDMermaidToken& t = Tok(first);
        const QString w = t.Kind == tkWord ? t.Value.toLower() : QString();
        if (w == u"subgraph") return skGroup;
        if (w == u"classdef" || w == u"class" || w == u"style") return skStyle;
        if (w == u"participant" || w == u"actor") return skParticipant;
        if (w == u"note") return skNote;
        if (w == u"activate" || w == u"deactivate") return skActivation;
        if (w == u"loop" || w == u"alt" || w == u"opt" || w == u"par") return skFragment;
        if (w == u"else" || w == u"and") return skBranch;
        if (w == u"end") return skEnd;
        if (FDoc->Kind == mkSequence && w != u"autonumber") return skMessage;
        return skStatement;
    }

    QString Label(const QString& text, const TMDSourceSpan& span, bool allowQuotes) const {
        return DecodeLabel(text, span, FLimits.LabelLength, allowQuotes);
    }

    // ---- Header ----
    void ParseHeader() {
        const int first = FPos;
        const TMDMermaidToken& t = Cur();
        if (t.Kind == tkWord && (t.Value == u"flowchart" || t.Value == u"graph")) {
            FDoc->Kind = mkFlowchart;
            Next();
            FDoc->Direction = ParseDirection();
        } else if (t.Kind == tkWord && t.Value == u"sequenceDiagram") {
            FDoc->Kind = mkSequence;
            Next();
        } else {
            Fail(vsUnsupported, t);
        }
        const int last = FPos;
        EndStatement();
        TMDMermaidSyntaxNode node;
        node.Kind = skHeader;
        node.Span = SpanOf(first, last);
        node.FirstToken = first;
        node.TokenCount = last - first;
        FDoc->Syntax.push_back(node);
    }

    // TD is an alias for TB. A missing or unknown direction is a syntax error.
    TMDFlowDirection ParseDirection() {
        const TMDMermaidToken& t = Cur();
        if (t.Kind == tkWord) {
            const QString& v = t.Value;
            std::optional<TMDFlowDirection> dir;
            if (v == u"TB" || v == u"TD") dir = fdTB;
            else if (v == u"BT") dir = fdBT;
            else if (v == u"LR") dir = fdLR;
            else if (v == u"RL") dir = fdRL;
            if (dir) {
                Next();
                return *dir;
            }
        }
        Fail(vsSyntaxError, t);
    }

    // ---- Flowchart ----
    void ParseFlowStatement() {
        const TMDMermaidToken& t = Cur();
        // A statement beginning with the arrow "---" is rejected as unsupported.
        if (t.Kind == tkArrow && t.Value == u"---") Fail(vsUnsupported, t);
        if (t.Kind == tkWord) {
            const QString w = t.Value.toLower();
            if (w == u"classdef") {
                Next();
                const QString name = ExpectWord();
                // A later classDef with the same name replaces the earlier one.
                FDoc->Classes.insert(name, ParseStyleProps());
                return;
            }
            if (w == u"class") {
                Next();
                QStringList ids{ExpectId()};
                while (IsSymbol(Cur(), u',')) {
                    Next();
                    ids << ExpectId();
                }
                const QString name = ExpectWord();
                for (const QString& id : ids) {
                    // Names accumulate per node: "class A,B hot" followed by "class A cold" gives
                    // A the list "hot,cold".
                    QString& list = FDoc->NodeClasses[id];
                    list = list.isEmpty() ? name : list + u',' + name;
                }
                return;
            }
            if (w == u"style") {
                Next();
                const QString id = ExpectId();
                FDoc->NodeStyles.insert(id, ParseStyleProps());
                return;
            }
            if (w == u"subgraph") return ParseSubgraph();
            if (w == u"end") {
                if (FOpenGroups.empty()) Fail(vsSyntaxError, t);
                FOpenGroups.pop_back();
                FStatementClosed = true;
                Next();
                return;
            }
            // Allowed only inside a subgraph, and it sets the innermost open one.
            if (w == u"direction") {
                if (FOpenGroups.empty()) Fail(vsSyntaxError, t);
                Next();
                TMDFlowGroup& g = *FDoc->Groups[static_cast<size_t>(FOpenGroups.back())];
                g.Direction = ParseDirection();
                g.HasDirection = true;
                return;
            }
            if (w == u"click" || w == u"linkstyle" || w == u"acctitle" || w == u"accdescr") Fail(vsUnsupported, t);
        }
        ParseChain();
    }

    QString ExpectWord() {
        const TMDMermaidToken& t = Cur();
        if (t.Kind != tkWord) Fail(vsSyntaxError, t);
        Next();
        return t.Value;
    }

    // A quoted ID is decoded like a label, quotes removed.
    QString ExpectId() {
        const TMDMermaidToken& t = Cur();
        if (t.Kind == tkWord) {
            Next();
            return t.Value;
        }
        if (t.Kind == tkString) {
            Next();
            return Label(t.Value, t.Span, true);
        }
        Fail(vsSyntaxError, t);
    }

    // Splits the rest of the line on commas into name:value pairs, skipping empty items. Names and
    // values are re-read from the source, so they do not depend on how the lexer split them.
    // "fill:#f9f,stroke-width:2px" sets Fill to 0xFF99FF and Width to 2, with both field bits.
    TMDMermaidStyle ParseStyleProps() {
        TMDMermaidStyle style;
        while (!AtLineEnd()) {
            const int first = FPos;
            int colon = -1;
            while (!AtLineEnd() && !IsSymbol(Cur(), u',')) {
                // Only the first ':' separates name and value; later ones stay in the value.
                if (colon < 0 && IsSymbol(Cur(), u':')) colon = FPos;
                Next();
            }
            const int end = FPos;
            if (IsSymbol(Cur(), u',')) Next();
            if (end == first) continue;
            if (colon < 0) Fail(vsSyntaxError, Tok(first));
            const TMDMermaidToken& nameTok = Tok(first);
            const QString name = SourceBetween(nameTok.Span.Offset, Tok(colon).Span.Offset).trimmed().toLower();
            const int valueStart = Tok(colon).Span.Offset + 1;
            const TMDSourceSpan& lastSpan = Tok(end - 1).Span;
            const QString value = SourceBetween(valueStart, lastSpan.Offset + lastSpan.Count).trimmed();
            const TMDSourceSpan span = SpanOf(first, end);
            if (name == u"fill" || name == u"stroke" || name == u"color") {
                const auto color = ParseColor(value);
                if (!color) RaiseVisual(vsUnsupported, span, value);
                if (name == u"fill") {
                    style.Fill = *color;
                    style.Fields |= sfFill;
                } else if (name == u"stroke") {
                    style.Stroke = *color;
                    style.Fields |= sfStroke;
                } else {
                    style.Text = *color;
                    style.Fields |= sfText;
                }
            } else if (name == u"stroke-width") {
                const auto width = ParseStrokeWidth(value);
                if (!width) RaiseVisual(vsUnsupported, span, value);
                style.Width = *width;
                style.Fields |= sfWidth;
            } else if (name == u"stroke-dasharray") {
                const auto solid = ParseDashSolid(value);
                if (!solid) RaiseVisual(vsUnsupported, span, value);
                style.Dashed = !*solid;
                style.Fields |= sfDashed;
            } else {
                // An unknown property name is unsupported, so the whole statement fails.
                RaiseVisual(vsUnsupported, span, name);
            }
        }
        return style;
    }

    void ParseSubgraph() {
        const TMDMermaidToken& keyword = Cur();
        Next();
        const TMDMermaidToken& idTok = Cur();
        const QString id = ExpectId();
        // Nesting is bounded by the Depth limit, and groups count against the same Nodes limit as
        // nodes.
        CheckLimit(static_cast<int>(FOpenGroups.size()) < FLimits.Depth, QStringLiteral("Depth"), idTok.Span);
        CheckLimit(static_cast<int>(FDoc->Groups.size()) < FLimits.Nodes, QStringLiteral("Nodes"), idTok.Span);
        if (FDoc->GroupIndex(id) >= 0) Fail(vsSyntaxError, idTok);
        auto group = std::make_unique<TMDFlowGroup>();
        group->ID = id;
        // The span covers the keyword through the ID only.
        group->Span = {keyword.Span.Offset, idTok.Span.Offset + idTok.Span.Count - keyword.Span.Offset,
                       keyword.Span.Line, keyword.Span.Column};
        group->Parent = FOpenGroups.empty() ? -1 : FOpenGroups.back();
        group->Direction = group->Parent >= 0 ? FDoc->Groups[static_cast<size_t>(group->Parent)]->Direction
                                              : FDoc->Direction;
        // "subgraph id [Label]" uses the bracket text. "subgraph one Two words" gets the label
        // "one Two words". A bare ID labels itself.
        if (IsSymbol(Cur(), u'[')) {
            const TMDMermaidToken& open = Cur();
            const int close = FindClose(FPos, 1, QStringLiteral("]"));
            group->LabelText = Label(SourceBetween(open.Span.Offset + 1, Tok(close).Span.Offset), open.Span, true);
            FPos = close + 1;
        } else if (!AtLineEnd()) {
            const TMDMermaidToken& start = Cur();
            while (!AtLineEnd()) Next();
            const QString rest = SourceBetween(start.Span.Offset, Cur().Span.Offset);
            group->LabelText = id + u' ' + Label(rest, start.Span, false);
        } else {
            group->LabelText = id;
        }
        FOpenGroups.push_back(FDoc->AddGroup(std::move(group)));
        FStatementOpened = true;
    }

    // Index of the token that completes the bracket opened by the Opens
    // tokens at From; checks the closing characters against Closing.
    int FindClose(int from, int opens, const QString& closing) {
        int depth = opens;
        int k = from + opens;
        for (;; ++k) {
            const TMDMermaidToken& t = Tok(k);
            if (t.Kind == tkBreak || t.Kind == tkEOF) Fail(vsSyntaxError, Tok(from), SourceBetween(Tok(from).Span.Offset, t.Span.Offset).left(40));
            if (t.Kind == tkDirective) Fail(vsUnsupported, t);
            if (t.Kind != tkSymbol) continue;
            const QChar c = t.Value.at(0);
            if (c == u'[' || c == u'(' || c == u'{') ++depth;
            else if (c == u']' || c == u')' || c == u'}') {
                --depth;
                if (depth == opens - 1) break;
            }
        }
        if (Tok(k).Value.at(0) != closing.at(0)) Fail(vsSyntaxError, Tok(k));
        for (int m = 1; m < closing.size(); ++m) {
            const TMDMermaidToken& t = Tok(k + m);
            if (!IsSymbol(t, closing.at(m).unicode()) || t.Span.Offset != Tok(k).Span.Offset + m) Fail(vsSyntaxError, t);
        }
        return k + static_cast<int>(closing.size()) - 1;
    }

    // Reads "A & B & C" as a list of node indexes.
    std::vector<int> ParseNodeGroup() {
        std::vector<int> nodes{ParseNode()};
        while (IsSymbol(Cur(), u'&')) {
            Next();
            nodes.push_back(ParseNode());
        }
        return nodes;
    }

    // The first mention creates the node, labelled with its ID, in the innermost open subgraph.
    // Later mentions may give it a new shape, label or classes but never move it to another group.
    int ParseNode() {
        const TMDMermaidToken& t = Cur();
        const QString id = ExpectId();
        if (id.contains(u'@')) Fail(vsUnsupported, t, id);
        int index = FDoc->NodeIndex(id);
        if (index < 0) {
            CheckLimit(static_cast<int>(FDoc->Nodes.size()) < FLimits.Nodes, QStringLiteral("Nodes"), t.Span);
            auto node = std::make_unique<TMDFlowNode>();
            node->ID = id;
            node->LabelText = id;
            node->Span = t.Span;
            node->SourceOrder = static_cast<int>(FDoc->Nodes.size());
            node->GroupIndex = FOpenGroups.empty() ? -1 : FOpenGroups.back();
            index = FDoc->AddNode(std::move(node));
        }
        TMDFlowNode& node = *FDoc->Nodes[static_cast<size_t>(index)];
        const TMDMermaidToken& open = Cur();
        if (open.Kind == tkSymbol && (open.Value == u"[" || open.Value == u"(" || open.Value == u"{")) {
            const TMDMermaidToken& second = Tok(FPos + 1);
            // A two-character opener counts only when both characters are adjacent; "( [" is a
            // single '(' followed by a label.
            const bool adjacent = second.Kind == tkSymbol && second.Span.Offset == open.Span.Offset + 1;
            const QString pair = adjacent ? open.Value + second.Value : QString();
            TMDFlowShape shape = fsRectangle;
            QString closing;
            int opens = 2;
            if (pair == u"([") { shape = fsStadium; closing = QStringLiteral("])"); }
            else if (pair == u"((") { shape = fsCircle; closing = QStringLiteral("))"); }
            else if (pair == u"[[") { shape = fsSubroutine; closing = QStringLiteral("]]"); }
            else if (pair == u"[(") { shape = fsCylinder; closing = QStringLiteral(")]"); }
            else if (pair == u"{{") Fail(vsUnsupported, open, QStringLiteral("{{"));
            else {
                opens = 1;
                if (open.Value == u"[") { shape = fsRectangle; closing = QStringLiteral("]"); }
                else if (open.Value == u"(") { shape = fsRounded; closing = QStringLiteral(")"); }
                else { shape = fsDiamond; closing = QStringLiteral("}"); }
            }
            // "(((" is unsupported, so it cannot pass as a circle.
            if (opens == 2 && pair == u"((") {
                const TMDMermaidToken& third = Tok(FPos + 2);
                if (IsSymbol(third, u'(') && third.Span.Offset == open.Span.Offset + 2)
                    Fail(vsUnsupported, open, QStringLiteral("((("));
            }
            const int close = FindClose(FPos, opens, closing);
            // The label lies between the opener characters and the first closing character.
            const int labelStart = open.Span.Offset + opens;
            const int labelEnd = Tok(close - static_cast<int>(closing.size()) + 1).Span.Offset;
            const QString raw = SourceBetween(labelStart, labelEnd);
            const QString trimmed = raw.trimmed();
            // Labels framed by slashes or backslashes, such as "[/x/]", are unsupported.
            if (opens == 1 && open.Value == u"[" && trimmed.size() > 1 &&
                (trimmed.startsWith(u'/') || trimmed.startsWith(u'\\')) &&
                (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\')))
                Fail(vsUnsupported, open, SourceBetween(open.Span.Offset, labelEnd + 1));
            node.LabelText = Label(raw, open.Span, true);
            node.Shape = shape;
            FPos = close + 1;
        }
        // The ":::" suffix appends classes to any given earlier.
        if (Cur().Kind == tkArrow && Cur().Value == u":::") {
            Next();
            QStringList names{ExpectWord()};
            while (IsSymbol(Cur(), u',')) {
                Next();
                names << ExpectWord();
            }
            const QString joined = names.join(u',');
            node.Classes = node.Classes.isEmpty() ? joined : node.Classes + u',' + joined;
        }
        return index;
    }

    // Builds "A --> B --> C" by letting each target group become the next source group. "A & B -->
    // C & D" yields four edges, one per source and target pair.
    void ParseChain() {
        std::vector<int> sources = ParseNodeGroup();
        while (Cur().Kind == tkArrow && Cur().Value != u":::") {
            QString label;
            const TMDMermaidToken* arrow = &Cur();
            // An opening "--", "-." or "==" starts the "A -- text --> B" form: everything up to
            // the next real arrow becomes the label.
            if (arrow->Value == u"--" || arrow->Value == u"-." || arrow->Value == u"==") {
                const TMDMermaidToken& start = *arrow;
                Next();
                const int textStart = Cur().Span.Offset;
                // ":::" is an arrow token but counts as label text here.
                while (Cur().Kind != tkArrow || Cur().Value == u":::") {
                    if (Cur().Kind == tkBreak || Cur().Kind == tkEOF) Fail(vsSyntaxError, start);
                    Next();
                }
                label = Label(SourceBetween(textStart, Cur().Span.Offset), start.Span, true);
                arrow = &Cur();
            }
            static const std::array<QString, 9> allowed = {
                QStringLiteral("-->"),  QStringLiteral("---"),  QStringLiteral("-.->"),
                QStringLiteral("-.-"),  QStringLiteral("==>"),  QStringLiteral("==="),
                QStringLiteral("<-->"), QStringLiteral("<-.->"), QStringLiteral("<==>")};
            const QString a = arrow->Value;
            const TMDSourceSpan arrowSpan = arrow->Span;
            if (std::find(allowed.begin(), allowed.end(), a) == allowed.end()) Fail(vsUnsupported, *arrow);
            Next();
            // A "|label|" after the arrow replaces any text label.
            if (IsSymbol(Cur(), u'|')) {
                const TMDMermaidToken& open = Cur();
                Next();
                while (!IsSymbol(Cur(), u'|')) {
                    if (Cur().Kind == tkBreak || Cur().Kind == tkEOF) Fail(vsSyntaxError, open);
                    Next();
                }
                label = Label(SourceBetween(open.Span.Offset + 1, Cur().Span.Offset), open.Span, true);
                Next();
            }
            const std::vector<int> targets = ParseNodeGroup();
            // Both counts can be large ("A & A & A ..."): multiply in 64 bits.
            const std::int64_t wanted = static_cast<std::int64_t>(sources.size()) * static_cast<std::int64_t>(targets.size());
            const std::int64_t remaining = static_cast<std::int64_t>(FLimits.Edges) - static_cast<std::int64_t>(FDoc->Edges.size());
            // The limit is checked before any edge of the pair set is added.
            CheckLimit(wanted <= remaining, QStringLiteral("Edges"), arrowSpan);
            for (int s : sources) {
                for (int t : targets) {
                    auto edge = std::make_unique<TMDFlowEdge>();
                    edge->FromID = FDoc->Nodes[static_cast<size_t>(s)]->ID;
                    edge->ToID = FDoc->Nodes[static_cast<size_t>(t)]->ID;
                    edge->LabelText = label;
                    edge->Span = arrowSpan;
                    // "<==>" gives width 3, solid, with heads at both ends; "-.->" gives width
                    // 1.5, dashed, with a head only at the target.
                    edge->Width = a.contains(u'=') ? 3.0f : 1.5f;
                    edge->Dashed = a.contains(u'.');
                    edge->FromHead = a.startsWith(u'<') ? ahTriangle : ahNone;
                    edge->ToHead = a.endsWith(u'>') ? ahTriangle : ahNone;
                    FDoc->Edges.push_back(std::move(edge));
                }
            }
            sources = targets;
        }
    }

    // ---- Sequence ----
    void ParseSequenceStatement() {
        const TMDMermaidToken& t = Cur();
        if (t.Kind == tkArrow && t.Value == u"---") Fail(vsUnsupported, t);
        // Every sequence statement must begin with a word.
        if (t.Kind != tkWord) Fail(vsSyntaxError, t);
        const QString w = t.Value.toLower();
        const int first = FPos;
        // Redeclaring a participant updates its label and actor flag but keeps its place. "as"
        // without following text leaves the label as the ID.
        if (w == u"participant" || w == u"actor") {
            Next();
            const TMDMermaidToken& idTok = Cur();
            const QString id = ExpectWord();
            QString label = id;
            if (Cur().Kind == tkWord && Cur().Value == u"as") {
                Next();
                if (Cur().Kind == tkText) {
                    label = Label(Cur().Value, Cur().Span, false);
                    Next();
                }
            }
            int index = FDoc->ParticipantIndex(id);
            if (index < 0) index = AddParticipant(id, idTok.Span);
            TMDSequenceParticipant& p = *FDoc->Participants[static_cast<size_t>(index)];
            p.LabelText = label;
            p.Actor = w == u"actor";
            return;
        }
        // "autonumber" restarts at 1 with step 1. "autonumber 10 5" starts at 10 with step 5.
        // off/stop pause numbering and resume continues from the next value.
        if (w == u"autonumber") {
            Next();
            if (Cur().Kind == tkWord) {
                const QString v = Cur().Value.toLower();
                if (v == u"off" || v == u"stop") {
                    FNumbering = false;
                    Next();
                } else if (v == u"resume") {
                    FNumbering = true;
                    Next();
                } else {
                    FNextNumber = ExpectNumber();
                    FNumberStep = Cur().Kind == tkWord ? ExpectNumber() : 1;
                    FNumbering = true;
                }
            } else {
                FNumbering = true;
                FNextNumber = 1;
                FNumberStep = 1;
            }
            return;
        }
        // Records an event and changes the participant's activation count. Activation is bounded
        // by Depth, and deactivating at zero raises.
        if (w == u"activate" || w == u"deactivate") {
            Next();
            const TMDMermaidToken& idTok = Cur();
            const int p = Participant(ExpectWord(), idTok.Span);
            TMDSequenceEvent& e = AddEvent(w == u"activate" ? seActivate : seDeactivate, t);
            e.FromIndex = e.ToIndex = p;
            if (w == u"activate") Activate(p, t.Span);
            else Deactivate(p, t.Span);
            e.Span = SpanOf(first, FPos);
            return;
        }
        if (w == u"note") return ParseNote(t);
        if (w == u"loop" || w == u"alt" || w == u"opt" || w == u"par" || w == u"critical" || w == u"break") {
            Next();
            // Fragment nesting is bounded by the Depth limit.
            CheckLimit(static_cast<int>(FOpenFragments.size()) < FLimits.Depth, QStringLiteral("Depth"), t.Span);
            TMDSequenceEvent& e = AddEvent(seOpen, t);
            e.Fragment = w;
            // The depth before the push, so a top-level fragment has depth 0.
            e.Depth = static_cast<int>(FOpenFragments.size());
            e.LabelText = TakeText();
            e.Span = SpanOf(first, FPos);
            FOpenFragments.push_back(static_cast<int>(FDoc->Events.size()) - 1);
            FStatementOpened = true;
            return;
        }
        if (w == u"else" || w == u"and") {
            const QString owner = w == u"else" ? QStringLiteral("alt") : QStringLiteral("par");
            // "else" belongs only to alt and "and" only to par, checked against the innermost open
            // fragment.
            if (FOpenFragments.empty() || FDoc->Events[static_cast<size_t>(FOpenFragments.back())]->Fragment != owner)
                Fail(vsSyntaxError, t);
            Next();
            const TMDSequenceEvent& open = *FDoc->Events[static_cast<size_t>(FOpenFragments.back())];
            const int depth = open.Depth;
            TMDSequenceEvent& e = AddEvent(seBranch, t);
            e.Fragment = w;
            e.Depth = depth;
            e.LabelText = TakeText();
            e.Span = SpanOf(first, FPos);
            return;
        }
        if (w == u"end") {
            if (FOpenFragments.empty()) Fail(vsSyntaxError, t);
            Next();
            const int depth = FDoc->Events[static_cast<size_t>(FOpenFragments.back())]->Depth;
            // AddEvent runs before the pop, so the close event's Parent is the fragment it closes.
            TMDSequenceEvent& e = AddEvent(seClose, t);
            e.Depth = depth;
            FOpenFragments.pop_back();
            FStatementClosed = true;
            return;
        }
        static const std::array<QString, 10> unsupported = {
            QStringLiteral("rect"),  QStringLiteral("box"),   QStringLiteral("create"),   QStringLiteral("destroy"),
            QStringLiteral("link"),  QStringLiteral("links"), QStringLiteral("title"),    QStringLiteral("acctitle"),
            QStringLiteral("accdescr"), QStringLiteral("---")};
        if (std::find(unsupported.begin(), unsupported.end(), w) != unsupported.end()) Fail(vsUnsupported, t);
        ParseMessage(t);
    }

    int ExpectNumber() {
        const TMDMermaidToken& t = Cur();
        bool ok = false;
        const int v = t.Value.toInt(&ok);
        // Accepts only a word holding an integer from 0 to 1000000000.
        if (t.Kind != tkWord || !ok || v < 0 || v > 1000000000) Fail(vsSyntaxError, t);
        Next();
        return v;
    }

    // The text token is optional; without one the label is empty.
    QString TakeText() {
        if (Cur().Kind != tkText) return QString();
        const TMDMermaidToken& t = Cur();
        Next();
        return Label(t.Value, t.Span, false);
    }

    int AddParticipant(const QString& id, const TMDSourceSpan& span) {
        CheckLimit(static_cast<int>(FDoc->Participants.size()) < FLimits.Participants, QStringLiteral("Participants"),
                   span);
        auto p = std::make_unique<TMDSequenceParticipant>();
        p->ID = id;
        p->LabelText = id;
        p->Span = span;
        // FActive stays parallel to Participants, holding one activation counter per participant.
        FActive.push_back(0);
        return FDoc->AddParticipant(std::move(p));
    }

    int Participant(const QString& id, const TMDSourceSpan& span) {
        const int index = FDoc->ParticipantIndex(id);
        return index >= 0 ? index : AddParticipant(id, span);
    }

    // Checks the Events limit. The returned reference stays valid as later events are added,
    // because each event lives on the heap.
    TMDSequenceEvent& AddEvent(TMDSequenceEventKind kind, const TMDMermaidToken& at) {
        CheckLimit(static_cast<int>(FDoc->Events.size()) < FLimits.Events, QStringLiteral("Events"), at.Span);
        auto e = std::make_unique<TMDSequenceEvent>();
        e->Kind = kind;
        e->Span = at.Span;
        e->Parent = FOpenFragments.empty() ? -1 : FOpenFragments.back();
        e->Depth = static_cast<int>(FOpenFragments.size());
        FDoc->Events.push_back(std::move(e));
        return *FDoc->Events.back();
    }

    void Activate(int p, const TMDSourceSpan& span) {
        CheckLimit(FActive[static_cast<size_t>(p)] < FLimits.Depth, QStringLiteral("Depth"), span);
        ++FActive[static_cast<size_t>(p)];
    }

    void Deactivate(int p, const TMDSourceSpan& span) {
        if (FActive[static_cast<size_t>(p)] == 0)
            RaiseVisual(vsSyntaxError, span, FDoc->Participants[static_cast<size_t>(p)]->ID);
        --FActive[static_cast<size_t>(p)];
    }

    // Reads "note left of A: text", "note right of A: text" or "note over A,B: text", creating any
    // unknown participant. The ':' is required even when no text follows.
    void ParseNote(const TMDMermaidToken& t) {
        const int first = FPos;
        Next();
        const TMDMermaidToken& pos = Cur();
        const QString where = pos.Kind == tkWord ? pos.Value.toLower() : QString();
        QString position;
        if (where == u"left" || where == u"right") {
            Next();
            if (Cur().Kind != tkWord || Cur().Value.toLower() != u"of") Fail(vsSyntaxError, Cur());
            Next();
            position = where;
        } else if (where == u"over") {
            Next();
            position = where;
        } else {
            Fail(vsSyntaxError, pos);
        }
        std::vector<int> ids;
        const TMDMermaidToken& a = Cur();
        ids.push_back(Participant(ExpectWord(), a.Span));
        if (IsSymbol(Cur(), u',')) {
            Next();
            const TMDMermaidToken& b = Cur();
            ids.push_back(Participant(ExpectWord(), b.Span));
        }
        if (!IsSymbol(Cur(), u':')) Fail(vsSyntaxError, Cur());
        Next();
        TMDSequenceEvent& e = AddEvent(seNote, t);
        e.Participants = ids;
        e.FromIndex = ids.front();
        e.ToIndex = ids.back();
        e.NotePosition = position;
        e.LabelText = TakeText();
        e.Span = SpanOf(first, FPos);
    }

    // Parses "A->>+B: text". The sender and then the receiver are created on first use, and the
    // ':' is required.
    void ParseMessage(const TMDMermaidToken& t) {
        const int first = FPos;
        const QString from = ExpectWord();
        const TMDMermaidToken& arrowTok = Cur();
        if (arrowTok.Kind != tkArrow) Fail(vsSyntaxError, arrowTok);
        const QString a = arrowTok.Value;
        static const std::array<QString, 8> supported = {QStringLiteral("->"),  QStringLiteral("-->"),
                                                         QStringLiteral("->>"), QStringLiteral("-->>"),
                                                         QStringLiteral("-x"),  QStringLiteral("--x"),
                                                         QStringLiteral("-)"),  QStringLiteral("--)")};
        // The "<<" arrows are unsupported; any arrow outside the list is a syntax error.
        if (a == u"<<->>" || a == u"<<-->>") Fail(vsUnsupported, arrowTok);
        if (std::find(supported.begin(), supported.end(), a) == supported.end()) Fail(vsSyntaxError, arrowTok);
        Next();
        int activation = 0;
        if (IsSymbol(Cur(), u'+')) {
            activation = 1;
            Next();
        } else if (IsSymbol(Cur(), u'-')) {
            activation = -1;
            Next();
        }
        const TMDMermaidToken& toTok = Cur();
        const QString to = ExpectWord();
        if (!IsSymbol(Cur(), u':')) Fail(vsSyntaxError, Cur());
        Next();
        const int fromIndex = Participant(from, t.Span);
        const int toIndex = Participant(to, toTok.Span);
        TMDSequenceEvent& e = AddEvent(seMessage, t);
        e.FromIndex = fromIndex;
        e.ToIndex = toIndex;
        // "-->>" gives a dashed line with a triangle head, "-x" a solid line with a cross, and
        // "->" a solid line with no head.
        e.Dashed = a.contains(QStringLiteral("--"));
        e.Head = a.endsWith(QStringLiteral(">>")) ? ahTriangle
                 : a.endsWith(u'x')               ? ahCross
                 : a.endsWith(u')')               ? ahAsync
                                                  : ahNone;
        e.FromHead = a.startsWith(QStringLiteral("<<")) ? ahTriangle : ahNone;
        e.Activation = activation;
        e.LabelText = TakeText();
        e.Span = SpanOf(first, FPos);
        if (FNumbering) {
            e.Number = FNextNumber;
            // The counter stops advancing rather than pass 1000000000: with next 999999999 and
            // step 5 it keeps repeating 999999999.
            FNextNumber = FNextNumber > 1000000000 - FNumberStep ? FNextNumber : FNextNumber + FNumberStep;
        }
        // '+' activates the receiver and '-' deactivates the sender, after the event is recorded.
        if (activation > 0) Activate(toIndex, e.Span);
        if (activation < 0) Deactivate(fromIndex, e.Span);
    }

    const TMDVisualRequest& FRequest;
    const TMDVisualLimits& FLimits;
    const TMDVisualCancel& FCancel;
    std::unique_ptr<TMDMermaidDocument> FDoc;
    // Points into FDoc->Tokens, which no longer grows once tokenizing is done.
    const std::vector<TMDMermaidToken>* FTokens = nullptr;
    int FPos = 0;
    std::vector<int> FOpenGroups;
    std::vector<int> FOpenFragments;
    std::vector<int> FOpenSyntax;
    std::vector<int> FActive;
    bool FStatementOpened = false;
    bool FStatementClosed = false;
    // Numbering stays off until an autonumber statement.
    bool FNumbering = false;
    int FNextNumber = 1;
    int FNumberStep = 1;
};

TMDMermaidParser::TMDMermaidParser(const TMDVisualRequest& request, TMDVisualCancel cancel)
    : FRequest(request), FCancel(std::move(cancel)) {}

TMDMermaidParser::~TMDMermaidParser() = default;

// Each call runs a fresh state over the request, returning a new document.
std::unique_ptr<TMDMermaidDocument> TMDMermaidParser::Parse() { return TState(FRequest, FCancel).Run(); }

}  // namespace quenlith
