#include "editor/plain_text_map.h"

#include <algorithm>

namespace quenlith {

TMDPlainTextMap::TMDPlainTextMap(const TMDDocument& document) {
    for (int b = 0; b < document.Count(); ++b) {
        if (b > 0) FText += QLatin1Char('\n');
        const TMDBlock& block = *document.Block(b);
        if (const TMDTable* table = block.Table()) {
            for (int r = 0; r < table->Rows(); ++r) {
                if (r > 0) FText += QLatin1Char('\n');
                for (int c = 0; c < table->Columns(); ++c) {
                    if (c > 0) FText += QLatin1Char('\t');
                    const int index = table->Index(r, c);
                    AddLeaf(*table->Cell(index), b, index);
                }
            }
        } else {
            AddLeaf(block, b, -1);
        }
    }
}

void TMDPlainTextMap::AddLeaf(const TMDBlock& leaf, int block, int cell) {
    TLeaf entry;
    entry.Block = block;
    entry.Cell = cell;
    entry.Start = static_cast<int>(FText.size());
    for (const TMDRun& run : leaf.Runs()) {
        const QString& shown = run.IsImage ? run.ImageAlt() : run.Text;
        FText += shown;
        entry.Pieces.push_back({static_cast<int>(run.Text.size()), static_cast<int>(shown.size())});
    }
    entry.Length = static_cast<int>(FText.size()) - entry.Start;
    FLeaves.push_back(std::move(entry));
}

int TMDPlainTextMap::OffsetOf(const TMDPosition& p) const {
    if (FLeaves.empty()) return 0;
    // The leaf of the position: same block, and for tables the same cell.
    auto it = std::lower_bound(FLeaves.begin(), FLeaves.end(), p, [](const TLeaf& leaf, const TMDPosition& q) {
        return leaf.Block < q.Block || (leaf.Block == q.Block && leaf.Cell < q.Cell);
    });
    if (it == FLeaves.end()) return Length();
    if (it->Block != p.Block) {
        // A position before any leaf of its block: its block's first leaf.
        return it->Block > p.Block && p.Block >= 0 ? it->Start : (p.Block < 0 ? 0 : Length());
    }
    const TLeaf& leaf = *it;
    int units = std::max(0, p.Offset);
    int chars = 0;
    for (const TPiece& piece : leaf.Pieces) {
        if (units <= 0) break;
        if (units >= piece.Units) {
            units -= piece.Units;
            chars += piece.Chars;
        } else {
            chars += piece.Units == piece.Chars ? units : 0;
            units = 0;
        }
    }
    return leaf.Start + std::min(chars, leaf.Length);
}

TMDPosition TMDPlainTextMap::PositionOf(int offset) const {
    if (FLeaves.empty()) return TMDPosition(0, -1, 0);
    offset = std::clamp(offset, 0, Length());
    // The last leaf starting at or before the offset.
    auto it = std::upper_bound(FLeaves.begin(), FLeaves.end(), offset,
                               [](int value, const TLeaf& leaf) { return value < leaf.Start; });
    const TLeaf& leaf = it == FLeaves.begin() ? FLeaves.front() : *(it - 1);
    int chars = std::min(offset - leaf.Start, leaf.Length);
    if (chars < 0) chars = 0;
    int units = 0;
    for (const TPiece& piece : leaf.Pieces) {
        if (chars <= 0) break;
        if (chars >= piece.Chars) {
            chars -= piece.Chars;
            units += piece.Units;
        } else {
            units += piece.Units == piece.Chars ? chars : 0;
            chars = 0;
        }
    }
    return TMDPosition(leaf.Block, leaf.Cell, units);
}

}  // namespace quenlith
