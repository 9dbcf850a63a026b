#include "markdown/codec.h"

#include "markdown/images.h"

namespace quenlith {
namespace {

// Rebases the image sources and link destinations of one run list; returns
// whether anything changed.
bool RebaseRuns(TMDRuns& runs, const QString& oldBase, const QString& newBase) {
    bool changed = false;
    for (TMDRun& run : runs) {
        if (run.IsImage) {
            const QString rebased = RebasePath(run.ImageSource(), oldBase, newBase);
            if (rebased != run.ImageSource()) {
                run.SetImageSource(rebased);
                changed = true;
            }
        }
        if (run.IsLink) {
            const QString rebased = RebasePath(run.LinkURL(), oldBase, newBase);
            if (rebased != run.LinkURL()) {
                run.SetLinkURL(rebased);
                changed = true;
            }
        }
    }
    return changed;
}

void RebaseBlock(TMDBlock& block, const QString& oldBase, const QString& newBase) {
    TMDRuns runs = block.Runs();
    if (RebaseRuns(runs, oldBase, newBase)) block.SetRuns(runs);
}

}  // namespace

std::unique_ptr<TMDDocument> RebaseDocument(const TMDDocument& document, const QString& newBase) {
    auto copy = document.Clone();
    const QString oldBase = document.BaseDirectory();
    copy->SetBaseDirectory(newBase);
    for (int i = 0; i < copy->Count(); ++i) {
        TMDBlock* block = copy->Block(i);
        if (TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) RebaseBlock(*table->Cell(c), oldBase, newBase);
        } else {
            RebaseBlock(*block, oldBase, newBase);
        }
    }
    return copy;
}

}  // namespace quenlith
