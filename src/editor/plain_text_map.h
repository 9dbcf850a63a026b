#pragma once

// The document's plain text (blocks joined by line feeds, table cells by tabs
// and rows by line feeds, images by their alt text) with a two-way mapping
// between its offsets and document positions. Screen readers and other
// accessibility clients see the document through it.

#include "markdown/model.h"

#include <QString>

#include <vector>

namespace quenlith {

class TMDPlainTextMap {
public:
    TMDPlainTextMap() = default;
    explicit TMDPlainTextMap(const TMDDocument& document);

    const QString& Text() const { return FText; }
    int Length() const { return static_cast<int>(FText.size()); }

    // The plain-text offset of a position (clamped to the document first).
    int OffsetOf(const TMDPosition& p) const;
    // The position of a plain-text offset (clamped to the text). An offset
    // inside an image's alt text goes to the image's start, or past the image
    // at the alt text's end.
    TMDPosition PositionOf(int offset) const;

private:
    // One stretch of a leaf's text: Units code units of the block text shown
    // as Chars characters of plain text.
    struct TPiece {
        int Units = 0;
        int Chars = 0;
    };
    struct TLeaf {
        int Block = 0;
        int Cell = -1;
        int Start = 0;   // plain-text offset of the leaf's first character
        int Length = 0;  // plain-text length of the leaf
        std::vector<TPiece> Pieces;
    };
    void AddLeaf(const TMDBlock& leaf, int block, int cell);

    QString FText;
    std::vector<TLeaf> FLeaves;
};

}  // namespace quenlith
