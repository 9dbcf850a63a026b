/*
 * Lays out a parsed sequence document in fixed passes. Participant columns are sized and spaced,
 * and event labels are measured. Columns are then pushed apart so message labels fit, and the
 * header boxes are fixed. Events are walked top to bottom to assign y positions, activation bars
 * and message routes, and everything is finally emitted through a scene builder. The passes share
 * arrays indexed by participant position and write measured text and bounds back into the
 * document. Growth is bounded by the request's SceneSize and Depth limits through CheckLimit.
 */
#include "diagrams/sequence_layout.h"

#include "diagrams/flow_layout.h"
#include "diagrams/visual_text.h"

#include <algorithm>
#include <cmath>

namespace quenlith {

namespace {

// Per-message route and label box, filled in WalkEvents and drawn in Emit, indexed by event
// position; entries for non-message events stay empty.
struct TSequenceGeometry {
    std::vector<TMDVisualPoint> Route;
    TMDVisualRect LabelBounds;
};

// A closed activation bar; its ID is "activation:" plus the participant ID, so nested bars on one
// participant share an ID.
struct TActivationBand {
    TMDVisualRect Bounds;
    TMDSourceSpan Span;
    QString ID;
};

class TSequenceLayouter {
public:
    TSequenceLayouter(TMDMermaidDocument& doc, const TMDVisualRequest& request, const TMDVisualCancel& cancel)
        : FDoc(doc), FRequest(request), FCancel(cancel), FText(request) {}

    // The order is required: labels must be measured before columns are widened, and centres and
    // header height must be final before the walk places events below the header.
    IMDVisualScenePtr Build() {
        PlaceParticipants();
        MeasureEvents();
        MakeRoomForLabels();
        SetParticipantBoxes();
        WalkEvents();
        return Emit();
    }

private:
    size_t Count() const { return FDoc.Participants.size(); }

    // Each column is at least 80 wide, or its label width plus 26. Neighbouring boxes are 96 apart
    // edge to edge: widths 80 and 100 give centres 40 and 40+40+50+96=226. Actors get 64 extra
    // height for the figure, and the header height is the tallest participant, at least 44.
    void PlaceParticipants() {
        const size_t n = Count();
        FCentre.assign(n, 0);
        FWidth.assign(n, 0);
        FHeight.assign(n, 0);
        FOpen.assign(n, {});
        FHeaderHeight = 44;
        for (size_t i = 0; i < n; ++i) {
            CheckCancel(FCancel);
            TMDSequenceParticipant& p = *FDoc.Participants[i];
            p.Text = FText.Measure(p.LabelText, true, 180);
            FWidth[i] = std::max(80.0f, p.Text->GetWidth() + 26);
            FHeight[i] = p.Actor ? p.Text->GetHeight() + 64 : std::max(44.0f, p.Text->GetHeight() + 22);
            FHeaderHeight = std::max(FHeaderHeight, FHeight[i]);
            FCentre[i] = i == 0 ? FWidth[0] / 2 : FCentre[i - 1] + FWidth[i - 1] / 2 + FWidth[i] / 2 + 96;
        }
    }

    void MeasureEvents() {
        for (auto& e : FDoc.Events) {
            CheckCancel(FCancel);
            QString text = e->LabelText;
            // A numbered message with number 3 and text "hi" becomes "3. hi"; fragment opens and
            // branches are then prefixed with the fragment word and two spaces.
            if (e->Number > 0) text = QString::number(e->Number) + QStringLiteral(". ") + text;
            if (e->Kind == seOpen || e->Kind == seBranch) text = e->Fragment + QStringLiteral("  ") + text;
            // Events whose text is empty keep no Text, and every later step checks for that before
            // sizing or drawing a label.
            if (!text.isEmpty()) e->Text = FText.Measure(text, e->Kind == seOpen || e->Kind == seBranch, 0);
        }
    }

    // For each labelled message between two different participants, every column from the right
    // end onward shifts right by the shortfall, so gaps to the left are kept. Example: a 200-wide
    // label needs 232, and a gap of 176 shifts them by 56.
    void MakeRoomForLabels() {
        for (const auto& e : FDoc.Events) {
            CheckCancel(FCancel);
            if (e->Kind != seMessage || !e->Text || e->FromIndex == e->ToIndex) continue;
            const size_t l = static_cast<size_t>(std::min(e->FromIndex, e->ToIndex));
            const size_t r = static_cast<size_t>(std::max(e->FromIndex, e->ToIndex));
            const float need = e->Text->GetWidth() + 32;
            const float gap = FCentre[r] - FCentre[l];
            if (gap < need)
                for (size_t k = r; k < Count(); ++k) FCentre[k] += need - gap;
        }
        // Shifts accumulate across messages, so centres are checked as finite and below SceneSize
        // only after all of them.
        for (float c : FCentre) CheckLimit(std::isfinite(c) && c < FRequest.Limits.SceneSize, QStringLiteral("Geometry"));
    }

    void SetParticipantBoxes() {
        // FMaxX starts at 120, so even an empty or narrow diagram gets a minimum width.
        FMinX = 0;
        FMaxX = 120;
        for (size_t i = 0; i < Count(); ++i) {
            TMDSequenceParticipant& p = *FDoc.Participants[i];
            p.Bounds = {FCentre[i] - FWidth[i] / 2, 0, FCentre[i] + FWidth[i] / 2, FHeaderHeight};
            FMinX = std::min(FMinX, p.Bounds.Left);
            FMaxX = std::max(FMaxX, p.Bounds.Right);
        }
    }

    // Each nested bar sits 6 to the right of the one below it; the stored point is the bar's
    // centre x and top y, and nesting is capped by Limits.Depth.
    void OpenBar(int p, float y, const TMDSourceSpan& span) {
        auto& stack = FOpen[static_cast<size_t>(p)];
        CheckLimit(static_cast<int>(stack.size()) < FRequest.Limits.Depth, QStringLiteral("Depth"), span);
        stack.push_back({FCentre[static_cast<size_t>(p)] + 6 * static_cast<float>(stack.size()), y});
    }

    void CloseBar(int p, float y, const TMDSourceSpan& span) {
        auto& stack = FOpen[static_cast<size_t>(p)];
        const QString& id = FDoc.Participants[static_cast<size_t>(p)]->ID;
        // Deactivating a participant with no open bar raises a syntax error at that event, naming
        // the participant.
        if (stack.empty()) RaiseVisual(vsSyntaxError, span, id);
        const TMDVisualPoint bar = stack.back();
        stack.pop_back();
        // The band is 12 wide around the stored x and at least 4 tall, even when it closes at the
        // y where it opened.
        FBands.push_back({{bar.X - 6, bar.Y, bar.X + 6, std::max(bar.Y + 4, y)}, span, QStringLiteral("activation:") + id});
    }

    // Returns the centre of the innermost open bar, or the lifeline x when none is open.
    float BarX(int p) const {
        const auto& stack = FOpen[static_cast<size_t>(p)];
        const float c = FCentre[static_cast<size_t>(p)];
        return stack.empty() ? c : c + 6 * static_cast<float>(stack.size() - 1);
    }

    void WalkEvents() {
        FGeometry.assign(FDoc.Events.size(), {});
        float y = FHeaderHeight + 32;
        std::vector<int> fragments;
        for (size_t i = 0; i < FDoc.Events.size(); ++i) {
            CheckCancel(FCancel);
            TMDSequenceEvent& e = *FDoc.Events[i];
            switch (e.Kind) {
                case seMessage: {
                    const float lw0 = e.Text ? e.Text->GetWidth() : 0;
                    const float lh = e.Text ? e.Text->GetHeight() : 0;
                    // Leaves room above the line for the label height plus 12.
                    y += lh + 12;
                    float sx = BarX(e.FromIndex);
                    const bool fromBars = !FOpen[static_cast<size_t>(e.FromIndex)].empty();
                    // A positive Activation opens the target's bar before tx is taken, so the
                    // arrow ends at the new bar.
                    if (e.Activation > 0) OpenBar(e.ToIndex, y, e.Span);
                    float tx = BarX(e.ToIndex);
                    const bool toBars = !FOpen[static_cast<size_t>(e.ToIndex)].empty();
                    // When a side has open bars, that end moves 6 toward the other end, so the
                    // arrow meets the bar's edge rather than its centre.
                    if (tx > sx) {
                        if (fromBars) sx += 6;
                        if (toBars) tx -= 6;
                    } else {
                        if (fromBars) sx -= 6;
                        if (toBars) tx += 6;
                    }
                    TSequenceGeometry& g = FGeometry[i];
                    // A self-message loops right by the label width (at least 60) plus 24, goes
                    // down 26 and comes back. With no label it reaches sx+84, and its label sits
                    // at sx+12 above the line.
                    if (e.FromIndex == e.ToIndex) {
                        const float lw = std::max(lw0, 60.0f);
                        g.Route = {{sx, y}, {sx + lw + 24, y}, {sx + lw + 24, y + 26}, {tx, y + 26}};
                        g.LabelBounds = {sx + 12, y - lh - 9, sx + 12 + lw, y - 9};
                        y += 26;
                    } else {
                        g.Route = {{sx, y}, {tx, y}};
                        const float m = (sx + tx) / 2;
                        // The label is centred between the endpoints, with its bottom 9 above the
                        // line.
                        g.LabelBounds = {m - lw0 / 2, y - lh - 9, m + lw0 / 2, y - 9};
                    }
                    // A negative Activation closes the sender's bar at the line's y, after the
                    // route has used that bar's position.
                    if (e.Activation < 0) CloseBar(e.FromIndex, y, e.Span);
                    y += 24;
                    FMaxX = std::max(FMaxX, g.LabelBounds.Right + 36);
                    break;
                }
                case seActivate:
                    OpenBar(e.FromIndex, y, e.Span);
                    y += 12;
                    break;
                case seDeactivate:
                    CloseBar(e.FromIndex, y, e.Span);
                    y += 12;
                    break;
                case seNote: {
                    // The note spans from the lowest to the highest participant index named in it.
                    int lo = e.Participants.front(), hi = lo;
                    for (int p : e.Participants) {
                        lo = std::min(lo, p);
                        hi = std::max(hi, p);
                    }
                    float w = e.Text ? e.Text->GetWidth() + 24 : 80;
                    const float h = e.Text ? e.Text->GetHeight() + 20 : 20;
                    const float clo = FCentre[static_cast<size_t>(lo)], chi = FCentre[static_cast<size_t>(hi)];
                    float x;
                    // "left" ends 26 left of the lowest centre and "right" starts 26 right of the
                    // highest. Otherwise the note covers both centres with 20 spare on each side:
                    // centres 40 and 226 with a 100-wide note give w=226 and x=20.
                    if (e.NotePosition == u"left") x = clo - 26 - w;
                    else if (e.NotePosition == u"right") x = chi + 26;
                    else {
                        w = std::max(w, chi - clo + 40);
                        x = (clo + chi - w) / 2;
                    }
                    e.Bounds = {x, y, x + w, y + h};
                    y += h + 20;
                    FMinX = std::min(FMinX, e.Bounds.Left);
                    FMaxX = std::max(FMaxX, e.Bounds.Right);
                    break;
                }
                case seOpen:
                    // A fragment's width stays zero until Emit, and its bottom is set by the
                    // matching close; the open indices form a stack for nesting.
                    e.Bounds = {0, y, 0, y};
                    fragments.push_back(static_cast<int>(i));
                    y += (e.Text ? e.Text->GetHeight() : 20) + 24;
                    break;
                case seBranch:
                    e.Bounds = {0, y, 0, y};
                    y += (e.Text ? e.Text->GetHeight() : 20) + 18;
                    break;
                case seClose:
                    // A close with no open fragment only advances y; otherwise it sets the
                    // innermost fragment's bottom 8 below the current y.
                    if (!fragments.empty()) {
                        FDoc.Events[static_cast<size_t>(fragments.back())]->Bounds.Bottom = y + 8;
                        fragments.pop_back();
                    }
                    y += 22;
                    break;
            }
            // After every event, the height so far plus the header and a 40 margin must stay below
            // SceneSize.
            CheckLimit(FRequest.Limits.SceneSize > y + FHeaderHeight + 40, QStringLiteral("Geometry"), e.Span);
        }
        FEndY = y;
        for (size_t p = 0; p < Count(); ++p)
            while (!FOpen[p].empty()) CloseBar(static_cast<int>(p), FEndY, FDoc.Participants[p]->Span);
        CheckLimit(FRequest.Limits.SceneSize > FMaxX - FMinX + 80, QStringLiteral("Geometry"));
    }

    IMDVisualScenePtr Emit() {
        TMDVisualSceneBuilder b(FRequest.Limits);
        // Fragments.
        for (auto& e : FDoc.Events) {
            if (e->Kind != seOpen) continue;
            // Fragments span the full diagram width plus 30 on each side, inset by 8 per nesting
            // level.
            e->Bounds.Left = FMinX - 30 + 8 * static_cast<float>(e->Depth);
            e->Bounds.Right = FMaxX + 30 - 8 * static_cast<float>(e->Depth);
            b.Shape(vpRectangle, e->Bounds, kVisualNone, kThemeBorder, 1,
                    QStringLiteral("fragment:") + QString::number(e->Span.Offset), e->Span);
        }
        // Lifelines.
        for (size_t i = 0; i < Count(); ++i) {
            const TMDSequenceParticipant& p = *FDoc.Participants[i];
            b.Path({{FCentre[i], FHeaderHeight}, {FCentre[i], FEndY}}, kVisualNone, kThemeMuted, 1, p.ID, p.Span, false,
                   true);
        }
        for (const TActivationBand& band : FBands)
            b.Shape(vpRectangle, band.Bounds, kThemeFill, kThemeBorder, 1, band.ID, band.Span);
        // Events.
        for (size_t i = 0; i < FDoc.Events.size(); ++i) {
            CheckCancel(FCancel);
            const TMDSequenceEvent& e = *FDoc.Events[i];
            const QString id = QStringLiteral("event:") + QString::number(i);
            switch (e.Kind) {
                case seNote:
                    b.Shape(vpRoundedRectangle, e.Bounds, kThemeFill, kThemeBorder, 1, id, e.Span, 3);
                    if (e.Text) b.LabelText(e.Text, e.Bounds.Left + 12, e.Bounds.Top + 10, kThemeText, id, e.Span);
                    break;
                case seOpen:
                case seBranch: {
                    float left = e.Bounds.Left, right = e.Bounds.Right;
                    // A branch draws its divider across its parent fragment's width, which the
                    // fragment loop above has already set.
                    if (e.Kind == seBranch && e.Parent >= 0) {
                        const TMDSequenceEvent& owner = *FDoc.Events[static_cast<size_t>(e.Parent)];
                        left = owner.Bounds.Left;
                        right = owner.Bounds.Right;
                        b.Path({{left, e.Bounds.Top}, {right, e.Bounds.Top}}, kVisualNone, kThemeBorder, 1, id, e.Span,
                               false, true);
                    }
                    if (e.Text) {
                        const float top = e.Bounds.Top;
                        // The label tab is a filled box in the fragment's top-left corner, sized
                        // to the text plus padding.
                        b.Shape(vpRectangle,
                                {left + 1, top + 1, left + e.Text->GetWidth() + 18, top + e.Text->GetHeight() + 15},
                                kThemeFill, kVisualNone, 0, id, e.Span);
                        b.LabelText(e.Text, left + 9, top + 7, kThemeText, id, e.Span);
                    }
                    break;
                }
                case seMessage: {
                    const TSequenceGeometry& g = FGeometry[i];
                    b.Path(g.Route, kVisualNone, kThemeBorder, 1.5f, id, e.Span, false, e.Dashed);
                    const size_t n = g.Route.size();
                    // Route always has at least two points; heads are drawn at the end toward the
                    // target and at the start, each using its neighbouring point for direction.
                    DrawArrowHead(b, g.Route[n - 1], g.Route[n - 2], e.Head, 1.5f, id, e.Span);
                    DrawArrowHead(b, g.Route[0], g.Route[1], e.FromHead, 1.5f, id, e.Span);
                    if (e.Text) {
                        b.Shape(vpRectangle, g.LabelBounds, kThemeBackground, kVisualNone, 0, id, e.Span);
                        b.LabelText(e.Text, g.LabelBounds.Left, g.LabelBounds.Top, kThemeText, id, e.Span);
                    }
                    break;
                }
                default:
                    break;
            }
        }
        // Participants at the top and at the bottom.
        for (const float top : {0.0f, FEndY}) {
            for (size_t i = 0; i < Count(); ++i) {
                const TMDSequenceParticipant& p = *FDoc.Participants[i];
                const float cx = FCentre[i];
                const TMDVisualRect box{p.Bounds.Left, top, p.Bounds.Right, top + p.Bounds.Height()};
                const float tw = p.Text->GetWidth(), th = p.Text->GetHeight();
                if (p.Actor) {
                    // The actor figure is a head 18 across, then a body, arms and legs, with the
                    // label below at top+58.
                    b.Shape(vpEllipse, {cx - 9, top + 2, cx + 9, top + 20}, kThemeFill, kThemeBorder, 1.5f, p.ID, p.Span);
                    b.Path({{cx, top + 20}, {cx, top + 43}}, kVisualNone, kThemeBorder, 1.5f, p.ID, p.Span);
                    b.Path({{cx - 17, top + 29}, {cx + 17, top + 29}}, kVisualNone, kThemeBorder, 1.5f, p.ID, p.Span);
                    b.Path({{cx - 13, top + 54}, {cx, top + 43}, {cx + 13, top + 54}}, kVisualNone, kThemeBorder, 1.5f,
                           p.ID, p.Span);
                    b.LabelText(p.Text, cx - tw / 2, top + 58, kThemeText, p.ID, p.Span);
                } else {
                    b.Shape(vpRoundedRectangle, box, kThemeFill, kThemeBorder, 1.5f, p.ID, p.Span, 5);
                    // The label is centred vertically inside the rounded box.
                    b.LabelText(p.Text, cx - tw / 2, top + (box.Height() - th) / 2, kThemeText, p.ID, p.Span);
                }
            }
        }
        return b.Seal();
    }

    TMDMermaidDocument& FDoc;
    const TMDVisualRequest& FRequest;
    const TMDVisualCancel& FCancel;
    TMDVisualTextMeasurer FText;
    std::vector<float> FCentre;
    std::vector<float> FWidth;
    std::vector<float> FHeight;
    std::vector<std::vector<TMDVisualPoint>> FOpen;  // open bars: (centre x, top y)
    std::vector<TActivationBand> FBands;
    std::vector<TSequenceGeometry> FGeometry;
    float FHeaderHeight = 44;
    float FMinX = 0;
    float FMaxX = 120;
    float FEndY = 0;
};

}  // namespace

// The layouter writes measured text and bounds into the document, which is why it is taken by
// non-const reference.
IMDVisualScenePtr LayoutSequence(TMDMermaidDocument& document, const TMDVisualRequest& request,
                                 const TMDVisualCancel& cancel) {
    return TSequenceLayouter(document, request, cancel).Build();
}

}  // namespace quenlith
