#pragma once

// Shared analysis of one inline text (a paragraph, heading, cell or line):
// where code spans end, which brackets match, and how inline links parse.
// Everything is precomputed or answered in logarithmic time, so that readers
// that try constructs at many positions stay linear in the text.

#include "markdown/paths.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVector>

#include <unordered_map>
#include <vector>

namespace quenlith::detail {

inline bool IsAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}
// The reader's white space: space, tab, line feed, carriage return.
inline bool IsMarkdownSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// The first place at or after FROM where C stands, or -1; eight characters
// at a time, without the set-up of a library search, since most texts
// searched here are short lines.
qsizetype IndexOfChar(QStringView text, char16_t c, qsizetype from = 0);
inline bool ContainsChar(QStringView text, char16_t c) { return IndexOfChar(text, c) >= 0; }

// Whether TEXT starts with the ASCII PREFIX, tested in place: the prefixes
// of block syntax are a few characters, checked on every line.
template <qsizetype N>
inline bool StartsWithAscii(QStringView text, const char (&prefix)[N]) {
    if (text.size() < N - 1) return false;
    for (qsizetype i = 0; i < N - 1; ++i)
        if (text.at(i).unicode() != static_cast<char16_t>(prefix[i])) return false;
    return true;
}

// Whether the text (split into lines) reads as having link reference
// definitions: a line that starts with "[" and holds "]:", or a label that
// runs over lines and is followed by ":".
bool HasReferenceDefinitions(const QStringList& lines);
bool HasReferenceDefinitions(const std::vector<QStringView>& lines);

struct ParsedLink {
    int labelStart = 0;  // first character of the label
    int labelEnd = 0;    // the closing "]"
    int end = 0;         // just after the closing ")"
    QString url;
    QString title;
};

// The analysis keeps only the places of the few characters that can start
// syntax, so that it costs little beyond one look at each character.
class InlineText {
public:
    InlineText() = default;
    // TEXT must outlive the analysis.
    InlineText(QStringView text, bool fragment) { Reset(text, fragment); }
    // Analyses another text, keeping the buffers.
    void Reset(QStringView text, bool fragment);

    QStringView text() const { return FText; }
    int size() const { return static_cast<int>(FText.size()); }
    QChar at(int p) const { return FText[p]; }

    // For a backtick at P: the position after the closing run of a code span
    // that opens at P, or -1 when the backticks are literal.
    int CodeSpanEnd(int p) const;
    // Length of the backtick run starting at P.
    int BacktickRunLength(int p) const;
    // For a "*" or "_" at P: the place just after the run of that character
    // that P stands in. Readers that look at every place of a long run get
    // its length at once instead of counting it again each time.
    int DelimiterRunEnd(int p) const;
    // The "]" matching the "[" at P, or -1.
    int BracketMatch(int p) const;
    // Parses "[label](dest "title")" (or "![...](...)" when Image) at P, not
    // reaching past Limit. Without WithText only the places are filled in:
    // the destination and title are not decoded.
    bool ParseLink(int p, bool image, int limit, ParsedLink& out, bool withText = true) const;
    // The first "[" / "]" at or after P, or -1.
    int NextOpenBracket(int p) const { return NextIn(FOpens, p); }
    int NextCloseBracket(int p) const { return NextIn(FCloses, p); }
    // End of the placeholder starting at P ("{{" .. "}}" on one line), or -1.
    int PlaceholderEnd(int p) const;
    // The first character at or after P that is one of ! & * [ ] \ _ ` { } ~ <
    // (the characters that can start or end inline syntax), or size().
    int NextSyntax(int p) const;
    // The first of ! & * [ \ _ ` { at or after P, or size().
    int NextInlineSpecial(int p) const;

    // Fragment mode: recognised paths and web addresses.
    bool fragment() const { return FFragment; }
    // The path span starting at P (0-based) or nullptr.
    const TMDPathSpan* PathAt(int p) const;
    // 0-based start of the first path span at or after P, or size().
    int NextPathStart(int p) const;

private:
    struct BacktickRun {
        int start;
        int length;
    };
    static int NextIn(const std::vector<int>& positions, int p);
    int RunIndexAt(int p) const;
    int LineEnd(int p) const;

    QStringView FText;
    bool FFragment = false;
    std::vector<int> FSyntax;  // places of the syntax characters, ascending
    std::vector<BacktickRun> FRuns;
    std::vector<int> FNextSameRun;  // per run: the next run of the same length, or -1
    std::vector<BacktickRun> FDelimiterRuns;  // runs of "*" and of "_", ascending
    // Run indexes by length, built on the first lookup from inside a run.
    mutable std::unordered_map<int, std::vector<int>> FRunsByLength;
    std::vector<int> FLineFeeds;
    std::vector<int> FOpens;      // places of "["
    std::vector<int> FOpenMatch;  // per "[": its "]", or -1
    std::vector<int> FCloses;     // places of "]"
    std::vector<int> FBraces;     // places of "}}"
    QVector<TMDPathSpan> FPaths;  // 1-based starts, ascending
    QHash<int, int> FPathIndex;    // 0-based start -> index in FPaths
};

}  // namespace quenlith::detail
