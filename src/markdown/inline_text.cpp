#include "markdown/inline_text.h"

#include <algorithm>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quenlith::detail {

namespace {

template <typename Lines>
bool ScanReferenceDefinitions(const Lines& lines) {
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        QStringView t = QStringView(lines.at(i)).trimmed();
        if (t.startsWith(QChar(0xFEFF))) t = t.mid(1);
        if (!t.startsWith(QLatin1Char('['))) continue;
        if (t.indexOf(QLatin1String("]:")) >= 2) return true;
    }
    // Labels that run over several lines: the group's text up to its
    // first "]" decides.
    int i = 0;
    while (i < count) {
        if (!QStringView(lines.at(i)).startsWith(QLatin1Char('['))) {
            ++i;
            continue;
        }
        int joined = 0;  // characters of the group taken so far
        int j = i;
        bool decided = false;
        for (; j < count && !QStringView(lines.at(j)).isEmpty() && !decided; ++j) {
            const QStringView line(lines.at(j));
            for (int k = 0; k < line.size(); ++k) {
                ++joined;
                if (joined > 1000) {
                    decided = true;
                    break;
                }
                if (line.at(k) == QLatin1Char(']')) {
                    decided = true;
                    QChar next;
                    if (k + 1 < line.size()) next = line.at(k + 1);
                    else if (j + 1 < count && !QStringView(lines.at(j + 1)).isEmpty()) next = QStringView(lines.at(j + 1)).at(0);
                    if (next == QLatin1Char(':') && joined - 1 >= 2) return true;
                    break;
                }
            }
        }
        // A group is scanned once; lines inside it do not start a new scan.
        i = std::max(j, i + 1);
    }
    return false;
}

}  // namespace

qsizetype IndexOfChar(QStringView text, char16_t c, qsizetype from) {
    const char16_t* data = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chars, needle)))
            return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (data[i] == c) return i;
    return -1;
}

bool HasReferenceDefinitions(const QStringList& lines) { return ScanReferenceDefinitions(lines); }

bool HasReferenceDefinitions(const std::vector<QStringView>& lines) { return ScanReferenceDefinitions(lines); }

namespace {

// Drops backslashes before escapable characters and decodes the four
// entities allowed in destinations and titles.
QString UnescapeLinkText(QStringView s) {
    // Most destinations hold neither escapes nor entities.
    qsizetype next = 0;
    while (next < s.size() && s.at(next) != QLatin1Char('\\') && s.at(next) != QLatin1Char('&')) ++next;
    if (next == s.size()) return s.toString();
    QString out;
    out.reserve(s.size());
    out.append(s.constData(), next);
    for (qsizetype i = next; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\') && i + 1 < s.size() && IsAsciiPunctuation(s.at(i + 1))) {
            out += s.at(++i);
            continue;
        }
        if (c == QLatin1Char('&')) {
            const QStringView rest = s.mid(i);
            if (rest.startsWith(QLatin1String("&amp;"))) {
                out += QLatin1Char('&');
                i += 4;
                continue;
            }
            if (rest.startsWith(QLatin1String("&quot;"))) {
                out += QLatin1Char('"');
                i += 5;
                continue;
            }
            if (rest.startsWith(QLatin1String("&lt;"))) {
                out += QLatin1Char('<');
                i += 3;
                continue;
            }
            if (rest.startsWith(QLatin1String("&gt;"))) {
                out += QLatin1Char('>');
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool IsLineBreakOrNul(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0; }

}  // namespace

namespace {

// What a character means to the analysis: 1 may start inline syntax, 2 may
// end or spoil it, 3 ends a line.
struct SyntaxTable {
    std::uint8_t kind[128] = {};
    constexpr SyntaxTable() {
        for (char c : {'!', '&', '*', '[', '\\', '_', '`', '{'}) kind[static_cast<unsigned char>(c)] = 1;
        for (char c : {']', '}', '~', '<'}) kind[static_cast<unsigned char>(c)] = 2;
        kind[static_cast<unsigned char>('\n')] = 3;
    }
};
constexpr SyntaxTable kSyntax;

bool IsInlineSpecial(char16_t c) { return c < 128 && kSyntax.kind[c] == 1; }

// The first of the eight characters at DATA that may be one the analysis
// keeps (a few others pass too: "^" and "|"), or 8.
#ifdef __SSE2__
int FirstCandidateOf8(const char16_t* data) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    auto is = [&](char16_t c) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(static_cast<short>(c))); };
    // In [LO, HI]: X - LO, unsigned, is at most HI - LO.
    auto within = [&](char16_t lo, char16_t hi) {
        const __m128i offset = _mm_sub_epi16(x, _mm_set1_epi16(static_cast<short>(lo)));
        return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(static_cast<short>(hi - lo))),
                               _mm_setzero_si128());
    };
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is(u'\n'), is(u'!')), _mm_or_si128(is(u'&'), is(u'*'))),
        _mm_or_si128(_mm_or_si128(is(u'<'), within(u'[', u'`')), within(u'{', u'~')));
    const int mask = _mm_movemask_epi8(hits);
    return mask == 0 ? 8 : __builtin_ctz(static_cast<unsigned>(mask)) / 2;
}
#endif

}  // namespace

void InlineText::Reset(QStringView text, bool fragment) {
    FText = text;
    FFragment = fragment;
    FSyntax.clear();
    FRuns.clear();
    FNextSameRun.clear();
    FDelimiterRuns.clear();
    FRunsByLength.clear();
    FLineFeeds.clear();
    FOpens.clear();
    FOpenMatch.clear();
    FCloses.clear();
    FBraces.clear();
    FPaths.clear();
    FPathIndex.clear();
    const int n = size();
    const char16_t* data = text.utf16();
    for (int i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Stretches of eight characters with none of interest are skipped.
        while (i + 8 <= n) {
            const int first = FirstCandidateOf8(data + i);
            i += first;
            if (first < 8) break;
        }
        if (i >= n) break;
#endif
        const char16_t c = data[i];
        if (c >= 128 || kSyntax.kind[c] == 0) continue;
        if (c == '\n') {
            FLineFeeds.push_back(i);
            continue;
        }
        FSyntax.push_back(i);
        switch (c) {
        case '`': {
            int j = i + 1;
            while (j < n && data[j] == '`') FSyntax.push_back(j++);
            FRuns.push_back({i, j - i});
            i = j - 1;
            break;
        }
        case '*':
        case '_': {
            int j = i + 1;
            while (j < n && data[j] == c) FSyntax.push_back(j++);
            FDelimiterRuns.push_back({i, j - i});
            i = j - 1;
            break;
        }
        case '[': FOpens.push_back(i); break;
        case ']': FCloses.push_back(i); break;
        case '}':
            if (i + 1 < n && data[i + 1] == '}') FBraces.push_back(i);
            break;
        default: break;
        }
    }
    if (!FRuns.empty()) {
        // For each run, the next run of the same length: the closer of a code span.
        FNextSameRun.assign(FRuns.size(), -1);
        constexpr int kShort = 64;
        int lastShort[kShort + 1];
        std::fill(std::begin(lastShort), std::end(lastShort), -1);
        std::unordered_map<int, int> lastLong;
        for (int r = static_cast<int>(FRuns.size()) - 1; r >= 0; --r) {
            const int length = FRuns[r].length;
            int& last = length <= kShort ? lastShort[length] : lastLong.try_emplace(length, -1).first->second;
            FNextSameRun[r] = last;
            last = r;
        }
    }

    if (!FOpens.empty() && !FCloses.empty()) {
        // Walks the text the way the reader does: escapes, code spans and
        // placeholders are single units whose insides hold no brackets.
        FOpenMatch.assign(FOpens.size(), -1);
        std::vector<int> stack;  // indexes into FOpens
        size_t open = 0;
        int i = 0;
        for (const int e : FSyntax) {
            if (e < i) continue;
            i = e + 1;
            switch (data[e]) {
            case '\\':
                if (e + 1 < n && IsAsciiPunctuation(QChar(data[e + 1]))) i = e + 2;
                break;
            case '`': {
                const int end = CodeSpanEnd(e);
                i = end >= 0 ? end : e + BacktickRunLength(e);
                break;
            }
            case '{':
                if (const int end = PlaceholderEnd(e); end >= 0) i = end;
                break;
            case '[':
                while (FOpens[open] < e) ++open;
                stack.push_back(static_cast<int>(open));
                break;
            case ']':
                if (!stack.empty()) {
                    FOpenMatch[stack.back()] = e;
                    stack.pop_back();
                }
                break;
            default: break;
            }
        }
    }

    if (fragment) {
        FPaths = FindPathSpans(text.toString());
        for (int k = 0; k < FPaths.size(); ++k) FPathIndex.insert(FPaths[k].Start - 1, k);
    }
}

int InlineText::NextIn(const std::vector<int>& positions, int p) {
    auto it = std::lower_bound(positions.begin(), positions.end(), p);
    return it == positions.end() ? -1 : *it;
}

int InlineText::DelimiterRunEnd(int p) const {
    auto it = std::upper_bound(FDelimiterRuns.begin(), FDelimiterRuns.end(), p,
                               [](int pos, const BacktickRun& run) { return pos < run.start; });
    if (it == FDelimiterRuns.begin()) return p;
    --it;
    return p < it->start + it->length ? it->start + it->length : p;
}

int InlineText::NextSyntax(int p) const {
    auto it = std::lower_bound(FSyntax.begin(), FSyntax.end(), p);
    return it == FSyntax.end() ? size() : *it;
}

int InlineText::NextInlineSpecial(int p) const {
    auto it = std::lower_bound(FSyntax.begin(), FSyntax.end(), p);
    while (it != FSyntax.end() && !IsInlineSpecial(FText[*it].unicode())) ++it;
    return it == FSyntax.end() ? size() : *it;
}

int InlineText::RunIndexAt(int p) const {
    auto it = std::upper_bound(FRuns.begin(), FRuns.end(), p,
                               [](int pos, const BacktickRun& run) { return pos < run.start; });
    if (it == FRuns.begin()) return -1;
    const int index = static_cast<int>(it - FRuns.begin()) - 1;
    const BacktickRun& run = FRuns[index];
    return p < run.start + run.length ? index : -1;
}

int InlineText::LineEnd(int p) const {
    auto it = std::lower_bound(FLineFeeds.begin(), FLineFeeds.end(), p);
    return it == FLineFeeds.end() ? size() : *it;
}

int InlineText::BacktickRunLength(int p) const {
    const int index = RunIndexAt(p);
    if (index < 0) return 0;
    return FRuns[index].start + FRuns[index].length - p;
}

int InlineText::CodeSpanEnd(int p) const {
    const int index = RunIndexAt(p);
    if (index < 0) return -1;
    const int length = FRuns[index].start + FRuns[index].length - p;
    // From the middle of a run (after an escaped backtick) the length differs
    // from the run's own; look the closer up among the later runs.
    int candidate = -1;
    if (p == FRuns[index].start) {
        candidate = FNextSameRun[index];
    } else {
        if (FRunsByLength.empty())
            for (int r = 0; r < static_cast<int>(FRuns.size()); ++r) FRunsByLength[FRuns[r].length].push_back(r);
        auto found = FRunsByLength.find(length);
        if (found != FRunsByLength.end()) {
            auto it = std::upper_bound(found->second.begin(), found->second.end(), index);
            if (it != found->second.end()) candidate = *it;
        }
    }
    if (candidate < 0) return -1;
    const BacktickRun& closer = FRuns[candidate];
    if (closer.start > LineEnd(p)) return -1;
    return closer.start + closer.length;
}

int InlineText::BracketMatch(int p) const {
    if (FOpenMatch.empty()) return -1;
    auto it = std::lower_bound(FOpens.begin(), FOpens.end(), p);
    if (it == FOpens.end() || *it != p) return -1;
    return FOpenMatch[static_cast<size_t>(it - FOpens.begin())];
}

int InlineText::PlaceholderEnd(int p) const {
    if (p + 1 >= size() || FText[p] != QLatin1Char('{') || FText[p + 1] != QLatin1Char('{')) return -1;
    const int close = NextIn(FBraces, p + 2);
    if (close < 0 || close > LineEnd(p)) return -1;
    return close + 2;
}

bool InlineText::ParseLink(int p, bool image, int limit, ParsedLink& out, bool withText) const {
    const QChar* s = FText.data();
    const int open = image ? p + 1 : p;
    if (open >= limit || s[open] != QLatin1Char('[')) return false;
    const int close = BracketMatch(open);
    if (close < 0 || close + 1 >= limit || s[close + 1] != QLatin1Char('(')) return false;
    if (!image && close == open + 1) return false;
    int q = close + 2;
    auto skipBlanks = [&]() {
        int count = 0;
        while (q < limit && (s[q] == QLatin1Char(' ') || s[q] == QLatin1Char('\t'))) {
            ++q;
            ++count;
        }
        return count;
    };
    skipBlanks();
    if (q >= limit) return false;
    int destStart, destEnd;
    // Whether the destination may hold a backslash or an entity to decode,
    // and whether an escaped character may be a line break or a NUL.
    bool destEscapes = false, checkDest = false;
    if (s[q] == QLatin1Char('<')) {
        destStart = ++q;
        while (q < limit && s[q] != QLatin1Char('>')) {
            const QChar c = s[q];
            if (IsLineBreakOrNul(c)) return false;
            if (c == QLatin1Char('&')) destEscapes = true;
            if (c == QLatin1Char('\\') && q + 1 < limit && s[q + 1] != QLatin1Char('\n')) {
                destEscapes = checkDest = true;
                ++q;
            }
            ++q;
        }
        if (q >= limit) return false;
        destEnd = q++;
    } else {
        destStart = q;
        int depth = 0;
        while (q < limit) {
            const QChar c = s[q];
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                break;
            if (c.unicode() == 0) return false;
            if (c == QLatin1Char('\\')) {
                destEscapes = true;
                if (q + 1 < limit && IsAsciiPunctuation(s[q + 1])) {
                    q += 2;
                    continue;
                }
            } else if (c == QLatin1Char('&')) {
                destEscapes = true;
            } else if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                if (depth == 0) break;
                --depth;
            }
            ++q;
        }
        if (depth > 0) return false;
        destEnd = q;
    }
    QString title;
    const int blanks = skipBlanks();
    if (blanks > 0 && q < limit &&
        (s[q] == QLatin1Char('"') || s[q] == QLatin1Char('\'') || s[q] == QLatin1Char('('))) {
        const QChar closeChar = s[q] == QLatin1Char('(') ? QLatin1Char(')') : s[q];
        const int titleStart = ++q;
        while (q < limit && s[q] != closeChar) {
            if (IsLineBreakOrNul(s[q])) return false;
            if (s[q] == QLatin1Char('\\') && q + 1 < limit && IsAsciiPunctuation(s[q + 1])) ++q;
            ++q;
        }
        if (q >= limit) return false;
        if (withText) title = UnescapeLinkText(FText.mid(titleStart, q - titleStart));
        ++q;
        skipBlanks();
    }
    if (q >= limit || s[q] != QLatin1Char(')')) return false;
    const QStringView dest = FText.mid(destStart, destEnd - destStart);
    // Elsewhere every character of the destination was checked above.
    if (checkDest)
        for (QChar c : dest)
            if (IsLineBreakOrNul(c)) return false;
    out.labelStart = open + 1;
    out.labelEnd = close;
    out.end = q + 1;
    if (withText) {
        out.url = destEscapes ? UnescapeLinkText(dest) : dest.toString();
        out.title = std::move(title);
    }
    return true;
}

const TMDPathSpan* InlineText::PathAt(int p) const {
    auto it = FPathIndex.constFind(p);
    return it == FPathIndex.constEnd() ? nullptr : &FPaths[it.value()];
}

int InlineText::NextPathStart(int p) const {
    auto it = std::lower_bound(FPaths.begin(), FPaths.end(), p + 1,
                               [](const TMDPathSpan& span, int start) { return span.Start < start; });
    return it == FPaths.end() ? size() : it->Start - 1;
}

}  // namespace quenlith::detail
