#include "diagrams/flow_layout.h"

#include "diagrams/visual_text.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quenlith {

namespace {

constexpr float kRankGap = 88;
constexpr float kOrderGap = 48;
constexpr float kGroupPadding = 20;
constexpr float kObstacleMargin = 7;
constexpr int kDetourStubSteps = 6;

struct TFlowElement {
    bool IsGroup = false;
    int Index = 0;
    int Rank = 0;
    int Order = 0;
    int SourceOrder = 0;
    TMDVisualRect Bounds;
};

using TRoute = std::vector<TMDVisualPoint>;

TMDVisualRect Moved(const TMDVisualRect& r, float dx, float dy) {
    return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

TMDVisualPoint Centre(const TMDVisualRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

bool Overlaps(const TMDVisualRect& a, const TMDVisualRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// True when the axis-parallel segment P-Q passes through the interior of R.
bool SegmentHitsInterior(TMDVisualPoint p, TMDVisualPoint q, const TMDVisualRect& r) {
    const float x1 = std::min(p.X, q.X), x2 = std::max(p.X, q.X);
    const float y1 = std::min(p.Y, q.Y), y2 = std::max(p.Y, q.Y);
    if (p.Y == q.Y) return r.Top < p.Y && p.Y < r.Bottom && x2 > r.Left && x1 < r.Right;
    if (p.X == q.X) return r.Left < p.X && p.X < r.Right && y2 > r.Top && y1 < r.Bottom;
    // Not axis-parallel (never produced by the router): test the bounding box.
    return x2 > r.Left && x1 < r.Right && y2 > r.Top && y1 < r.Bottom;
}

class TFlowLayouter {
public:
    TFlowLayouter(TMDMermaidDocument& doc, const TMDVisualRequest& request, const TMDVisualCancel& cancel)
        : FDoc(doc), FRequest(request), FCancel(cancel), FText(request) {}

    IMDVisualScenePtr Build() {
        MeasureLabels();
        PrepareTree();
        FSlack.assign(FDoc.Nodes.size(), 0.0f);
        LayoutContainer(-1, FDoc.Direction);
        CollectObstacles();
        for (size_t i = 0; i < FDoc.Edges.size(); ++i) {
            CheckCancel(FCancel);
            RouteEdge(static_cast<int>(i));
        }
        return Emit();
    }

private:
    // ---- Labels ----
    void MeasureLabels() {
        for (auto& node : FDoc.Nodes) {
            CheckCancel(FCancel);
            if (node->GroupReference >= 0) continue;
            node->Text = FText.Measure(node->LabelText, false, 0);
            float w = std::max(72.0f, node->Text->GetWidth() + 28);
            float h = std::max(44.0f, node->Text->GetHeight() + 24);
            switch (node->Shape) {
                case fsDiamond: w *= 1.55f; h *= 1.5f; break;
                case fsCircle: w = h = std::max(w, h) + 12; break;
                case fsSubroutine: w += 18; break;
                case fsCylinder: h += 18; break;
                default: break;
            }
            node->Bounds = {0, 0, w, h};
        }
        for (auto& group : FDoc.Groups) {
            CheckCancel(FCancel);
            group->Text = FText.Measure(group->LabelText, true, 0);
        }
        for (auto& edge : FDoc.Edges) {
            CheckCancel(FCancel);
            if (!edge->LabelText.isEmpty()) edge->Text = FText.Measure(edge->LabelText, false, 150);
        }
    }

    // Children of every container and the source order of each subgraph:
    // the earlier of its declaration and the first mention of its id.
    void PrepareTree() {
        const size_t groups = FDoc.Groups.size();
        FChildGroups.assign(groups + 1, {});
        FChildNodes.assign(groups + 1, {});
        FGroupOrder.assign(groups, 0);
        for (size_t g = 0; g < groups; ++g) {
            FChildGroups[static_cast<size_t>(FDoc.Groups[g]->Parent + 1)].push_back(static_cast<int>(g));
            FGroupOrder[g] = FDoc.Groups[g]->Span.Offset;
        }
        for (size_t n = 0; n < FDoc.Nodes.size(); ++n) {
            const TMDFlowNode& node = *FDoc.Nodes[n];
            if (node.GroupReference >= 0) {
                int& order = FGroupOrder[static_cast<size_t>(node.GroupReference)];
                order = std::min(order, node.Span.Offset);
                continue;
            }
            FChildNodes[static_cast<size_t>(node.GroupIndex + 1)].push_back(static_cast<int>(n));
        }
    }

    // The element of container G that holds node N (its own box, or the
    // child subgraph it lies in or refers to), or -1 when it lies outside.
    int ElementOf(int n, int g, const QHash<qint64, int>& elementIndex) const {
        const TMDFlowNode& node = *FDoc.Nodes[static_cast<size_t>(n)];
        int x;
        if (node.GroupReference >= 0) {
            x = node.GroupReference;
            if (x == g) return -1;
        } else {
            if (node.GroupIndex == g) return elementIndex.value(ElementKey(false, n), -1);
            x = node.GroupIndex;
        }
        while (x >= 0 && FDoc.Groups[static_cast<size_t>(x)]->Parent != g) x = FDoc.Groups[static_cast<size_t>(x)]->Parent;
        if (x < 0) return -1;
        return elementIndex.value(ElementKey(true, x), -1);
    }

    static qint64 ElementKey(bool isGroup, int index) { return (static_cast<qint64>(index) << 1) | (isGroup ? 1 : 0); }

    void TranslateGroup(int g, float dx, float dy) {
        TMDFlowGroup& group = *FDoc.Groups[static_cast<size_t>(g)];
        group.Bounds = Moved(group.Bounds, dx, dy);
        for (int n : FChildNodes[static_cast<size_t>(g + 1)]) {
            TMDFlowNode& node = *FDoc.Nodes[static_cast<size_t>(n)];
            node.Bounds = Moved(node.Bounds, dx, dy);
        }
        for (int c : FChildGroups[static_cast<size_t>(g + 1)]) TranslateGroup(c, dx, dy);
    }

    void CheckGeometry(float v) const {
        CheckLimit(std::isfinite(v) && std::fabs(v) <= FRequest.Limits.SceneSize, QStringLiteral("Geometry"));
    }

    void LayoutContainer(int g, TMDFlowDirection inherited) {
        TMDFlowDirection dir = inherited;
        float P = 0, H = 0, labelWidth = 0;
        if (g >= 0) {
            const TMDFlowGroup& group = *FDoc.Groups[static_cast<size_t>(g)];
            if (group.HasDirection) dir = group.Direction;
            P = kGroupPadding;
            H = group.Text->GetHeight() + 18;
            labelWidth = group.Text->GetWidth();
        }
        // Elements in source order.
        std::vector<TFlowElement> elements;
        for (int n : FChildNodes[static_cast<size_t>(g + 1)]) {
            TFlowElement e;
            e.Index = n;
            e.SourceOrder = FDoc.Nodes[static_cast<size_t>(n)]->Span.Offset;
            e.Bounds = FDoc.Nodes[static_cast<size_t>(n)]->Bounds;
            elements.push_back(e);
        }
        for (int c : FChildGroups[static_cast<size_t>(g + 1)]) {
            LayoutContainer(c, dir);
            TFlowElement e;
            e.IsGroup = true;
            e.Index = c;
            e.SourceOrder = FGroupOrder[static_cast<size_t>(c)];
            e.Bounds = FDoc.Groups[static_cast<size_t>(c)]->Bounds;
            elements.push_back(e);
        }
        std::stable_sort(elements.begin(), elements.end(),
                         [](const TFlowElement& a, const TFlowElement& b) { return a.SourceOrder < b.SourceOrder; });
        const int count = static_cast<int>(elements.size());
        QHash<qint64, int> elementIndex;
        for (int i = 0; i < count; ++i) elementIndex.insert(ElementKey(elements[static_cast<size_t>(i)].IsGroup, elements[static_cast<size_t>(i)].Index), i);

        // Element graph: one arc per pair, no duplicates.
        std::vector<char> matrix(static_cast<size_t>(count) * static_cast<size_t>(count), 0);
        std::vector<std::vector<int>> successors(static_cast<size_t>(count));
        std::vector<std::vector<int>> neighbours(static_cast<size_t>(count));
        std::vector<int> indegree(static_cast<size_t>(count), 0);
        for (const auto& edge : FDoc.Edges) {
            const int from = ElementOf(FDoc.NodeIndex(edge->FromID), g, elementIndex);
            const int to = ElementOf(FDoc.NodeIndex(edge->ToID), g, elementIndex);
            if (from < 0 || to < 0 || from == to) continue;
            char& seen = matrix[static_cast<size_t>(from) * static_cast<size_t>(count) + static_cast<size_t>(to)];
            if (seen) continue;
            seen = 1;
            successors[static_cast<size_t>(from)].push_back(to);
            neighbours[static_cast<size_t>(from)].push_back(to);
            neighbours[static_cast<size_t>(to)].push_back(from);
            ++indegree[static_cast<size_t>(to)];
        }

        // Ranks: longest path, cycles broken in source order.
        std::vector<char> processed(static_cast<size_t>(count), 0);
        for (int step = 0; step < count; ++step) {
            CheckCancel(FCancel);
            int take = -1;
            for (int i = 0; i < count; ++i)
                if (!processed[static_cast<size_t>(i)] && indegree[static_cast<size_t>(i)] == 0) {
                    take = i;
                    break;
                }
            if (take < 0)
                for (int i = 0; i < count; ++i)
                    if (!processed[static_cast<size_t>(i)]) {
                        take = i;
                        break;
                    }
            processed[static_cast<size_t>(take)] = 1;
            const int rank = elements[static_cast<size_t>(take)].Rank;
            for (int s : successors[static_cast<size_t>(take)]) {
                if (processed[static_cast<size_t>(s)]) continue;
                --indegree[static_cast<size_t>(s)];
                int& r = elements[static_cast<size_t>(s)].Rank;
                r = std::max(r, rank + 1);
            }
        }

        // Order inside ranks: four sweeps of the neighbour mean.
        int rankCount = 0;
        for (int i = 0; i < count; ++i) {
            elements[static_cast<size_t>(i)].Order = i;
            rankCount = std::max(rankCount, elements[static_cast<size_t>(i)].Rank + 1);
        }
        std::vector<std::vector<int>> ranks(static_cast<size_t>(rankCount));
        std::vector<double> keys(static_cast<size_t>(count));
        for (int sweep = 0; sweep < 4; ++sweep) {
            CheckCancel(FCancel);
            for (int i = 0; i < count; ++i) {
                const TFlowElement& e = elements[static_cast<size_t>(i)];
                double sum = 0;
                int n = 0;
                for (int k : neighbours[static_cast<size_t>(i)]) {
                    const TFlowElement& o = elements[static_cast<size_t>(k)];
                    if (o.Rank == e.Rank) continue;
                    sum += o.Order;
                    ++n;
                }
                keys[static_cast<size_t>(i)] = n > 0 ? sum / n : e.Order;
            }
            for (auto& r : ranks) r.clear();
            for (int i = 0; i < count; ++i) ranks[static_cast<size_t>(elements[static_cast<size_t>(i)].Rank)].push_back(i);
            for (auto& r : ranks) {
                std::stable_sort(r.begin(), r.end(), [&](int a, int b) {
                    return elements[static_cast<size_t>(a)].Order < elements[static_cast<size_t>(b)].Order;
                });
                for (size_t i = 1; i < r.size(); ++i) {
                    size_t j = i;
                    while (j > 0 && keys[static_cast<size_t>(r[j - 1])] > keys[static_cast<size_t>(r[j])] + 0.01) {
                        std::swap(r[j - 1], r[j]);
                        --j;
                    }
                }
                for (size_t i = 0; i < r.size(); ++i) elements[static_cast<size_t>(r[i])].Order = static_cast<int>(i);
            }
        }
        if (count > 0) {
            for (auto& r : ranks) r.clear();
            for (int i = 0; i < count; ++i) ranks[static_cast<size_t>(elements[static_cast<size_t>(i)].Rank)].push_back(i);
            for (auto& r : ranks)
                std::sort(r.begin(), r.end(), [&](int a, int b) {
                    return elements[static_cast<size_t>(a)].Order < elements[static_cast<size_t>(b)].Order;
                });
        }

        // Coordinates.
        const bool vertical = dir == fdTB || dir == fdBT;
        auto across = [&](const TFlowElement& e) { return vertical ? e.Bounds.Width() : e.Bounds.Height(); };
        auto along = [&](const TFlowElement& e) { return vertical ? e.Bounds.Height() : e.Bounds.Width(); };
        std::vector<float> acrossOffset(static_cast<size_t>(count), 0);
        std::vector<float> rankLength(static_cast<size_t>(rankCount), 0);
        std::vector<float> rankThickness(static_cast<size_t>(rankCount), 0);
        std::vector<float> rankAlong(static_cast<size_t>(rankCount), 0);
        float L = 0;
        for (int r = 0; r < rankCount; ++r) {
            float sum = 0;
            for (int i : ranks[static_cast<size_t>(r)]) {
                acrossOffset[static_cast<size_t>(i)] = sum;
                sum += across(elements[static_cast<size_t>(i)]) + kOrderGap;
                rankThickness[static_cast<size_t>(r)] = std::max(rankThickness[static_cast<size_t>(r)], along(elements[static_cast<size_t>(i)]));
            }
            rankLength[static_cast<size_t>(r)] = std::max(0.0f, sum - kOrderGap);
            L = std::max(L, rankLength[static_cast<size_t>(r)]);
        }
        float T = 0;
        for (int r = 0; r < rankCount; ++r) {
            rankAlong[static_cast<size_t>(r)] = T;
            T += rankThickness[static_cast<size_t>(r)] + kRankGap;
        }
        T = std::max(0.0f, T - kRankGap);
        CheckGeometry(L);
        CheckGeometry(T);
        for (int i = 0; i < count; ++i) {
            TFlowElement& e = elements[static_cast<size_t>(i)];
            const int r = e.Rank;
            const float a = acrossOffset[static_cast<size_t>(i)] + (L - rankLength[static_cast<size_t>(r)]) / 2;
            const float o = rankAlong[static_cast<size_t>(r)];
            const float w = e.Bounds.Width(), h = e.Bounds.Height();
            float left = 0, top = 0;
            switch (dir) {
                case fdTB: left = P + a; top = P + H + o; break;
                case fdBT: left = P + a; top = P + H + T - o - h; break;
                case fdLR: left = P + o; top = P + H + a; break;
                case fdRL: left = P + T - o - w; top = P + H + a; break;
            }
            if (e.IsGroup) {
                const TMDVisualRect& b = FDoc.Groups[static_cast<size_t>(e.Index)]->Bounds;
                TranslateGroup(e.Index, left - b.Left, top - b.Top);
            } else {
                FDoc.Nodes[static_cast<size_t>(e.Index)]->Bounds = {left, top, left + w, top + h};
                // How far larger neighbours of the rank reach past this node
                // in the flow direction; routes leaving it clear them.
                FSlack[static_cast<size_t>(e.Index)] =
                    dir == FDoc.Direction ? rankThickness[static_cast<size_t>(r)] - along(e) : 0.0f;
            }
        }
        if (g >= 0) {
            float width, height;
            if (vertical) {
                width = std::max(120.0f, L + 2 * P);
                height = std::max(60.0f, T + H + 2 * P);
            } else {
                width = std::max(120.0f, T + 2 * P);
                height = std::max(60.0f, L + H + 2 * P);
            }
            width = std::max(width, labelWidth + 2 * P);
            CheckGeometry(width);
            CheckGeometry(height);
            FDoc.Groups[static_cast<size_t>(g)]->Bounds = {0, 0, width, height};
        }
    }

    // ---- Routing ----
    struct TEnd {
        TMDVisualRect Box;
        int Node = -1;   // the node when the end is a drawn node
        int Group = -1;  // the subgraph when the end refers to one
        TMDFlowShape Shape = fsRectangle;
    };

    TEnd EndOf(const QString& id) const {
        TEnd end;
        const int n = FDoc.NodeIndex(id);
        const TMDFlowNode& node = *FDoc.Nodes[static_cast<size_t>(n)];
        if (node.GroupReference >= 0) {
            end.Group = node.GroupReference;
            end.Box = FDoc.Groups[static_cast<size_t>(end.Group)]->Bounds;
        } else {
            end.Node = n;
            end.Box = node.Bounds;
            end.Shape = node.Shape;
        }
        return end;
    }

    static TMDVisualPoint BorderPoint(const TEnd& end, int side, float t) {
        const TMDVisualRect& b = end.Box;
        TMDVisualPoint p;
        switch (side) {
            case 0: p = {b.Left + b.Width() * t, b.Top}; break;
            case 1: p = {b.Right, b.Top + b.Height() * t}; break;
            case 2: p = {b.Left + b.Width() * t, b.Bottom}; break;
            default: p = {b.Left, b.Top + b.Height() * t}; break;
        }
        if (end.Node >= 0 && (end.Shape == fsDiamond || end.Shape == fsCircle)) {
            const TMDVisualPoint c = Centre(b);
            const float dx = p.X - c.X, dy = p.Y - c.Y;
            const float hw = b.Width() / 2, hh = b.Height() / 2;
            float f = 1;
            if (end.Shape == fsDiamond) {
                const float d = std::fabs(dx) / hw + std::fabs(dy) / hh;
                if (d > 0) f = 1 / d;
            } else {
                const float d = std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh));
                if (d > 0) f = 1 / d;
            }
            p = {c.X + dx * f, c.Y + dy * f};
        }
        return p;
    }

    void CollectObstacles() {
        // Only drawn nodes are obstacles: a node that stands for a subgraph
        // has no box of its own.
        FObstacles.clear();
        FLo = 0;
        FHi = 0;
        bool first = true;
        const bool vertical = FDoc.Direction == fdTB || FDoc.Direction == fdBT;
        for (size_t n = 0; n < FDoc.Nodes.size(); ++n) {
            const TMDFlowNode& node = *FDoc.Nodes[n];
            if (node.GroupReference >= 0) continue;
            FObstacles.push_back(static_cast<int>(n));
            const float lo = vertical ? node.Bounds.Left : node.Bounds.Top;
            const float hi = vertical ? node.Bounds.Right : node.Bounds.Bottom;
            FLo = first ? lo : std::min(FLo, lo);
            FHi = first ? hi : std::max(FHi, hi);
            first = false;
        }
        // Detours go around subgraphs too: a line through a subgraph's side
        // would cross the header bands of the subgraphs nested there.
        for (const auto& group : FDoc.Groups) {
            const float lo = vertical ? group->Bounds.Left : group->Bounds.Top;
            const float hi = vertical ? group->Bounds.Right : group->Bounds.Bottom;
            FLo = first ? lo : std::min(FLo, lo);
            FHi = first ? hi : std::max(FHi, hi);
            first = false;
        }
    }

    bool RouteOK(const TRoute& route, const TEnd& from, const TEnd& to) const {
        const size_t n = route.size();
        if (n < 2) return false;
        const TMDVisualPoint cs = Centre(from.Box), ct = Centre(to.Box);
        const TMDVisualPoint p0 = route[0], p1 = route[1];
        if ((p1.X - p0.X) * (p0.X - cs.X) + (p1.Y - p0.Y) * (p0.Y - cs.Y) < -0.01f) return false;
        const TMDVisualPoint pn = route[n - 1], pm = route[n - 2];
        if ((pm.X - pn.X) * (pn.X - ct.X) + (pm.Y - pn.Y) * (pn.Y - ct.Y) < -0.01f) return false;
        for (size_t s = 0; s + 1 < n; ++s) {
            const TMDVisualPoint a = route[s], b = route[s + 1];
            for (int k : FObstacles) {
                const bool isEnd = k == from.Node || k == to.Node;
                if (s == 0 && k == from.Node) continue;
                if (s + 2 == n && k == to.Node) continue;
                TMDVisualRect box = FDoc.Nodes[static_cast<size_t>(k)]->Bounds;
                if (!isEnd)
                    box = {box.Left - kObstacleMargin, box.Top - kObstacleMargin, box.Right + kObstacleMargin,
                           box.Bottom + kObstacleMargin};
                if (SegmentHitsInterior(a, b, box)) return false;
            }
            for (size_t g = 0; g < FDoc.Groups.size(); ++g) {
                if (static_cast<int>(g) == from.Group || static_cast<int>(g) == to.Group) continue;
                const TMDFlowGroup& group = *FDoc.Groups[g];
                const TMDVisualRect band{group.Bounds.Left, group.Bounds.Top, group.Bounds.Right,
                                         group.Bounds.Top + group.Text->GetHeight() + 10};
                if (SegmentHitsInterior(a, b, band)) return false;
            }
        }
        return true;
    }

    void RouteEdge(int index) {
        TMDFlowEdge& edge = *FDoc.Edges[static_cast<size_t>(index)];
        const QString pairKey = edge.FromID + QChar(0) + edge.ToID;
        const int k = FPairCount.value(pairKey, 0);
        FPairCount.insert(pairKey, k + 1);
        const float base = 12.0f * static_cast<float>(k);
        const TEnd from = EndOf(edge.FromID);
        const TEnd to = EndOf(edge.ToID);
        const TMDFlowDirection dir = FDoc.Direction;
        TRoute chosen;
        if (edge.FromID == edge.ToID) {
            chosen = RouteSelfLoop(from, base);
        } else {
            const int side = dir == fdTB ? 2 : dir == fdBT ? 0 : dir == fdLR ? 1 : 3;
            const TMDVisualPoint S = BorderPoint(from, side, 0.5f);
            const TMDVisualPoint E = BorderPoint(to, (side + 2) % 4, 0.5f);
            const bool vertical = dir == fdTB || dir == fdBT;
            const float sign = dir == fdTB || dir == fdLR ? 1.0f : -1.0f;
            const float slack = from.Node >= 0 ? FSlack[static_cast<size_t>(from.Node)] : 0.0f;
            // Lanes around the middle between the ends; when the source's rank
            // holds larger nodes, also around the middle of the real gap.
            for (int pass = 0; pass < (slack > 0 ? 2 : 1) && chosen.empty(); ++pass) {
                const float shift = pass == 0 ? 0.0f : sign * slack / 2;
                for (int a = 0; a <= 16 && chosen.empty(); ++a) {
                    const float d = a == 0 ? base : base + static_cast<float>((a + 1) / 2) * 16.0f * (a % 2 ? 1.0f : -1.0f);
                    TRoute r;
                    if (vertical) {
                        const float m = (S.Y + E.Y) / 2 + shift + d;
                        r = {S, {S.X, m}, {E.X, m}, E};
                    } else {
                        const float m = (S.X + E.X) / 2 + shift + d;
                        r = {S, {m, S.Y}, {m, E.Y}, E};
                    }
                    if (RouteOK(r, from, to)) chosen = r;
                }
            }
            // Detours around the content. The source stub first reaches 22
            // units past the source; when a larger neighbour in the source's
            // rank blocks that, a stub past the rank clears it.
            std::vector<float> stubs{22.0f};
            if (slack > 0) stubs.push_back(slack + 22.0f);
            for (int k = 2; k <= kDetourStubSteps; ++k) stubs.push_back(22.0f * static_cast<float>(k));
            for (size_t stub = 0; stub < stubs.size() && chosen.empty(); ++stub) {
                const float s1 = stubs[stub];
                for (int a = 0; a <= 15 && chosen.empty(); ++a) {
                    const float step = static_cast<float>(a / 2) * 18.0f;
                    const float line = a % 2 == 0 ? FHi + 36 + base + step : FLo - 36 - base - step;
                    TRoute r;
                    if (vertical)
                        r = {S, {S.X, S.Y + sign * s1}, {line, S.Y + sign * s1}, {line, E.Y - sign * 22}, {E.X, E.Y - sign * 22}, E};
                    else
                        r = {S, {S.X + sign * s1, S.Y}, {S.X + sign * s1, line}, {E.X - sign * 22, line}, {E.X - sign * 22, E.Y}, E};
                    if (RouteOK(r, from, to)) chosen = r;
                }
            }
            CheckLimit(!chosen.empty(), QStringLiteral("Route"), edge.Span);
        }
        for (const TMDVisualPoint& p : chosen) {
            CheckGeometry(p.X);
            CheckGeometry(p.Y);
        }
        edge.Route = chosen;
        if (edge.Text) PlaceLabel(edge);
    }

    // A loop on the right side; when something blocks it, the mirrored loop
    // on the left side. A loop never fails the diagram: when both are
    // blocked the right-hand loop is drawn over its neighbour.
    TRoute RouteSelfLoop(const TEnd& end, float base) const {
        const TMDVisualPoint S = BorderPoint(end, 1, 0.3f);
        const TMDVisualPoint E = BorderPoint(end, 1, 0.7f);
        const float x = end.Box.Right + 36 + base;
        const TRoute right{S, {x, S.Y}, {x, E.Y}, E};
        if (RouteOK(right, end, end)) return right;
        const TMDVisualPoint LS = BorderPoint(end, 3, 0.3f);
        const TMDVisualPoint LE = BorderPoint(end, 3, 0.7f);
        const float lx = end.Box.Left - 36 - base;
        const TRoute left{LS, {lx, LS.Y}, {lx, LE.Y}, LE};
        if (RouteOK(left, end, end)) return left;
        return right;
    }

    static TMDVisualPoint PointAlong(const TRoute& route, float fraction) {
        float total = 0;
        for (size_t i = 0; i + 1 < route.size(); ++i)
            total += std::hypot(route[i + 1].X - route[i].X, route[i + 1].Y - route[i].Y);
        float want = total * fraction;
        for (size_t i = 0; i + 1 < route.size(); ++i) {
            const float len = std::hypot(route[i + 1].X - route[i].X, route[i + 1].Y - route[i].Y);
            if (want <= len && len > 0) {
                const float t = want / len;
                return {route[i].X + (route[i + 1].X - route[i].X) * t, route[i].Y + (route[i + 1].Y - route[i].Y) * t};
            }
            want -= len;
        }
        return route.empty() ? TMDVisualPoint{} : route.back();
    }

    // Centres the label on the middle of the route; when an earlier label is
    // there, tries other points along the route and then steps across.
    void PlaceLabel(TMDFlowEdge& edge) {
        const float w = edge.Text->GetWidth() + 8;
        const float h = edge.Text->GetHeight() + 6;
        auto boxAt = [&](TMDVisualPoint c) { return TMDVisualRect{c.X - w / 2, c.Y - h / 2, c.X + w / 2, c.Y + h / 2}; };
        auto isFree = [&](const TMDVisualRect& r) {
            for (const TMDVisualRect& other : FLabelRects)
                if (Overlaps(r, other)) return false;
            return true;
        };
        static const float fractions[] = {0.5f, 0.38f, 0.62f, 0.26f, 0.74f, 0.15f, 0.85f};
        TMDVisualRect chosen = boxAt(PointAlong(edge.Route, 0.5f));
        bool found = false;
        for (float f : fractions) {
            const TMDVisualRect r = boxAt(PointAlong(edge.Route, f));
            if (isFree(r)) {
                chosen = r;
                found = true;
                break;
            }
        }
        for (int step = 1; !found && step <= 8; ++step) {
            const TMDVisualRect r = Moved(chosen, 0, static_cast<float>(step) * (h + 2));
            if (isFree(r)) {
                chosen = r;
                found = true;
            }
        }
        edge.LabelBounds = chosen;
        FLabelRects.push_back(chosen);
    }

    // ---- Emit ----
    IMDVisualScenePtr Emit() {
        TMDVisualSceneBuilder builder(FRequest.Limits);
        for (const auto& group : FDoc.Groups) {
            const TMDMermaidStyle& s = group->Style;
            builder.Shape(vpRoundedRectangle, group->Bounds, s.Has(sfFill) ? s.Fill : kThemeBackground, s.Stroke,
                          s.Width, group->ID, group->Span, 5, s.Dashed);
            builder.LabelText(group->Text, group->Bounds.Left + 14, group->Bounds.Top + 8, s.Text, group->ID,
                              group->Span);
        }
        for (size_t i = 0; i < FDoc.Edges.size(); ++i) {
            CheckCancel(FCancel);
            const TMDFlowEdge& edge = *FDoc.Edges[i];
            const QString id = QStringLiteral("edge:") + QString::number(i);
            builder.Path(edge.Route, kVisualNone, kThemeBorder, edge.Width, id, edge.Span, false, edge.Dashed);
            const size_t n = edge.Route.size();
            if (n >= 2) {
                DrawArrowHead(builder, edge.Route[0], edge.Route[1], edge.FromHead, edge.Width, id, edge.Span);
                DrawArrowHead(builder, edge.Route[n - 1], edge.Route[n - 2], edge.ToHead, edge.Width, id, edge.Span);
            }
            if (edge.Text) {
                builder.Shape(vpRoundedRectangle, edge.LabelBounds, kThemeBackground, kVisualNone, 0, id, edge.Span, 3);
                builder.LabelText(edge.Text, edge.LabelBounds.Left + 4, edge.LabelBounds.Top + 3, kThemeText, id,
                                  edge.Span);
            }
        }
        for (const auto& node : FDoc.Nodes) {
            if (node->GroupReference >= 0) continue;  // drawn as its subgraph
            EmitNode(builder, *node);
        }
        return builder.Seal();
    }

    static void EmitNode(TMDVisualSceneBuilder& builder, const TMDFlowNode& node) {
        const TMDMermaidStyle& s = node.Style;
        const TMDVisualRect& b = node.Bounds;
        switch (node.Shape) {
            case fsRectangle:
                builder.Shape(vpRectangle, b, s.Fill, s.Stroke, s.Width, node.ID, node.Span, 0, s.Dashed);
                break;
            case fsRounded:
                builder.Shape(vpRoundedRectangle, b, s.Fill, s.Stroke, s.Width, node.ID, node.Span, 8, s.Dashed);
                break;
            case fsStadium:
                builder.Shape(vpRoundedRectangle, b, s.Fill, s.Stroke, s.Width, node.ID, node.Span, b.Height() / 2,
                              s.Dashed);
                break;
            case fsDiamond: {
                const TMDVisualPoint c = Centre(b);
                builder.Path({{c.X, b.Top}, {b.Right, c.Y}, {c.X, b.Bottom}, {b.Left, c.Y}}, s.Fill, s.Stroke, s.Width,
                             node.ID, node.Span, true, s.Dashed);
                break;
            }
            case fsCircle:
                builder.Shape(vpEllipse, b, s.Fill, s.Stroke, s.Width, node.ID, node.Span, 0, s.Dashed);
                break;
            case fsSubroutine:
                builder.Shape(vpRectangle, b, s.Fill, s.Stroke, s.Width, node.ID, node.Span, 0, s.Dashed);
                builder.Path({{b.Left + 9, b.Top}, {b.Left + 9, b.Bottom}}, kVisualNone, s.Stroke, s.Width, node.ID,
                             node.Span, false, s.Dashed);
                builder.Path({{b.Right - 9, b.Top}, {b.Right - 9, b.Bottom}}, kVisualNone, s.Stroke, s.Width, node.ID,
                             node.Span, false, s.Dashed);
                break;
            case fsCylinder: {
                // Cubic segments: a start point, then three points per segment.
                constexpr float k = 0.5523f;
                const float ry = 5;
                const float cx = (b.Left + b.Right) / 2, rx = b.Width() / 2;
                const float top = b.Top + ry, bottom = b.Bottom - ry;
                std::vector<TMDVisualPoint> body;
                body.reserve(25);
                auto add = [&body](float x, float y) { body.push_back(TMDVisualPoint{x, y}); };
                auto line = [&](float x, float y) {
                    const TMDVisualPoint from = body.back();
                    add(from.X, from.Y);
                    add(x, y);
                    add(x, y);
                };
                add(b.Left, top);
                line(b.Left, bottom);
                add(b.Left, bottom + k * ry); add(cx - k * rx, b.Bottom); add(cx, b.Bottom);
                add(cx + k * rx, b.Bottom); add(b.Right, bottom + k * ry); add(b.Right, bottom);
                line(b.Right, top);
                add(b.Right, top - k * ry); add(cx + k * rx, b.Top); add(cx, b.Top);
                add(cx - k * rx, b.Top); add(b.Left, top - k * ry); add(b.Left, top);
                builder.Path(body, s.Fill, s.Stroke, s.Width, node.ID, node.Span, true, s.Dashed, true);
                const std::vector<TMDVisualPoint> rim{{b.Left, top},
                                                      {b.Left, top + k * ry}, {cx - k * rx, top + ry}, {cx, top + ry},
                                                      {cx + k * rx, top + ry}, {b.Right, top + k * ry}, {b.Right, top}};
                builder.Path(rim, kVisualNone, s.Stroke, s.Width, node.ID, node.Span, false, s.Dashed, true);
                break;
            }
        }
        if (node.Text) {
            const float x = b.Left + (b.Width() - node.Text->GetWidth()) / 2;
            float y = b.Top + (b.Height() - node.Text->GetHeight()) / 2;
            if (node.Shape == fsCylinder) y += 5;
            builder.LabelText(node.Text, x, y, s.Text, node.ID, node.Span);
        }
    }

    TMDMermaidDocument& FDoc;
    const TMDVisualRequest& FRequest;
    const TMDVisualCancel& FCancel;
    TMDVisualTextMeasurer FText;
    std::vector<TMDVisualRect> FLabelRects;
    std::vector<std::vector<int>> FChildGroups;  // by container + 1
    std::vector<std::vector<int>> FChildNodes;   // by container + 1
    std::vector<int> FGroupOrder;
    std::vector<int> FObstacles;
    std::vector<float> FSlack;  // per node: rank thickness beyond the node, along the flow
    QHash<QString, int> FPairCount;
    float FLo = 0;
    float FHi = 0;
};

}  // namespace

void DrawArrowHead(TMDVisualSceneBuilder& builder, TMDVisualPoint tip, TMDVisualPoint from, TMDArrowHead head,
                   float width, const QString& id, const TMDSourceSpan& span) {
    if (head == ahNone) return;
    const float dx = tip.X - from.X, dy = tip.Y - from.Y;
    const float len = std::hypot(dx, dy);
    if (len < 0.01f) return;
    const float ux = dx / len, uy = dy / len;
    const float nx = -uy, ny = ux;
    const float L = width + 8;
    const TMDVisualPoint b1{tip.X - L * ux + L / 2 * nx, tip.Y - L * uy + L / 2 * ny};
    const TMDVisualPoint b2{tip.X - L * ux - L / 2 * nx, tip.Y - L * uy - L / 2 * ny};
    switch (head) {
        case ahTriangle:
            builder.Path({b1, tip, b2}, kThemeBorder, kThemeBorder, 1, id, span, true);
            break;
        case ahOpen:
        case ahAsync:
            builder.Path({b1, tip, b2}, kVisualNone, kThemeBorder, width, id, span);
            break;
        case ahCross:
            builder.Path({{tip.X - 5, tip.Y - 5}, {tip.X + 5, tip.Y + 5}}, kVisualNone, kThemeBorder, width, id, span);
            builder.Path({{tip.X + 5, tip.Y - 5}, {tip.X - 5, tip.Y + 5}}, kVisualNone, kThemeBorder, width, id, span);
            break;
        default:
            break;
    }
}

IMDVisualScenePtr LayoutFlowchart(TMDMermaidDocument& document, const TMDVisualRequest& request,
                                  const TMDVisualCancel& cancel) {
    return TFlowLayouter(document, request, cancel).Build();
}

}  // namespace quenlith
