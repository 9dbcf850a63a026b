/*
 * Turns a session's current selection into Markdown text. A selection covering the whole document
 * writes the document as is. A selection inside one cell or block that is not a verbatim kind
 * writes only the selected inline runs. Otherwise each selected block is cloned and trimmed to its
 * selected range, gathered into a fragment document, and written out. Table blocks go through
 * SelectedCells, which builds a smaller table of just the selected cells.
 */
#include "markdown/selection_markdown.h"

#include "markdown/codec.h"
#include "markdown/session.h"

#include <algorithm>

namespace quenlith {

namespace {

// Copies table block index down to its selected cells. If the selection stays in one row, only the
// columns from the first to the last cell are kept; if it spans rows, every column is kept. With 3
// columns, cells 4..5 give row 1, columns 1..2, so the copy is one row of two columns.
std::unique_ptr<TMDBlock> SelectedCells(const TMDSession& session, int index, const TMDPosition& s,
                                        const TMDPosition& e) {
    const TMDTable& table = *session.Document().Block(index)->Table();
    const int columns = table.Columns();
    const int firstCell = index == s.Block ? s.Cell : 0;
    int lastCell = index == e.Block ? e.Cell : table.CellCount() - 1;
    // A selection ending at the start of a later cell leaves that cell out.
    if (index == e.Block && e.Offset == 0 && lastCell > firstCell) --lastCell;
    const int firstRow = firstCell / columns, lastRow = lastCell / columns;
    int firstColumn = 0, lastColumn = columns - 1;
    if (firstRow == lastRow) {
        firstColumn = firstCell % columns;
        lastColumn = lastCell % columns;
    }
    auto block = session.Document().Block(index)->Clone();
    block->InitTable(lastRow - firstRow + 1, lastColumn - firstColumn + 1);
    TMDTable& copy = *block->Table();
    // Column alignments shift left by firstColumn so they line up with the narrower copy.
    for (int c = firstColumn; c <= lastColumn; ++c) copy.SetAlignment(c - firstColumn, table.Alignment(c));
    for (int cell = firstCell; cell <= lastCell; ++cell) {
        const int row = cell / columns, column = cell % columns;
        if (column < firstColumn || column > lastColumn) continue;
        int lo = 0, hi = 0;
        // Cells with no selected text stay empty in the copy.
        if (!session.SelectionRange(index, cell, lo, hi)) continue;
        copy.Cell(copy.Index(row - firstRow, column - firstColumn))->SetRuns(table.Cell(cell)->Slice(lo, hi - lo));
    }
    return block;
}

}  // namespace

QString WriteSelectionMarkdown(const TMDSession& session) {
    if (!session.HasSelection()) return {};
    const TMDDocument& doc = session.Document();
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    const int lastIndex = doc.Count() - 1;
    const TMDBlock* lastBlock = doc.Block(lastIndex);
    const TMDPosition docEnd = doc.Clamp(TMDPosition(lastIndex, lastBlock->TextLength()));
    if (s == doc.Clamp(TMDPosition(0, 0)) && e == docEnd) return WriteMarkdown(doc);

    const TMDBlock* startBlock = doc.Block(s.Block);
    if (s.Block == e.Block && s.Cell == e.Cell && !IsVerbatimKind(startBlock->Kind())) {
        const TMDBlock* leaf = doc.TextBlock(s);
        // When a non-paragraph, non-table block is selected from offset 0 to its full length, it
        // falls through to the block path so its block markup is kept.
        const bool wholeMarkedBlock = !startBlock->Table() && startBlock->Kind() != bkParagraph && s.Offset == 0 &&
                                      e.Offset == leaf->TextLength();
        if (!wholeMarkedBlock) return WriteInlineMarkdown(leaf->Slice(s.Offset, e.Offset - s.Offset));
    }

    TMDDocument fragment(true);
    fragment.SetBaseDirectory(doc.BaseDirectory());
    const std::vector<TMDListInfo> plan = doc.ListPlan();
    int last = e.Block;
    // A selection that ends at offset 0 of a later block (outside a table, or in its first cell)
    // leaves that block out.
    if (e.Block > s.Block && e.Offset == 0 && e.Cell <= 0) --last;
    for (int b = s.Block; b <= last; ++b) {
        const TMDBlock* block = doc.Block(b);
        if (block->Table()) {
            fragment.Add(SelectedCells(session, b, s, e));
            continue;
        }
        int lo = 0, hi = 0;
        if (!session.SelectionRange(b, -1, lo, hi)) continue;
        auto copy = block->Clone();
        copy->SetRuns(block->Slice(lo, hi - lo));
        // Numbered items take their number from the full document's list plan before
        // NormalizeLists runs.
        if (block->Kind() == bkNumber) copy->SetNumber(plan[b].Number);
        fragment.Add(std::move(copy));
    }
    // Empty when no block had a selected range.
    if (fragment.Count() == 0) return {};
    fragment.NormalizeLists();
    return WriteMarkdown(fragment);
}

}  // namespace quenlith
