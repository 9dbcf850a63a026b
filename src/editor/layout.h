#pragma once

// The editor's block layout: one view per document block (and per table
// cell), stacked in a text column centred in the available width, with the
// zoom applied to every font size and spacing. It answers the editor's
// geometric questions (which block is at a height, which position is under
// a point, where the caret is, where a line starts and ends, where Up and
// Down go).
//
// Views are cached by block ID and rebuilt only when one of the keys they
// were built from changes (revision, width, zoom, list indent and gutter,
// header, images, diagram), so typing in one paragraph lays out only that
// paragraph again. Positions are recomputed on every Sync.

#include "editor/block_view.h"
#include "markdown/model.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenlith {

class TMDImageCache;
class TMDVisualService;

// The two families the layout asks for. fontconfig substitutes installed
// families for missing ones; tests pin families that are installed.
struct TMDLayoutFonts {
    QString Text = QStringLiteral("Segoe UI");
    QString Code = QStringLiteral("Consolas");
    bool operator==(const TMDLayoutFonts&) const = default;
};

class TMDLayout {
public:
    TMDLayout();
    ~TMDLayout();
    TMDLayout(const TMDLayout&) = delete;
    TMDLayout& operator=(const TMDLayout&) = delete;

    // Brings the views in line with Document for AvailableWidth layout units
    // at zoom factor Zoom (1.0 = 100 %).
    void Sync(const TMDDocument& document, float availableWidth, float zoom);

    int Count() const { return static_cast<int>(FOrder.size()); }
    float TotalHeight() const { return FTotalHeight; }
    float PageX() const { return FPageX; }
    float PageWidth() const { return FPageWidth; }
    int BuildCount() const { return FBuildCount; }
    float Zoom() const { return FZoom; }
    TMDImageCache* Images() const { return FImages; }
    // The cache the images are read from; none shows every image as loading.
    void SetImages(TMDImageCache* images) { FImages = images; }
    TMDVisualService* Visuals() const { return FVisuals; }
    void SetVisuals(TMDVisualService* visuals) { FVisuals = visuals; }
    const TMDLayoutFonts& Fonts() const { return FFonts; }
    // Changing the families drops every view.
    void SetFonts(const TMDLayoutFonts& fonts);

    // The view of block Index; raises EArgumentOutOfRange outside 0..Count-1.
    const TMDBlockView& GetView(int index) const;

    // Index of the first block whose box reaches below Y; the last block
    // below the document; 0 for an empty layout.
    int FindBlock(float y) const;
    TMDPosition HitTest(float x, float y, bool& trailing) const;
    QRectF CaretRect(const TMDPosition& p, bool trailing) const;
    TMDPosition LineEdge(const TMDPosition& p, bool atEnd, bool trailing) const;
    TMDPosition Vertical(const TMDPosition& p, bool trailing, int direction, float preferredX,
                         bool& newTrailing) const;
    // The view holding P's text: the block view, or a table's cell view.
    const TMDBlockView& TextView(const TMDPosition& p) const;

private:
    TMDBlockView& ViewFor(std::int64_t id);
    void BuildBlockView(const TMDBlock& block, TMDBlockView& view, float width, float z, bool header,
                        TMDColumnAlignment alignment = caDefault);
    void BuildTableView(const TMDBlock& block, TMDBlockView& view, float width, float z);
    void BuildCodeHeader(const TMDBlock& block, TMDBlockView& view, float width, float textWidth, float z);
    TMDImageView ReadImage(const TMDRun& run) const;
    std::int64_t ImageKeyOf(const TMDBlock& block) const;
    std::int64_t VisualKeyOf(const TMDBlock& block) const;
    void PlaceTable(TMDBlockView& view, float z);
    QRectF TextCaret(const TMDBlockView& view, int offset, bool trailing) const;

    QHash<std::int64_t, std::shared_ptr<TMDBlockView>> FCache;
    std::vector<TMDBlockView*> FOrder;
    float FTotalHeight = 0;
    float FPageX = 0;
    float FPageWidth = 0;
    int FBuildCount = 0;
    TMDImageCache* FImages = nullptr;
    TMDVisualService* FVisuals = nullptr;
    QString FBaseDirectory;
    TMDLayoutFonts FFonts;
    float FZoom = 1;
    std::uint64_t FStamp = 0;
};

}  // namespace quenlith
