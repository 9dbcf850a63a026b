/*
 * Models a Markdown document as an ordered list of owned blocks, where each block holds formatted
 * runs (text with styles, link or image data) together with their joined text, or a table of
 * paragraph cells instead. Free functions handle surrogate-aware offsets, word boundaries, newline
 * normalization, "{{...}}" placeholder detection and the merging of neighbouring runs that share a
 * format. Every change stamps the block or table with a new revision from a process-wide counter,
 * and a table reports the highest revision among itself and its cells. Lists are flat: items carry
 * a level, and other blocks join an item through its block ID. NormalizeLists repairs those
 * levels, and ListPlan derives indentation, numbering and grouping from them.
 */
#include "markdown/model.h"

#include "markdown/strings.h"
#include "platform/errors.h"

#include <QDir>

#include <algorithm>
#include <atomic>

namespace quenlith {
namespace {

// Block IDs and revisions are unique and increasing within the process.
// Readers may run on worker threads, so the counters are atomic.
std::atomic<std::int64_t> gBlockIDCounter{0};
std::atomic<std::int64_t> gRevisionCounter{0};

// Returns the value after the increment, so the first ID is 1 and 0 is never a block ID; the list
// code below uses an owner ID of 0 to mean "no owner". Relaxed ordering is enough because only
// uniqueness and growth matter, not ordering against other memory.
std::int64_t NextBlockID() { return gBlockIDCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
std::int64_t NextRevision() { return gRevisionCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

// Counts the decimal digits of n: 9 gives 1, 10 gives 2, 123 gives 3; zero and negative values
// give 1.
int DecimalDigits(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Yields the whole code point when index points at either half of a valid surrogate pair; an
// unpaired surrogate comes back as its own 16-bit value.
char32_t CodePointAt(const QString& s, int index) {
    const QChar c = s.at(index);
    if (c.isHighSurrogate() && index + 1 < s.size() && s.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(index + 1));
    if (c.isLowSurrogate() && index > 0 && s.at(index - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(index - 1), c);
    return c.unicode();
}

// Builds "[label](<url> \"title\")", or the same with a leading "!" for images, leaving out the
// title part when the title is empty. For example, label "a" with url "x y" gives "[a](<x y>)".
// The extra 10 reserved characters cover the most fixed punctuation this can add.
QString WriteLinkSyntax(const QString& label, const QString& url, const QString& title, bool image) {
    QString out;
    out.reserve(label.size() + url.size() + title.size() + 10);
    out += image ? QStringLiteral("![") : QStringLiteral("[");
    out += label;
    out += QStringLiteral("](<");
    out += url;
    out += QLatin1Char('>');
    if (!title.isEmpty()) {
        out += QStringLiteral(" \"");
        out += title;
        out += QLatin1Char('"');
    }
    out += QLatin1Char(')');
    return out;
}

}  // namespace

// ---- Kinds -----------------------------------------------------------------

bool IsListItemKind(TMDBlockKind kind) { return kind == bkBullet || kind == bkNumber; }

// Works because HeadingLevel returns 0 for every kind that is not a heading.
bool IsHeadingKind(TMDBlockKind kind) { return HeadingLevel(kind) != 0; }

bool IsVerbatimKind(TMDBlockKind kind) { return kind == bkCode || kind == bkRaw; }

// SetRuns strips the runs of these kinds down to unstyled text with no link or image data.
bool IsPlainRunKind(TMDBlockKind kind) { return kind == bkCode || kind == bkRaw || kind == bkThematicBreak; }

int HeadingLevel(TMDBlockKind kind) {
    switch (kind) {
    case bkHeading1: return 1;
    case bkHeading2: return 2;
    case bkHeading3: return 3;
    case bkHeading4: return 4;
    case bkHeading5: return 5;
    case bkHeading6: return 6;
    default: return 0;
    }
}

// Inverse of HeadingLevel; any level outside 1..6 throws instead of indexing past the table.
TMDBlockKind HeadingKind(int level) {
    static constexpr TMDBlockKind kinds[] = {bkHeading1, bkHeading2, bkHeading3, bkHeading4, bkHeading5, bkHeading6};
    if (level < 1 || level > 6) throw EArgumentOutOfRange(QStringLiteral("Level"));
    return kinds[level - 1];
}

// Values outside the listed kinds fall through to an empty caption.
QString BlockKindCaption(TMDBlockKind kind) {
    switch (kind) {
    case bkParagraph: return LookupText(SMDParagraph);
    case bkHeading1: return LookupText(SMDHeading1);
    case bkHeading2: return LookupText(SMDHeading2);
    case bkHeading3: return LookupText(SMDHeading3);
    case bkHeading4: return LookupText(SMDHeading4);
    case bkHeading5: return LookupText(SMDHeading5);
    case bkHeading6: return LookupText(SMDHeading6);
    case bkBullet: return LookupText(SMDBulletList);
    case bkNumber: return LookupText(SMDNumberList);
    case bkCode: return LookupText(SMDCodeBlock);
    case bkRaw: return LookupText(SMDRawBlock);
    case bkTable: return LookupText(SMDTable);
    case bkThematicBreak: return LookupText(SMDThematicBreak);
    }
    return {};
}

// ---- Runs ------------------------------------------------------------------

const QString& TMDRun::EmptyText() {
    // A function-local static, so the returned reference stays valid for the life of the program.
    static const QString empty;
    return empty;
}

// Allocates the link record only on first write access; the constData() check itself allocates
// nothing.
TMDRunLink& TMDRun::Link() {
    if (!FLink.constData()) FLink = new TMDRunLink;
    return *FLink.data();
}

TMDRunImage& TMDRun::Image() {
    if (!FImage.constData()) FImage = new TMDRunImage;
    return *FImage.data();
}

// An empty value on a run with no link record returns early, so clearing a field never creates a
// record; the same rule holds for the four setters below.
void TMDRun::SetLinkURL(const QString& value) {
    if (value.isEmpty() && !FLink.constData()) return;
    Link().URL = value;
}

void TMDRun::SetLinkTitle(const QString& value) {
    if (value.isEmpty() && !FLink.constData()) return;
    Link().Title = value;
}

void TMDRun::SetImageSource(const QString& value) {
    if (value.isEmpty() && !FImage.constData()) return;
    Image().Source = value;
}

void TMDRun::SetImageAlt(const QString& value) {
    if (value.isEmpty() && !FImage.constData()) return;
    Image().Alt = value;
}

void TMDRun::SetImageTitle(const QString& value) {
    if (value.isEmpty() && !FImage.constData()) return;
    Image().Title = value;
}

// Takes both the flag and the link record itself from the source, so SameLink's pointer comparison
// succeeds between the two runs.
void TMDRun::CopyLink(const TMDRun& from) {
    IsLink = from.IsLink;
    FLink = from.FLink;
}

void TMDRun::ClearLink() {
    IsLink = false;
    FLink.reset();
}

void TMDRun::ClearImage() {
    IsImage = false;
    FImage.reset();
}

// Equal styles, image flag and link are required first; a shared image record then settles it,
// otherwise the three image fields are compared one by one.
bool TMDRun::SameFormat(const TMDRun& o) const {
    if (Styles != o.Styles || IsImage != o.IsImage || !SameLink(o)) return false;
    if (FImage.constData() == o.FImage.constData()) return true;
    return ImageSource() == o.ImageSource() && ImageAlt() == o.ImageAlt() && ImageTitle() == o.ImageTitle();
}

bool TMDRun::SameLink(const TMDRun& o) const {
    if (IsLink != o.IsLink) return false;
    if (FLink.constData() == o.FLink.constData()) return true;
    return LinkURL() == o.LinkURL() && LinkTitle() == o.LinkTitle();
}

// Orders lexicographically by block, then cell, then offset, returning -1, 0 or 1.
int TMDPosition::Compare(const TMDPosition& o) const {
    if (Block != o.Block) return Block < o.Block ? -1 : 1;
    if (Cell != o.Cell) return Cell < o.Cell ? -1 : 1;
    if (Offset != o.Offset) return Offset < o.Offset ? -1 : 1;
    return 0;
}

// ---- Text routines ---------------------------------------------------------

void ValidateMarkdownText(const QString& text) {
    // Throws on any NUL character or unpaired surrogate; a valid high/low pair is stepped over as
    // one unit.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isNull() || c.isLowSurrogate()) throw EArgumentError(LookupText(SMDInvalidText));
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate()) throw EArgumentError(LookupText(SMDInvalidText));
            ++i;
        }
    }
}

// Turns CRLF and lone CR into LF, for example "a\r\nb\rc" becomes "a\nb\nc"; text without any CR
// is returned as is.
QString NormalizeNewlines(const QString& s) {
    qsizetype cr = s.indexOf(QLatin1Char('\r'));
    if (cr < 0) return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    while (cr >= 0) {
        out.append(s.constData() + from, cr - from);
        out += QLatin1Char('\n');
        from = cr + 1;
        // Skipping the LF that follows a CR makes a CRLF pair yield one newline, not two.
        if (from < s.size() && s.at(from) == QLatin1Char('\n')) ++from;
        cr = s.indexOf(QLatin1Char('\r'), from);
    }
    out.append(s.constData() + from, s.size() - from);
    return out;
}

// Clamps to [0, size] and then steps back off the middle of a surrogate pair. For example, in "x"
// followed by one astral character (size 3), offset 2 sits between the halves and becomes 1.
int ClampToCodePoint(const QString& s, int offset) {
    offset = std::clamp(offset, 0, static_cast<int>(s.size()));
    if (offset > 0 && offset < s.size() && s.at(offset - 1).isHighSurrogate() && s.at(offset).isLowSurrogate())
        --offset;
    return offset;
}

// Snaps the offset first, then moves back one code point, two UTF-16 units when it crosses a pair;
// 0 stays 0.
int PreviousCodePoint(const QString& s, int offset) {
    offset = ClampToCodePoint(s, offset);
    if (offset == 0) return 0;
    --offset;
    if (offset > 0 && s.at(offset).isLowSurrogate() && s.at(offset - 1).isHighSurrogate()) --offset;
    return offset;
}

// Moves forward one code point after snapping; offsets at or past the end return the string
// length.
int NextCodePoint(const QString& s, int offset) {
    offset = ClampToCodePoint(s, offset);
    if (offset >= s.size()) return static_cast<int>(s.size());
    ++offset;
    if (offset < s.size() && s.at(offset - 1).isHighSurrogate() && s.at(offset).isLowSurrogate()) ++offset;
    return offset;
}

// Classifies the code point at index: 0 for whitespace or an index outside the string, 1 for
// letters, digits, marks and connector punctuation, 3 for U+FFFC and Symbol_Other, and 2 for
// everything else. The word-boundary functions treat each class-3 character as a word of its own.
int CharClass(const QString& s, int index) {
    if (index < 0 || index >= s.size()) return 0;
    const char32_t cp = CodePointAt(s, index);
    if (cp == 0xFFFC) return 3;
    if (QChar::isSpace(cp)) return 0;
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Punctuation_Connector:
        return 1;
    case QChar::Symbol_Other:
        return 3;
    default:
        return 2;
    }
}

// Skips whitespace backwards, then steps over either one class-3 character or a whole run of the
// class found. For example, in "foo bar" offset 7 gives 4, and in "foo " offset 4 gives 0.
int PreviousWordBoundary(const QString& s, int offset) {
    int o = ClampToCodePoint(s, offset);
    while (o > 0) {
        const int p = PreviousCodePoint(s, o);
        if (CharClass(s, p) != 0) break;
        o = p;
    }
    if (o == 0) return 0;
    int p = PreviousCodePoint(s, o);
    const int cls = CharClass(s, p);
    if (cls == 3) return p;
    o = p;
    while (o > 0) {
        p = PreviousCodePoint(s, o);
        if (CharClass(s, p) != cls) break;
        o = p;
    }
    return o;
}

// Mirror of PreviousWordBoundary: leaves the run of the current class, or one class-3 character,
// and then skips any whitespace after it. For example, in "foo bar" offset 0 gives 4.
int NextWordBoundary(const QString& s, int offset) {
    int o = ClampToCodePoint(s, offset);
    const int len = static_cast<int>(s.size());
    if (o < len) {
        const int cls = CharClass(s, o);
        if (cls == 3) {
            o = NextCodePoint(s, o);
        } else {
            while (o < len && CharClass(s, o) == cls) o = NextCodePoint(s, o);
        }
    }
    while (o < len && CharClass(s, o) == 0) o = NextCodePoint(s, o);
    return o;
}

bool IsThematicBreakLine(const QString& s) { return IsThematicBreakLine(QStringView(s)); }

// Accepts up to three leading spaces, then a marker of '-', '*' or '_', then only that marker,
// spaces and tabs, with at least three markers in all. "- - -" passes, "--" fails, and four
// leading spaces fail because the fourth space is not a marker.
bool IsThematicBreakLine(QStringView s) {
    int i = 0;
    const int len = static_cast<int>(s.size());
    while (i < len && i < 3 && s.at(i) == QLatin1Char(' ')) ++i;
    if (i >= len) return false;
    const QChar marker = s.at(i);
    if (marker != QLatin1Char('-') && marker != QLatin1Char('*') && marker != QLatin1Char('_')) return false;
    int count = 0;
    for (; i < len; ++i) {
        const QChar c = s.at(i);
        if (c == marker) ++count;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    }
    return count >= 3;
}

namespace {

// The first place at or after FROM (not negative) where C stands twice in a
// row, or -1. Searching for the single character is much faster than
// searching for the pair.
qsizetype IndexOfPair(const QString& s, QChar c, qsizetype from) {
    // Keeping p below the last index guarantees that p + 1 is a valid index.
    const qsizetype last = s.size() - 1;
    for (qsizetype p = s.indexOf(c, from); p >= 0 && p < last; p = s.indexOf(c, p + 1))
        if (s.at(p + 1) == c) return p;
    return -1;
}

}  // namespace

// Finds the next "{{...}}" at or after from, sets first and after (one past the closing braces)
// and moves from to after, so repeated calls walk the string left to right. On failure from is set
// to the length.
bool FindPlaceholder(const QString& s, int& from, int& first, int& after) {
    const int len = static_cast<int>(s.size());
    int i = std::max(from, 0);
    while (i + 1 < len) {
        const int open = static_cast<int>(IndexOfPair(s, QLatin1Char('{'), i));
        if (open < 0) break;
        // The closing "}}" must come before the end of the line and before
        // the next image: a placeholder is one run of text, and taking an
        // image into it would turn the image into a plain character.
        int lineEnd = static_cast<int>(s.indexOf(QLatin1Char('\n'), open));
        if (lineEnd < 0) lineEnd = len;
        const int image = static_cast<int>(s.indexOf(kObjectChar, open));
        const int boundary = image >= 0 && image < lineEnd ? image : lineEnd;
        // The search starts after the opening pair, so "{{}}" matches with empty content (first 0,
        // after 4), and the braces of one pair are never reused as the other.
        int close = static_cast<int>(IndexOfPair(s, QLatin1Char('}'), open + 2));
        // A closing pair that is missing, or that ends past the line end or the next object
        // character, rejects this opening pair.
        if (close < 0 || close + 2 > boundary) {
            // No placeholder can start later before that boundary either.
            i = boundary + 1;
            continue;
        }
        // The shortest stretch: the last "{{" that still ends at this "}}".
        int start = open;
        // For example, "{{{x}}" finds the opening pair at 0 and the closing pair at 4, and the
        // backward scan picks the pair at 1, giving "{{x}}".
        for (int k = close - 2; k > open; --k) {
            if (s.at(k) == QLatin1Char('{') && s.at(k + 1) == QLatin1Char('{')) {
                start = k;
                break;
            }
        }
        first = start;
        after = close + 2;
        from = after;
        return true;
    }
    from = len;
    return false;
}

// Widens [lo, hi] so that every placeholder it touches is covered whole. An empty range (a caret)
// grows only when it lies strictly inside a placeholder, so a caret at either edge stays put; for
// example, in "a {{x}} b" the caret 3 becomes lo 2, hi 7.
void ExpandToPlaceholders(const QString& s, int& lo, int& hi) {
    if (IndexOfPair(s, QLatin1Char('{'), 0) < 0) return;
    int from = 0, first = 0, after = 0;
    const int origLo = lo, origHi = hi;
    while (FindPlaceholder(s, from, first, after)) {
        // Later placeholders cannot overlap the range any more.
        if (first >= origHi && first >= origLo) break;
        const bool overlaps =
            origLo == origHi ? (first < origLo && origLo < after) : (first < origHi && after > origLo);
        if (overlaps) {
            lo = std::min(lo, first);
            hi = std::max(hi, after);
        }
    }
}

// Builds a plain run with no link or image data.
TMDRun MakeRun(const QString& text, TMDStyles styles) {
    TMDRun run;
    run.Text = text;
    run.Styles = styles;
    return run;
}

// An image run holds the object character as its text, and its data sits in the image record.
TMDRun MakeImageRun(const QString& source, const QString& alt, const QString& title) {
    TMDRun run;
    run.Text = QString(kObjectChar);
    run.IsImage = true;
    run.SetImageSource(source);
    run.SetImageAlt(alt);
    run.SetImageTitle(title);
    return run;
}

// Empty text yields no runs at all, in keeping with the rule that no run is empty.
TMDRuns MakeRuns(const QString& text, TMDStyles styles) {
    TMDRuns runs;
    if (!text.isEmpty()) {
        runs.reserve(1);
        runs.append(MakeRun(text, styles));
    }
    return runs;
}

// Drops empty runs and appends text to the last run when both share a format and neither is an
// image; images never merge, so each keeps exactly one object character.
void AppendRunTo(TMDRuns& a, const TMDRun& run) {
    if (run.Text.isEmpty()) return;
    if (!a.isEmpty()) {
        TMDRun& last = a.last();
        if (!last.IsImage && !run.IsImage && last.SameFormat(run)) {
            last.Text += run.Text;
            return;
        }
    }
    a.append(run);
}

void AppendRunTo(TMDRuns& a, TMDRun&& run) {
    if (run.Text.isEmpty()) return;
    if (!a.isEmpty()) {
        TMDRun& last = a.last();
        if (!last.IsImage && !run.IsImage && last.SameFormat(run)) {
            last.Text += run.Text;
            return;
        }
    }
    a.append(std::move(run));
}

void AppendRunsTo(TMDRuns& a, const TMDRuns& b) {
    for (const TMDRun& run : b) AppendRunTo(a, run);
}

// Each run is moved out of b, and b is cleared afterwards rather than left holding moved-from
// runs.
void AppendRunsTo(TMDRuns& a, TMDRuns&& b) {
    for (TMDRun& run : b) AppendRunTo(a, std::move(run));
    b.clear();
}

TMDRuns AppendRuns(const TMDRuns& a, const TMDRuns& b) {
    TMDRuns out = a;
    AppendRunsTo(out, b);
    return out;
}

// Without link syntax, image runs contribute their alt text and links contribute just their text.
// With it, each stretch of runs sharing one link becomes "[label](<url>)", with the label rendered
// recursively, and each image becomes "![alt](<source>)".
QString RunsText(const TMDRuns& runs, bool linkSyntax) {
    QString out;
    if (!linkSyntax) {
        for (const TMDRun& run : runs) out += run.IsImage ? run.ImageAlt() : run.Text;
        return out;
    }
    for (int i = 0; i < runs.size();) {
        const TMDRun& run = runs.at(i);
        if (run.IsLink) {
            int end = i;
            const TMDRuns label = LinkLabel(runs, i, end);
            out += WriteLinkSyntax(RunsText(label, true), run.LinkURL(), run.LinkTitle(), false);
            i = end;
        } else if (run.IsImage) {
            out += WriteLinkSyntax(run.ImageAlt(), run.ImageSource(), run.ImageTitle(), true);
            ++i;
        } else {
            out += run.Text;
            ++i;
        }
    }
    return out;
}

// Collects the consecutive runs from start that share the first run's link, with the link
// stripped, and sets end to the index after the last of them; start must be a valid index.
TMDRuns LinkLabel(const TMDRuns& runs, int start, int& end) {
    TMDRuns label;
    const TMDRun& first = runs.at(start);
    end = start;
    while (end < runs.size() && runs.at(end).IsLink && runs.at(end).SameLink(first)) {
        TMDRun inner = runs.at(end);
        inner.ClearLink();
        label.append(inner);
        ++end;
    }
    return label;
}

// ---- Table -----------------------------------------------------------------

TMDTable::TMDTable(int rows, int columns) {
    // Rejects sizes outside 1..kMaxTableRows and 1..kMaxTableColumns; every cell starts as its own
    // empty paragraph block.
    if (rows < 1 || rows > kMaxTableRows || columns < 1 || columns > kMaxTableColumns)
        throw ERangeError(LookupText(SMDTableRangeError));
    FRows = rows;
    FColumns = columns;
    FCells.reserve(static_cast<size_t>(rows) * columns);
    for (int i = 0; i < rows * columns; ++i) FCells.push_back(std::make_unique<TMDBlock>(bkParagraph));
    FAlignments.assign(columns, caDefault);
    Touch();
}

TMDTable::~TMDTable() = default;

void TMDTable::Touch() { FRevision = NextRevision(); }

// Taking the maximum over the cells lets an edit inside any cell show up as a change of the table
// and of its owning block.
std::int64_t TMDTable::Revision() const {
    std::int64_t rev = FRevision;
    for (const auto& cell : FCells) rev = std::max(rev, cell->Revision());
    return rev;
}

TMDBlock* TMDTable::Cell(int index) const {
    if (index < 0 || index >= static_cast<int>(FCells.size())) throw EArgumentOutOfRange(LookupText(SMDTableCellError));
    return FCells[index].get();
}

TMDColumnAlignment TMDTable::Alignment(int column) const {
    CheckColumn(column);
    return FAlignments[column];
}

// Cells are stored row-major; with 3 columns, row 1, column 2 maps to index 5.
int TMDTable::Index(int row, int column) const {
    if (row < 0 || row >= FRows || column < 0 || column >= FColumns) throw ERangeError(LookupText(SMDTableCellError));
    return row * FColumns + column;
}

void TMDTable::CheckColumn(int column) const {
    if (column < 0 || column >= FColumns) throw ERangeError(LookupText(SMDTableCellError));
}

// With freshIDs the cells are duplicated with new IDs and revisions and the table is touched;
// without it this is an exact copy that keeps IDs and revisions.
std::unique_ptr<TMDTable> TMDTable::Clone(bool freshIDs) const {
    std::unique_ptr<TMDTable> t(new TMDTable());
    t->FRows = FRows;
    t->FColumns = FColumns;
    t->FAlignments = FAlignments;
    t->FCells.reserve(FCells.size());
    for (const auto& cell : FCells) t->FCells.push_back(freshIDs ? cell->Duplicate() : cell->Clone());
    if (freshIDs) t->Touch();
    else t->FRevision = FRevision;
    return t;
}

// Joins rows with LF and the cells of a row with tabs, with images shown as their alt text.
QString TMDTable::PlainText() const {
    QString out;
    for (int r = 0; r < FRows; ++r) {
        if (r > 0) out += QLatin1Char('\n');
        for (int c = 0; c < FColumns; ++c) {
            if (c > 0) out += QLatin1Char('\t');
            out += RunsText(FCells[r * FColumns + c]->Runs(), false);
        }
    }
    return out;
}

// row may equal FRows to append; the new cells go in at row * FColumns, which keeps the row-major
// layout.
void TMDTable::InsertRow(int row) {
    if (row < 0 || row > FRows || FRows >= kMaxTableRows) throw ERangeError(LookupText(SMDTableRowError));
    std::vector<std::unique_ptr<TMDBlock>> fresh;
    for (int c = 0; c < FColumns; ++c) fresh.push_back(std::make_unique<TMDBlock>(bkParagraph));
    FCells.insert(FCells.begin() + static_cast<std::ptrdiff_t>(row) * FColumns, std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    ++FRows;
    Touch();
}

void TMDTable::DeleteRow(int row) {
    // A table always keeps at least one row, so deleting the last row silently does nothing; Index
    // throws for a bad row.
    if (FRows < 2) return;
    const int first = Index(row, 0);
    FCells.erase(FCells.begin() + first, FCells.begin() + first + FColumns);
    --FRows;
    Touch();
}

// Rebuilds the cell vector row by row, putting the new cell in before the old cell at column;
// column == FColumns appends it after the last cell of each row.
void TMDTable::InsertColumn(int column) {
    if (column < 0 || column > FColumns || FColumns >= kMaxTableColumns)
        throw ERangeError(LookupText(SMDTableColumnError));
    std::vector<std::unique_ptr<TMDBlock>> cells;
    cells.reserve(static_cast<size_t>(FRows) * (FColumns + 1));
    for (int r = 0; r < FRows; ++r) {
        for (int c = 0; c <= FColumns; ++c) {
            if (c == column) cells.push_back(std::make_unique<TMDBlock>(bkParagraph));
            if (c < FColumns) cells.push_back(std::move(FCells[r * FColumns + c]));
        }
    }
    FCells = std::move(cells);
    FAlignments.insert(FAlignments.begin() + column, caDefault);
    ++FColumns;
    Touch();
}

void TMDTable::DeleteColumn(int column) {
    if (FColumns < 2) return;
    // Called only for its range check of column.
    Index(0, column);
    std::vector<std::unique_ptr<TMDBlock>> cells;
    cells.reserve(static_cast<size_t>(FRows) * (FColumns - 1));
    for (int r = 0; r < FRows; ++r)
        for (int c = 0; c < FColumns; ++c)
            if (c != column) cells.push_back(std::move(FCells[r * FColumns + c]));
    FCells = std::move(cells);
    FAlignments.erase(FAlignments.begin() + column);
    --FColumns;
    Touch();
}

// An unchanged value leaves the revision alone.
void TMDTable::SetAlignment(int column, TMDColumnAlignment value) {
    CheckColumn(column);
    if (FAlignments[column] == value) return;
    FAlignments[column] = value;
    Touch();
}

// ---- Block -----------------------------------------------------------------

TMDBlock::TMDBlock(TMDBlockKind kind) : FID(NextBlockID()), FKind(kind) {
    // A thematic break starts out with "---" as its text, and a table block starts out with a 2x2
    // table.
    if (kind == bkThematicBreak) StoreRuns(MakeRuns(QStringLiteral("---"), 0));
    else if (kind == bkTable) FTable = std::make_unique<TMDTable>(2, 2);
    Touch();
}

TMDBlock::~TMDBlock() = default;

void TMDBlock::Touch() { FRevision = NextRevision(); }

// Keeps FText equal to the joined text of all runs; with exactly one run the QString is shared
// instead of copied.
void TMDBlock::StoreRuns(TMDRuns runs) {
    FRuns = std::move(runs);
    // One run shares its text with the block.
    if (FRuns.size() == 1) {
        FText = FRuns.at(0).Text;
        return;
    }
    qsizetype length = 0;
    for (const TMDRun& run : FRuns) length += run.Text.size();
    FText.clear();
    FText.reserve(length);
    for (const TMDRun& run : FRuns) FText += run.Text;
}

std::int64_t TMDBlock::Revision() const {
    return FTable ? std::max(FRevision, FTable->Revision()) : FRevision;
}

// Table blocks keep no runs, so both the text and its length are rebuilt from the cells on each
// call.
QString TMDBlock::Text() const { return FTable ? FTable->PlainText() : FText; }

int TMDBlock::TextLength() const { return static_cast<int>(FTable ? FTable->PlainText().size() : FText.size()); }

// The runs are emptied because the content moves into the cells; the list level is kept only while
// the block belongs to a list item.
void TMDBlock::InitTable(int rows, int columns) {
    auto table = std::make_unique<TMDTable>(rows, columns);
    FTable = std::move(table);
    FKind = bkTable;
    StoreRuns({});
    if (FListOwnerID == 0) FListLevel = 0;
    Touch();
}

// Copies everything except the ID, the revision and the table, which Clone and Duplicate each set
// in their own way.
void TMDBlock::CopyContentFrom(const TMDBlock& o) {
    FListOwnerID = o.FListOwnerID;
    FKind = o.FKind;
    FRuns = o.FRuns;
    FText = o.FText;
    FInfo = o.FInfo ? std::make_unique<QString>(*o.FInfo) : nullptr;
    FNumber = o.FNumber;
    FListLevel = o.FListLevel;
    FEmptyCodeLine = o.FEmptyCodeLine;
}

// Keeps the ID and revision, so list owner IDs that point at this block stay valid in the copy.
std::unique_ptr<TMDBlock> TMDBlock::Clone() const {
    std::unique_ptr<TMDBlock> b(new TMDBlock(CopyTag{}));
    b->CopyContentFrom(*this);
    b->FID = FID;
    b->FRevision = FRevision;
    if (FTable) b->FTable = FTable->Clone(false);
    return b;
}

// Gets a new ID and revision, and its table gets fresh cell IDs too.
std::unique_ptr<TMDBlock> TMDBlock::Duplicate() const {
    std::unique_ptr<TMDBlock> b(new TMDBlock(CopyTag{}));
    b->CopyContentFrom(*this);
    b->FID = NextBlockID();
    if (FTable) b->FTable = FTable->Clone(true);
    b->Touch();
    return b;
}

// Turning a block into a table moves the old runs into cell 0; turning a table into another kind
// keeps its tab- and newline-joined plain text as one unstyled run. The later steps depend on
// FKind already being the new kind.
void TMDBlock::SetKind(TMDBlockKind kind) {
    if (kind == FKind) return;
    if (kind == bkTable) {
        const TMDRuns runs = FRuns;
        InitTable(2, 2);
        FTable->Cell(0)->SetRuns(runs);
    } else if (FTable) {
        const QString text = FTable->PlainText();
        FTable.reset();
        StoreRuns(MakeRuns(text, 0));
    }
    FKind = kind;
    if (kind == bkThematicBreak) StoreRuns(MakeRuns(QStringLiteral("---"), 0));
    if (!IsListItemKind(kind) && FListOwnerID == 0) FListLevel = 0;
    // List items never have an owner; only non-item blocks join a list through one.
    if (IsListItemKind(kind)) FListOwnerID = 0;
    FEmptyCodeLine = false;
    // Verbatim kinds keep links and images as their Markdown source text, so they survive as
    // characters.
    if (IsVerbatimKind(kind)) StoreRuns(MakeRuns(RunsText(FRuns, true), 0));
    if (kind != bkCode) FInfo.reset();
    Touch();
}

void TMDBlock::SetNumber(int n) {
    // Numbers are clamped to [1, kMaxNumber], and an unchanged value does not touch the block.
    n = std::clamp(n, 1, kMaxNumber);
    if (n == FNumber) return;
    FNumber = n;
    Touch();
}

bool TMDBlock::ListMember() const { return IsListItemKind(FKind) || FListOwnerID != 0; }

void TMDBlock::SetListLevel(int level) {
    // Blocks outside any list always have level 0.
    if (!ListMember()) level = 0;
    level = std::clamp(level, 0, kMaxListLevel);
    if (level == FListLevel) return;
    FListLevel = level;
    Touch();
}

// The owner is stored before the level is set because SetListLevel checks ListMember; an owner ID
// of 0 on a non-item block therefore forces the level to 0.
void TMDBlock::SetListOwner(std::int64_t ownerID, int level) {
    if (IsListItemKind(FKind)) ownerID = 0;
    if (ownerID != FListOwnerID) {
        FListOwnerID = ownerID;
        Touch();
    }
    if (!IsListItemKind(FKind)) SetListLevel(level);
}

const QString& TMDBlock::NoInfo() {
    static const QString empty;
    return empty;
}

// An empty info string frees the storage rather than keeping an empty string.
void TMDBlock::SetInfo(const QString& s) {
    if (s == Info()) return;
    if (s.isEmpty()) FInfo.reset();
    else if (FInfo) *FInfo = s;
    else FInfo = std::make_unique<QString>(s);
    Touch();
}

void TMDBlock::SetEmptyCodeLine(bool v) {
    // Only a code block with empty text can carry the flag; any other request stores false.
    const bool value = v && FKind == bkCode && FText.isEmpty();
    if (value == FEmptyCodeLine) return;
    FEmptyCodeLine = value;
    Touch();
}

void TMDBlock::SetText(const QString& s) { SetRuns(MakeRuns(s, 0)); }

// Normalizes the input: plain kinds get unstyled text, with links and images written out as
// Markdown syntax, and images get the object character as text and lose the code style.
// AppendRunTo drops empty runs and merges neighbours, and table blocks keep no runs at all.
void TMDBlock::SetRuns(const TMDRuns& input) {
    TMDRuns runs;
    runs.reserve(input.size());
    const bool plain = IsPlainRunKind(FKind);
    for (const TMDRun& original : input) {
        if (plain) {
            if (original.IsLink || original.IsImage) AppendRunTo(runs, MakeRun(RunsText(TMDRuns{original}, true), 0));
            else AppendRunTo(runs, MakeRun(original.Text, 0));
            continue;
        }
        if (original.IsImage) {
            TMDRun image = original;
            image.Text = QString(kObjectChar);
            image.Styles &= static_cast<TMDStyles>(~StyleBit(msCode));
            AppendRunTo(runs, image);
        } else {
            AppendRunTo(runs, original);
        }
    }
    if (FTable) runs.clear();
    StoreRuns(std::move(runs));
    FinishSetRuns();
}

namespace {

// The runs already keep the rules SetRuns enforces: no empty run, no two
// neighbours of one format outside images, image runs hold the object
// character and no code style; for PLAIN kinds only plain runs.
bool RunsAreNormal(const TMDRuns& runs, bool plain) {
    const TMDRun* previous = nullptr;
    for (const TMDRun& run : runs) {
        if (run.Text.isEmpty()) return false;
        if (plain && (run.Styles != 0 || run.IsLink || run.IsImage)) return false;
        if (run.IsImage) {
            if (run.Text.size() != 1 || run.Text.at(0) != kObjectChar || HasStyle(run.Styles, msCode)) return false;
        } else if (previous && !previous->IsImage && previous->SameFormat(run)) {
            return false;
        }
        previous = &run;
    }
    return true;
}

}  // namespace

// Fast path that takes the input as it is when it already follows the rules; otherwise it falls
// back to the copying overload. squeeze releases any spare capacity before the runs are stored.
void TMDBlock::SetRuns(TMDRuns&& input) {
    if (FTable || !RunsAreNormal(input, IsPlainRunKind(FKind))) {
        SetRuns(static_cast<const TMDRuns&>(input));
        return;
    }
    if (input.capacity() > input.size()) input.squeeze();
    StoreRuns(std::move(input));
    FinishSetRuns();
}

void TMDBlock::FinishSetRuns() {
    // A thematic break whose text is no longer a break line becomes a paragraph.
    if (FKind == bkThematicBreak && !IsThematicBreakLine(FText)) FKind = bkParagraph;

    // Every placeholder becomes a single run.
    if (IndexOfPair(FText, QLatin1Char('{'), 0) >= 0) {
        // Walks the runs once: each call hands out the pieces of [from, to),
        // which always starts where the previous call ended.
        int runIndex = 0, runStart = 0;
        // Consumes runs up to the offset to, appending them to pieces. A run that straddles to is
        // split: its head goes out, and the shortened rest stays in FRuns[runIndex] with runStart
        // moved to to. This works because offsets in FText match the joined run texts until
        // StoreRuns replaces both.
        auto takePieces = [&](int to, TMDRuns& pieces) {
            while (runIndex < FRuns.size()) {
                const TMDRun& run = FRuns.at(runIndex);
                const int runEnd = runStart + static_cast<int>(run.Text.size());
                if (runEnd <= to) {
                    pieces.append(run);
                    ++runIndex;
                    runStart = runEnd;
                    continue;
                }
                if (to > runStart) {
                    TMDRun head = run;
                    head.Text = run.Text.left(to - runStart);
                    pieces.append(head);
                    TMDRun& rest = FRuns[runIndex];
                    rest.Text = rest.Text.mid(to - runStart);
                    runStart = to;
                }
                break;
            }
        };
        int from = 0, first = 0, after = 0;
        bool found = false;
        TMDRuns rebuilt;
        TMDRuns pieces;
        while (FindPlaceholder(FText, from, first, after)) {
            found = true;
            pieces.clear();
            takePieces(first, pieces);
            AppendRunsTo(rebuilt, pieces);
            pieces.clear();
            takePieces(after, pieces);
            // The merged run takes the placeholder's text and the union of its pieces' styles, and
            // it keeps a link only when every piece has the same one. For example, a bold "{{"
            // followed by a plain "x}}" becomes one bold run "{{x}}".
            TMDRun merged = MakeRun(FText.mid(first, after - first), 0);
            bool sameLink = true;
            for (const TMDRun& piece : pieces) {
                merged.Styles |= piece.Styles;
                if (!piece.SameLink(pieces.first())) sameLink = false;
            }
            if (sameLink && !pieces.isEmpty()) {
                merged.CopyLink(pieces.first());
            }
            AppendRunTo(rebuilt, merged);
        }
        // When no placeholder is found, the runs are left exactly as stored.
        if (found) {
            pieces.clear();
            takePieces(static_cast<int>(FText.size()), pieces);
            AppendRunsTo(rebuilt, pieces);
            StoreRuns(std::move(rebuilt));
        }
    }

    // Any new content clears the empty-code-line flag and bumps the revision.
    FEmptyCodeLine = false;
    Touch();
}

// Copies the runs that overlap [start, start + length), trimming the runs at either edge; offsets
// are UTF-16 units and are not snapped to code points. For example, runs "ab" (bold) and "cd" with
// Slice(1, 2) give "b" (bold) and "c".
TMDRuns TMDBlock::Slice(int start, int length) const {
    TMDRuns out;
    const int textLen = static_cast<int>(FText.size());
    start = std::clamp(start, 0, textLen);
    const int end = std::clamp(start + std::max(length, 0), start, textLen);
    if (start >= end) return out;
    int pos = 0;
    for (const TMDRun& run : FRuns) {
        const int runEnd = pos + static_cast<int>(run.Text.size());
        if (runEnd > start && pos < end) {
            const int lo = std::max(pos, start);
            const int hi = std::min(runEnd, end);
            if (lo == pos && hi == runEnd) {
                AppendRunTo(out, run);
            } else {
                TMDRun piece = run;
                piece.Text = run.Text.mid(lo - pos, hi - lo);
                AppendRunTo(out, piece);
            }
        }
        if (runEnd >= end) break;
        pos = runEnd;
    }
    return out;
}

// Snaps both ends to code points and rebuilds the block through SetRuns, so merging and
// placeholder grouping apply to the result. For example, "hello" with Replace(1, 3, "E") becomes
// "hEo".
void TMDBlock::Replace(int start, int length, const TMDRuns& replacement) {
    const int s = ClampToCodePoint(FText, start);
    const int e = std::max(s, ClampToCodePoint(FText, start + std::max(length, 0)));
    TMDRuns runs = Slice(0, s);
    AppendRunsTo(runs, replacement);
    AppendRunsTo(runs, Slice(e, static_cast<int>(FText.size()) - e));
    SetRuns(runs);
}

// Reports the styles of the character before offset, so typed text continues the formatting to its
// left; offset 0 uses the first character, and offsets past the end give 0.
TMDStyles TMDBlock::StylesAt(int offset) const {
    if (FRuns.isEmpty()) return 0;
    const int target = offset <= 0 ? 0 : offset - 1;
    int pos = 0;
    for (const TMDRun& run : FRuns) {
        const int next = pos + static_cast<int>(run.Text.size());
        if (target < next) return run.Styles;
        pos = next;
    }
    return 0;
}

// Returns a copy of the run containing offset, with its start and length; outside every run it
// returns an empty run with start = offset and count = 0.
TMDRun TMDBlock::RunAt(int offset, int& start, int& count) const {
    int pos = 0;
    if (offset >= 0) {
        for (const TMDRun& run : FRuns) {
            const int next = pos + static_cast<int>(run.Text.size());
            if (offset < next) {
                start = pos;
                count = static_cast<int>(run.Text.size());
                return run;
            }
            pos = next;
        }
    }
    start = offset;
    count = 0;
    return TMDRun{};
}

// ---- Document --------------------------------------------------------------

TMDDocument::TMDDocument(bool empty) : FBaseDirectory(QDir::currentPath()) {
    if (!empty) FBlocks.push_back(std::make_unique<TMDBlock>(bkParagraph));
}

TMDDocument::~TMDDocument() = default;

// allowEnd admits index == Count, the insertion point after the last block.
void TMDDocument::CheckIndex(int index, bool allowEnd) const {
    const int limit = Count() + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit)
        throw EArgumentOutOfRange(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TMDBlock* TMDDocument::Block(int index) const {
    CheckIndex(index, false);
    return FBlocks[index].get();
}

// Blocks are cloned with their IDs, so ownership links inside the copy still resolve.
std::unique_ptr<TMDDocument> TMDDocument::Clone() const {
    auto doc = std::make_unique<TMDDocument>(true);
    doc->FBaseDirectory = FBaseDirectory;
    doc->FBlocks.reserve(FBlocks.size());
    for (const auto& block : FBlocks) doc->FBlocks.push_back(block->Clone());
    return doc;
}

void TMDDocument::Reserve(int count) { FBlocks.reserve(static_cast<size_t>(std::max(count, 0))); }

TMDBlock* TMDDocument::Add(std::unique_ptr<TMDBlock> block) {
    FBlocks.push_back(std::move(block));
    return FBlocks.back().get();
}

TMDBlock* TMDDocument::Insert(int index, std::unique_ptr<TMDBlock> block) {
    CheckIndex(index, true);
    auto it = FBlocks.insert(FBlocks.begin() + index, std::move(block));
    return it->get();
}

void TMDDocument::Delete(int index) {
    CheckIndex(index, false);
    FBlocks.erase(FBlocks.begin() + index);
}

// Removes the block from the document and hands its ownership to the caller.
std::unique_ptr<TMDBlock> TMDDocument::Extract(int index) {
    CheckIndex(index, false);
    auto block = std::move(FBlocks[index]);
    FBlocks.erase(FBlocks.begin() + index);
    return block;
}

void TMDDocument::EnsureNotEmpty() {
    if (FBlocks.empty()) FBlocks.push_back(std::make_unique<TMDBlock>(bkParagraph));
}

// Table blocks: a position without a cell whose offset is at or past the table's plain-text length
// maps to the end of the last cell; otherwise the cell is clamped into range (-1 becomes 0) and
// the offset is snapped. Other blocks get cell -1.
TMDPosition TMDDocument::Clamp(const TMDPosition& p) const {
    TMDPosition r;
    if (FBlocks.empty()) return TMDPosition(0, 0);  // callers keep documents non-empty
    r.Block = std::clamp(p.Block, 0, std::max(Count() - 1, 0));
    r.Cell = -1;
    const TMDBlock* block = FBlocks[r.Block].get();
    if (const TMDTable* table = block->Table()) {
        const int last = table->CellCount() - 1;
        if (p.Cell < 0 && p.Offset > 0 && p.Offset >= block->TextLength()) {
            r.Cell = last;
            r.Offset = table->Cell(last)->TextLength();
            return r;
        }
        r.Cell = std::clamp(p.Cell, 0, last);
        r.Offset = ClampToCodePoint(table->Cell(r.Cell)->Text(), p.Offset);
        return r;
    }
    r.Offset = ClampToCodePoint(block->Text(), p.Offset);
    return r;
}

// For a table the clamped cell block is returned rather than the table block.
TMDBlock* TMDDocument::TextBlock(const TMDPosition& p) const {
    if (FBlocks.empty()) throw EArgumentOutOfRange(QStringLiteral("The document has no blocks"));
    const TMDPosition c = Clamp(p);
    TMDBlock* block = FBlocks[c.Block].get();
    return block->Table() ? block->Table()->Cell(c.Cell) : block;
}

QString TMDDocument::PlainText() const {
    QString out;
    for (size_t i = 0; i < FBlocks.size(); ++i) {
        if (i > 0) out += QLatin1Char('\n');
        const TMDBlock* block = FBlocks[i].get();
        out += block->Table() ? block->Table()->PlainText() : RunsText(block->Runs(), false);
    }
    return out;
}

// Scans backwards from index for the block whose ID matches the owner; returns -1 when the block
// is outside a list or its owner does not appear at or before it.
int TMDDocument::ListItemIndex(int index) const {
    if (index < 0 || index >= Count()) return -1;
    const TMDBlock* block = FBlocks[index].get();
    if (IsListItemKind(block->Kind())) return index;
    if (block->ListOwnerID() != 0) {
        for (int i = index; i >= 0; --i)
            if (FBlocks[i]->ID() == block->ListOwnerID()) return i;
    }
    return -1;
}

// Stops at a non-member, a lower level, or an item at the same level. For example, item L0, owned
// paragraph, item L1, item L0: index 0 gives 3.
int TMDDocument::ListSubtreeEnd(int index) const {
    if (index < 0 || index >= Count() || !IsListItemKind(FBlocks[index]->Kind())) return index + 1;
    const int level = FBlocks[index]->ListLevel();
    int i = index + 1;
    for (; i < Count(); ++i) {
        const TMDBlock* b = FBlocks[i].get();
        if (!b->ListMember() || b->ListLevel() < level) break;
        if (IsListItemKind(b->Kind()) && b->ListLevel() == level) break;
    }
    return i;
}

// open[l] holds the most recent item at level l in the current list, and allowed is the deepest
// level the next item may have. An item that is too deep is pulled up together with the following
// members at its original level or deeper. For example, a first item at level 2 and its deeper
// followers all shift up by 2.
void TMDDocument::NormalizeLists() {
    int open[kMaxListLevel + 1];
    std::fill(std::begin(open), std::end(open), -1);
    int allowed = 0;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TMDBlock* block = FBlocks[i].get();
        if (IsListItemKind(block->Kind())) {
            const int level = block->ListLevel();
            if (level > allowed) {
                const int shift = level - allowed;
                block->SetListLevel(level - shift);
                for (int j = i + 1; j < count; ++j) {
                    TMDBlock* b = FBlocks[j].get();
                    if (!b->ListMember() || b->ListLevel() < level) break;
                    b->SetListLevel(b->ListLevel() - shift);
                }
            }
            const int l = block->ListLevel();
            open[l] = i;
            for (int k = l + 1; k <= kMaxListLevel; ++k) open[k] = -1;
            allowed = std::min(l + 1, kMaxListLevel);
            continue;
        }
        int found = -1;
        if (block->ListOwnerID() != 0) {
            for (int k = 0; k <= kMaxListLevel; ++k)
                if (open[k] >= 0 && FBlocks[open[k]]->ID() == block->ListOwnerID()) {
                    found = k;
                    break;
                }
        }
        if (found >= 0) {
            block->SetListLevel(found);
            for (int k = found + 1; k <= kMaxListLevel; ++k) open[k] = -1;
            allowed = std::min(found + 1, kMaxListLevel);
        } else {
            // A block whose owner is not an open item is detached, and the list closes, so the
            // next item may only be at level 0.
            block->SetListOwner(0, 0);
            std::fill(std::begin(open), std::end(open), -1);
            allowed = 0;
        }
    }
}

// Computes layout without changing the blocks: each item's level is capped at one deeper than the
// previous list block. Its indent is the parent's marker width, meaning the parent's indent plus
// 2, plus the digits of its number when numbered. For example, a top-level item numbered 12 makes
// its children indent 4 columns.
std::vector<TMDListInfo> TMDDocument::ListPlan() const {
    const int count = Count();
    std::vector<TMDListInfo> plan(count);
    int open[kMaxListLevel + 1];
    std::fill(std::begin(open), std::end(open), -1);
    int prev = -1;
    auto markerWidth = [&](int index) {
        const TMDListInfo& info = plan[index];
        int width = info.IndentColumns + 2;
        if (FBlocks[index]->Kind() == bkNumber) width += DecimalDigits(info.Number);
        return width;
    };
    for (int i = 0; i < count; ++i) {
        const TMDBlock* block = FBlocks[i].get();
        TMDListInfo& info = plan[i];
        if (IsListItemKind(block->Kind())) {
            // With prev at -1 after any non-list block, the next item is always level 0.
            const int level = std::clamp(std::min(block->ListLevel(), prev + 1), 0, kMaxListLevel);
            info.Level = level;
            if (level >= 1) info.ParentIndex = open[level - 1];
            info.IndentColumns = info.ParentIndex >= 0 ? markerWidth(info.ParentIndex) : 0;
            info.Number = block->Number();
            info.GroupStart = i;
            const int sibling = open[level];
            if (sibling >= 0 && FBlocks[sibling]->Kind() == block->Kind()) {
                info.GroupStart = plan[sibling].GroupStart;
                // A same-kind sibling continues the group, and numbering counts on from it while
                // ignoring this block's own number: stored numbers 5, 1, 1 show as 5, 6, 7.
                if (block->Kind() == bkNumber) info.Number = std::min(plan[sibling].Number + 1, kMaxNumber);
            }
            info.GroupID = FBlocks[info.GroupStart]->ID();
            open[level] = i;
            for (int k = level + 1; k <= kMaxListLevel; ++k) open[k] = -1;
            prev = level;
            continue;
        }
        int owner = -1;
        if (block->ListOwnerID() != 0) {
            for (int k = 0; k <= kMaxListLevel; ++k)
                if (open[k] >= 0 && FBlocks[open[k]]->ID() == block->ListOwnerID()) {
                    owner = open[k];
                    break;
                }
        }
        // Owned blocks take their item's level and indent under its marker; blocks without a found
        // owner close every open list.
        if (owner >= 0) {
            info.Level = plan[owner].Level;
            info.ParentIndex = owner;
            info.IndentColumns = markerWidth(owner);
            for (int k = info.Level + 1; k <= kMaxListLevel; ++k) open[k] = -1;
            prev = info.Level;
        } else {
            std::fill(std::begin(open), std::end(open), -1);
            prev = -1;
        }
    }
    return plan;
}

}  // namespace quenlith
