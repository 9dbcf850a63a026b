// The Markdown writer: one canonical form that the reader reads back into
// the same document. Text is written as people write it: a character is
// escaped only where the reader would otherwise take it for syntax in its
// place, and line feeds inside paragraphs and list items stay line feeds.

#include "markdown/codec.h"
#include "markdown/inline_text.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <functional>

namespace quenlith {
namespace {

using detail::IsAsciiPunctuation;
using detail::IsMarkdownSpace;

// White space kept outside emphasis markers.
bool IsEdgeSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'); }

bool IsSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Adds the runs of C in S to the run CURRENT that S may go on with (a run
// that ends S goes on in the next text) and to LONGEST.
void ScanRuns(QStringView s, QChar c, int& current, int& longest) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const qsizetype at = detail::IndexOfChar(s, c.unicode(), i);
        if (at < 0) {
            current = 0;
            return;
        }
        if (at > i) current = 0;
        qsizetype end = at + 1;
        while (end < n && s.at(end) == c) ++end;
        current += static_cast<int>(end - at);
        longest = std::max(longest, current);
        i = end;
    }
}

int LongestRun(const QString& s, QChar c) {
    int current = 0, longest = 0;
    ScanRuns(s, c, current, longest);
    return longest;
}

// ---- Drafts -----------------------------------------------------------------

// What a character of a drafted inline text is.
enum CharKind : std::uint8_t {
    ckSyntax,  // written by the writer: markers, code spans, link syntax, entities, placeholders
    ckText,    // a character of the text, escaped where the reader would see syntax
    ckLabel,   // the same inside a link label or an image description
    ckBreak,   // a line feed of the text
};

// Where the inline text stands.
struct WriteContext {
    bool cell = false;            // a table cell
    bool strictBrackets = false;  // the document reads as having link reference definitions
    // Text lines that read as reference definitions stay at their line
    // starts: an item's text starts on a line of its own after the marker,
    // a heading of level 1 or 2 is written as a setext heading.
    bool definitionLines = false;
};

// Characters whose escaping depends on where they stand.
struct DecisionTable {
    bool table[128] = {};
    constexpr DecisionTable() {
        for (char c : {'\\', '!', '&', '*', '_', '`', '~', '<', '>', '{', '}', '|', '[', ']'})
            table[static_cast<unsigned char>(c)] = true;
    }
};
constexpr DecisionTable kDecisionChars;

bool IsDecisionChar(QChar c) { return c.unicode() < 128 && kDecisionChars.table[c.unicode()]; }

// The decision characters and the line feed.
struct MarkTable {
    bool table[128] = {};
    constexpr MarkTable() {
        for (int c = 0; c < 128; ++c) table[c] = kDecisionChars.table[c];
        table[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr MarkTable kMarkChars;

// Inline text before escaping: the characters as they would stand
// unescaped, and what each of them is.
struct Draft {
    QString text;
    std::vector<CharKind> kinds;
    // Line feeds and characters that may need an escape, in order.
    std::vector<int> marks;
    // Links and images whose label runs over lines: the "[" and its "]".
    std::vector<std::pair<int, int>> wrappedLabels;

    int size() const { return static_cast<int>(text.size()); }

    void Clear() {
        text.truncate(0);
        kinds.clear();
        marks.clear();
        wrappedLabels.clear();
    }
    void Syntax(QStringView s) {
        const int start = size();
        text += s;
        kinds.resize(kinds.size() + static_cast<size_t>(s.size()), ckSyntax);
        const char16_t* data = s.utf16();
        for (qsizetype i = 0; i < s.size(); ++i)
            if (data[i] < 128 && kDecisionChars.table[data[i]]) marks.push_back(start + static_cast<int>(i));
    }
    void Syntax(QLatin1String s) {
        const int start = size();
        text += s;
        kinds.insert(kinds.end(), static_cast<size_t>(s.size()), ckSyntax);
        for (int i = 0; i < s.size(); ++i)
            if (IsDecisionChar(QLatin1Char(s.at(i)))) marks.push_back(start + i);
    }
    void Syntax(QChar c) {
        if (IsDecisionChar(c)) marks.push_back(size());
        text += c;
        kinds.push_back(ckSyntax);
    }
    void Text(QStringView s, bool label) {
        const int start = size();
        text += s;
        kinds.resize(kinds.size() + static_cast<size_t>(s.size()), label ? ckLabel : ckText);
        const char16_t* data = s.utf16();
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = data[i];
            if (c >= 128 || !kMarkChars.table[c]) continue;
            const int at = start + static_cast<int>(i);
            if (c == '\n') kinds[static_cast<size_t>(at)] = ckBreak;
            marks.push_back(at);
        }
    }
    // The marks at or after FROM.
    std::vector<int>::const_iterator MarksFrom(int from) const {
        return std::lower_bound(marks.begin(), marks.end(), from);
    }
    // Every line feed is marked.
    bool HasBreak(int from, int to) const {
        for (auto it = MarksFrom(from); it != marks.end() && *it < to; ++it)
            if (kinds[*it] == ckBreak) return true;
        return false;
    }
    // Replaces the character at I by an entity.
    void ReplaceByEntity(int i, QLatin1String entity) {
        const int shift = static_cast<int>(entity.size()) - 1;
        text.replace(i, 1, entity);
        kinds.erase(kinds.begin() + i);
        kinds.insert(kinds.begin() + i, static_cast<size_t>(entity.size()), ckSyntax);
        auto at = std::lower_bound(marks.begin(), marks.end(), i);
        if (at != marks.end() && *at == i) at = marks.erase(at);
        for (auto it = at; it != marks.end(); ++it) *it += shift;
        // The entity's "&".
        marks.insert(std::lower_bound(marks.begin(), marks.end(), i), i);
        for (auto& [open, close] : wrappedLabels) {
            if (open > i) open += shift;
            if (close > i) close += shift;
        }
    }
};

QLatin1String SpaceEntity(QChar c) {
    if (c == QLatin1Char('\t')) return QLatin1String("&#9;");
    if (c == QLatin1Char('\n')) return QLatin1String("&#10;");
    return QLatin1String("&#32;");
}

void AppendSpaceEntities(Draft& out, QStringView text) {
    for (QChar c : text) out.Syntax(SpaceEntity(c));
}

// Drafts the text of PIECES, one after the other, as one code span: fenced
// by one backtick more than its longest run, with a space inside each fence
// where the reader would otherwise drop or join characters at its edges. In
// a table cell "|" is escaped.
void DraftCodeSpan(Draft& out, const std::vector<QStringView>& pieces, bool cell) {
    int longest = 0, current = 0;
    bool empty = true;
    QChar first, last;
    for (QStringView piece : pieces) {
        ScanRuns(piece, QLatin1Char('`'), current, longest);
        if (piece.isEmpty()) continue;
        if (empty) first = piece.front();
        last = piece.back();
        empty = false;
    }
    auto allSpaces = [&]() {
        for (QStringView piece : pieces)
            for (QChar c : piece)
                if (c != QLatin1Char(' ')) return false;
        return true;
    };
    const bool pad = !empty && (first == QLatin1Char('`') || last == QLatin1Char('`') ||
                                (first == QLatin1Char(' ') && last == QLatin1Char(' ') && !allSpaces()));
    for (int i = 0; i <= longest; ++i) out.Syntax(QLatin1Char('`'));
    if (pad) out.Syntax(QLatin1Char(' '));
    for (QStringView piece : pieces) {
        if (!cell) {
            out.Syntax(piece);
            continue;
        }
        qsizetype done = 0;
        for (qsizetype bar = piece.indexOf(QLatin1Char('|')); bar >= 0; bar = piece.indexOf(QLatin1Char('|'), done)) {
            out.Syntax(piece.mid(done, bar - done));
            out.Syntax(QLatin1Char('\\'));
            done = bar;
            out.Syntax(QLatin1Char('|'));
            ++done;
        }
        out.Syntax(piece.mid(done));
    }
    if (pad) out.Syntax(QLatin1Char(' '));
    for (int i = 0; i <= longest; ++i) out.Syntax(QLatin1Char('`'));
}

bool StartsWithAny(QStringView s, std::initializer_list<QLatin1String> prefixes) {
    for (QLatin1String p : prefixes)
        if (s.startsWith(p)) return true;
    return false;
}

// "&" that the reader would decode with what follows.
bool AmpersandStartsLinkEntity(QStringView rest) {
    return StartsWithAny(rest, {QLatin1String("&amp;"), QLatin1String("&quot;"), QLatin1String("&lt;"),
                                QLatin1String("&gt;")});
}

// A destination in angle brackets, drafted as syntax in one pass. Backticks
// and "{{" are escaped as well: the reader's bracket matching takes them for
// code spans and placeholders.
void DraftDestination(Draft& out, const QString& url, bool cell) {
    const int n = static_cast<int>(url.size());
    const int start = out.size();
    // At most every character escaped, and the brackets.
    out.text.resize(start + 2 * n + 2);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.text.data());
    char16_t* w = begin + start;
    auto put = [&](char16_t c) {
        if (c < 128 && kDecisionChars.table[c]) out.marks.push_back(static_cast<int>(w - begin));
        *w++ = c;
    };
    put(u'<');
    const char16_t* data = reinterpret_cast<const char16_t*>(url.constData());
    for (int i = 0; i < n; ++i) {
        const char16_t c = data[i];
        if (c >= 128 || !kDecisionChars.table[c]) {
            *w++ = c;
            continue;
        }
        bool escape = false;
        switch (c) {
        case '>': case '`': escape = true; break;
        case '|': escape = cell; break;
        case '\\': escape = i + 1 == n || IsAsciiPunctuation(QChar(data[i + 1])); break;
        case '&': escape = AmpersandStartsLinkEntity(QStringView(url).mid(i)); break;
        case '{': escape = i + 1 < n && data[i + 1] == u'{'; break;
        default: break;
        }
        if (escape) put(u'\\');
        put(c);
    }
    put(u'>');
    const int end = static_cast<int>(w - begin);
    out.text.resize(end);
    out.kinds.resize(static_cast<size_t>(end), ckSyntax);
}

void AppendTitle(QString& out, const QString& title) {
    if (title.isEmpty()) return;
    out += QLatin1String(" \"");
    for (QChar c : title) {
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\\') ||
            c == QLatin1Char('|') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('{'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

// A destination and title that can stand without angle brackets on the line
// that closes a label running over lines, where the reader checks that line
// on its own.
bool FitsBareDestination(const QString& url, const QString& title) {
    int depth = 0;
    for (QChar c : url) {
        if (c.unicode() <= ' ' || c.unicode() == 0x7F) return false;
        switch (c.unicode()) {
        case '<': case '>': case '[': case ']': case '`': case '~': case '{': case '}': case '\\': case '&':
        case '|': case '"': case '\'':
            return false;
        case '(': ++depth; break;
        case ')':
            if (--depth < 0) return false;
            break;
        default: break;
        }
    }
    if (depth != 0) return false;
    for (QChar c : title) {
        switch (c.unicode()) {
        case '<': case '[': case ']': case '`': case '~': case '{': case '\n': case '\r': return false;
        default: break;
        }
    }
    return true;
}

// Completes "[label](destination "title")" or "![alt](...)" whose "[" is
// at OPEN and whose label was drafted after it. A label that runs over lines
// keeps its line feeds where the line that closes it reads on its own, else
// they become entities.
void CloseLinkDraft(Draft& out, int open, const QString& url, const QString& title, const WriteContext& ctx,
                    bool inLabel) {
    const int labelStart = open + 1;
    bool wrapped = out.HasBreak(labelStart, out.size());
    if (wrapped) {
        // Every bracket is marked.
        bool bracketFree = true;
        for (auto it = out.MarksFrom(labelStart); it != out.marks.end(); ++it)
            if (out.text.at(*it) == QLatin1Char('[') || out.text.at(*it) == QLatin1Char(']')) bracketFree = false;
        bool innerWrapped = false;
        for (const auto& entry : out.wrappedLabels)
            if (entry.first >= labelStart) innerWrapped = true;
        wrapped = !inLabel && !ctx.strictBrackets && !ctx.cell && bracketFree && !innerWrapped &&
                  FitsBareDestination(url, title);
        if (!wrapped)
            for (int i = out.size() - 1; i >= labelStart; --i)
                if (out.kinds[i] == ckBreak) out.ReplaceByEntity(i, SpaceEntity(QLatin1Char('\n')));
    }
    const int close = out.size();
    out.Syntax(QLatin1String("]("));
    if (wrapped) out.Syntax(QStringView(url));
    else DraftDestination(out, url, ctx.cell);
    if (!title.isEmpty()) {
        thread_local QString rest;
        rest.truncate(0);
        AppendTitle(rest, title);
        out.Syntax(QStringView(rest));
    }
    out.Syntax(QLatin1Char(')'));
    if (wrapped) out.wrappedLabels.emplace_back(open, close);
}

// Text with its placeholders: a placeholder is written as it stands.
void DraftText(Draft& out, QStringView text, bool label) {
    if (!detail::ContainsChar(text, u'{')) {
        out.Text(text, label);
        return;
    }
    const QString copy = text.toString();
    int from = 0, first = 0, after = 0, done = 0;
    while (FindPlaceholder(copy, from, first, after)) {
        out.Text(text.mid(done, first - done), label);
        out.Syntax(text.mid(first, after - first));
        done = after;
    }
    out.Text(text.mid(done), label);
}

// Drafts COUNT runs from RUNS with only the styles in KEEP. Inside a label
// (INLABEL) the runs' link is the one being drafted and is not looked at.
void DraftInline(Draft& out, const TMDRun* runs, int count, TMDStyles keep, const WriteContext& ctx, bool inLabel);

// The emphasis markers open while drafting, innermost last: bold and italic
// at most once each.
class MarkerStack {
public:
    const TMDStyle* begin() const { return FItems; }
    const TMDStyle* end() const { return FItems + FCount; }
    bool isEmpty() const { return FCount == 0; }
    bool contains(TMDStyle style) const { return std::find(begin(), end(), style) != end(); }
    TMDStyle last() const { return FItems[FCount - 1]; }
    void append(TMDStyle style) { FItems[FCount++] = style; }
    void removeLast() { --FCount; }

private:
    TMDStyle FItems[2] = {msBold, msBold};
    int FCount = 0;
};

void DraftImage(Draft& out, const TMDRun& run, const WriteContext& ctx, bool inLabel) {
    out.Syntax(QLatin1Char('!'));
    const int open = out.size();
    out.Syntax(QLatin1Char('['));
    out.Text(QStringView(run.ImageAlt()), true);
    CloseLinkDraft(out, open, run.ImageSource(), run.ImageTitle(), ctx, inLabel);
}

// Inline Markdown of a run list with emphasis. Markers are kept as a
// stack so that a style that goes on stays open around the next one, and
// white space at the edge of a styled stretch stays outside its markers (the
// reader needs a non-space character after an opener and before a closer).
void DraftInline(Draft& out, const TMDRun* runs, int count, TMDStyles keep, const WriteContext& ctx, bool inLabel) {
    enum PieceKind { pkText, pkSpace, pkCode, pkImage, pkLink };
    struct Piece {
        QStringView text;
        TMDStyles styles;
        PieceKind kind;
        int run;        // an image's or link's first run
        int labelEnd;   // after a link's last label run
        TMDStyles next = 0;  // the emphasis of the next piece that is not edge white space
    };
    constexpr TMDStyles kEmphasis = StyleBit(msBold) | StyleBit(msItalic);
    // The piece lists are kept from one call to the next (one for each level
    // of labels), short ones only, to save an allocation for every text.
    thread_local std::vector<std::vector<Piece>> spare;
    constexpr size_t kKeptPieces = 4096;
    std::vector<Piece> pieces;
    if (!spare.empty()) {
        pieces = std::move(spare.back());
        spare.pop_back();
        pieces.clear();
    }
    pieces.reserve(static_cast<size_t>(count) + 2);
    for (int r = 0; r < count; ++r) {
        const TMDRun& run = runs[r];
        const TMDStyles runStyles = run.Styles & keep;
        if (run.IsLink && !inLabel) {
            int end = r + 1;
            TMDStyles shared = static_cast<TMDStyles>(kEmphasis & runStyles);
            for (; end < count && runs[end].IsLink && runs[end].SameLink(run); ++end) shared &= runs[end].Styles & keep;
            pieces.push_back({QStringView(), shared, pkLink, r, end});
            r = end - 1;
            continue;
        }
        if (run.IsImage) {
            pieces.push_back({QStringView(), static_cast<TMDStyles>(runStyles & kEmphasis), pkImage, r, {}});
            continue;
        }
        const QStringView text(run.Text);
        if (HasStyle(runStyles, msCode)) {
            const TMDStyles withoutCode = runStyles & static_cast<TMDStyles>(~StyleBit(msCode));
            qsizetype from = 0;
            while (true) {
                const qsizetype lf = text.indexOf(QLatin1Char('\n'), from);
                const QStringView line = text.mid(from, (lf < 0 ? text.size() : lf) - from);
                if (!line.isEmpty()) pieces.push_back({line, runStyles, pkCode, r, {}});
                if (lf < 0) break;
                pieces.push_back({text.mid(lf, 1), withoutCode, pkSpace, r, {}});
                from = lf + 1;
            }
            continue;
        }
        const int n = static_cast<int>(text.size());
        int lead = 0;
        while (lead < n && IsEdgeSpace(text.at(lead))) ++lead;
        int trail = n;
        while (trail > lead && IsEdgeSpace(text.at(trail - 1))) --trail;
        if (lead > 0) pieces.push_back({text.left(lead), runStyles, pkSpace, r, {}});
        if (trail > lead) pieces.push_back({text.mid(lead, trail - lead), runStyles, pkText, r, {}});
        if (trail < n) pieces.push_back({text.mid(trail), runStyles, pkSpace, r, {}});
    }

    // A link takes over the emphasis its whole label shares only where a
    // neighbour goes on with it; otherwise the label carries its own markers.
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        if (piece.kind != pkLink) continue;
        TMDStyles around = 0;
        if (i > 0) around |= pieces[i - 1].styles;
        if (i + 1 < pieces.size() && pieces[i + 1].kind != pkLink) around |= pieces[i + 1].styles;
        piece.styles &= static_cast<TMDStyles>(around & kEmphasis);
    }

    TMDStyles following = 0;
    for (size_t i = pieces.size(); i-- > 0;) {
        pieces[i].next = following;
        if (pieces[i].kind != pkSpace) following = static_cast<TMDStyles>(pieces[i].styles & kEmphasis);
    }

    MarkerStack stack;
    auto openSet = [&]() {
        TMDStyles set = 0;
        for (TMDStyle st : stack) set |= StyleBit(st);
        return set;
    };
    auto closeTo = [&](TMDStyles keep) {
        while (!stack.isEmpty() && (openSet() & ~keep) != 0) {
            out.Syntax(stack.last() == msBold ? QLatin1String("**") : QLatin1String("*"));
            stack.removeLast();
        }
    };
    // The styles still open after closing down to Keep: markers close from
    // the top, so one that must close takes every marker above it along.
    auto KeptOpen = [&](TMDStyles keep) {
        TMDStyles kept = 0;
        for (TMDStyle st : stack) {
            if (!HasStyle(keep, st)) break;
            kept |= StyleBit(st);
        }
        return kept;
    };
    int pendingCode = -1;  // adjacent code pieces are written as one span
    std::vector<QStringView> codeTexts;
    auto flushCode = [&]() {
        if (pendingCode < 0) return;
        DraftCodeSpan(out, codeTexts, ctx.cell);
        codeTexts.clear();
        pendingCode = -1;
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const TMDStyles want = piece.styles & kEmphasis;
        if (piece.kind == pkSpace) {
            flushCode();
            // Plain white space when its emphasis is already open and goes
            // on after it; otherwise written as entities inside markers.
            if ((want & ~piece.next) == 0 && KeptOpen(want) == want) {
                closeTo(want);
                out.Text(piece.text, inLabel);
                continue;
            }
        }
        if (piece.kind == pkCode && pendingCode >= 0 && openSet() == want) {
            codeTexts.push_back(piece.text);
            continue;
        }
        flushCode();
        closeTo(want);
        for (TMDStyle st : {msBold, msItalic}) {
            if (HasStyle(want, st) && !stack.contains(st)) {
                out.Syntax(st == msBold ? QLatin1String("**") : QLatin1String("*"));
                stack.append(st);
            }
        }
        switch (piece.kind) {
        case pkCode:
            pendingCode = static_cast<int>(i);
            codeTexts.push_back(piece.text);
            break;
        case pkImage: DraftImage(out, runs[piece.run], ctx, inLabel); break;
        case pkLink: {
            const int open = out.size();
            out.Syntax(QLatin1Char('['));
            DraftInline(out, runs + piece.run, piece.labelEnd - piece.run,
                        static_cast<TMDStyles>(keep & ~piece.styles), ctx, true);
            CloseLinkDraft(out, open, runs[piece.run].LinkURL(), runs[piece.run].LinkTitle(), ctx, inLabel);
            break;
        }
        case pkSpace: AppendSpaceEntities(out, piece.text); break;
        case pkText: DraftText(out, piece.text, inLabel); break;
        }
    }
    flushCode();
    closeTo(0);
    if (pieces.capacity() <= kKeptPieces) spare.push_back(std::move(pieces));
}

// ---- Escaping ---------------------------------------------------------------

// How a drafted text is finished.
struct FinishOptions {
    bool singleLine = false;   // headings and cells: line feeds become "&#10;"
    bool listContext = false;  // list items and their blocks: a blank line would end the item
    bool blockLines = false;   // paragraph and item text: every line start is read as a block start
    bool bulletItem = false;   // written after "- "
    bool heading = false;      // a closing run of "#" would be dropped
    bool cell = false;         // "|" and backticks are always escaped
    bool strictBrackets = false;
};

constexpr std::uint8_t kEscape = 1;
constexpr std::uint8_t kRealBreak = 2;

bool IsTextKind(CharKind kind) { return kind == ckText || kind == ckLabel; }

// The line starts at S: the index of the character of a block start that
// would be read as syntax, or -1. Continuation lines also check setext
// underlines.
int BlockStartSyntax(const QString& s, int ls, int le, bool continuation, bool bulletItem) {
    int p = ls;
    while (p < le && IsSpaceOrTab(s.at(p))) ++p;
    if (p >= le) return -1;
    const QChar c = s.at(p);
    const QStringView line = QStringView(s).mid(ls, le - ls);
    // Bullet markers.
    if ((c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('*')) &&
        (p + 1 == le || s.at(p + 1) == QLatin1Char(' ')))
        return p;
    // Ordered markers: one to nine digits, not all zero, then "." or ")".
    if (c.unicode() >= '0' && c.unicode() <= '9') {
        int j = p;
        bool nonZero = false;
        while (j < le && j - p < 10 && s.at(j).unicode() >= '0' && s.at(j).unicode() <= '9') {
            if (s.at(j) != QLatin1Char('0')) nonZero = true;
            ++j;
        }
        if (j - p <= 9 && nonZero && j < le && (s.at(j) == QLatin1Char('.') || s.at(j) == QLatin1Char(')')) &&
            (j + 1 == le || s.at(j + 1) == QLatin1Char(' ')))
            return j;
        return -1;
    }
    // ATX headings.
    if (c == QLatin1Char('#')) {
        int j = p;
        while (j < le && s.at(j) == QLatin1Char('#')) ++j;
        if (j - p <= 6 && (j == le || IsSpaceOrTab(s.at(j)))) return p;
        return -1;
    }
    // Thematic breaks, setext underlines and table delimiter rows.
    if (c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('=') ||
        c == QLatin1Char('|') || c == QLatin1Char(':')) {
        bool onlyMarker = true, delimiterLike = true, hasBar = false, hasDash = false;
        int markers = 0;
        for (int j = p; j < le; ++j) {
            const QChar d = s.at(j);
            if (d == c) ++markers;
            else if (!IsSpaceOrTab(d)) onlyMarker = false;
            if (d == QLatin1Char('|')) hasBar = true;
            else if (d == QLatin1Char('-')) hasDash = true;
            else if (d != QLatin1Char(':') && !IsSpaceOrTab(d)) delimiterLike = false;
        }
        if (onlyMarker && c != QLatin1Char('=') && c != QLatin1Char('|') && c != QLatin1Char(':') &&
            IsThematicBreakLine(line.toString()))
            return p;
        if (delimiterLike && hasBar && hasDash) return p;
        if (continuation && (c == QLatin1Char('=') || c == QLatin1Char('-'))) {
            // A setext underline: one run of the character, then spaces or tabs.
            int j = p;
            while (j < le && s.at(j) == c) ++j;
            int k = j;
            while (k < le && IsSpaceOrTab(s.at(k))) ++k;
            if (k == le && (c == QLatin1Char('=') || j - p >= 2)) return p;
        }
        // "- --" after a bullet marker is a thematic break.
        if (bulletItem && !continuation && c == QLatin1Char('-') && onlyMarker && markers >= 2) return p;
    }
    return -1;
}


// Buffers reused from one text to the next.
struct FinishScratch {
    std::vector<std::uint8_t> flags;
    std::vector<int> marks;  // line feeds and characters that may need an escape, in order
    std::vector<int> lineStarts;
};

// Decides where the drafted text needs escapes and which of its line feeds
// stay line feeds, and appends it to OUT; BREAK_INDENT follows every line
// feed.
void Finish(const Draft& d, const FinishOptions& o, QString& out, QStringView breakIndent) {
    const QString& s = d.text;
    const int n = d.size();
    if (n == 0) return;
    thread_local FinishScratch scratch;
    std::vector<std::uint8_t>& flags = scratch.flags;
    std::vector<int>& marks = scratch.marks;
    marks = d.marks;
    std::vector<int>& lineStarts = scratch.lineStarts;
    flags.assign(static_cast<size_t>(n), 0);
    lineStarts.assign(1, 0);
    const QChar* data = s.constData();
    int lastClose = -1;

    // 1. Line feeds stay line feeds where neither line around them is empty
    // (or blank, inside lists), and where a label that runs over lines does
    // not start its line.
    {
        size_t w = 0;
        int entityUntil = -1;
        int lineStart = 0;
        // Whether the current line has a character other than white space
        // before I (a line feed written as an entity counts).
        auto hasTextBefore = [&](int i) {
            for (int j = i - 1; j >= lineStart; --j)
                if (d.kinds[j] == ckBreak || !data[j].isSpace()) return true;
            return false;
        };
        for (int i : marks) {
            if (data[i] == QLatin1Char(']')) lastClose = i;
            if (w < d.wrappedLabels.size()) {
                while (w < d.wrappedLabels.size() && d.wrappedLabels[w].first < i) ++w;
                if (w < d.wrappedLabels.size() && d.wrappedLabels[w].first == i) {
                    if (!hasTextBefore(i)) entityUntil = std::max(entityUntil, d.wrappedLabels[w].second);
                    ++w;
                }
            }
            if (d.kinds[i] != ckBreak) continue;
            bool keep = !o.singleLine && i >= entityUntil;
            if (keep) {
                bool nextNonEmpty = false, nextHasText = false;
                for (int j = i + 1; j < n && d.kinds[j] != ckBreak; ++j) {
                    nextNonEmpty = true;
                    if (!data[j].isSpace()) {
                        nextHasText = true;
                        break;
                    }
                }
                keep = o.listContext ? hasTextBefore(i) && nextHasText : i > lineStart && nextNonEmpty;
            }
            if (keep) {
                flags[i] |= kRealBreak;
                lineStarts.push_back(i + 1);
                lineStart = i + 1;
            }
        }
    }

    auto isBreakReal = [&](int i) { return (flags[i] & kRealBreak) != 0; };
    // The character that follows I in the written text (0 at the end).
    auto nextChar = [&](int i) -> QChar {
        if (i + 1 >= n) return QChar();
        if (d.kinds[i + 1] == ckBreak) return isBreakReal(i + 1) ? QLatin1Char('\n') : QLatin1Char('&');
        if (flags[i + 1] & kEscape) return QLatin1Char('\\');
        return data[i + 1];
    };
    // The character before I in the written text (0 at the start).
    auto prevChar = [&](int i) -> QChar {
        if (i <= 0) return QChar();
        if (d.kinds[i - 1] == ckBreak) return isBreakReal(i - 1) ? QLatin1Char('\n') : QLatin1Char(';');
        return data[i - 1];
    };

    // 2. Escapes, line by line from the right, so that every decision sees
    // the written form of what follows it.
    size_t markEnd = 0;
    for (size_t l = 0; l < lineStarts.size(); ++l) {
        const int ls = lineStarts[l];
        const int le = l + 1 < lineStarts.size() ? lineStarts[l + 1] - 1 : n;
        const size_t markBegin = markEnd;
        while (markEnd < marks.size() && marks[markEnd] < le) ++markEnd;
        if (markEnd < marks.size() && marks[markEnd] == le) ++markEnd;  // the line feed that ends the line
        int textStart = ls;
        while (textStart < le && data[textStart].isSpace()) ++textStart;
        int backticks = 0, lastBraces = -1;
        for (size_t k = markBegin; k < markEnd; ++k) {
            const int i = marks[k];
            if (i >= le) break;
            if (data[i] == QLatin1Char('`')) ++backticks;
            else if (data[i] == QLatin1Char('}') && i + 1 < le && data[i + 1] == QLatin1Char('}')) lastBraces = i;
        }
        int nextOpen = -1, nextClose = -1;  // the nearest "[" and "]" to the right on this line
        for (size_t k = markEnd; k-- > markBegin;) {
            int i = marks[k];
            if (i >= le) continue;
            const QChar c = data[i];
            const CharKind kind = d.kinds[i];
            if (!IsTextKind(kind)) {
                if (c == QLatin1Char('[')) nextOpen = i;
                else if (c == QLatin1Char(']')) nextClose = i;
                continue;
            }
            const bool label = kind == ckLabel;
            // Runs of the same character are decided together.
            if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('`') || c == QLatin1Char('~')) {
                int a = i;
                while (a > ls && data[a - 1] == c && IsTextKind(d.kinds[a - 1])) --a;
                const int len = i - a + 1;
                // A NUL character is text: "none" is told by position.
                const bool atStart = a == 0, atEnd = i + 1 >= n;
                const QChar before = prevChar(a);
                const QChar after = nextChar(i);
                bool escapeAll = false;
                if (c == QLatin1Char('*')) {
                    const bool spaceBefore = atStart || IsMarkdownSpace(before);
                    const bool spaceAfter = atEnd || IsMarkdownSpace(after);
                    escapeAll = len > 2 || !spaceBefore || !spaceAfter;
                } else if (c == QLatin1Char('_')) {
                    const bool canOpen = (atStart || !before.isLetterOrNumber()) && !atEnd && !IsMarkdownSpace(after);
                    escapeAll = len > 2 || canOpen;
                } else if (c == QLatin1Char('`')) {
                    escapeAll = o.cell || backticks > len || (a == ls && len >= 3);
                } else if (len >= 2) {
                    for (int m = a; m <= i; m += 2) flags[m] |= kEscape;
                }
                if (escapeAll)
                    for (int m = a; m <= i; ++m) flags[m] |= kEscape;
                // The run's other characters are marks just before this one.
                while (k > markBegin && marks[k - 1] >= a) --k;
                continue;
            }
            bool escape = false;
            switch (c.unicode()) {
            case '\\': escape = IsAsciiPunctuation(nextChar(i)); break;
            case '!': escape = nextChar(i) == QLatin1Char('['); break;
            case '&':
                escape = StartsWithAny(QStringView(s).mid(i + 1, le - i - 1),
                                       {QLatin1String("#32;"), QLatin1String("#9;"), QLatin1String("#10;")});
                break;
            case '<': {
                const QChar next = nextChar(i);
                escape = next.isLetter() || next == QLatin1Char('/') || next == QLatin1Char('!') ||
                         next == QLatin1Char('?');
                break;
            }
            case '>': escape = i == textStart && nextChar(i) != QLatin1Char('='); break;
            case '{': escape = nextChar(i) == QLatin1Char('{') && lastBraces >= i + 2; break;
            case '|': escape = o.cell; break;
            case ']': escape = label; break;
            case '[': {
                if (label || o.strictBrackets) {
                    escape = true;
                    break;
                }
                // Literal only when no "]" follows at all, or when the first
                // "]" after it on this line is plain text that no "(" or "["
                // follows and no other "[" comes before it.
                bool literal = lastClose < i && i != textStart;
                if (!literal && nextClose > i && (nextOpen < 0 || nextOpen > nextClose) &&
                    d.kinds[nextClose] == ckText && !(flags[nextClose] & kEscape)) {
                    const QChar after = nextChar(nextClose);
                    literal = after != QLatin1Char('(') && after != QLatin1Char('[');
                    // At the start of the text only a task box stays.
                    if (literal && i == textStart)
                        literal = nextClose == i + 2 && after != QLatin1Char(':') &&
                                  (data[i + 1] == QLatin1Char(' ') || data[i + 1] == QLatin1Char('x') ||
                                   data[i + 1] == QLatin1Char('X'));
                }
                escape = !literal;
                break;
            }
            default: break;
            }
            if (escape) flags[i] |= kEscape;
            if (c == QLatin1Char('[')) nextOpen = i;
            else if (c == QLatin1Char(']')) nextClose = i;
        }

        // 3. Line starts that the reader would take for block syntax.
        if (o.blockLines) {
            const int p = BlockStartSyntax(s, ls, le, l > 0, o.bulletItem);
            if (p >= 0 && IsTextKind(d.kinds[p]) && !(flags[p] & kEscape)) {
                flags[p] |= kEscape;
                // Keep the marks in order for the output below.
                marks.insert(std::lower_bound(marks.begin(), marks.end(), p), p);
                ++markEnd;
            }
        }
    }

    // A closing run of "#" would be dropped from a heading.
    if (o.heading && data[n - 1] == QLatin1Char('#') && IsTextKind(d.kinds[n - 1])) {
        int a = n - 1;
        while (a > 0 && data[a - 1] == QLatin1Char('#')) --a;
        if (a == 0 || IsSpaceOrTab(data[a - 1])) {
            flags[n - 1] |= kEscape;
            marks.push_back(n - 1);
        }
    }

    // 4. The written text.
    int plain = 0;
    for (int i : marks) {
        const bool isBreak = d.kinds[i] == ckBreak;
        if (!isBreak && !(flags[i] & kEscape)) continue;
        if (i < plain) continue;
        out.append(data + plain, i - plain);
        plain = i + 1;
        if (isBreak) {
            if (isBreakReal(i)) {
                out += QLatin1Char('\n');
                out += breakIndent;
            } else {
                out += QLatin1String("&#10;");
            }
        } else {
            out += QLatin1Char('\\');
            out += data[i];
        }
    }
    out.append(data + plain, n - plain);
}

// Spaces and tabs at both ends become entities (the reader trims there).
void ProtectEdges(Draft& d) {
    int lead = 0;
    while (lead < d.size() && IsSpaceOrTab(d.text.at(lead)) && d.kinds[lead] != ckSyntax) ++lead;
    int trail = d.size();
    while (trail > lead && IsSpaceOrTab(d.text.at(trail - 1)) && d.kinds[trail - 1] != ckSyntax) --trail;
    for (int i = d.size() - 1; i >= trail; --i) d.ReplaceByEntity(i, SpaceEntity(d.text.at(i)));
    for (int i = lead - 1; i >= 0; --i) d.ReplaceByEntity(i, SpaceEntity(d.text.at(i)));
}

// The start of a paragraph or item: four spaces or a tab would start
// indented code; after a list any leading space would continue it.
void ProtectStart(Draft& d, bool anySpace) {
    if (d.size() == 0 || d.kinds[0] == ckSyntax) return;
    const QString& s = d.text;
    if (s.startsWith(QLatin1String("    "))) d.ReplaceByEntity(0, SpaceEntity(QLatin1Char(' ')));
    else if (s.at(0) == QLatin1Char('\t')) d.ReplaceByEntity(0, SpaceEntity(QLatin1Char('\t')));
    else if (anySpace && s.at(0) == QLatin1Char(' ')) d.ReplaceByEntity(0, SpaceEntity(QLatin1Char(' ')));
}

FinishOptions OptionsFor(const WriteContext& ctx) {
    FinishOptions o;
    o.cell = ctx.cell;
    o.strictBrackets = ctx.strictBrackets;
    return o;
}

// How the start and the ends of an inline text are protected.
enum Edges { edNone, edIndentedCode, edAnySpace, edBothEnds };

// Plain text that needs no escape at all: written as it stands.
bool AppendIfPlain(QString& out, const TMDRuns& runs, const FinishOptions& o, Edges edges) {
    if (runs.size() != 1) return false;
    const TMDRun& run = runs.at(0);
    if (run.Styles != 0 || run.IsLink || run.IsImage) return false;
    const QString& text = run.Text;
    const int n = static_cast<int>(text.size());
    if (n == 0) return false;
    const QChar* data = text.constData();
    for (int i = 0; i < n; ++i)
        if (IsDecisionChar(data[i]) || data[i] == QLatin1Char('\n')) return false;
    if (IsSpaceOrTab(data[0]) && edges != edNone) return false;
    if (edges == edBothEnds && IsSpaceOrTab(data[n - 1])) return false;
    if (o.heading && data[n - 1] == QLatin1Char('#')) return false;
    if (o.blockLines && BlockStartSyntax(text, 0, n, false, o.bulletItem) >= 0) return false;
    out += text;
    return true;
}

void AppendInline(QString& out, const TMDRuns& runs, const WriteContext& ctx, const FinishOptions& o, Edges edges,
                  QStringView breakIndent) {
    if (AppendIfPlain(out, runs, o, edges)) return;
    thread_local Draft d;
    d.Clear();
    DraftInline(d, runs.constData(), static_cast<int>(runs.size()), static_cast<TMDStyles>(~0), ctx, false);
    switch (edges) {
    case edNone: break;
    case edIndentedCode: ProtectStart(d, false); break;
    case edAnySpace: ProtectStart(d, true); break;
    case edBothEnds: ProtectEdges(d); break;
    }
    Finish(d, o, out, breakIndent);
}

// Paragraph or list-item text: line feeds stay, every line start protected.
void AppendBlockText(QString& out, const TMDRuns& runs, const WriteContext& ctx, bool listContext,
                     bool protectAnySpace, bool bulletItem, QStringView breakIndent) {
    FinishOptions o = OptionsFor(ctx);
    o.listContext = listContext;
    o.blockLines = true;
    o.bulletItem = bulletItem;
    AppendInline(out, runs, ctx, o, protectAnySpace ? edAnySpace : edIndentedCode, breakIndent);
}

void AppendHeadingText(QString& out, const TMDRuns& runs, const WriteContext& ctx) {
    FinishOptions o = OptionsFor(ctx);
    o.singleLine = true;
    o.heading = true;
    AppendInline(out, runs, ctx, o, edBothEnds, QStringView());
}

void AppendCellText(QString& out, const TMDRuns& runs, const WriteContext& ctx) {
    WriteContext cell = ctx;
    cell.cell = true;
    FinishOptions o = OptionsFor(cell);
    o.singleLine = true;
    AppendInline(out, runs, cell, o, edBothEnds, QStringView());
}

void AppendCode(QString& out, const TMDBlock& block) {
    const QString text = block.Text();
    QString fence;
    if (block.Info().contains(QLatin1Char('`')))
        fence = QString(std::max(3, LongestRun(text, QLatin1Char('~')) + 1), QLatin1Char('~'));
    else
        fence = QString(std::max(3, LongestRun(text, QLatin1Char('`')) + 1), QLatin1Char('`'));
    out += fence;
    out += block.Info();
    out += QLatin1Char('\n');
    if (!text.isEmpty()) {
        out += text;
        out += QLatin1Char('\n');
    } else if (block.EmptyCodeLine()) {
        out += QLatin1Char('\n');
    }
    out += fence;
}

// The line reads as a reference definition where it starts a line.
bool IsDefinitionLine(QStringView line) {
    line = line.trimmed();
    return line.startsWith(QLatin1Char('[')) && line.indexOf(QLatin1String("]:")) >= 2;
}

QString WriteTable(const TMDTable& table, const WriteContext& ctx) {
    QString out;
    for (int r = 0; r < table.Rows(); ++r) {
        if (r > 0) out += QLatin1Char('\n');
        const qsizetype rowStart = out.size();
        out += QLatin1Char('|');
        for (int c = 0; c < table.Columns(); ++c) {
            out += QLatin1Char(' ');
            AppendCellText(out, table.Cell(table.Index(r, c))->Runs(), ctx);
            out += QLatin1String(" |");
        }
        // A row whose first cell reads as a reference definition at the
        // line start goes without its leading pipe, which a row may lack.
        if (ctx.definitionLines && IsDefinitionLine(QStringView(out).sliced(rowStart + 2)))
            out.remove(rowStart, 2);
        if (r == 0) {
            out += QLatin1String("\n|");
            for (int c = 0; c < table.Columns(); ++c) {
                switch (table.Alignment(c)) {
                case caLeft: out += QLatin1String(" :---"); break;
                case caCenter: out += QLatin1String(" :---:"); break;
                case caRight: out += QLatin1String(" ---:"); break;
                case caDefault: out += QLatin1String(" ---"); break;
                }
                out += QLatin1String(" |");
            }
        }
    }
    return out;
}

bool StartsWithDefinitionLine(const QString& text) {
    return IsDefinitionLine(QStringView(text).left(text.indexOf(QLatin1Char('\n'))));
}

bool HasDefinitionLine(const QString& text) {
    qsizetype from = 0;
    while (true) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), from);
        if (IsDefinitionLine(QStringView(text).mid(from, lf < 0 ? -1 : lf - from))) return true;
        if (lf < 0) return false;
        from = lf + 1;
    }
}

// Appends one block to OUT. AFTER_LIST: the block before (empty paragraphs
// aside) is a list member or a source block, which a leading space would
// continue. SHIFT: columns a list member stands further in than its level.
void AppendBlock(QString& out, const TMDBlock& block, const TMDListInfo& info, const WriteContext& ctx,
                 bool afterList, int shift) {
    const bool owned = block.ListOwnerID() != 0 && info.IndentColumns > 0;
    const QString indent = owned ? QString(info.IndentColumns + shift, QLatin1Char(' ')) : QString();
    switch (block.Kind()) {
    case bkBullet:
    case bkNumber: {
        const QString marker = block.Kind() == bkBullet ? QStringLiteral("- ")
                                                        : QString::number(info.Number) + QLatin1String(". ");
        out += QString(info.IndentColumns + shift, QLatin1Char(' '));
        // Continuation lines stand at the item's content column.
        const QString contentIndent(info.IndentColumns + shift + static_cast<int>(marker.size()), QLatin1Char(' '));
        if (ctx.definitionLines) {
            QString text;
            AppendBlockText(text, block.Runs(), ctx, true, false, block.Kind() == bkBullet, contentIndent);
            if (StartsWithDefinitionLine(text)) {
                out += QStringView(marker).chopped(1);
                out += QLatin1Char('\n');
                out += contentIndent;
            } else {
                out += marker;
            }
            out += text;
            return;
        }
        out += marker;
        AppendBlockText(out, block.Runs(), ctx, true, false, block.Kind() == bkBullet, contentIndent);
        return;
    }
    case bkParagraph:
        out += indent;
        AppendBlockText(out, block.Runs(), ctx, block.ListOwnerID() != 0, afterList || block.ListOwnerID() != 0,
                        false, indent);
        return;
    case bkHeading1: case bkHeading2: case bkHeading3: case bkHeading4: case bkHeading5: case bkHeading6:
        // The reader trims heading text, so edge white space is written as
        // entities.
        if (ctx.definitionLines && HeadingLevel(block.Kind()) <= 2) {
            // Written as a setext heading: its lines as a paragraph's.
            QString text;
            AppendBlockText(text, block.Runs(), ctx, block.ListOwnerID() != 0, afterList || block.ListOwnerID() != 0,
                            false, indent);
            if (HasDefinitionLine(text)) {
                out += indent;
                out += text;
                out += QLatin1Char('\n');
                out += indent;
                out += QLatin1String(HeadingLevel(block.Kind()) == 1 ? "===" : "---");
                return;
            }
        }
        out += indent;
        out += QString(HeadingLevel(block.Kind()), QLatin1Char('#'));
        out += QLatin1Char(' ');
        AppendHeadingText(out, block.Runs(), ctx);
        return;
    default: break;
    }
    // Code and source blocks outside lists go straight into OUT: they are
    // the largest blocks.
    if (!owned && block.Kind() == bkCode) {
        AppendCode(out, block);
        return;
    }
    if (!owned && block.Kind() == bkRaw) {
        out += block.Text();
        return;
    }
    QString text;
    switch (block.Kind()) {
    case bkCode: AppendCode(text, block); break;
    case bkRaw: text = block.Text(); break;
    case bkTable: text = WriteTable(*block.Table(), ctx); break;
    default: text = QStringLiteral("---"); break;
    }
    if (owned) {
        text.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        out += indent;
    }
    out += text;
}

// Columns of indentation before the first line with text of a source
// block: 0 when none or when it reaches indented code.
int SourceIndent(const QString& text) {
    int col = 0;
    for (QChar c : text) {
        if (c == QLatin1Char(' ')) ++col;
        else if (c == QLatin1Char('\t')) col = (col / 4 + 1) * 4;
        else if (c.isSpace()) col = 0;  // a blank line: the next one decides
        else break;
    }
    return col < 4 ? col : 0;
}

// How far each block's list stands in. A list ends before a line after an
// empty line only where that line stands no further in than the list's
// markers; a source block keeps its indentation, so the lists before it
// (with empty paragraphs between) stand in as far as the source block.
std::vector<int> ListShifts(const TMDDocument& document) {
    const int count = document.Count();
    std::vector<int> shifts(static_cast<size_t>(count), 0);
    int shift = 0;
    bool emptyBetween = false;
    for (int i = count - 1; i >= 0; --i) {
        const TMDBlock* block = document.Block(i);
        if (block->ListMember()) {
            if (emptyBetween) shifts[i] = shift;
            continue;
        }
        if (block->Kind() == bkParagraph && block->Runs().isEmpty()) {
            if (shift > 0) emptyBetween = true;
            continue;
        }
        shift = block->Kind() == bkRaw ? SourceIndent(block->Text()) : 0;
        emptyBetween = false;
    }
    return shifts;
}

// What every block is written with besides its own content: its list
// place and the indent of a source block it follows.
struct BlockLayout {
    std::vector<TMDListInfo> plan;
    std::vector<int> shifts;
};

BlockLayout LayOutBlocks(const TMDDocument& document) { return {document.ListPlan(), ListShifts(document)}; }

// Writes the document's blocks into OUT; with a SINK, OUT is handed over
// whenever it has grown past a chunk, at the end of a block. JOINS: where
// a block follows the one before on the next line, without an empty line.
void WriteDocument(const TMDDocument& document, const BlockLayout& layout, const WriteContext& ctx, QString& out,
                   const std::function<void(QStringView)>* sink, const std::vector<char>* joins = nullptr) {
    constexpr qsizetype kChunk = 64 * 1024;
    const int count = document.Count();
    const std::vector<TMDListInfo>& plan = layout.plan;
    const std::vector<int>& shifts = layout.shifts;
    if (sink) {
        out.reserve(kChunk + kChunk / 4);
    } else {
        qsizetype estimate = 0;
        for (int i = 0; i < count; ++i) estimate += document.Block(i)->TextLength() + 2;
        out.reserve(estimate + estimate / 16 + 16);
    }
    bool afterList = false, handedOver = false;
    for (int i = 0; i < count; ++i) {
        const TMDBlock* block = document.Block(i);
        if (i > 0) {
            const bool bothItems = IsListItemKind(block->Kind()) && IsListItemKind(document.Block(i - 1)->Kind());
            const bool joined = joins && (*joins)[static_cast<size_t>(i)];
            out += bothItems || joined ? QLatin1String("\n") : QLatin1String("\n\n");
        }
        AppendBlock(out, *block, plan[i], ctx, afterList, shifts[i]);
        const bool emptyParagraph = block->Kind() == bkParagraph && block->Runs().isEmpty() && !block->ListMember();
        if (!emptyParagraph) afterList = block->ListMember() || block->Kind() == bkRaw;
        if (sink && out.size() >= kChunk) {
            (*sink)(QStringView(out));
            out.truncate(0);
            handedOver = true;
        }
    }
    if (handedOver || !out.isEmpty()) out += QLatin1Char('\n');
    if (sink && !out.isEmpty()) {
        (*sink)(QStringView(out));
        out.truncate(0);
    }
}

// Whether the reader takes the text for one with link reference
// definitions, which makes every "[" that starts no link unsupported.
bool ReadsWithReferenceDefinitions(const QString& text) {
    // Both forms need a "]" followed by ":", on its line or at the next.
    bool candidate = false;
    for (qsizetype i = text.indexOf(QLatin1Char(']')); i >= 0 && !candidate; i = text.indexOf(QLatin1Char(']'), i + 1)) {
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':')) candidate = true;
        if (i + 2 < text.size() && text.at(i + 1) == QLatin1Char('\n') && text.at(i + 2) == QLatin1Char(':')) candidate = true;
    }
    if (!candidate) return false;
    std::vector<QStringView> lines;
    qsizetype from = 0;
    while (true) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), from);
        if (lf < 0) {
            lines.push_back(QStringView(text).mid(from));
            break;
        }
        lines.push_back(QStringView(text).mid(from, lf - from));
        from = lf + 1;
    }
    if (lines.size() > 1 && lines.back().isEmpty()) lines.pop_back();
    return detail::HasReferenceDefinitions(lines);
}

}  // namespace

QString WriteInlineMarkdown(const TMDRuns& runs) {
    WriteContext ctx;
    QString out;
    AppendBlockText(out, runs, ctx, false, false, false, QStringView());
    if (ReadsWithReferenceDefinitions(out)) {
        ctx.strictBrackets = true;
        out.clear();
        AppendBlockText(out, runs, ctx, false, false, false, QStringView());
    }
    return out;
}

namespace {

// The document writes as nothing at all.
bool WritesEmpty(const TMDDocument& document) {
    if (document.Count() == 0) return true;
    if (document.Count() > 1) return false;
    const TMDBlock* only = document.Block(0);
    return only->Kind() == bkParagraph && only->Runs().isEmpty() && only->ListOwnerID() == 0;
}

bool HasBracketColon(const QString& s) {
    for (qsizetype i = s.indexOf(QLatin1Char(']')); i >= 0; i = s.indexOf(QLatin1Char(']'), i + 1)) {
        if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char(':')) return true;
        if (i + 2 < s.size() && s.at(i + 1) == QLatin1Char('\n') && s.at(i + 2) == QLatin1Char(':')) return true;
    }
    return false;
}

bool RunsHaveBracketColon(const TMDRuns& runs) {
    for (const TMDRun& run : runs)
        if (HasBracketColon(run.LinkURL()) || HasBracketColon(run.LinkTitle()) || HasBracketColon(run.ImageSource()) ||
            HasBracketColon(run.ImageAlt()) || HasBracketColon(run.ImageTitle()))
            return true;
    return false;
}

// Whether the written text reads as having link reference definitions,
// told block by block: only text that holds "]" before ":" (on its line or
// at the start of the next) can make it so, never the writer's own syntax,
// and the lines that decide never run from one block into the next (blocks
// are apart by an empty line, list items start with their markers).
bool BlocksReadWithReferenceDefinitions(const TMDDocument& document, const BlockLayout& layout) {
    const std::vector<TMDListInfo>& plan = layout.plan;
    const std::vector<int>& shifts = layout.shifts;
    bool afterList = false;
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        bool suspect = false;
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount() && !suspect; ++c)
                suspect = HasBracketColon(table->Cell(c)->Text()) || RunsHaveBracketColon(table->Cell(c)->Runs());
        } else {
            const QString text = block->Text();
            suspect = HasBracketColon(text) || HasBracketColon(block->Info()) || RunsHaveBracketColon(block->Runs()) ||
                      (block->Info().endsWith(QLatin1Char(']')) && text.startsWith(QLatin1Char(':')));
        }
        if (suspect) {
            QString written;
            AppendBlock(written, *block, plan[i], WriteContext(), afterList, shifts[i]);
            if (ReadsWithReferenceDefinitions(written)) return true;
        }
        const bool emptyParagraph = block->Kind() == bkParagraph && block->Runs().isEmpty() && !block->ListMember();
        if (!emptyParagraph) afterList = block->ListMember() || block->Kind() == bkRaw;
    }
    return false;
}

bool SourceHasBracket(const TMDDocument& document) {
    for (int i = 0; i < document.Count(); ++i)
        if (document.Block(i)->Kind() == bkRaw && document.Block(i)->Text().contains(QLatin1Char('['))) return true;
    return false;
}

// A source block can be one only because the text it was read from has a
// reference definition, and such a definition's label can start on a line
// of a code block and end after its closing fence, in a block further on.
// The writer parts blocks by an empty line, which would end the label;
// where that happens, the blocks after the code block follow on the next
// line wherever the reader starts a new block there all the same: after a
// closing fence, a heading or a thematic break, after a table before a line
// that is no row, after a paragraph before a heading, fence, table or list.
// Empty when no block needs it.
std::vector<char> ReferenceLabelJoins(const TMDDocument& document, const BlockLayout& layout) {
    const int count = document.Count();
    std::vector<char> joins;
    if (!SourceHasBracket(document)) return joins;
    const std::vector<TMDListInfo>& plan = layout.plan;
    const std::vector<int>& shifts = layout.shifts;
    auto joinable = [](const TMDBlock* b, const TMDBlock* c, const QString& next) {
        if (b->ListMember() || c->ListOwnerID() != 0 || c->ListLevel() != 0) return false;
        const TMDBlockKind kind = c->Kind();
        if (kind == bkParagraph && c->Runs().isEmpty()) return false;
        switch (b->Kind()) {
        case bkCode: case bkThematicBreak: return true;
        case bkTable: return !QStringView(next).left(next.indexOf(QLatin1Char('\n'))).contains(QLatin1Char('|'));
        case bkParagraph:
            return kind == bkCode || kind == bkTable || IsListItemKind(kind) || IsHeadingKind(kind);
        default: return IsHeadingKind(b->Kind());
        }
    };
    for (int i = 0; i + 1 < count; ++i) {
        const TMDBlock* code = document.Block(i);
        if (code->Kind() != bkCode || code->ListMember() || !code->Text().contains(QLatin1Char('['))) continue;
        QString written;
        AppendBlock(written, *code, plan[i], WriteContext(), false, shifts[i]);
        // The label is decided at its first "]" or after 1000 characters.
        const qsizetype limit = written.size() + 1000;
        int j = i;
        while (j + 1 < count && written.size() <= limit) {
            QString next;
            AppendBlock(next, *document.Block(j + 1), plan[j + 1], WriteContext(), false, shifts[j + 1]);
            if (!joinable(document.Block(j), document.Block(j + 1), next)) break;
            written += QLatin1Char('\n');
            written += next;
            ++j;
            if (next.contains(QLatin1Char(']'))) break;
        }
        if (j == i || !ReadsWithReferenceDefinitions(written)) continue;
        if (joins.empty()) joins.assign(static_cast<size_t>(count), 0);
        for (int k = i + 1; k <= j; ++k) joins[static_cast<size_t>(k)] = 1;
        i = j - 1;
    }
    return joins;
}

}  // namespace

QString WriteMarkdown(const TMDDocument& document) {
    if (WritesEmpty(document)) return QString();
    const BlockLayout layout = LayOutBlocks(document);
    WriteContext ctx;
    QString out;
    // A block that reads with reference definitions written on its own
    // makes the whole text read so; told that way, the text is written once.
    if (BlocksReadWithReferenceDefinitions(document, layout)) {
        ctx.strictBrackets = true;
        WriteDocument(document, layout, ctx, out, nullptr);
        return out;
    }
    WriteDocument(document, layout, ctx, out, nullptr);
    if (ReadsWithReferenceDefinitions(out)) {
        ctx.strictBrackets = true;
        out.clear();
        WriteDocument(document, layout, ctx, out, nullptr);
    } else if (SourceHasBracket(document)) {
        // A source block may be one only because the text it was read from
        // has a reference definition: where the writer's layout lost it, the
        // lines that made it are kept together and at their line starts.
        const std::vector<char> joins = ReferenceLabelJoins(document, layout);
        ctx.strictBrackets = true;
        ctx.definitionLines = true;
        QString kept;
        WriteDocument(document, layout, ctx, kept, nullptr, joins.empty() ? nullptr : &joins);
        if (ReadsWithReferenceDefinitions(kept)) return kept;
    }
    return out;
}

void WriteMarkdownTo(const TMDDocument& document, const std::function<void(QStringView)>& sink) {
    if (WritesEmpty(document)) return;
    const BlockLayout layout = LayOutBlocks(document);
    WriteContext ctx;
    ctx.strictBrackets = BlocksReadWithReferenceDefinitions(document, layout);
    if (!ctx.strictBrackets && SourceHasBracket(document)) {
        // Rare: decided on the whole text.
        sink(QStringView(WriteMarkdown(document)));
        return;
    }
    QString buffer;
    WriteDocument(document, layout, ctx, buffer, &sink);
}

QByteArray WriteMarkdownBytes(const TMDDocument& document) {
    // Encoded in slices that never part a surrogate pair, so that the
    // encoder's room of three bytes a character is only ever taken for one
    // slice. Room for the text as it mostly is, one byte a character;
    // larger text grows the array.
    constexpr qsizetype kSlice = 16 * 1024;
    qsizetype estimate = 0;
    for (int i = 0; i < document.Count(); ++i) estimate += document.Block(i)->TextLength() + 2;
    QByteArray bytes;
    bytes.reserve(estimate + estimate / 16);
    WriteMarkdownTo(document, [&](QStringView piece) {
        while (!piece.isEmpty()) {
            qsizetype n = std::min(piece.size(), kSlice);
            if (n < piece.size() && piece.at(n - 1).isHighSurrogate()) ++n;
            bytes += piece.first(n).toUtf8();
            piece = piece.sliced(n);
        }
    });
    if (bytes.capacity() - bytes.size() > bytes.size() / 8) bytes.squeeze();
    return bytes;
}

void WriteMarkdownFile(const QString& fileName, const TMDDocument& document) {
    WriteFileDurably(fileName, WriteMarkdownBytes(document));
}

}  // namespace quenlith
