// The structural commands of the editing session: block kinds, rules, lists,
// code, tables, inline styles, links and images.

#include "markdown/editing_strings.h"
#include "markdown/session.h"
#include "platform/errors.h"

#include <algorithm>

namespace quenlith {

namespace {

bool HasLineBreakOrNul(const QString& s) {
    for (const QChar c : s)
        if (c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r')) return true;
    return false;
}

bool IsLanguageChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
           u == '+' || u == '#' || u == '.';
}

// Code unit offset of a cell position inside the table's plain text.
int TablePlainOffset(const TMDTable& table, const TMDPosition& p) {
    int offset = 0;
    for (int c = 0; c < p.Cell; ++c) offset += table.Cell(c)->TextLength() + 1;
    return offset + p.Offset;
}

bool StyleableKind(TMDBlockKind kind) { return kind != bkCode && kind != bkRaw && kind != bkThematicBreak; }

}  // namespace

// ---- Block kinds, rules and exits ------------------------------------------------

void TMDSession::SetBlockKind(TMDBlockKind kind) {
    TMDPosition s, e;
    SelectionBounds(s, e);
    const int last = SelectionLastBlock();
    bool allSame = true;
    for (int b = s.Block; b <= last; ++b)
        if (BlockAt(b)->Kind() != kind) allSame = false;
    if (allSame) return;
    const bool listKind = IsListItemKind(kind);
    if (listKind) {
        for (int b = s.Block; b <= last; ++b) {
            const TMDBlock* block = BlockAt(b);
            if (block->ListOwnerID() != 0 && block->ListLevel() > kMaxListLevel - 1)
                throw ERangeError(LookupText(SMDListDepthError));
        }
    }

    auto state = CaptureState();
    if (kind != bkTable) {
        // A table about to become text: positions in its cells become offsets in its plain text.
        for (TMDPosition* p : {&FAnchor, &FCaret}) {
            if (p->Cell < 0 || p->Block < s.Block || p->Block > last) continue;
            const TMDBlock* block = BlockAt(p->Block);
            if (block->Kind() == kind || !block->Table()) continue;
            *p = TMDPosition(p->Block, TablePlainOffset(*block->Table(), *p));
        }
    }
    for (int b = s.Block; b <= last; ++b) {
        TMDBlock* block = BlockAt(b);
        const int level = block->ListLevel() + (listKind && block->ListOwnerID() != 0 ? 1 : 0);
        const bool wasNumber = block->Kind() == bkNumber;
        block->SetKind(kind);
        if (listKind) block->SetListLevel(level);
        if (kind == bkNumber && !wasNumber) block->SetNumber(1);
    }
    if (IsVerbatimKind(kind)) FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::InsertHorizontalRule() {
    const TMDBlockKind kind = BlockAt(FCaret.Block)->Kind();
    if (FCaret.Cell < 0 && kind != bkCode && kind != bkRaw && kind != bkTable && kind != bkThematicBreak) {
        TMDDocument fragment(true);
        fragment.Add(std::make_unique<TMDBlock>(bkThematicBreak));
        fragment.Add(std::make_unique<TMDBlock>(bkParagraph));
        ReplaceSelectionWithFragment(&fragment, true);
        return;
    }
    auto state = CaptureState();
    const TMDBlock* block = BlockAt(FCaret.Block);
    const std::int64_t owner = block->ListOwnerID();
    const int level = block->ListLevel();
    const int at = FDocument->ListSubtreeEnd(FCaret.Block);
    auto rule = std::make_unique<TMDBlock>(bkThematicBreak);
    rule->SetListOwner(owner, level);
    auto paragraph = std::make_unique<TMDBlock>(bkParagraph);
    paragraph->SetListOwner(owner, level);
    FDocument->Insert(at, std::move(rule));
    FDocument->Insert(at + 1, std::move(paragraph));
    FCaret = FAnchor = TMDPosition(at + 1, 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::ExitCodeBlock() {
    const TMDBlock* block = BlockAt(FCaret.Block);
    const TMDBlockKind kind = block->Kind();
    const bool exits = IsListItemKind(kind) || kind == bkCode || kind == bkRaw || kind == bkTable ||
                       kind == bkThematicBreak || block->ListMember();
    if (!exits) {
        Enter();
        return;
    }
    auto state = CaptureState();
    int at = FCaret.Block + 1;
    if (block->ListMember())
        while (at < FDocument->Count() && BlockAt(at)->ListMember()) ++at;
    FDocument->Insert(at, std::make_unique<TMDBlock>(bkParagraph));
    FCaret = FAnchor = TMDPosition(at, 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::InsertListParagraph() {
    if (FDocument->ListItemIndex(FCaret.Block) < 0) return;
    auto state = CaptureState();
    DeleteSelectionContent();
    const int item = FDocument->ListItemIndex(FCaret.Block);
    if (item >= 0) {
        const TMDBlock* owner = BlockAt(item);
        auto paragraph = std::make_unique<TMDBlock>(bkParagraph);
        paragraph->SetListOwner(owner->ID(), owner->ListLevel());
        if (FCaret.Cell < 0) {
            TMDBlock* block = BlockAt(FCaret.Block);
            const int length = block->TextLength();
            paragraph->SetRuns(block->Slice(FCaret.Offset, length - FCaret.Offset));
            block->Replace(FCaret.Offset, length - FCaret.Offset, {});
        }
        FDocument->Insert(FCaret.Block + 1, std::move(paragraph));
        FCaret = FAnchor = TMDPosition(FCaret.Block + 1, 0);
    }
    Commit(std::move(state), ikNone);
}

// ---- Lists -------------------------------------------------------------------------

bool TMDSession::ListLevelRange(bool indent, int& first, int& last) const {
    TMDPosition s, e;
    SelectionBounds(s, e);
    first = FDocument->ListItemIndex(s.Block);
    if (first < 0) return false;
    last = std::max(SelectionLastBlock(), first);
    const int level = BlockAt(first)->ListLevel();
    for (int b = first; b <= last; ++b) {
        const TMDBlock* block = BlockAt(b);
        if (!block->ListMember() || block->ListLevel() < level) return false;
    }
    const int lastItem = FDocument->ListItemIndex(last);
    if (lastItem >= 0) last = std::max(last, FDocument->ListSubtreeEnd(lastItem) - 1);
    if (!indent) return level > 0;
    for (int b = first; b <= last; ++b)
        if (BlockAt(b)->ListLevel() > kMaxListLevel - 1) return false;
    for (int b = first - 1; b >= 0; --b) {
        const TMDBlock* block = BlockAt(b);
        if (!block->ListMember()) return false;
        if (!IsListItemKind(block->Kind()) || block->ListLevel() > level) continue;
        return block->ListLevel() == level;
    }
    return false;
}

bool TMDSession::CanChangeListLevel(bool indent) const {
    int first = 0, last = 0;
    return ListLevelRange(indent, first, last);
}

void TMDSession::ChangeListLevel(bool indent) {
    int first = 0, last = 0;
    if (!ListLevelRange(indent, first, last)) return;
    auto state = CaptureState();
    const int level = BlockAt(first)->ListLevel();
    for (int b = first; b <= last; ++b) {
        TMDBlock* block = BlockAt(b);
        const int old = block->ListLevel();
        if (block->Kind() == bkNumber && old == level) block->SetNumber(1);
        block->SetListLevel(old + (indent ? 1 : -1));
    }
    Commit(std::move(state), ikNone);
}

// ---- Code -----------------------------------------------------------------------------

bool TMDSession::IsCodeSelection(bool allowRaw) const {
    TMDPosition s, e;
    SelectionBounds(s, e);
    if (s.Cell >= 0 || e.Cell >= 0) return false;
    const int last = SelectionLastBlock();
    for (int b = s.Block; b <= last; ++b) {
        const TMDBlockKind kind = BlockAt(b)->Kind();
        if (kind != bkCode && !(allowRaw && kind == bkRaw)) return false;
    }
    return true;
}

void TMDSession::IndentCode(bool outdent) {
    if (!IsCodeSelection(true)) return;
    BreakInputGroup();
    if (!HasSelection() && !outdent) {
        ReplaceSelection(QStringLiteral("    "));
        return;
    }
    TMDPosition s, e;
    SelectionBounds(s, e);
    const int last = SelectionLastBlock();
    struct Edit {
        int lineStart;
        int removed;  // code units removed when outdenting
    };
    struct BlockEdits {
        int block;
        std::vector<Edit> edits;
    };
    std::vector<BlockEdits> plan;
    for (int b = s.Block; b <= last; ++b) {
        const QString text = BlockAt(b)->Text();
        const int length = static_cast<int>(text.size());
        int lineStart = 0;
        if (b == s.Block && s.Offset > 0)
            lineStart = static_cast<int>(text.lastIndexOf(QLatin1Char('\n'), s.Offset - 1)) + 1;
        const bool endBlock = b == e.Block;
        BlockEdits edits{b, {}};
        bool firstLine = true;
        while (true) {
            if (!firstLine && (endBlock ? lineStart >= e.Offset : lineStart > length)) break;
            if (outdent) {
                int removed = 0;
                if (lineStart < length && text.at(lineStart) == QLatin1Char('\t')) {
                    removed = 1;
                } else {
                    while (removed < 4 && lineStart + removed < length && text.at(lineStart + removed) == QLatin1Char(' '))
                        ++removed;
                }
                if (removed > 0) edits.edits.push_back({lineStart, removed});
            } else {
                edits.edits.push_back({lineStart, 0});
            }
            firstLine = false;
            const int next = static_cast<int>(text.indexOf(QLatin1Char('\n'), lineStart));
            if (next < 0) break;
            lineStart = next + 1;
        }
        if (!edits.edits.empty()) plan.push_back(std::move(edits));
    }
    if (plan.empty()) return;

    auto state = CaptureState();
    auto shifted = [&](const TMDPosition& p, const BlockEdits& edits) {
        if (p.Block != edits.block) return p;
        int offset = p.Offset;
        for (const Edit& edit : edits.edits) {
            if (p.Offset < edit.lineStart) continue;
            if (outdent) offset -= std::min(edit.removed, p.Offset - edit.lineStart);
            else offset += 4;
        }
        return TMDPosition(p.Block, offset);
    };
    for (const BlockEdits& edits : plan) {
        TMDBlock* block = BlockAt(edits.block);
        QString text = block->Text();
        for (auto it = edits.edits.rbegin(); it != edits.edits.rend(); ++it) {
            if (outdent) text.remove(it->lineStart, it->removed);
            else text.insert(it->lineStart, QStringLiteral("    "));
        }
        FAnchor = shifted(FAnchor, edits);
        FCaret = shifted(FCaret, edits);
        block->SetText(text);
    }
    Commit(std::move(state), ikNone);
}

void TMDSession::SetCodeLanguage(const QString& input) {
    const QString language = input.trimmed();
    for (const QChar c : language)
        if (!IsLanguageChar(c)) throw EArgumentError(LookupText(SMDCodeLanguageError));
    if (!IsCodeSelection(false)) return;
    TMDPosition s, e;
    SelectionBounds(s, e);
    const int last = SelectionLastBlock();
    bool differs = false;
    for (int b = s.Block; b <= last; ++b)
        if (BlockAt(b)->Info() != language) differs = true;
    if (!differs) return;
    auto state = CaptureState();
    for (int b = s.Block; b <= last; ++b) BlockAt(b)->SetInfo(language);
    Commit(std::move(state), ikNone);
}

// ---- Tables -------------------------------------------------------------------------------

void TMDSession::InsertTable(int rows, int columns) {
    TMDDocument fragment(true);
    auto table = std::make_unique<TMDBlock>(bkParagraph);
    table->InitTable(rows, columns);
    if (FCaret.Cell < 0) {
        fragment.Add(std::move(table));
        ReplaceSelectionWithFragment(&fragment, true);
        const TMDPosition start(FCaret.Block, 0, 0);
        SetSelection(start, start);
        return;
    }
    auto state = CaptureState();
    FDocument->Insert(FCaret.Block + 1, table->Duplicate());
    FCaret = FAnchor = TMDPosition(FCaret.Block + 1, 0, 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::MoveTableCell(bool forward) {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    const int cell = FCaret.Cell;
    if (forward) {
        if (cell == table->CellCount() - 1) {
            if (table->Rows() >= kMaxTableRows) return;
            auto state = CaptureState();
            table->InsertRow(table->Rows());
            FCaret = FAnchor = TMDPosition(FCaret.Block, (table->Rows() - 1) * table->Columns(), 0);
            FTypingStyles = 0;
            Commit(std::move(state), ikNone);
            return;
        }
        const TMDPosition next(FCaret.Block, cell + 1, 0);
        SetSelection(next, next);
        return;
    }
    TMDPosition target;
    if (cell == 0) target = FCaret.Block == 0 ? TMDPosition(0, 0, 0) : EndOfBlock(FCaret.Block - 1);
    else target = TMDPosition(FCaret.Block, cell - 1, 0);
    SetSelection(target, target);
}

void TMDSession::InsertTableRow(bool after) {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    if (table->Rows() >= kMaxTableRows) return;
    auto state = CaptureState();
    const int column = FCaret.Cell % table->Columns();
    const int row = FCaret.Cell / table->Columns() + (after ? 1 : 0);
    table->InsertRow(row);
    FCaret = FAnchor = TMDPosition(FCaret.Block, table->Index(row, column), 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::DeleteTableRow() {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    if (table->Rows() < 2) return;
    auto state = CaptureState();
    const int column = FCaret.Cell % table->Columns();
    const int row = FCaret.Cell / table->Columns();
    table->DeleteRow(row);
    FCaret = FAnchor = TMDPosition(FCaret.Block, table->Index(std::min(row, table->Rows() - 1), column), 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::InsertTableColumn(bool after) {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    if (table->Columns() >= kMaxTableColumns) return;
    auto state = CaptureState();
    const int row = FCaret.Cell / table->Columns();
    const int column = FCaret.Cell % table->Columns() + (after ? 1 : 0);
    table->InsertColumn(column);
    FCaret = FAnchor = TMDPosition(FCaret.Block, table->Index(row, column), 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::DeleteTableColumn() {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    if (table->Columns() < 2) return;
    auto state = CaptureState();
    const int row = FCaret.Cell / table->Columns();
    const int column = FCaret.Cell % table->Columns();
    table->DeleteColumn(column);
    FCaret = FAnchor = TMDPosition(FCaret.Block, table->Index(row, std::min(column, table->Columns() - 1)), 0);
    FTypingStyles = 0;
    Commit(std::move(state), ikNone);
}

void TMDSession::AlignTableColumn(TMDColumnAlignment alignment) {
    if (FCaret.Cell < 0) return;
    TMDTable* table = BlockAt(FCaret.Block)->Table();
    const int column = FCaret.Cell % table->Columns();
    if (table->Alignment(column) == alignment) return;
    auto state = CaptureState();
    table->SetAlignment(column, alignment);
    Commit(std::move(state), ikNone);
}

void TMDSession::DeleteTable() {
    if (FCaret.Cell < 0) return;
    auto state = CaptureState();
    const int index = FCaret.Block;
    FDocument->Delete(index);
    FDocument->EnsureNotEmpty();
    const TMDPosition start = FDocument->Clamp(StartOfBlock(std::min(index, FDocument->Count() - 1)));
    FCaret = FAnchor = start;
    FTypingStyles = LeafAt(start)->StylesAt(start.Offset);
    Commit(std::move(state), ikNone);
}

// ---- Inline styles ------------------------------------------------------------------------

void TMDSession::ToggleStyle(TMDStyle style) {
    BreakInputGroup();
    const TMDStyles bit = StyleBit(style);
    if (!HasSelection()) {
        if (!StyleableKind(BlockAt(FCaret.Block)->Kind())) return;
        FTypingStyles ^= bit;
        DoChange();
        return;
    }
    struct Range {
        TMDBlock* leaf;
        int lo;
        int hi;
    };
    std::vector<Range> ranges;
    TMDPosition s, e;
    SelectionBounds(s, e);
    auto addRange = [&](TMDBlock* leaf, int block, int cell) {
        int lo = 0, hi = 0;
        if (!SelectionRange(block, cell, lo, hi)) return;
        ExpandToPlaceholders(leaf->Text(), lo, hi);
        if (hi > lo) ranges.push_back({leaf, lo, hi});
    };
    for (int b = s.Block; b <= e.Block; ++b) {
        TMDBlock* block = BlockAt(b);
        if (!StyleableKind(block->Kind())) continue;
        if (TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) addRange(table->Cell(c), b, c);
        } else {
            addRange(block, b, -1);
        }
    }
    // Images never carry the code style, so they take no part in toggling it;
    // otherwise a selection holding an image would always "add".
    auto eligible = [&](const TMDRun& run) { return !(style == msCode && run.IsImage); };
    bool any = false, all = true;
    for (const Range& r : ranges)
        for (const TMDRun& run : r.leaf->Slice(r.lo, r.hi - r.lo)) {
            if (!eligible(run)) continue;
            any = true;
            if (!HasStyle(run.Styles, style)) all = false;
        }
    if (!any) return;
    auto state = CaptureState();
    for (const Range& r : ranges) {
        TMDRuns runs = r.leaf->Slice(r.lo, r.hi - r.lo);
        for (TMDRun& run : runs) {
            if (!eligible(run)) continue;
            if (all) run.Styles &= static_cast<TMDStyles>(~bit);
            else run.Styles |= bit;
        }
        r.leaf->Replace(r.lo, r.hi - r.lo, runs);
    }
    FTypingStyles = LeafAt(FCaret)->StylesAt(FCaret.Offset);
    Commit(std::move(state), ikNone);
}

// ---- Links ----------------------------------------------------------------------------------

bool TMDSession::LinkRange(TMDPosition& a, TMDPosition& z, TMDRun& link) const {
    if (!InlineSelection(a, z)) return false;
    const TMDBlock* leaf = LeafAt(a);
    const int length = leaf->TextLength();
    int probe = a.Offset;
    if (!HasSelection()) {
        if (probe >= length) probe = length - 1;
        if (probe < 0) return false;
        int start = 0, count = 0;
        const TMDRun run = leaf->RunAt(probe, start, count);
        if (!run.IsLink && a.Offset > 0 && probe == a.Offset) probe = a.Offset - 1;
    }
    if (probe < 0 || probe >= length) return false;
    // Index of the run holding the probed character.
    const TMDRuns& runs = leaf->Runs();
    int index = 0, pos = 0;
    for (; index < runs.size(); ++index) {
        const int next = pos + static_cast<int>(runs.at(index).Text.size());
        if (probe < next) break;
        pos = next;
    }
    if (index >= runs.size() || !runs.at(index).IsLink) return false;
    const TMDRun& found = runs.at(index);
    int lo = pos, hi = pos + static_cast<int>(found.Text.size());
    for (int i = index - 1; i >= 0 && runs.at(i).IsLink && runs.at(i).SameLink(found); --i)
        lo -= static_cast<int>(runs.at(i).Text.size());
    for (int i = index + 1; i < runs.size() && runs.at(i).IsLink && runs.at(i).SameLink(found); ++i)
        hi += static_cast<int>(runs.at(i).Text.size());
    a = TMDPosition(a.Block, a.Cell, lo);
    z = TMDPosition(a.Block, a.Cell, hi);
    link = found;
    return true;
}

void TMDSession::SetLink(const QString& url, const QString& title, const QString& labelText) {
    if (HasLineBreakOrNul(url) || HasLineBreakOrNul(title)) throw EArgumentError(LookupText(SMDLinkLineError));
    if (HasLineBreakOrNul(labelText)) throw EArgumentError(LookupText(SMDLinkLabelError));
    TMDPosition a, z;
    if (!InlineSelection(a, z)) throw EArgumentError(LookupText(SMDInlineSelectionError));
    if (!HasSelection()) {
        TMDRun link;
        if (!LinkRange(a, z, link)) a = z = FCaret;
    }
    TMDBlock* leaf = LeafAt(a);
    // The label of the range itself keeps its runs, images included; a new
    // label is plain text and may not pose as an image.
    const bool sameLabel = QStringView(leaf->Text()).mid(a.Offset, z.Offset - a.Offset) == labelText;
    if (!sameLabel && labelText.contains(kObjectChar)) throw EArgumentError(LookupText(SMDLinkLabelError));
    TMDRuns runs;
    if (sameLabel)
        runs = leaf->Slice(a.Offset, z.Offset - a.Offset);
    else
        runs = MakeRuns(labelText, FTypingStyles);
    if (runs.isEmpty()) runs = MakeRuns(url, FTypingStyles);
    // Without a label and an address there is no link to make.
    if (runs.isEmpty()) return;
    auto state = CaptureState();
    int length = 0;
    for (TMDRun& run : runs) {
        run.IsLink = true;
        run.SetLinkURL(url);
        run.SetLinkTitle(title);
        length += static_cast<int>(run.Text.size());
    }
    leaf->Replace(a.Offset, z.Offset - a.Offset, runs);
    FCaret = FAnchor = TMDPosition(a.Block, a.Cell, a.Offset + length);
    Commit(std::move(state), ikNone);
}

void TMDSession::RemoveLink() {
    TMDPosition a, z;
    TMDRun link;
    if (!LinkRange(a, z, link)) return;
    auto state = CaptureState();
    TMDBlock* leaf = LeafAt(a);
    TMDRuns runs = leaf->Slice(a.Offset, z.Offset - a.Offset);
    for (TMDRun& run : runs) {
        run.ClearLink();
    }
    leaf->Replace(a.Offset, z.Offset - a.Offset, runs);
    Commit(std::move(state), ikNone);
}

// ---- Images ----------------------------------------------------------------------------------

TMDBlockKind TMDSession::LandingKind() const {
    auto leafKind = [&](const TMDPosition& p) {
        return p.Cell >= 0 ? bkParagraph : BlockAt(p.Block)->Kind();
    };
    if (!HasSelection()) return leafKind(FCaret);
    TMDPosition s, e;
    SelectionBounds(s, e);
    const TMDBlock* startBlock = BlockAt(s.Block);
    const TMDBlock* endBlock = BlockAt(e.Block);
    if (s.Block == e.Block || (!startBlock->Table() && !endBlock->Table())) return leafKind(s);
    // The selection ends in or starts from a table: the caret lands in the
    // first piece kept, else in the last, else in a new paragraph.
    if (!(startBlock->Table() && s.Cell == 0 && s.Offset == 0)) return leafKind(s);
    const TMDTable* endTable = endBlock->Table();
    const bool endAtTableEnd =
        endTable && e.Cell == endTable->CellCount() - 1 && e.Offset >= endTable->Cell(e.Cell)->TextLength();
    if (!endAtTableEnd) return endTable ? bkParagraph : endBlock->Kind();
    return bkParagraph;
}

void TMDSession::InsertImage(const QString& source, const QString& alt, const QString& title) {
    if (HasLineBreakOrNul(source) || HasLineBreakOrNul(alt) || HasLineBreakOrNul(title))
        throw EArgumentError(LookupText(SMDImageLineError));
    if (!StyleableKind(LandingKind())) throw EArgumentError(LookupText(SMDImageTextError));
    auto state = CaptureState();
    DeleteSelectionContent();
    InsertRunsAtCaret({MakeImageRun(source, alt, title)});
    Commit(std::move(state), ikNone);
}

bool TMDSession::ImageAtCaret(TMDPosition& p, TMDRun& image) const {
    p = FCaret;
    image = TMDRun{};
    TMDPosition a, z;
    if (!InlineSelection(a, z)) return false;
    const TMDBlock* leaf = LeafAt(a);
    int start = 0, count = 0;
    if (HasSelection()) {
        if (z.Offset - a.Offset != 1) return false;
        p = a;
        image = leaf->RunAt(p.Offset, start, count);
    } else {
        image = leaf->RunAt(p.Offset, start, count);
        if (!image.IsImage && p.Offset > 0) {
            p.Offset -= 1;
            image = leaf->RunAt(p.Offset, start, count);
        }
    }
    return image.IsImage;
}

void TMDSession::UpdateImage(const QString& source, const QString& alt, const QString& title) {
    if (HasLineBreakOrNul(source) || HasLineBreakOrNul(alt) || HasLineBreakOrNul(title))
        throw EArgumentError(LookupText(SMDImageLineError));
    TMDPosition p;
    TMDRun image;
    if (!ImageAtCaret(p, image)) {
        InsertImage(source, alt, title);
        return;
    }
    auto state = CaptureState();
    image.SetImageSource(source);
    image.SetImageAlt(alt);
    image.SetImageTitle(title);
    LeafAt(p)->Replace(p.Offset, 1, {image});
    FCaret = FAnchor = TMDPosition(p.Block, p.Cell, p.Offset + 1);
    Commit(std::move(state), ikNone);
}

}  // namespace quenlith
