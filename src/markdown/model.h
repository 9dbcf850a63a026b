#pragma once

// The in-memory form of one Markdown document: a flat list of blocks, each a
// list of styled runs or a table of cell blocks, plus the value types that
// name places in it.

#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenlith {

enum TMDStyle : std::uint8_t { msBold, msItalic, msCode };

// Set of TMDStyle: bit 0 bold, bit 1 italic, bit 2 code.
using TMDStyles = std::uint8_t;
constexpr TMDStyles StyleBit(TMDStyle s) { return static_cast<TMDStyles>(1u << s); }
constexpr bool HasStyle(TMDStyles set, TMDStyle s) { return (set & StyleBit(s)) != 0; }
constexpr TMDStyles kAllStyles = 7;

enum TMDBlockKind : std::uint8_t {
    bkParagraph,
    bkHeading1,
    bkHeading2,
    bkHeading3,
    bkBullet,
    bkNumber,
    bkCode,
    bkRaw,
    bkTable,
    bkHeading4,
    bkHeading5,
    bkHeading6,
    bkThematicBreak
};

enum TMDColumnAlignment : std::uint8_t { caDefault, caLeft, caCenter, caRight };

enum TMDInputKind : std::uint8_t { ikNone, ikTyping, ikBackspace, ikDelete };

constexpr QChar kObjectChar{0xFFFC};
constexpr int kMaxListLevel = 8;
constexpr int kMaxNumber = 999999999;
constexpr int kMaxTableRows = 10000;
constexpr int kMaxTableColumns = 64;

bool IsListItemKind(TMDBlockKind kind);
bool IsHeadingKind(TMDBlockKind kind);
bool IsVerbatimKind(TMDBlockKind kind);
bool IsPlainRunKind(TMDBlockKind kind);
int HeadingLevel(TMDBlockKind kind);
TMDBlockKind HeadingKind(int level);
QString BlockKindCaption(TMDBlockKind kind);

// The destination and title of a link.
struct TMDRunLink : QSharedData {
    QString URL;
    QString Title;
};

// The source, description and title of an inline image.
struct TMDRunImage : QSharedData {
    QString Source;
    QString Alt;
    QString Title;
};

// One stretch of text with one format. Link and image details are rare, so
// they live out of line, shared between copies until one of them changes.
struct TMDRun {
    QString Text;
    TMDStyles Styles = 0;
    bool IsLink = false;
    bool IsImage = false;

    // Empty when not set. The link fields only mean something while IsLink
    // is set, the image fields while IsImage is.
    const QString& LinkURL() const { return FLink.constData() ? FLink.constData()->URL : EmptyText(); }
    const QString& LinkTitle() const { return FLink.constData() ? FLink.constData()->Title : EmptyText(); }
    const QString& ImageSource() const { return FImage.constData() ? FImage.constData()->Source : EmptyText(); }
    const QString& ImageAlt() const { return FImage.constData() ? FImage.constData()->Alt : EmptyText(); }
    const QString& ImageTitle() const { return FImage.constData() ? FImage.constData()->Title : EmptyText(); }
    void SetLinkURL(const QString& value);
    void SetLinkTitle(const QString& value);
    void SetImageSource(const QString& value);
    void SetImageAlt(const QString& value);
    void SetImageTitle(const QString& value);
    // IsLink and the link fields of FROM.
    void CopyLink(const TMDRun& from);
    // Clears IsLink and the link fields.
    void ClearLink();
    // Clears IsImage and the image fields.
    void ClearImage();

    bool SameFormat(const TMDRun& other) const;
    bool SameLink(const TMDRun& other) const;
    bool operator==(const TMDRun& other) const { return Text == other.Text && SameFormat(other); }

private:
    static const QString& EmptyText();
    TMDRunLink& Link();
    TMDRunImage& Image();

    QSharedDataPointer<TMDRunLink> FLink;
    QSharedDataPointer<TMDRunImage> FImage;
};

using TMDRuns = QVector<TMDRun>;

}  // namespace quenlith

// A run holds nothing that points into itself, so arrays of runs may move
// their bytes.
Q_DECLARE_TYPEINFO(quenlith::TMDRun, Q_RELOCATABLE_TYPE);

namespace quenlith {

struct TMDPosition {
    std::int32_t Block = 0;
    std::int32_t Cell = -1;
    std::int32_t Offset = 0;

    TMDPosition() = default;
    TMDPosition(std::int32_t block, std::int32_t offset) : Block(block), Cell(-1), Offset(offset) {}
    TMDPosition(std::int32_t block, std::int32_t cell, std::int32_t offset)
        : Block(block), Cell(cell), Offset(offset) {}

    // -1, 0 or +1, comparing Block, then Cell, then Offset.
    int Compare(const TMDPosition& other) const;
    bool operator==(const TMDPosition& o) const = default;
};

struct TMDListInfo {
    std::int32_t Level = 0;
    std::int32_t Number = 0;
    std::int32_t ParentIndex = -1;
    std::int32_t GroupStart = -1;
    std::int32_t IndentColumns = 0;
    std::int64_t GroupID = 0;
};

struct TMDTextMatch {
    TMDPosition Position;
    std::int32_t Count = 0;
    QString Expected;
    std::int64_t LeafID = 0;
    std::int64_t Revision = 0;
};

// ---- Text routines ---------------------------------------------------------

QString NormalizeNewlines(const QString& s);
// Raises EArgumentError(SMDInvalidText) for a NUL or an unpaired surrogate:
// the text rule every document the editor loads must meet.
void ValidateMarkdownText(const QString& text);
int ClampToCodePoint(const QString& s, int offset);
int PreviousCodePoint(const QString& s, int offset);
int NextCodePoint(const QString& s, int offset);
// 0 white space, 1 word character, 2 other, 3 object character.
int CharClass(const QString& s, int index);
int PreviousWordBoundary(const QString& s, int offset);
int NextWordBoundary(const QString& s, int offset);
bool IsThematicBreakLine(const QString& s);
bool IsThematicBreakLine(QStringView s);
// Finds the next "{{" .. "}}" on one line, with no image (U+FFFC) in between,
// at or after From. On success From moves past the placeholder and
// [First, After) covers it.
bool FindPlaceholder(const QString& s, int& from, int& first, int& after);
void ExpandToPlaceholders(const QString& s, int& lo, int& hi);

TMDRun MakeRun(const QString& text, TMDStyles styles);
TMDRun MakeImageRun(const QString& source, const QString& alt, const QString& title);
TMDRuns MakeRuns(const QString& text, TMDStyles styles);
TMDRuns AppendRuns(const TMDRuns& a, const TMDRuns& b);
// Appends B to A in place (same rules as AppendRuns).
void AppendRunsTo(TMDRuns& a, const TMDRuns& b);
void AppendRunTo(TMDRuns& a, const TMDRun& run);
void AppendRunTo(TMDRuns& a, TMDRun&& run);
void AppendRunsTo(TMDRuns& a, TMDRuns&& b);
QString RunsText(const TMDRuns& runs, bool linkSyntax);
// The label of the link that starts at run Start: its runs with the link
// fields cleared. End receives the index after the link's last run.
TMDRuns LinkLabel(const TMDRuns& runs, int start, int& end);

class TMDBlock;

// ---- Table -----------------------------------------------------------------

class TMDTable {
public:
    TMDTable(int rows, int columns);
    ~TMDTable();
    TMDTable(const TMDTable&) = delete;
    TMDTable& operator=(const TMDTable&) = delete;

    int Rows() const { return FRows; }
    int Columns() const { return FColumns; }
    int CellCount() const { return FRows * FColumns; }
    std::int64_t Revision() const;
    std::int64_t OwnRevision() const { return FRevision; }

    TMDBlock* Cell(int index) const;
    TMDColumnAlignment Alignment(int column) const;
    int Index(int row, int column) const;

    std::unique_ptr<TMDTable> Clone(bool freshIDs) const;
    QString PlainText() const;

    void InsertRow(int row);
    void DeleteRow(int row);
    void InsertColumn(int column);
    void DeleteColumn(int column);
    void SetAlignment(int column, TMDColumnAlignment value);

private:
    TMDTable() = default;
    void Touch();
    void CheckColumn(int column) const;

    int FRows = 0;
    int FColumns = 0;
    std::vector<std::unique_ptr<TMDBlock>> FCells;
    std::vector<TMDColumnAlignment> FAlignments;
    std::int64_t FRevision = 0;
};

// ---- Block -----------------------------------------------------------------

class TMDBlock {
public:
    explicit TMDBlock(TMDBlockKind kind = bkParagraph);
    ~TMDBlock();
    TMDBlock(const TMDBlock&) = delete;
    TMDBlock& operator=(const TMDBlock&) = delete;

    std::int64_t ID() const { return FID; }
    std::int64_t Revision() const;
    TMDBlockKind Kind() const { return FKind; }
    int Number() const { return FNumber; }
    int ListLevel() const { return FListLevel; }
    std::int64_t ListOwnerID() const { return FListOwnerID; }
    const QString& Info() const { return FInfo ? *FInfo : NoInfo(); }
    bool EmptyCodeLine() const { return FEmptyCodeLine; }
    QString Text() const;
    int TextLength() const;
    const TMDRuns& Runs() const { return FRuns; }
    TMDTable* Table() const { return FTable.get(); }

    void InitTable(int rows, int columns);
    std::unique_ptr<TMDBlock> Clone() const;
    std::unique_ptr<TMDBlock> Duplicate() const;

    void SetKind(TMDBlockKind kind);
    void SetNumber(int n);
    void SetListLevel(int level);
    bool ListMember() const;
    void SetListOwner(std::int64_t ownerID, int level);
    void SetInfo(const QString& s);
    void SetEmptyCodeLine(bool v);
    void SetText(const QString& s);
    void SetRuns(const TMDRuns& runs);
    void SetRuns(TMDRuns&& runs);

    TMDRuns Slice(int start, int length) const;
    void Replace(int start, int length, const TMDRuns& replacement);
    TMDStyles StylesAt(int offset) const;
    TMDRun RunAt(int offset, int& start, int& count) const;

private:
    friend class TMDTable;
    struct CopyTag {};
    TMDBlock(CopyTag) {}
    void CopyContentFrom(const TMDBlock& other);
    static const QString& NoInfo();
    void Touch();
    void StoreRuns(TMDRuns runs);
    void FinishSetRuns();

    // Ordered so that the small fields share one word: there are many blocks.
    std::int64_t FID = 0;
    std::int64_t FRevision = 0;
    std::int64_t FListOwnerID = 0;
    TMDRuns FRuns;
    QString FText;  // concatenated run texts, kept in step with FRuns
    std::unique_ptr<QString> FInfo;  // set only when not empty: few blocks have one
    std::unique_ptr<TMDTable> FTable;
    int FNumber = 1;
    int FListLevel = 0;
    TMDBlockKind FKind = bkParagraph;
    bool FEmptyCodeLine = false;
};

// ---- Document --------------------------------------------------------------

class TMDDocument {
public:
    explicit TMDDocument(bool empty = false);
    ~TMDDocument();
    TMDDocument(const TMDDocument&) = delete;
    TMDDocument& operator=(const TMDDocument&) = delete;

    const QString& BaseDirectory() const { return FBaseDirectory; }
    void SetBaseDirectory(const QString& dir) { FBaseDirectory = dir; }

    int Count() const { return static_cast<int>(FBlocks.size()); }
    TMDBlock* Block(int index) const;

    std::unique_ptr<TMDDocument> Clone() const;
    // Makes room for COUNT blocks in all.
    void Reserve(int count);
    TMDBlock* Add(std::unique_ptr<TMDBlock> block);
    TMDBlock* Insert(int index, std::unique_ptr<TMDBlock> block);
    void Delete(int index);
    // Removes the block at Index and hands it to the caller.
    std::unique_ptr<TMDBlock> Extract(int index);
    void EnsureNotEmpty();

    TMDPosition Clamp(const TMDPosition& p) const;
    TMDBlock* TextBlock(const TMDPosition& p) const;
    QString PlainText() const;

    void NormalizeLists();
    std::vector<TMDListInfo> ListPlan() const;
    int ListSubtreeEnd(int index) const;
    int ListItemIndex(int index) const;

private:
    void CheckIndex(int index, bool allowEnd) const;

    std::vector<std::unique_ptr<TMDBlock>> FBlocks;
    QString FBaseDirectory;
};

}  // namespace quenlith
