#include "editor/layout.h"

#include "diagrams/visual_service.h"
#include "editor/image_cache.h"
#include "editor/strings.h"
#include "markdown/strings.h"
#include "platform/errors.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

constexpr float kCaretWidth = 1.3f;
constexpr int kMaxErrorLabel = 180;

struct KindFont {
    bool Code;
    float Size;
};

KindFont FontOfKind(TMDBlockKind kind) {
    switch (kind) {
        case bkHeading1: return {false, 32};
        case bkHeading2: return {false, 24};
        case bkHeading3: return {false, 19};
        case bkHeading4: return {false, 17};
        case bkHeading5: return {false, 16};
        case bkHeading6: return {false, 15};
        case bkCode:
        case bkRaw: return {true, 14};
        default: return {false, 16};
    }
}

// The first Count UTF-16 units of S, one less when the cut would split a
// surrogate pair.
QString CutText(const QString& s, int count) {
    if (s.size() <= count) return s;
    int end = count;
    if (end > 0 && s.at(end - 1).isHighSurrogate()) --end;
    return s.left(end);
}

Qt::Alignment AlignmentOf(TMDColumnAlignment alignment) {
    switch (alignment) {
        case caCenter: return Qt::AlignHCenter;
        case caRight: return Qt::AlignRight;
        default: return Qt::AlignLeft;
    }
}

bool IsErrorStatus(TMDVisualStatus status) {
    return status == vsSyntaxError || status == vsUnsupported || status == vsLimitExceeded || status == vsFailed;
}

}  // namespace

TMDLayout::TMDLayout() = default;
TMDLayout::~TMDLayout() = default;

void TMDLayout::SetFonts(const TMDLayoutFonts& fonts) {
    if (fonts == FFonts) return;
    FFonts = fonts;
    FCache.clear();
    FOrder.clear();
    FTotalHeight = 0;
}

const TMDBlockView& TMDLayout::GetView(int index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRange(QStringLiteral("Block view index out of range"));
    return *FOrder[static_cast<size_t>(index)];
}

TMDBlockView& TMDLayout::ViewFor(std::int64_t id) {
    std::shared_ptr<TMDBlockView>& slot = FCache[id];
    if (!slot) {
        slot = std::make_shared<TMDBlockView>();
        slot->ID = id;
    }
    return *slot;
}

// ---- Images and diagrams ---------------------------------------------------------

TMDImageView TMDLayout::ReadImage(const TMDRun& run) const {
    TMDImageView image;
    if (!FImages) {
        // Without an image cache every image is waiting for its load.
        image.Data.Status = imsQueued;
        return image;
    }
    image.Data = FImages->Read(run.ImageSource(), FBaseDirectory);
    if (image.Data.Status == imsReady) {
        image.Pixels = image.Data.ToImage();
        // Pixels that do not match their size cannot be drawn.
        if (image.Pixels.isNull() || image.Pixels.width() <= 0 || image.Pixels.height() <= 0) {
            image.Pixels = QImage();
            image.Data.Status = imsMissing;
            image.Data.Error = LookupText(SMDImageDrawError);
        }
    }
    return image;
}

std::int64_t TMDLayout::ImageKeyOf(const TMDBlock& block) const {
    std::int64_t key = 0;
    if (!FImages) return 0;
    auto visit = [&](const TMDBlock& leaf) {
        for (const TMDRun& run : leaf.Runs())
            if (run.IsImage) key = std::max(key, FImages->Read(run.ImageSource(), FBaseDirectory).Revision);
    };
    if (const TMDTable* table = block.Table()) {
        for (int i = 0; i < table->CellCount(); ++i) visit(*table->Cell(i));
    } else {
        visit(block);
    }
    return key;
}

std::int64_t TMDLayout::VisualKeyOf(const TMDBlock& block) const {
    if (!FVisuals || block.Kind() != bkCode) return 0;
    const TMDVisualBlock* entry = FVisuals->Find(block.ID());
    if (!entry) return 0;
    return entry->Generation * 32 + static_cast<std::int64_t>(entry->Result.Status) * 2 + (entry->SourceMode ? 1 : 0);
}

// ---- Building views ------------------------------------------------------------------

void TMDLayout::BuildBlockView(const TMDBlock& block, TMDBlockView& view, float width, float z, bool header,
                               TMDColumnAlignment alignment) {
    view.ID = block.ID();
    view.Revision = block.Revision();
    view.Kind = block.Kind();
    view.Text = block.Text();
    view.WidthKey = width;
    view.ZoomKey = z;
    view.HeaderKey = header;
    view.ImageKey = ImageKeyOf(block);
    view.VisualKey = VisualKeyOf(block);
    view.VisualScene.reset();
    view.VisualPreview = false;
    view.VisualScale = 1;
    view.Images.clear();
    view.Cells.clear();
    view.RowHeights.clear();
    view.TableRows = 0;
    view.TableColumns = 0;
    view.CodeRanges.clear();
    view.LinkRanges.clear();
    view.CodeHeaderHeight = 0;
    view.LabelText.clear();
    view.LabelLayout.reset();

    const TMDBlockKind kind = block.Kind();
    const KindFont kf = FontOfKind(kind);
    const bool verbatim = kind == bkCode || kind == bkRaw;
    float w = width - view.ListIndentKey - view.ListGutterKey;
    if (verbatim) w -= 32 * z;
    const int weight = IsHeadingKind(kind) || header ? 700 : 400;
    const float size = kf.Size * z;
    const QFont font = TMDTextFactory::MakeFont(kf.Code ? FFonts.Code : FFonts.Text, size, weight, false, kf.Code);

    QString text = TMDTextFactory::LayoutText(view.Text);
    QList<QTextLayout::FormatRange> formats;
    const TMDRuns& runs = block.Runs();
    int offset = 0;
    for (const TMDRun& run : runs) {
        const int length = static_cast<int>(run.Text.size());
        QTextCharFormat format;
        bool styled = false;
        QFont runFont = font;
        if (HasStyle(run.Styles, msBold)) {
            format.setFontWeight(QFont::Bold);
            runFont.setWeight(QFont::Bold);
            styled = true;
        }
        if (HasStyle(run.Styles, msItalic)) {
            format.setFontItalic(true);
            runFont.setItalic(true);
            styled = true;
        }
        if (run.IsLink && !run.IsImage) {
            format.setFontUnderline(true);
            view.LinkRanges.push_back({offset, length});
            styled = true;
        }
        if (HasStyle(run.Styles, msCode)) {
            format.setFontFamilies(QStringList{FFonts.Code});
            format.setFontStyleHint(QFont::Monospace);
            format.setFontPointSize(std::max(0.1, 14.0 * z * 72.0 / 96.0));
            runFont = TMDTextFactory::MakeFont(FFonts.Code, 14 * z, runFont.weight() >= QFont::Bold ? 700 : 400,
                                               runFont.italic(), true);
            view.CodeRanges.push_back({offset, length});
            styled = true;
        }
        if (run.IsImage && length == 1 && offset < text.size()) {
            TMDImageView image = ReadImage(run);
            image.Offset = offset;
            image.Alt = run.ImageAlt().isEmpty() ? LookupText(SMDImagePlaceholder) : run.ImageAlt();
            const float g = runs.size() == 1 ? std::max(1.0f, w) : std::min(320 * z, std::max(1.0f, w));
            if (image.Ready()) {
                const float pw = static_cast<float>(image.Pixels.width());
                const float ph = static_cast<float>(image.Pixels.height());
                const float f = std::min({z, g / pw, 400 * z / ph});
                image.Width = std::max(1.0f, pw * f);
                image.Height = std::max(1.0f, ph * f);
            } else {
                image.Width = std::min(g, 240 * z);
                image.Height = 80 * z;
                QString label = image.Alt;
                label += QChar::LineSeparator;
                const bool loading = image.Data.Status == imsQueued || image.Data.Status == imsLoading;
                label += loading ? LookupText(SMDImageLoading) : CutText(image.Data.Error, kMaxErrorLabel);
                const float labelSize = 11 * z;
                auto labelLayout = TMDTextFactory::NewLayout(
                    TMDTextFactory::LayoutText(label), TMDTextFactory::MakeFont(FFonts.Text, labelSize, 400, false, false),
                    labelSize, true, Qt::AlignLeft);
                std::vector<TMDLineMetrics> lines;
                TMDTextFactory::PlaceLines(*labelLayout, std::max(1.0f, image.Width - 12 * z), labelSize, true, {}, lines);
                image.LabelLayout = std::move(labelLayout);
            }
            // The stand-in character carries the box as its advance; it is never drawn.
            text[offset] = TMDTextFactory::kImageStandIn;
            const qreal advance = TMDTextFactory::Advance(runFont, TMDTextFactory::kImageStandIn);
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(image.Width - advance - 0.02);
            format.setForeground(Qt::transparent);
            styled = true;
            view.Images.push_back(std::move(image));
        }
        if (styled && length > 0) {
            QTextLayout::FormatRange range;
            range.start = offset;
            range.length = length;
            range.format = format;
            formats.push_back(range);
        }
        offset += length;
    }

    view.TextLayout = TMDTextFactory::NewLayout(text, font, size, true, AlignmentOf(alignment));
    view.TextLayout->setFormats(formats);
    const float measured =
        TMDTextFactory::PlaceLines(*view.TextLayout, w, size, view.Images.empty(), view.Images, view.Lines);
    view.TextHeight = std::max(size * 1.5f, measured);
    view.Height = view.TextHeight + (IsHeadingKind(kind) ? 18 * z : 12 * z);
    ++FBuildCount;

    if (verbatim) BuildCodeHeader(block, view, width, w, z);
}

void TMDLayout::BuildCodeHeader(const TMDBlock& block, TMDBlockView& view, float width, float textWidth, float z) {
    view.CodeHeaderHeight = std::max(28 * z, 28.0f);
    view.Height = view.TextHeight + view.CodeHeaderHeight + 22 * z;
    QString label = block.Kind() == bkRaw       ? LookupText(SMDRawLabel)
                    : block.Info().isEmpty() ? LookupText(SMDCodeLabel)
                                             : block.Info();
    const float labelWidth = block.Kind() == bkCode ? std::max(1.0f, textWidth - 40) : std::max(1.0f, textWidth);
    bool error = false;
    if (FVisuals && block.Kind() == bkCode) {
        if (const TMDVisualBlock* entry = FVisuals->Find(block.ID())) {
            const TMDVisualResult& result = entry->Result;
            view.VisualScene = result.Scene;
            view.VisualPreview = result.Status == vsReady && result.Scene && !entry->SourceMode;
            if (result.Status == vsQueued || result.Status == vsBuilding)
                label += QStringLiteral(" - ") + VisualText(QStringLiteral("Building"));
            if (IsErrorStatus(result.Status)) {
                label = DiagnosticText(result.Diagnostic);
                error = true;
            }
            if (view.VisualPreview) {
                const float sceneWidth = result.Scene->GetWidth();
                const float available = std::max(1.0f, width - view.ListIndentKey - 32 * z);
                view.VisualScale = sceneWidth > 0 ? std::min(z, available / sceneWidth) : z;
                view.TextHeight = result.Scene->GetHeight() * view.VisualScale;
                view.Height = view.TextHeight + view.CodeHeaderHeight + 22 * z;
            }
        }
    }
    view.LabelText = label;
    const float labelSize = 11 * z;
    view.LabelLayout = TMDTextFactory::NewLayout(TMDTextFactory::LayoutText(label),
                                                 TMDTextFactory::MakeFont(FFonts.Text, labelSize, 400, false, false),
                                                 labelSize, error, Qt::AlignLeft);
    std::vector<TMDLineMetrics> lines;
    const float labelHeight = TMDTextFactory::PlaceLines(*view.LabelLayout, labelWidth, labelSize, true, {}, lines);
    if (error) {
        view.CodeHeaderHeight = std::max(view.CodeHeaderHeight, labelHeight + 12 * z);
        view.Height = view.TextHeight + view.CodeHeaderHeight + 22 * z;
    }
    view.LabelWidth = labelWidth;
    view.LabelHeight = std::max(1.0f, view.CodeHeaderHeight - 6 * z);
}

void TMDLayout::BuildTableView(const TMDBlock& block, TMDBlockView& view, float width, float z) {
    const TMDTable* table = block.Table();
    view.ID = block.ID();
    view.Revision = block.Revision();
    view.Kind = bkTable;
    view.ImageKey = ImageKeyOf(block);
    view.VisualKey = 0;
    view.Text = block.Text();
    view.WidthKey = width;
    view.ZoomKey = z;
    view.HeaderKey = false;
    view.TableRows = table->Rows();
    view.TableColumns = table->Columns();
    view.Images.clear();
    view.LinkRanges.clear();
    view.CodeRanges.clear();
    view.TextLayout.reset();
    view.LabelLayout.reset();
    view.Lines.clear();
    view.VisualScene.reset();
    view.VisualPreview = false;
    view.CodeHeaderHeight = 0;

    const int rows = table->Rows();
    const int columns = table->Columns();
    const float cellWidth = std::max(1.0f, std::max(1.0f, width - view.ListIndentKey) / columns - 16 * z);
    view.Cells.assign(static_cast<size_t>(rows) * columns, nullptr);
    view.RowHeights.assign(static_cast<size_t>(rows), 0);
    view.Height = 12 * z;
    for (int r = 0; r < rows; ++r) {
        float& rowHeight = view.RowHeights[static_cast<size_t>(r)];
        rowHeight = 40 * z;
        for (int c = 0; c < columns; ++c) {
            const int index = table->Index(r, c);
            const TMDBlock& cell = *table->Cell(index);
            TMDBlockView& cellView = ViewFor(cell.ID());
            const bool header = r == 0;
            if (cellView.Revision != cell.Revision() || cellView.WidthKey != cellWidth || cellView.ZoomKey != z ||
                cellView.HeaderKey != header || cellView.ImageKey != ImageKeyOf(cell) || !cellView.TextLayout) {
                cellView.ListIndentKey = 0;
                cellView.ListGutterKey = 0;
                BuildBlockView(cell, cellView, cellWidth, z, header, table->Alignment(c));
            } else {
                // Alignment is not a key: it only moves the lines.
                QTextOption option = cellView.TextLayout->textOption();
                const Qt::Alignment wanted = AlignmentOf(table->Alignment(c));
                if (option.alignment() != wanted) {
                    option.setAlignment(wanted);
                    cellView.TextLayout->setTextOption(option);
                }
            }
            view.Cells[static_cast<size_t>(index)] = &cellView;
            rowHeight = std::max(rowHeight, cellView.TextHeight + 16 * z);
        }
        view.Height += rowHeight;
    }
    view.TextHeight = view.Height - 12 * z;
}

void TMDLayout::PlaceTable(TMDBlockView& view, float z) {
    const int columns = std::max(1, view.TableColumns);
    const float cw = view.Width / static_cast<float>(columns);
    float rowTop = view.Y;
    for (int r = 0; r < view.TableRows; ++r) {
        const float rowHeight = view.RowHeights[static_cast<size_t>(r)];
        for (int c = 0; c < view.TableColumns; ++c) {
            TMDBlockView* cell = view.Cells[static_cast<size_t>(r) * view.TableColumns + c];
            if (!cell) continue;
            cell->SyncStamp = FStamp;
            cell->X = view.X + static_cast<float>(c) * cw;
            cell->Y = rowTop;
            cell->Width = cw;
            cell->Height = rowHeight;
            cell->TextX = cell->X + 8 * z;
            cell->TextY = rowTop + 8 * z;
        }
        rowTop += rowHeight;
    }
}

// ---- Sync ------------------------------------------------------------------------------

void TMDLayout::Sync(const TMDDocument& document, float availableWidth, float zoom) {
    const float z = zoom;
    FZoom = z;
    ++FStamp;
    FBaseDirectory = document.BaseDirectory();
    FPageWidth = std::max(40.0f, std::min(900 * z, availableWidth - 64));
    FPageX = std::max(12.0f, (availableWidth - FPageWidth) / 2);

    float y = 28 * z;
    FOrder.clear();
    const int count = document.Count();
    FOrder.reserve(static_cast<size_t>(count));
    const std::vector<TMDListInfo> plan = document.ListPlan();
    std::vector<float> gutters(static_cast<size_t>(count), 0.0f);
    const float markerSize = 16 * z;

    // First pass: views, markers and the gutter of each list group.
    for (int i = 0; i < count; ++i) {
        const TMDBlock& block = *document.Block(i);
        TMDBlockView& view = ViewFor(block.ID());
        view.SyncStamp = FStamp;
        QString marker;
        if (block.Kind() == bkBullet)
            marker = QStringLiteral("\u2022");
        else if (block.Kind() == bkNumber && static_cast<size_t>(i) < plan.size())
            marker = QString::number(plan[static_cast<size_t>(i)].Number) + QLatin1Char('.');
        if (marker != view.Marker) {
            view.Marker = marker;
            view.MarkerLayout.reset();
        }
        if (!marker.isEmpty()) {
            if (!view.MarkerLayout || std::fabs(view.MarkerSize - markerSize) > 0.01f) {
                view.MarkerLayout = TMDTextFactory::NewLayout(
                    marker, TMDTextFactory::MakeFont(FFonts.Text, markerSize, 400, false, false), markerSize, false,
                    Qt::AlignRight);
                view.MarkerSize = markerSize;
                std::vector<TMDLineMetrics> lines;
                TMDTextFactory::PlaceLines(*view.MarkerLayout, 80 * z, markerSize, true, {}, lines);
                view.MarkerWidth = static_cast<float>(view.MarkerLayout->lineAt(0).naturalTextWidth());
                view.MarkerBoxWidth = -1;
            }
            const int group = static_cast<size_t>(i) < plan.size() ? plan[static_cast<size_t>(i)].GroupStart : -1;
            if (group >= 0 && group < count) {
                float& gutter = gutters[static_cast<size_t>(group)];
                gutter = std::max({gutter, 40 * z, view.MarkerWidth + 12 * z});
            }
        }
        FOrder.push_back(&view);
    }

    // Second pass: indents, rebuilds and placement.
    for (int i = 0; i < count; ++i) {
        const TMDBlock& block = *document.Block(i);
        TMDBlockView& view = *FOrder[static_cast<size_t>(i)];
        const TMDListInfo info = static_cast<size_t>(i) < plan.size() ? plan[static_cast<size_t>(i)] : TMDListInfo();
        const bool hasParent = info.ParentIndex >= 0 && info.ParentIndex < i;
        float indent = 0;
        float gutter = 0;
        if (IsListItemKind(block.Kind())) {
            if (info.GroupStart >= 0 && info.GroupStart < count) gutter = gutters[static_cast<size_t>(info.GroupStart)];
            if (hasParent) indent = FOrder[static_cast<size_t>(info.ParentIndex)]->TextX - FPageX;
            indent = std::min(indent, std::max(0.0f, FPageWidth - gutter - 80 * z));
            if (view.MarkerLayout) {
                const float box = std::max(1.0f, gutter - 12 * z);
                if (view.MarkerBoxWidth != box) {
                    std::vector<TMDLineMetrics> lines;
                    TMDTextFactory::PlaceLines(*view.MarkerLayout, box, markerSize, true, {}, lines);
                    view.MarkerBoxWidth = box;
                }
            }
        }
        if (block.ListOwnerID() != 0 && hasParent)
            indent = std::min(FOrder[static_cast<size_t>(info.ParentIndex)]->TextX - FPageX,
                              std::max(0.0f, FPageWidth - 80 * z));

        const bool stale = view.Revision != block.Revision() || view.WidthKey != FPageWidth || view.ZoomKey != z ||
                           view.ListIndentKey != indent || view.ListGutterKey != gutter ||
                           view.ImageKey != ImageKeyOf(block) || view.VisualKey != VisualKeyOf(block) ||
                           view.Kind != block.Kind() || (!view.TextLayout && block.Kind() != bkTable);
        view.ListIndentKey = indent;
        view.ListGutterKey = gutter;
        if (block.Kind() == bkTable) {
            // A table is cheap to rebuild: its cells keep their own keys.
            if (stale || view.Cells.size() != static_cast<size_t>(block.Table()->CellCount()))
                BuildTableView(block, view, FPageWidth, z);
        } else if (stale) {
            BuildBlockView(block, view, FPageWidth, z, false);
        }

        view.X = FPageX + indent;
        view.Y = y;
        view.Width = FPageWidth - indent;
        view.TextX = view.X + gutter;
        view.TextY = view.Y;
        if (block.Kind() == bkCode || block.Kind() == bkRaw) {
            view.TextX = view.X + 16 * z;
            view.TextY = view.Y + view.CodeHeaderHeight;
        }
        if (block.Kind() == bkTable) PlaceTable(view, z);
        y += view.Height;
    }

    for (auto it = FCache.begin(); it != FCache.end();) {
        if (it.value()->SyncStamp != FStamp)
            it = FCache.erase(it);
        else
            ++it;
    }
    FTotalHeight = y + 40 * z;
}

// ---- Geometry --------------------------------------------------------------------------

int TMDLayout::FindBlock(float y) const {
    if (FOrder.empty()) return 0;
    auto it = std::upper_bound(FOrder.begin(), FOrder.end(), y,
                               [](float value, const TMDBlockView* v) { return value < v->Y + v->Height; });
    if (it == FOrder.end()) return Count() - 1;
    return static_cast<int>(it - FOrder.begin());
}

const TMDBlockView& TMDLayout::TextView(const TMDPosition& p) const {
    if (FOrder.empty()) throw EArgumentOutOfRange(QStringLiteral("The layout has no blocks"));
    const TMDBlockView& view = *FOrder[static_cast<size_t>(std::clamp(p.Block, 0, Count() - 1))];
    if (view.Kind != bkTable || view.Cells.empty()) return view;
    const int last = static_cast<int>(view.Cells.size()) - 1;
    const int cell = p.Cell < 0 && p.Offset > 0 && p.Offset >= view.Text.size() ? last : std::clamp(p.Cell, 0, last);
    return view.Cells[static_cast<size_t>(cell)] ? *view.Cells[static_cast<size_t>(cell)] : view;
}

TMDPosition TMDLayout::HitTest(float x, float y, bool& trailing) const {
    trailing = false;
    if (FOrder.empty()) return TMDPosition(0, -1, 0);
    const int index = FindBlock(y);
    const TMDBlockView& view = *FOrder[static_cast<size_t>(index)];
    TMDPosition p(index, -1, 0);
    if (view.VisualPreview) {
        p.Offset = y > view.TextY + view.TextHeight / 2 ? static_cast<int>(view.Text.size()) : 0;
        return p;
    }
    if (view.Kind == bkTable) {
        if (view.TableColumns <= 0 || view.Cells.empty()) return p;
        const float cw = view.Width / static_cast<float>(view.TableColumns);
        const int column = std::clamp(static_cast<int>(std::floor((x - view.X) / cw)), 0, view.TableColumns - 1);
        const int row = view.RowAt(y);
        p.Cell = row * view.TableColumns + column;
        const TMDBlockView* cell = view.Cells[static_cast<size_t>(p.Cell)];
        if (cell) p.Offset = cell->OffsetAt(x - cell->TextX, y - cell->TextY, trailing);
        return p;
    }
    p.Offset = view.OffsetAt(x - view.TextX, y - view.TextY, trailing);
    return p;
}

QRectF TMDLayout::TextCaret(const TMDBlockView& view, int offset, bool trailing) const {
    int li = -1;
    const float x = view.CaretX(offset, trailing, &li);
    if (li < 0) return QRectF(view.TextX, view.TextY, kCaretWidth, std::max(1.0f, 24 * view.ZoomKey));
    const TMDLineMetrics& m = view.Lines[static_cast<size_t>(li)];
    return QRectF(view.TextX + x, view.TextY + m.Top, kCaretWidth, std::max(1.0f, m.Height));
}

QRectF TMDLayout::CaretRect(const TMDPosition& p, bool trailing) const {
    if (FOrder.empty()) return QRectF(0, 0, kCaretWidth, 18);
    const TMDBlockView& block = *FOrder[static_cast<size_t>(std::clamp(p.Block, 0, Count() - 1))];
    if (block.VisualPreview) return QRectF(block.TextX, block.TextY, kCaretWidth, 18 * block.ZoomKey);
    const TMDBlockView& view = TextView(p);
    int offset = p.Offset;
    if (block.Kind == bkTable && p.Cell < 0 && &view != &block) offset = static_cast<int>(view.Text.size());
    return TextCaret(view, offset, trailing);
}

TMDPosition TMDLayout::LineEdge(const TMDPosition& p, bool atEnd, bool trailing) const {
    if (FOrder.empty()) return p;
    const TMDBlockView& view = TextView(p);
    const QRectF caret = CaretRect(p, trailing);
    for (const TMDLineMetrics& line : view.Lines) {
        if (view.TextY + line.Top + line.Height - 0.1f > caret.top()) {
            TMDPosition r = p;
            r.Offset = atEnd ? line.Start + line.Length - line.NewlineLength : line.Start;
            return r;
        }
    }
    return p;
}

TMDPosition TMDLayout::Vertical(const TMDPosition& p, bool trailing, int direction, float preferredX,
                                bool& newTrailing) const {
    newTrailing = false;
    if (FOrder.empty()) return p;
    direction = direction < 0 ? -1 : 1;
    const TMDBlockView& current = TextView(p);
    const QRectF caret = CaretRect(p, trailing);
    const float h = static_cast<float>(caret.height());
    const float target = static_cast<float>(caret.top()) + h / 2 + h * static_cast<float>(direction);
    if (current.TextY <= target && target < current.TextY + current.TextHeight)
        return HitTest(preferredX, target, newTrailing);

    const int blockIndex = std::clamp(p.Block, 0, Count() - 1);
    const TMDBlockView& block = *FOrder[static_cast<size_t>(blockIndex)];
    const TMDBlockView* next = nullptr;
    if (block.Kind == bkTable && &current != &block && block.TableColumns > 0) {
        const auto it = std::find(block.Cells.begin(), block.Cells.end(), &current);
        const int cell = static_cast<int>(it - block.Cells.begin());
        const int row = cell / block.TableColumns + direction;
        if (it != block.Cells.end() && row >= 0 && row < block.TableRows)
            next = block.Cells[static_cast<size_t>(row) * block.TableColumns + cell % block.TableColumns];
    }
    if (!next) {
        const int nextIndex = blockIndex + direction;
        if (nextIndex < 0 || nextIndex >= Count()) {
            TMDPosition r = p;
            if (block.Kind == bkTable && p.Cell < 0 && &current != &block)
                r.Cell = static_cast<int>(block.Cells.size()) - 1;
            r.Offset = direction > 0 ? static_cast<int>(current.Text.size()) : 0;
            return r;
        }
        next = FOrder[static_cast<size_t>(nextIndex)];
        if (next->Kind == bkTable && next->TableColumns > 0 && !next->Cells.empty()) {
            const float cw = next->Width / static_cast<float>(next->TableColumns);
            const int column =
                std::clamp(static_cast<int>(std::floor((preferredX - next->X) / cw)), 0, next->TableColumns - 1);
            const int row = direction > 0 ? 0 : next->TableRows - 1;
            if (TMDBlockView* cell = next->Cells[static_cast<size_t>(row) * next->TableColumns + column]) next = cell;
        }
    }
    float y = next->TextY;
    if (!next->Lines.empty()) {
        if (direction < 0)
            for (size_t i = 0; i + 1 < next->Lines.size(); ++i) y += next->Lines[i].Height;
        y += (direction > 0 ? next->Lines.front().Height : next->Lines.back().Height) / 2;
    }
    y = std::min(y, next->TextY + std::max(0.0f, next->TextHeight - 0.01f));
    return HitTest(preferredX, y, newTrailing);
}

}  // namespace quenlith
