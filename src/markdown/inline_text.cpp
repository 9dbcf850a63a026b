#include "markdown/inline_text.h"

#include <algorithm>
#include <unordered_map>

namespace quenlith::detail {

bool IsAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}

bool IsMarkdownSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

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

InlineText::InlineText(const QString& text, bool fragment) : FText(text), FFragment(fragment) {
    const int n = size();
    const QChar* data = FText.constData();
    bool hasOpen = false, hasClose = false, hasBraces = false;
    for (int i = 0; i < n;) {
        const char16_t c = data[i].unicode();
        if (c == '`') {
            int j = i;
            while (j < n && data[j] == QLatin1Char('`')) ++j;
            FRuns.push_back({i, j - i});
            i = j;
            continue;
        }
        if (c == '\n') FLineFeeds.push_back(i);
        else if (c == '[') hasOpen = true;
        else if (c == ']') hasClose = true;
        else if (c == '}') hasBraces = true;
        ++i;
    }
    if (!FRuns.empty()) {
        // For each run, the next run of the same length: the closer of a code span.
        FNextSameRun.assign(FRuns.size(), -1);
        std::unordered_map<int, int> lastByLength;
        for (int r = static_cast<int>(FRuns.size()) - 1; r >= 0; --r) {
            auto [it, inserted] = lastByLength.try_emplace(FRuns[r].length, r);
            if (!inserted) {
                FNextSameRun[r] = it->second;
                it->second = r;
            }
        }
    }

    // The tables below are only built for texts that need them; empty
    // tables answer "none".
    if (hasBraces) {
        FNextBraces.assign(n, -1);
        int nextBraces = -1;
        for (int i = n - 1; i >= 0; --i) {
            if (FText.at(i) == QLatin1Char('}') && i + 1 < n && FText.at(i + 1) == QLatin1Char('}')) nextBraces = i;
            FNextBraces[i] = nextBraces;
        }
    }
    if (hasOpen && hasClose) {
        // Walks the text the way the reader does: escapes, code spans and
        // placeholders are single units whose insides hold no brackets.
        FBracketMatch.assign(n, -1);
        std::vector<int> stack;
        for (int i = 0; i < n;) {
            const QChar c = FText.at(i);
            if (c == QLatin1Char('\\') && i + 1 < n && IsAsciiPunctuation(FText.at(i + 1))) {
                i += 2;
            } else if (c == QLatin1Char('`')) {
                const int end = CodeSpanEnd(i);
                i = end >= 0 ? end : i + BacktickRunLength(i);
            } else if (c == QLatin1Char('{') && PlaceholderEnd(i) >= 0) {
                i = PlaceholderEnd(i);
            } else if (c == QLatin1Char('[')) {
                stack.push_back(i++);
            } else if (c == QLatin1Char(']')) {
                if (!stack.empty()) {
                    FBracketMatch[stack.back()] = i;
                    stack.pop_back();
                }
                ++i;
            } else {
                ++i;
            }
        }
    }
    if (hasOpen || hasClose) {
        FNextOpen.assign(n, -1);
        FNextClose.assign(n, -1);
        int nextOpen = -1, nextClose = -1;
        for (int i = n - 1; i >= 0; --i) {
            if (FText.at(i) == QLatin1Char('[')) nextOpen = i;
            if (FText.at(i) == QLatin1Char(']')) nextClose = i;
            FNextOpen[i] = nextOpen;
            FNextClose[i] = nextClose;
        }
    }

    if (fragment) {
        FPaths = FindPathSpans(FText);
        for (int k = 0; k < FPaths.size(); ++k) FPathIndex.insert(FPaths[k].Start - 1, k);
    }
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
    if (p < 0 || p >= static_cast<int>(FBracketMatch.size())) return -1;
    return FBracketMatch[p];
}

int InlineText::PlaceholderEnd(int p) const {
    if (p + 1 >= size() || FText.at(p) != QLatin1Char('{') || FText.at(p + 1) != QLatin1Char('{')) return -1;
    const int close = p + 2 < static_cast<int>(FNextBraces.size()) ? FNextBraces[p + 2] : -1;
    if (close < 0 || close > LineEnd(p)) return -1;
    return close + 2;
}

bool InlineText::ParseLink(int p, bool image, int limit, ParsedLink& out) const {
    const int open = image ? p + 1 : p;
    if (open >= limit || FText.at(open) != QLatin1Char('[')) return false;
    const int close = BracketMatch(open);
    if (close < 0 || close + 1 >= limit || FText.at(close + 1) != QLatin1Char('(')) return false;
    if (!image && close == open + 1) return false;
    int q = close + 2;
    auto skipBlanks = [&]() {
        int count = 0;
        while (q < limit && (FText.at(q) == QLatin1Char(' ') || FText.at(q) == QLatin1Char('\t'))) {
            ++q;
            ++count;
        }
        return count;
    };
    skipBlanks();
    if (q >= limit) return false;
    int destStart, destEnd;
    if (FText.at(q) == QLatin1Char('<')) {
        destStart = ++q;
        while (q < limit && FText.at(q) != QLatin1Char('>')) {
            if (IsLineBreakOrNul(FText.at(q))) return false;
            if (FText.at(q) == QLatin1Char('\\') && q + 1 < limit && FText.at(q + 1) != QLatin1Char('\n')) ++q;
            ++q;
        }
        if (q >= limit) return false;
        destEnd = q++;
    } else {
        destStart = q;
        int depth = 0;
        while (q < limit) {
            const QChar c = FText.at(q);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                break;
            if (c.unicode() == 0) return false;
            if (c == QLatin1Char('\\') && q + 1 < limit && IsAsciiPunctuation(FText.at(q + 1))) {
                q += 2;
                continue;
            }
            if (c == QLatin1Char('(')) ++depth;
            else if (c == QLatin1Char(')')) {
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
        (FText.at(q) == QLatin1Char('"') || FText.at(q) == QLatin1Char('\'') || FText.at(q) == QLatin1Char('('))) {
        const QChar closeChar = FText.at(q) == QLatin1Char('(') ? QLatin1Char(')') : FText.at(q);
        const int titleStart = ++q;
        while (q < limit && FText.at(q) != closeChar) {
            if (IsLineBreakOrNul(FText.at(q))) return false;
            if (FText.at(q) == QLatin1Char('\\') && q + 1 < limit && IsAsciiPunctuation(FText.at(q + 1))) ++q;
            ++q;
        }
        if (q >= limit) return false;
        title = UnescapeLinkText(QStringView(FText).mid(titleStart, q - titleStart));
        ++q;
        skipBlanks();
    }
    if (q >= limit || FText.at(q) != QLatin1Char(')')) return false;
    const QStringView dest = QStringView(FText).mid(destStart, destEnd - destStart);
    for (QChar c : dest)
        if (IsLineBreakOrNul(c)) return false;
    out.labelStart = open + 1;
    out.labelEnd = close;
    out.end = q + 1;
    out.url = UnescapeLinkText(dest);
    out.title = title;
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
