// The Markdown reader: a fixed subset of CommonMark with pipe tables. What
// the model cannot represent faithfully is kept verbatim as source blocks.

#include "markdown/codec.h"
#include "markdown/inline_text.h"
#include "markdown/strings.h"
#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace quenlith {

using detail::ContainsChar;
using detail::IndexOfChar;
using detail::InlineText;
using detail::IsAsciiPunctuation;
using detail::IsMarkdownSpace;
using detail::ParsedLink;
using detail::StartsWithAscii;

namespace {

constexpr int kMaxInlineDepth = 31;
constexpr int kMaxListDepth = 8;

// ---- Line classification ----------------------------------------------------

bool IsBlank(QStringView line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

// Indentation in columns (a tab advances to the next multiple of four) and
// the number of characters it takes.
int Indentation(QStringView line, int* chars = nullptr) {
    int col = 0, i = 0;
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ')) ++col;
        else if (c == QLatin1Char('\t')) col = (col / 4 + 1) * 4;
        else break;
    }
    if (chars) *chars = i;
    return col;
}

// Heading text, info strings and table cells lose spaces and tabs at their
// ends, nothing else: the writer can protect exactly those with entities.
QStringView TrimSpacesAndTabs(QStringView s) {
    qsizetype first = 0, last = s.size();
    while (first < last && (s.at(first) == QLatin1Char(' ') || s.at(first) == QLatin1Char('\t'))) ++first;
    while (last > first && (s.at(last - 1) == QLatin1Char(' ') || s.at(last - 1) == QLatin1Char('\t'))) --last;
    return s.mid(first, last - first);
}

bool StartsIndentedCode(QStringView line) {
    return StartsWithAscii(line, "    ") || StartsWithAscii(line, "\t");
}

struct ListMarker {
    bool ok = false;
    int indent = 0;         // columns
    int contentStart = 0;   // character index where the content starts
    int contentColumn = 0;  // indent + marker width + 1
    TMDBlockKind kind = bkBullet;
    int number = 1;
};

ListMarker ParseListItemLine(QStringView line) {
    ListMarker m;
    int chars = 0;
    const int indent = Indentation(line, &chars);
    const int n = static_cast<int>(line.size());
    int i = chars;
    if (i >= n) return m;
    int markerWidth = 0;
    const QChar c = line.at(i);
    if (c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('*')) {
        markerWidth = 1;
        m.kind = bkBullet;
    } else if (c.isDigit() && c.unicode() < 128) {
        int j = i;
        qint64 value = 0;
        while (j < n && j - i < 10 && line.at(j).unicode() >= '0' && line.at(j).unicode() <= '9') {
            value = value * 10 + (line.at(j).unicode() - '0');
            ++j;
        }
        const int digits = j - i;
        if (digits < 1 || digits > 9 || value <= 0) return m;
        if (j >= n || (line.at(j) != QLatin1Char('.') && line.at(j) != QLatin1Char(')'))) return m;
        markerWidth = digits + 1;
        m.kind = bkNumber;
        m.number = static_cast<int>(value);
    } else {
        return m;
    }
    const int after = i + markerWidth;
    if (after < n && line.at(after) != QLatin1Char(' ')) return m;
    m.ok = true;
    m.indent = indent;
    m.contentStart = std::min(after + 1, n);
    m.contentColumn = indent + markerWidth + 1;
    return m;
}

// "```info" or "~~~info" in the first column.
bool ParseOpeningFence(QStringView line, QChar* fenceChar = nullptr, int* fenceLength = nullptr,
                       QString* info = nullptr) {
    if (line.isEmpty()) return false;
    const QChar c = line.at(0);
    if (c != QLatin1Char('`') && c != QLatin1Char('~')) return false;
    int n = 0;
    while (n < line.size() && line.at(n) == c) ++n;
    if (n < 3) return false;
    const QStringView rest = TrimSpacesAndTabs(line.mid(n));
    if (c == QLatin1Char('`') && rest.contains(QLatin1Char('`'))) return false;
    if (fenceChar) *fenceChar = c;
    if (fenceLength) *fenceLength = n;
    if (info) *info = rest.toString();
    return true;
}

bool IsClosingFence(QStringView line, QChar fenceChar, int fenceLength) {
    int n = 0;
    while (n < line.size() && line.at(n) == fenceChar) ++n;
    if (n < fenceLength) return false;
    for (int i = n; i < line.size(); ++i)
        if (!line.at(i).isSpace()) return false;
    return true;
}

// Up to three spaces, one to six "#", then a space, a tab or the end.
bool ParseAtxHeading(QStringView line, int* level = nullptr, QString* text = nullptr) {
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n && i < 3 && line.at(i) == QLatin1Char(' ')) ++i;
    int hashes = 0;
    while (i + hashes < n && line.at(i + hashes) == QLatin1Char('#')) ++hashes;
    if (hashes < 1 || hashes > 6) return false;
    const int after = i + hashes;
    if (after < n && line.at(after) != QLatin1Char(' ') && line.at(after) != QLatin1Char('\t')) return false;
    if (level) *level = hashes;
    if (text) {
        QStringView t = TrimSpacesAndTabs(line.mid(after));
        int end = static_cast<int>(t.size());
        while (end > 0 && t.at(end - 1) == QLatin1Char('#')) --end;
        if (end < t.size() && (end == 0 || t.at(end - 1) == QLatin1Char(' ') || t.at(end - 1) == QLatin1Char('\t'))) {
            t.truncate(end);
            t = TrimSpacesAndTabs(t);
        }
        *text = t.toString();
    }
    return true;
}

// 0 when not an underline, else the heading level (1 for "=", 2 for "-").
int SetextUnderlineLevel(QStringView line) {
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n && i < 3 && line.at(i) == QLatin1Char(' ')) ++i;
    if (i >= n) return 0;
    const QChar c = line.at(i);
    if (c != QLatin1Char('=') && c != QLatin1Char('-')) return 0;
    int count = 0;
    while (i < n && line.at(i) == c) {
        ++i;
        ++count;
    }
    for (; i < n; ++i)
        if (line.at(i) != QLatin1Char(' ') && line.at(i) != QLatin1Char('\t')) return 0;
    if (c == QLatin1Char('-') && count == 1) return 0;
    return c == QLatin1Char('=') ? 1 : 2;
}

bool IsDelimiterLike(QStringView line) {
    if (!ContainsChar(line, u'|') || !ContainsChar(line, u'-')) return false;
    for (QChar c : line)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('-') && c != QLatin1Char(':') &&
            c != QLatin1Char('|'))
            return false;
    return true;
}

// The line and the next look like a table that failed to parse.
bool LooksLikeFailedTable(QStringView line, const QStringView* next) {
    return next && ContainsChar(line, u'|') && IsDelimiterLike(*next);
}

// The text starts with a run of backticks that a run of the same length
// later on the line closes.
bool StartsWithCodeSpan(QStringView text) {
    int run = 0;
    while (run < text.size() && text.at(run) == QLatin1Char('`')) ++run;
    if (run == 0) return false;
    for (int i = run; i < text.size();) {
        if (text.at(i) == QLatin1Char('\n')) return false;
        if (text.at(i) != QLatin1Char('`')) {
            ++i;
            continue;
        }
        int other = 0;
        while (i + other < text.size() && text.at(i + other) == QLatin1Char('`')) ++other;
        if (other == run) return true;
        i += other;
    }
    return false;
}

bool StartsBlockQuote(QStringView line) {
    const QStringView t = QStringView(line).trimmed();
    return t.startsWith(QLatin1Char('>')) && !t.startsWith(QLatin1String(">="));
}

// Splits a table row into trimmed cells.
QStringList SplitRow(QStringView row) {
    QStringList cells;
    const QStringView line = TrimSpacesAndTabs(row);
    const int n = static_cast<int>(line.size());
    int i = 0;
    if (i < n && line.at(i) == QLatin1Char('|')) ++i;
    QString cell;
    bool open = false;  // whether a cell has started since the last "|"
    while (i < n) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < n) {
            cell += c;
            cell += line.at(i + 1);
            i += 2;
            open = true;
            continue;
        }
        if (c == QLatin1Char('`')) {
            int run = 0;
            while (i + run < n && line.at(i + run) == QLatin1Char('`')) ++run;
            // Look for a closing run of exactly the same length.
            int j = i + run, close = -1;
            while (j < n) {
                if (line.at(j) == QLatin1Char('`')) {
                    int r = 0;
                    while (j + r < n && line.at(j + r) == QLatin1Char('`')) ++r;
                    if (r == run) {
                        close = j;
                        break;
                    }
                    j += r;
                } else {
                    ++j;
                }
            }
            if (close < 0) {
                cell += line.mid(i, run);
                i += run;
            } else {
                QString inside = line.mid(i, close + run - i).toString();
                inside.replace(QLatin1String("\\|"), QLatin1String("|"));
                cell += inside;
                i = close + run;
            }
            open = true;
            continue;
        }
        if (c == QLatin1Char('|')) {
            cells.append(TrimSpacesAndTabs(cell).toString());
            cell.clear();
            open = false;
            ++i;
            continue;
        }
        cell += c;
        open = true;
        ++i;
    }
    if (open) cells.append(TrimSpacesAndTabs(cell).toString());
    return cells;
}

// A delimiter cell is at least three characters: dashes with an optional
// colon at either end ("---", ":--", "--:", ":-:").
bool ParseDelimiterCell(const QString& cell, TMDColumnAlignment& alignment) {
    if (cell.size() < 3) return false;
    QString c = cell;
    const bool left = c.startsWith(QLatin1Char(':'));
    if (left) c.remove(0, 1);
    const bool right = c.endsWith(QLatin1Char(':'));
    if (right) c.chop(1);
    if (c.isEmpty()) return false;
    for (QChar ch : c)
        if (ch != QLatin1Char('-')) return false;
    alignment = left && right ? caCenter : left ? caLeft : right ? caRight : caDefault;
    return true;
}

using Lines = std::vector<QStringView>;
using Blocks = std::vector<std::unique_ptr<TMDBlock>>;

// Views of the lines of TEXT, which must outlive them. A line ends at a line
// feed, a carriage return, or both in that order: the same lines as after
// NormalizeNewlines, without copying the text.
Lines SplitLines(QStringView text) {
    Lines lines;
    qsizetype from = 0;
    qsizetype cr = IndexOfChar(text, u'\r', 0);
    qsizetype lf = IndexOfChar(text, u'\n', 0);
    if (cr < 0) {
        // Line feeds only.
        for (; lf >= 0; lf = IndexOfChar(text, u'\n', from)) {
            lines.push_back(text.mid(from, lf - from));
            from = lf + 1;
        }
        lines.push_back(text.mid(from));
        return lines;
    }
    // Both searches go on from the last line break; each is done again only
    // once the line break it found is used up.
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 || (lf >= 0 && lf < cr) ? lf : cr;
        lines.push_back(text.mid(from, end - from));
        from = end + 1;
        if (end == cr && from < text.size() && text.at(from) == QLatin1Char('\n')) ++from;
        if (cr >= 0 && cr < from) cr = IndexOfChar(text, u'\r', from);
        if (lf >= 0 && lf < from) lf = IndexOfChar(text, u'\n', from);
    }
    lines.push_back(text.mid(from));
    return lines;
}

// Lines [FROM, TO) joined by line feeds.
QString JoinLines(const Lines& lines, int from, int to) {
    if (from >= to) return QString();
    qsizetype length = -1;
    for (int i = from; i < to; ++i) length += lines[i].size() + 1;
    // Sized once and filled in place: paragraphs have many lines.
    QString out(length, Qt::Uninitialized);
    QChar* w = out.data();
    for (int i = from; i < to; ++i) {
        if (i > from) *w++ = QLatin1Char('\n');
        w = std::copy(lines[i].begin(), lines[i].end(), w);
    }
    return out;
}

// ---- The reader ---------------------------------------------------------------

class MarkdownReader {
public:
    explicit MarkdownReader(bool fragment) : FFragment(fragment) {}

    std::unique_ptr<TMDDocument> Read(const QString& input) {
        QStringView body(input);
        if (body.startsWith(QChar(0xFEFF))) body = body.mid(1);
        Lines lines = SplitLines(body);
        if (lines.size() > 1 && lines.back().isEmpty()) lines.pop_back();
        // The lines stay for the whole reading: no spare room.
        lines.shrink_to_fit();
        FHasReferenceDefinitions = detail::HasReferenceDefinitions(lines);
        Blocks blocks;
        ReadBlocks(lines, 0, blocks);
        // The lines are done with before the document takes the blocks.
        Lines().swap(lines);
        auto doc = std::make_unique<TMDDocument>(true);
        doc->Reserve(static_cast<int>(blocks.size()) + 1);
        for (auto& block : blocks) doc->Add(std::move(block));
        doc->EnsureNotEmpty();
        doc->NormalizeLists();
        return doc;
    }

    bool PathsFound() const { return FPathsFound; }

private:
    // ---- Unsupported syntax ----
    // What the start of a line decides: true for an indented code line, a
    // quote or a fence, false for a blank line, nothing when its inline text
    // has to decide.
    static std::optional<bool> UnsupportedLineStart(QStringView line, bool firstLine) {
        if (firstLine && StartsIndentedCode(line)) return true;
        if (IsBlank(line)) return false;
        if (StartsBlockQuote(line)) return true;
        if (!line.isEmpty() && !line.at(0).isSpace()) {
            if (StartsWithAscii(line, "~~~")) return true;
            // Backticks that open a code span closed on the same line are no fence.
            if (StartsWithAscii(line, "```") && !StartsWithCodeSpan(line)) return true;
        }
        return std::nullopt;
    }

    bool HasUnsupportedLine(QStringView line, bool firstLine) const {
        if (const auto verdict = UnsupportedLineStart(line, firstLine)) return *verdict;
        return HasUnsupportedInline(line);
    }

    bool HasUnsupportedInline(QStringView text) const {
        // Only brackets, "<" and "~" can make inline syntax unsupported;
        // most lines have none of them.
        bool candidate = false;
        for (QChar c : text) {
            if (c == QLatin1Char('[') || c == QLatin1Char('<') || c == QLatin1Char('~')) {
                candidate = true;
                break;
            }
        }
        if (!candidate) return false;
        InlineText& t = FLineAnalysis;
        t.Reset(text, FFragment);
        int first = 0;
        while (first < t.size() && t.at(first).isSpace()) ++first;
        return ScanUnsupported(t, first, t.size(), first, 0);
    }

    // The same answer as HasUnsupportedLine for the line [FROM, TO) of the
    // text T analyses: what the checks look at never reaches past a line.
    bool HasUnsupportedTextLine(const InlineText& t, int from, int to, bool firstLine) const {
        if (const auto verdict = UnsupportedLineStart(t.text().mid(from, to - from), firstLine)) return *verdict;
        // Only brackets, "<" and "~" can make inline syntax unsupported.
        bool candidate = false;
        for (int i = t.NextSyntax(from); i < to && !candidate; i = t.NextSyntax(i + 1)) {
            const QChar c = t.at(i);
            candidate = c == QLatin1Char('[') || c == QLatin1Char('<') || c == QLatin1Char('~');
        }
        if (!candidate) return false;
        int first = from;
        while (first < to && t.at(first).isSpace()) ++first;
        return ScanUnsupported(t, first, to, first, 0);
    }

    bool ScanUnsupported(const InlineText& t, int from, int end, int textStart, int depth) const {
        const QStringView s = t.text();
        int i = from;
        while (i < end) {
            // Only syntax characters (and paths, in fragment mode) matter here.
            i = t.fragment() ? std::min(t.NextSyntax(i), t.NextPathStart(i)) : t.NextSyntax(i);
            if (i >= end) break;
            const QChar c = s.at(i);
            if (c == QLatin1Char('\\') && i + 1 < end && IsAsciiPunctuation(s.at(i + 1))) {
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                const int e = t.CodeSpanEnd(i);
                i = (e >= 0 && e <= end) ? e : i + std::max(1, t.BacktickRunLength(i));
                continue;
            }
            if (c == QLatin1Char('{')) {
                const int e = t.PlaceholderEnd(i);
                if (e >= 0 && e <= end) {
                    i = e;
                    continue;
                }
            }
            if (t.fragment()) {
                if (const TMDPathSpan* span = t.PathAt(i)) {
                    i += span->Count;
                    continue;
                }
                if (c == QLatin1Char('[') && i + 1 < end) {
                    if (const TMDPathSpan* span = t.PathAt(i + 1)) {
                        const int after = i + 1 + span->Count;
                        if (after < end && s.at(after) == QLatin1Char(']')) {
                            i = after + 1;
                            continue;
                        }
                    }
                }
            }
            if (c == QLatin1Char('~') && i + 1 < end && s.at(i + 1) == QLatin1Char('~')) return true;
            if (c == QLatin1Char('<') && i + 1 < end) {
                const QChar n = s.at(i + 1);
                if (n.isLetter() || n == QLatin1Char('/') || n == QLatin1Char('!') || n == QLatin1Char('?')) return true;
            }
            const bool image = c == QLatin1Char('!') && i + 1 < end && s.at(i + 1) == QLatin1Char('[');
            if (image || c == QLatin1Char('[')) {
                ParsedLink link;
                if (t.ParseLink(i, image, end, link, false)) {
                    if (LabelHasImage(t, link.labelStart, link.labelEnd)) return true;
                    if (depth < kMaxInlineDepth &&
                        ScanUnsupported(t, link.labelStart, link.labelEnd, -1, depth + 1))
                        return true;
                    i = link.end;
                    continue;
                }
                if (image) {
                    ++i;  // the "[" is judged on its own below
                    continue;
                }
                if (FHasReferenceDefinitions) return true;
                const int close = t.NextCloseBracket(i + 1);
                if (close >= 0 && close < end) {
                    const int nextOpen = t.NextOpenBracket(i + 1);
                    if (nextOpen >= 0 && nextOpen < close) return true;
                    if (close + 1 < end) {
                        const QChar after = s.at(close + 1);
                        if (after == QLatin1Char('(') || after == QLatin1Char('[')) return true;
                        if (after == QLatin1Char(':')) {
                            bool onlySpace = true;
                            for (int k = i - 1; k >= 0 && s.at(k) != QLatin1Char('\n'); --k)
                                if (!s.at(k).isSpace()) onlySpace = false;
                            if (onlySpace) return true;
                        }
                    }
                }
                if (i == textStart) {
                    const QStringView rest = QStringView(s).mid(i);
                    if (!rest.startsWith(QLatin1String("[ ]")) && !rest.startsWith(QLatin1String("[x]")) &&
                        !rest.startsWith(QLatin1String("[X]")))
                        return true;
                }
                ++i;
                continue;
            }
            ++i;
        }
        return false;
    }

    static bool LabelHasImage(const InlineText& t, int from, int end) {
        const QStringView s = t.text();
        for (int i = t.NextSyntax(from); i + 1 < end; i = t.NextSyntax(i + 1)) {
            if (s.at(i) == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (s.at(i) == QLatin1Char('!') && s.at(i + 1) == QLatin1Char('[')) {
                ParsedLink inner;
                if (t.ParseLink(i, true, end, inner, false)) return true;
            }
        }
        return false;
    }

    // ---- Inline reading ----
    struct InlineState {
        const QString* source;  // the text read; run texts are taken from it
        const InlineText* text;
        qint64 work = 0;
        qint64 budget = 0;
        QSet<qint64> failedOpeners;  // (end, position, marker kind) of openers without a closer
        QString* scratch = nullptr;  // pieces of text gathered for one run
        bool exhausted() const { return work > budget; }
    };

    // Text of one format not yet added as a run: one stretch of the source
    // while the pieces follow each other there, else gathered in a scratch
    // buffer. Added as one run of exactly its size. Only one is open at a
    // time: it is flushed before reading goes into a nested span.
    class PendingText {
    public:
        PendingText(const QString& source, QString& scratch, TMDRuns& out, TMDStyles styles)
            : FSource(source), FScratch(scratch), FOut(out), FStyles(styles) {}

        // The source characters [FROM, TO).
        void Take(int from, int to) {
            if (FGathering) {
                FScratch.append(FSource.constData() + from, to - from);
            } else if (FFrom < 0) {
                FFrom = from;
                FTo = to;
            } else if (from == FTo) {
                FTo = to;
            } else {
                Gather();
                FScratch.append(FSource.constData() + from, to - from);
            }
        }
        void Add(QChar c) {
            Gather();
            FScratch += c;
        }
        void Flush() {
            if (FGathering) {
                AppendRunTo(FOut, MakeRun(QString(FScratch.constData(), FScratch.size()), FStyles));
                FScratch.truncate(0);
                FGathering = false;
            } else if (FFrom >= 0) {
                AppendRunTo(FOut, MakeRun(FSource.mid(FFrom, FTo - FFrom), FStyles));
                FFrom = -1;
            }
        }

    private:
        void Gather() {
            if (FGathering) return;
            FScratch.truncate(0);
            if (FFrom >= 0) FScratch.append(FSource.constData() + FFrom, FTo - FFrom);
            FFrom = -1;
            FGathering = true;
        }

        const QString& FSource;
        QString& FScratch;
        TMDRuns& FOut;
        TMDStyles FStyles;
        int FFrom = -1;
        int FTo = -1;
        bool FGathering = false;
    };

    TMDRuns ReadInline(const QString& text) {
        FTextAnalysis.Reset(text, FFragment);
        return ReadInline(text, FTextAnalysis);
    }

    // T is the analysis of TEXT.
    TMDRuns ReadInline(const QString& text, const InlineText& t) {
        InlineState state{&text, &t, 0, 32 * static_cast<qint64>(t.size()) + 4096, {}, &FScratch};
        // Read into a list that keeps its capacity from one text to the
        // next, then moved into one of exactly the right size.
        int pos = 0;
        ReadSpan(state, pos, t.size(), 0, 0, QStringView(), FRunsScratch);
        TMDRuns out;
        out.reserve(FRunsScratch.size());
        for (TMDRun& run : FRunsScratch) out.append(std::move(run));
        FRunsScratch.clear();
        return out;
    }

    // Reads [pos, end) into Out. With a Closer, stops after the closer and
    // returns true when it is found.
    bool ReadSpan(InlineState& st, int& pos, int end, TMDStyles styles, int depth, QStringView closer,
                  TMDRuns& out) {
        const InlineText& t = *st.text;
        const QStringView s = t.text();
        const QString& source = *st.source;
        PendingText pending(source, *st.scratch, out, styles);
        while (pos < end) {
            const QChar c = s.at(pos);
            ++st.work;

            // 1. Closing the innermost emphasis.
            if (!closer.isEmpty() && c == closer.at(0) && pos > 0 && !IsMarkdownSpace(s.at(pos - 1)) &&
                s.mid(pos, end - pos).startsWith(closer)) {
                const int run = std::min(t.DelimiterRunEnd(pos), end) - pos;
                const bool strong = closer.size() == 2;
                bool ok = strong || run != 2;
                if (ok && c == QLatin1Char('_')) {
                    const int after = pos + static_cast<int>(closer.size());
                    if (after < end && s.at(after).isLetterOrNumber()) ok = false;
                }
                if (ok) {
                    pending.Flush();
                    pos += static_cast<int>(closer.size());
                    return true;
                }
            }

            // 2. A recognised path (fragment mode).
            if (t.fragment()) {
                if (const TMDPathSpan* span = t.PathAt(pos); span && t.PlaceholderEnd(pos) < 0) {
                    ParsedLink link;
                    const bool linkHere = (c == QLatin1Char('!') || c == QLatin1Char('[')) &&
                                          t.ParseLink(pos, c == QLatin1Char('!'), end, link, false);
                    if (!linkHere) {
                        const int count = std::min(span->Count, end - pos);
                        TMDStyles pathStyles = styles;
                        if (!span->WebURL) pathStyles |= StyleBit(msCode);
                        pending.Flush();
                        AppendRunTo(out, MakeRun(source.mid(pos, count), pathStyles));
                        FPathsFound = true;
                        pos += count;
                        continue;
                    }
                }
            }

            // 3. Backslash escape.
            if (c == QLatin1Char('\\') && pos + 1 < end && IsAsciiPunctuation(s.at(pos + 1))) {
                pending.Take(pos + 1, pos + 2);
                pos += 2;
                continue;
            }

            // 4. The three numeric entities.
            if (c == QLatin1Char('&')) {
                const QStringView rest = s.mid(pos, end - pos);
                if (rest.startsWith(QLatin1String("&#32;"))) {
                    pending.Add(QLatin1Char(' '));
                    pos += 5;
                    continue;
                }
                if (rest.startsWith(QLatin1String("&#9;"))) {
                    pending.Add(QLatin1Char('\t'));
                    pos += 4;
                    continue;
                }
                if (rest.startsWith(QLatin1String("&#10;"))) {
                    pending.Add(QLatin1Char('\n'));
                    pos += 5;
                    continue;
                }
            }

            // 5. Placeholder.
            if (c == QLatin1Char('{')) {
                const int e = t.PlaceholderEnd(pos);
                if (e >= 0 && e <= end) {
                    pending.Take(pos, e);
                    pos = e;
                    continue;
                }
            }

            // 6. Code span.
            if (c == QLatin1Char('`')) {
                const int n = t.BacktickRunLength(pos);
                const int e = t.CodeSpanEnd(pos);
                if (e >= 0 && e <= end) {
                    QString code = source.mid(pos + n, e - n - (pos + n));
                    if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
                        !IsAllSpaces(code))
                        code = code.mid(1, code.size() - 2);
                    pending.Flush();
                    AppendRunTo(out, MakeRun(code, styles | StyleBit(msCode)));
                    pos = e;
                    continue;
                }
                pending.Take(pos, pos + n);
                pos += n;
                continue;
            }

            // 7. Link or image.
            const bool image = c == QLatin1Char('!') && pos + 1 < end && s.at(pos + 1) == QLatin1Char('[');
            if ((image || c == QLatin1Char('[')) && depth < kMaxInlineDepth && !st.exhausted()) {
                ParsedLink link;
                bool parsed = t.ParseLink(pos, image, end, link);
                if (parsed) {
                    st.work += link.end - pos;
                    // A label holding an image is no link here either (a
                    // label that runs over several lines escapes the line check).
                    parsed = !LabelHasImage(t, link.labelStart, link.labelEnd);
                }
                if (parsed) {
                    pending.Flush();
                    TMDRuns label;
                    int labelPos = link.labelStart;
                    ReadSpan(st, labelPos, link.labelEnd, image ? 0 : styles, depth + 1, QStringView(), label);
                    if (image) {
                        TMDRun run = MakeImageRun(link.url, RunsText(label, false), link.title);
                        run.Styles = styles & static_cast<TMDStyles>(~StyleBit(msCode));
                        AppendRunTo(out, std::move(run));
                    } else {
                        // The runs of one link share its destination and title.
                        TMDRun target;
                        target.IsLink = true;
                        target.SetLinkURL(link.url);
                        target.SetLinkTitle(link.title);
                        for (TMDRun& run : label) {
                            run.CopyLink(target);
                            AppendRunTo(out, std::move(run));
                        }
                    }
                    pos = link.end;
                    continue;
                }
            }

            // 8. Emphasis opener.
            if ((c == QLatin1Char('*') || c == QLatin1Char('_')) && depth < kMaxInlineDepth) {
                const int run = std::min(t.DelimiterRunEnd(pos), end) - pos;
                const int n = std::min(run, 2);
                const int after = pos + n;
                const bool canOpen = after < end && !IsMarkdownSpace(s.at(after)) &&
                                     !(c == QLatin1Char('_') && pos > 0 && s.at(pos - 1).isLetterOrNumber());
                const qint64 key = (static_cast<qint64>(end) << 32) | (static_cast<qint64>(pos) << 2) |
                                   ((c == QLatin1Char('*') ? 0 : 2) + (n - 1));
                if (canOpen && !st.exhausted() && !st.failedOpeners.contains(key)) {
                    pending.Flush();
                    static constexpr char16_t kMarkers[] = u"**__";
                    const QStringView marker(kMarkers + (c == QLatin1Char('*') ? 0 : 2), n);
                    const TMDStyles inner = styles | (n == 2 ? StyleBit(msBold) : StyleBit(msItalic));
                    // The span is read into Out; without a closer, what it
                    // added is taken back (it only appends runs and text).
                    const qsizetype mark = out.size();
                    const qsizetype lastLength = mark > 0 ? out.last().Text.size() : 0;
                    int p = after;
                    if (ReadSpan(st, p, end, inner, depth + 1, marker, out)) {
                        pos = p;
                        continue;
                    }
                    out.resize(mark);
                    if (mark > 0 && out.last().Text.size() != lastLength) out.last().Text.truncate(lastLength);
                    st.failedOpeners.insert(key);
                }
                pending.Take(pos, pos + n);
                pos += n;
                continue;
            }

            // 9. Plain text up to the next special character or path.
            const int pathLimit = t.fragment() ? std::min(end, t.NextPathStart(pos + 1)) : end;
            const int e = std::max(pos + 1, std::min(pathLimit, t.NextInlineSpecial(pos + 1)));
            pending.Take(pos, e);
            st.work += e - pos;
            pos = e;
        }
        pending.Flush();
        return closer.isEmpty();
    }

    static bool IsAllSpaces(const QString& s) {
        for (QChar c : s)
            if (c != QLatin1Char(' ')) return false;
        return true;
    }

    // ---- Blocks ----
    void ReadBlocks(const Lines& lines, int depth, Blocks& out) {
        TableProbe probe(*this, lines);
        const int n = static_cast<int>(lines.size());
        int i = 0;
        while (i < n) {
            const QStringView line = lines.at(i);

            // 1. Empty lines.
            if (line.isEmpty()) {
                int j = i;
                while (j < n && lines.at(j).isEmpty()) ++j;
                int k = j - i;
                if (out.empty() && j >= n) k += 2;
                for (int e = 0; e < k / 2; ++e) out.push_back(std::make_unique<TMDBlock>(bkParagraph));
                i = j;
                continue;
            }

            // 2. Fenced code.
            QChar fenceChar;
            int fenceLength = 0;
            QString info;
            if (ParseOpeningFence(line, &fenceChar, &fenceLength, &info)) {
                int j = i + 1;
                while (j < n && !IsClosingFence(lines.at(j), fenceChar, fenceLength)) ++j;
                if (j >= n) {
                    AddRaw(out, lines, i, n);
                    i = n;
                } else {
                    auto block = std::make_unique<TMDBlock>(bkCode);
                    block->SetText(JoinLines(lines, i + 1, j));
                    block->SetInfo(info);
                    block->SetEmptyCodeLine(j == i + 2 && lines.at(i + 1).isEmpty());
                    out.push_back(std::move(block));
                    i = j + 1;
                }
                continue;
            }

            // 3. Table.
            if (int end = 0; auto table = probe.TryTable(i, &end)) {
                out.push_back(std::move(table));
                i = end;
                continue;
            }

            // 4. Thematic break.
            if (IsThematicBreakLine(line)) {
                out.push_back(std::make_unique<TMDBlock>(bkThematicBreak));
                ++i;
                continue;
            }

            // 5. ATX heading.
            int level = 0;
            QString headingText;
            // Heading text is judged by its inline syntax (and a leading ">"):
            // a code span of three backticks there is no fence.
            if (ParseAtxHeading(line, &level, &headingText) && !StartsBlockQuote(headingText) &&
                !HasUnsupportedInline(headingText)) {
                auto block = std::make_unique<TMDBlock>(HeadingKind(level));
                block->SetRuns(ReadInline(headingText));
                out.push_back(std::move(block));
                ++i;
                continue;
            }

            // 6. List.
            if (const ListMarker m = ParseListItemLine(line); m.ok && m.indent < 4) {
                i = ReadList(lines, i, depth, out);
                continue;
            }

            // 7. Paragraph, setext heading or source block.
            i = ReadParagraph(lines, i, probe, out);
        }
    }

    static void AddRaw(Blocks& out, const Lines& lines, int from, int to) {
        auto block = std::make_unique<TMDBlock>(bkRaw);
        block->SetText(JoinLines(lines, from, to));
        out.push_back(std::move(block));
    }

    // Answers "does a table start here" in constant time after a linear
    // pass, so paragraphs can ask at every line.
    class TableProbe {
    public:
        TableProbe(MarkdownReader& reader, const Lines& lines) : FReader(reader), FLines(lines) {}

        bool StartsTable(int p) {
            int end = 0;
            return Check(p, &end, nullptr);
        }

        std::unique_ptr<TMDBlock> TryTable(int p, int* end) {
            std::vector<TMDColumnAlignment> alignments;
            if (!Check(p, end, &alignments)) return nullptr;
            const int rows = *end - p - 1;
            const int columns = static_cast<int>(alignments.size());
            auto block = std::make_unique<TMDBlock>(bkParagraph);
            block->InitTable(rows, columns);
            TMDTable* table = block->Table();
            for (int c = 0; c < columns; ++c) table->SetAlignment(c, alignments[c]);
            int row = 0;
            for (int line = p; line < *end; ++line) {
                if (line == p + 1) continue;
                const QStringList cells = SplitRow(FLines.at(line));
                for (int c = 0; c < columns; ++c)
                    table->Cell(row * columns + c)->SetRuns(FReader.ReadInline(cells.at(c)));
                ++row;
            }
            return block;
        }

    private:
        struct RowInfo {
            bool computed = false;
            bool isRow = false;   // non-empty and contains "|"
            bool good = false;    // no indented start and no unsupported cell
            int cells = 0;
        };

        // Only lines near a possible table are ever looked at, so what is
        // known of lines is kept by line number, not for every line.
        const RowInfo& Info(int line) {
            RowInfo& info = FInfo[line];
            if (info.computed) return info;
            info.computed = true;
            const QStringView text = FLines.at(line);
            info.isRow = ContainsChar(text, u'|');
            if (!info.isRow) return info;
            const QStringList cells = SplitRow(text);
            info.cells = static_cast<int>(cells.size());
            info.good = !StartsIndentedCode(text);
            for (const QString& cell : cells) {
                if (!info.good) break;
                if (StartsBlockQuote(cell) || FReader.HasUnsupportedInline(cell)) info.good = false;
            }
            return info;
        }

        // End of the run of consecutive good rows with the cell count of
        // LINE, starting there.
        int SameRowsEnd(int line) {
            if (const int known = Known(FSameEnd, line); known >= 0) return known;
            // Walk forward, then fill in backwards.
            int j = line;
            const int cells = Info(line).cells;
            while (j < static_cast<int>(FLines.size())) {
                const RowInfo& r = Info(j);
                if (!r.isRow || !r.good || r.cells != cells) break;
                if (const int known = Known(FSameEnd, j); j > line && known >= 0) {
                    j = known;
                    break;
                }
                ++j;
            }
            for (int k = line; k < j && Known(FSameEnd, k) < 0; ++k) FSameEnd[k] = j;
            const int known = Known(FSameEnd, line);
            return known >= 0 ? known : j;
        }

        int RowsEnd(int line) {
            if (const int known = Known(FRowsEnd, line); known >= 0) return known;
            int j = line;
            while (j < static_cast<int>(FLines.size()) && Info(j).isRow && Known(FRowsEnd, j) < 0) ++j;
            const int next = j < static_cast<int>(FLines.size()) ? Known(FRowsEnd, j) : -1;
            const int end = next >= 0 ? next : j;
            for (int k = line; k < j; ++k) FRowsEnd[k] = end;
            return line < j ? end : line;
        }

        // The end stored for LINE, or -1.
        static int Known(const std::unordered_map<int, int>& ends, int line) {
            const auto it = ends.find(line);
            return it == ends.end() ? -1 : it->second;
        }

        bool Check(int p, int* end, std::vector<TMDColumnAlignment>* alignments) {
            const int n = static_cast<int>(FLines.size());
            if (p + 1 >= n) return false;
            const QStringView header = FLines.at(p);
            const QStringView delimiter = FLines.at(p + 1);
            if (!ContainsChar(header, u'|') || !ContainsChar(delimiter, u'|')) return false;
            if (StartsIndentedCode(header)) return false;
            const QStringList delimiterCells = SplitRow(delimiter);
            const int columns = static_cast<int>(delimiterCells.size());
            if (columns < 1 || columns > kMaxTableColumns) return false;
            std::vector<TMDColumnAlignment> aligns(columns);
            for (int c = 0; c < columns; ++c)
                if (!ParseDelimiterCell(delimiterCells.at(c), aligns[c])) return false;
            const RowInfo& head = Info(p);
            if (head.cells != columns || !head.good) return false;
            const int bodyStart = p + 2;
            const int bodyEnd = bodyStart < n ? RowsEnd(bodyStart) : bodyStart;
            if (bodyEnd - p - 1 > kMaxTableRows) return false;
            if (bodyEnd > bodyStart) {
                if (Info(bodyStart).cells != columns) return false;
                if (SameRowsEnd(bodyStart) < bodyEnd) return false;
            }
            *end = bodyEnd;
            if (alignments) *alignments = std::move(aligns);
            return true;
        }

        MarkdownReader& FReader;
        const Lines& FLines;
        std::unordered_map<int, RowInfo> FInfo;
        std::unordered_map<int, int> FSameEnd;
        std::unordered_map<int, int> FRowsEnd;
    };

    int ReadParagraph(const Lines& lines, int start, TableProbe& probe, Blocks& out) {
        const int n = static_cast<int>(lines.size());
        const QStringView first = lines.at(start);
        const QStringView* second = start + 1 < n ? &lines.at(start + 1) : nullptr;
        int i = start + 1;
        if (LooksLikeFailedTable(first, second)) return AddRawParagraph(lines, start, i, out);

        // The lines a paragraph takes while none of them turns it into a source block.
        int setextLevel = 0;
        bool indentedItem = false;
        while (i < n) {
            const QStringView line = lines.at(i);
            if (line.isEmpty()) break;
            if (const int level = SetextUnderlineLevel(line)) {
                setextLevel = level;
                break;
            }
            const QStringView* next = i + 1 < n ? &lines.at(i + 1) : nullptr;
            if (ParseAtxHeading(line) || IsThematicBreakLine(line) || probe.StartsTable(i) ||
                LooksLikeFailedTable(line, next) || ParseOpeningFence(line))
                break;
            if (const ListMarker m = ParseListItemLine(line); m.ok) {
                if (m.indent < 4) break;
                indentedItem = true;
                break;
            }
            ++i;
        }

        // Its text is read once; each line is then checked on its own.
        const QString text = JoinLines(lines, start, i);
        FTextAnalysis.Reset(text, FFragment);
        const InlineText& t = FTextAnalysis;
        int lineStart = 0;
        for (int k = start; k < i; ++k) {
            const int lineEnd = lineStart + static_cast<int>(lines.at(k).size());
            const bool unsupported = FFragment ? HasUnsupportedLine(lines.at(k), k == start)
                                               : HasUnsupportedTextLine(t, lineStart, lineEnd, k == start);
            // From here on the block is source: it runs to the next empty line.
            if (unsupported) return AddRawParagraph(lines, start, i, out);
            lineStart = lineEnd + 1;
        }
        if (indentedItem) return AddRawParagraph(lines, start, i, out);

        auto block = std::make_unique<TMDBlock>(setextLevel ? HeadingKind(setextLevel) : bkParagraph);
        block->SetRuns(ReadInline(text, t));
        out.push_back(std::move(block));
        return setextLevel ? i + 1 : i;
    }

    // A source block from line START to the first empty line at or after FROM.
    static int AddRawParagraph(const Lines& lines, int start, int from, Blocks& out) {
        int end = from;
        while (end < static_cast<int>(lines.size()) && !lines.at(end).isEmpty()) ++end;
        AddRaw(out, lines, start, end);
        return end;
    }

    // Removes Columns columns of indentation from a line; a tab that reaches
    // past the column leaves its excess as spaces. The result is a view of
    // the line unless it needs those spaces, which then go to Store.
    static QStringView Deindent(QStringView line, int columns, std::vector<QString>& store) {
        int col = 0, i = 0;
        while (i < line.size() && col < columns) {
            const QChar c = line.at(i);
            if (c == QLatin1Char(' ')) ++col;
            else if (c == QLatin1Char('\t')) col = (col / 4 + 1) * 4;
            else break;
            ++i;
        }
        if (col <= columns) return line.mid(i);
        QString padded(col - columns, QLatin1Char(' '));
        padded += line.mid(i);
        store.push_back(std::move(padded));
        return store.back();
    }

    // Reads the list starting at line P; returns the line after it.
    int ReadList(const Lines& lines, int p, int depth, Blocks& out) {
        const int n = static_cast<int>(lines.size());
        const ListMarker firstMarker = ParseListItemLine(lines.at(p));
        const int base = firstMarker.indent;

        // Extent.
        bool unsupported = false;
        int end = p + 1;
        while (end < n) {
            const QStringView line = lines.at(end);
            if (!IsBlank(line)) {
                if (IsThematicBreakLine(line) && Indentation(line) <= base) break;
                ++end;
                continue;
            }
            int r = end;
            while (r < n && IsBlank(lines.at(r))) ++r;
            if (r >= n) break;
            const int runLength = r - end;
            const QStringView next = lines.at(r);
            const int indent = Indentation(next);
            if (IsThematicBreakLine(next) && indent <= base) break;
            if (runLength >= 2 && indent <= base) break;
            if (indent == 0 && !ParseListItemLine(next).ok) break;
            if (runLength >= 2) unsupported = true;
            end = r;
        }
        if (depth > kMaxListDepth) unsupported = true;

        std::vector<std::unique_ptr<TMDBlock>> blocks;
        int k = p;
        while (!unsupported && k < end) {
            const ListMarker m = ParseListItemLine(lines.at(k));
            if (!m.ok || m.indent != base) {
                unsupported = true;
                break;
            }
            // The item's lines without its marker and indentation: views of
            // the lines read, or of strings kept in Store.
            std::vector<QString> store;
            Lines itemLines{lines.at(k).mid(m.contentStart)};
            const QStringView first = itemLines.front();
            const bool startsWithFence = StartsWithAscii(first, "```") || StartsWithAscii(first, "~~~");
            bool previousBlank = false, hasEmptyLine = false;
            int j = k + 1;
            for (; j < end && !unsupported; ++j) {
                const QStringView line = lines.at(j);
                const ListMarker lm = ParseListItemLine(line);
                if (lm.ok && lm.indent == base) break;
                if (IsBlank(line)) {
                    itemLines.emplace_back();
                    previousBlank = true;
                    hasEmptyLine = true;
                    continue;
                }
                if (Indentation(line) >= m.contentColumn) {
                    itemLines.push_back(Deindent(line, m.contentColumn, store));
                } else {
                    const QStringView* next = j + 1 < end ? &lines.at(j + 1) : nullptr;
                    if (previousBlank || hasEmptyLine || startsWithFence || lm.ok || ParseAtxHeading(line) ||
                        IsThematicBreakLine(line) || ParseOpeningFence(line) ||
                        LooksLikeFailedTable(line, next) || IsDelimiterLike(line) || StartsBlockQuote(line))
                        unsupported = true;
                    itemLines.push_back(line);
                }
                previousBlank = false;
            }
            if (unsupported) break;
            // Blank lines at the end belong to no block of the item.
            while (itemLines.size() > 1 && itemLines.back().isEmpty()) itemLines.pop_back();

            Blocks sub;
            ReadBlocks(itemLines, depth + 1, sub);
            // A first paragraph becomes the item itself.
            std::unique_ptr<TMDBlock> item;
            size_t from = 0;
            if (!sub.empty() && sub[0]->Kind() == bkParagraph) {
                item = std::move(sub[0]);
                item->SetKind(m.kind);
                from = 1;
            } else {
                item = std::make_unique<TMDBlock>(m.kind);
            }
            item->SetNumber(m.number);
            const std::int64_t itemID = item->ID();
            blocks.push_back(std::move(item));
            for (size_t b = from; b < sub.size() && !unsupported; ++b) {
                TMDBlock* block = sub[b].get();
                if (block->Kind() == bkRaw) {
                    unsupported = true;
                } else if (IsListItemKind(block->Kind()) || block->ListOwnerID() != 0) {
                    if (block->ListLevel() + 1 > kMaxListLevel) unsupported = true;
                    else block->SetListLevel(block->ListLevel() + 1);
                } else {
                    block->SetListOwner(itemID, 0);
                }
            }
            if (unsupported) break;
            blocks.insert(blocks.end(), std::make_move_iterator(sub.begin() + static_cast<std::ptrdiff_t>(from)),
                          std::make_move_iterator(sub.end()));
            k = j;
        }

        if (unsupported) {
            AddRaw(out, lines, p, end);
        } else {
            out.insert(out.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
        }
        return end;
    }

    bool FFragment;
    bool FHasReferenceDefinitions = false;
    // Analyses kept from one text to the next: one for the checks of single
    // lines, one for the text being read.
    mutable InlineText FLineAnalysis;
    InlineText FTextAnalysis;
    QString FScratch;  // gathered run text while reading inline text
    TMDRuns FRunsScratch;  // the runs of the inline text being read
    bool FPathsFound = false;
};

}  // namespace

std::unique_ptr<TMDDocument> ReadMarkdown(const QString& text) {
    MarkdownReader reader(false);
    return reader.Read(text);
}

std::unique_ptr<TMDDocument> ReadMarkdownFragment(const QString& text, bool& pathsFound) {
    MarkdownReader reader(true);
    auto doc = reader.Read(text);
    pathsFound = reader.PathsFound();
    return doc;
}

QString DecodeMarkdownBytes(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw EEncodingError(LookupText(SMDInvalidUTF8));
    return text;
}

std::unique_ptr<TMDDocument> ReadMarkdownBytes(const QByteArray& bytes) {
    return ReadMarkdown(DecodeMarkdownBytes(bytes));
}

std::unique_ptr<TMDDocument> ReadMarkdownFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    QString text;
    {
        // The bytes go as soon as they are decoded.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw EFileError(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
        text = DecodeMarkdownBytes(bytes);
    }
    auto doc = ReadMarkdown(text);
    doc->SetBaseDirectory(QFileInfo(fileName).absolutePath());
    return doc;
}

}  // namespace quenlith
