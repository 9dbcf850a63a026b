// Flowchart geometry: node sizes, ranks and order, container layout, edge
// routes and what the scene draws.
#include "diagram_test_support.h"

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

const TMDFlowNode& Node(const TMDMermaidDocument& doc, const char* id) {
    return *doc.Nodes[static_cast<size_t>(doc.NodeIndex(QString::fromLatin1(id)))];
}

TMDVisualResult Ready(const QString& source) {
    TMDVisualResult r = BuildSource(source);
    EXPECT_EQ(r.Status, vsReady) << DiagnosticText(r.Diagnostic).toStdString();
    return r;
}

int CountItems(const IMDVisualScene& scene, const QString& objectId) {
    int n = 0;
    for (int i = 0; i < scene.GetCount(); ++i) n += scene.GetItem(i).ObjectID == objectId;
    return n;
}

}  // namespace

TEST(FlowLayoutTest, NodeSizesByShape) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nA\nB{B}\nC((C))\nD[[D]]\nE[(E)]"));
    const auto& doc = ModelOf(r);
    struct Case {
        const char* id;
        float w, h;
    } cases[] = {{"A", 72, 44}, {"B", 111.6f, 66}, {"C", 84, 84}, {"D", 90, 44}, {"E", 72, 62}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Node(doc, c.id).Bounds.Width(), c.w) << c.id;
        EXPECT_FLOAT_EQ(Node(doc, c.id).Bounds.Height(), c.h) << c.id;
    }
}

TEST(FlowLayoutTest, ChainsFollowTheDirection) {
    const TMDVisualResult tb = Ready(QStringLiteral("graph TD\nA-->B-->C"));
    const auto& d1 = ModelOf(tb);
    EXPECT_FLOAT_EQ(Node(d1, "A").Bounds.Top, 0);
    EXPECT_FLOAT_EQ(Node(d1, "B").Bounds.Top, 44 + 88);
    EXPECT_FLOAT_EQ(Node(d1, "C").Bounds.Top, 2 * (44 + 88));
    EXPECT_FLOAT_EQ(Node(d1, "A").Bounds.Left, Node(d1, "C").Bounds.Left);

    const TMDVisualResult lr = Ready(QStringLiteral("graph LR\nA-->B-->C"));
    const auto& d2 = ModelOf(lr);
    EXPECT_FLOAT_EQ(Node(d2, "B").Bounds.Left, 72 + 88);
    EXPECT_FLOAT_EQ(Node(d2, "C").Bounds.Left, 2 * (72 + 88));
    EXPECT_FLOAT_EQ(Node(d2, "A").Bounds.Top, Node(d2, "C").Bounds.Top);

    const TMDVisualResult bt = Ready(QStringLiteral("graph BT\nA-->B"));
    EXPECT_GT(Node(ModelOf(bt), "A").Bounds.Top, Node(ModelOf(bt), "B").Bounds.Top);
    const TMDVisualResult rl = Ready(QStringLiteral("graph RL\nA-->B"));
    EXPECT_GT(Node(ModelOf(rl), "A").Bounds.Left, Node(ModelOf(rl), "B").Bounds.Left);
}

TEST(FlowLayoutTest, CyclesAreBrokenInSourceOrder) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nA-->B\nB-->A"));
    EXPECT_LT(Node(ModelOf(r), "A").Bounds.Top, Node(ModelOf(r), "B").Bounds.Top);
}

TEST(FlowLayoutTest, RanksAreCentredAcross) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nA-->B & C"));
    const auto& d = ModelOf(r);
    // Rank 1 holds B and C with a 48 gap; A is centred above them.
    EXPECT_FLOAT_EQ(Node(d, "B").Bounds.Left, 0);
    EXPECT_FLOAT_EQ(Node(d, "C").Bounds.Left, 72 + 48);
    EXPECT_FLOAT_EQ(Node(d, "A").Bounds.Left, (192 - 72) / 2.0f);
}

TEST(FlowLayoutTest, OrderFollowsTheNeighbourMean) {
    // X is mentioned first but hangs below Q, the second root: the sweeps
    // move it to the right under Q.
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nP\nQ\nY\nX\nQ-->X\nP-->Y"));
    const auto& d = ModelOf(r);
    EXPECT_LT(Node(d, "P").Bounds.Left, Node(d, "Q").Bounds.Left);
    EXPECT_LT(Node(d, "Y").Bounds.Left, Node(d, "X").Bounds.Left);
    // A tie keeps the source order.
    const TMDVisualResult tie = Ready(QStringLiteral("graph TD\nA-->B\nA-->C"));
    EXPECT_LT(Node(ModelOf(tie), "B").Bounds.Left, Node(ModelOf(tie), "C").Bounds.Left);
}

TEST(FlowLayoutTest, ParallelEdgesTakeLanes) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nA-->B\nA-->B\nA-->B"));
    const auto& d = ModelOf(r);
    const float middle = (Node(d, "A").Bounds.Bottom + Node(d, "B").Bounds.Top) / 2;
    ASSERT_EQ(d.Edges.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(d.Edges[i]->Route.size(), 4u);
        EXPECT_FLOAT_EQ(d.Edges[i]->Route[1].Y, middle + 12.0f * static_cast<float>(i)) << i;
    }
}

TEST(FlowLayoutTest, BlockedLaneMovesBySixteen) {
    // T is taller than A and sits between A and B, which is centred under
    // it: the middle lane of A-->B runs through T, +16 (downwards) clears it.
    const TMDVisualResult r =
        Ready(QStringLiteral("graph TD\nA\nT[1<br>2<br>3<br>4<br>5<br>6]\nC\nA-->B\nT-->B\nC-->B"));
    const auto& d = ModelOf(r);
    const TMDFlowEdge& e = *d.Edges[0];
    ASSERT_EQ(e.Route.size(), 4u);
    const float middle = (Node(d, "A").Bounds.Bottom + Node(d, "B").Bounds.Top) / 2;
    const TMDVisualRect t = Node(d, "T").Bounds;
    ASSERT_LT(middle, t.Bottom + 7);
    ASSERT_GT(middle + 16, t.Bottom + 7);
    EXPECT_FLOAT_EQ(e.Route[1].Y, middle + 16);
}

TEST(FlowLayoutTest, SubgraphsContainTheirNodes) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nX-->G\nsubgraph G [Group]\nA-->B\nend"));
    const auto& d = ModelOf(r);
    const TMDVisualRect g = d.Groups[0]->Bounds;
    for (const char* id : {"A", "B"}) {
        const TMDVisualRect n = Node(d, id).Bounds;
        EXPECT_GE(n.Left, g.Left + 20) << id;
        EXPECT_LE(n.Right, g.Right - 20) << id;
        EXPECT_GE(n.Top, g.Top + 20 + d.Groups[0]->Text->GetHeight() + 18) << id;
        EXPECT_LE(n.Bottom, g.Bottom - 20) << id;
    }
    EXPECT_LT(Node(d, "X").Bounds.Bottom, g.Top);
    // The edge to the subgraph ends on its border.
    const TMDFlowEdge& e = *d.Edges[0];
    EXPECT_FLOAT_EQ(e.Route.back().Y, g.Top);
    EXPECT_FLOAT_EQ(e.Route.back().X, (g.Left + g.Right) / 2);
}

TEST(FlowLayoutTest, SubgraphReferencesAreNeitherDrawnNorObstacles) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nsubgraph G\nA\nend\nX-->G\nX-->Y\nG-->Y"));
    const auto& d = ModelOf(r);
    const int ref = d.NodeIndex(QStringLiteral("G"));
    ASSERT_GE(d.Nodes[static_cast<size_t>(ref)]->GroupReference, 0);
    const IMDVisualScene& scene = *r.Scene;
    // Items with the id G: the subgraph box and its label only.
    EXPECT_EQ(CountItems(scene, QStringLiteral("G")), 2);
    for (int i = 0; i < scene.GetCount(); ++i) {
        const TMDVisualItem& item = scene.GetItem(i);
        if (item.ObjectID == u"G") {
            EXPECT_TRUE(item.Kind == vpRoundedRectangle || item.Kind == vpText);
        }
    }
    // The reference node keeps an empty box at the origin: a route through
    // (0, 0) is not refused because of it.
    EXPECT_EQ(d.Nodes[static_cast<size_t>(ref)]->Bounds, TMDVisualRect());
}

TEST(FlowLayoutTest, TwoSelfLoopsNextToANeighbour) {
    const TMDVisualResult r = BuildSource(QStringLiteral("graph TD\nR-->A & B\nA-->A\nA-->A"));
    ASSERT_EQ(r.Status, vsReady) << DiagnosticText(r.Diagnostic).toStdString();
    const auto& d = ModelOf(r);
    const TMDFlowEdge& first = *d.Edges[2];
    const TMDFlowEdge& second = *d.Edges[3];
    ASSERT_EQ(first.Route.size(), 4u);
    ASSERT_EQ(second.Route.size(), 4u);
    const TMDVisualRect a = Node(d, "A").Bounds;
    EXPECT_FLOAT_EQ(first.Route[1].X, a.Right + 36);
    // The second loop on the right would run through B: it goes left.
    EXPECT_FLOAT_EQ(second.Route[1].X, a.Left - 36 - 12);
}

TEST(FlowLayoutTest, EdgeLabelsAvoidEachOther) {
    const TMDVisualResult r = Ready(QStringLiteral("graph TD\nA-->|one|B\nA-->|two|B"));
    const auto& d = ModelOf(r);
    const TMDVisualRect a = d.Edges[0]->LabelBounds, b = d.Edges[1]->LabelBounds;
    EXPECT_FLOAT_EQ(a.Width(), d.Edges[0]->Text->GetWidth() + 8);
    EXPECT_FLOAT_EQ(a.Height(), d.Edges[0]->Text->GetHeight() + 6);
    EXPECT_FALSE(a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom);
}

TEST(FlowLayoutTest, SceneItems) {
    const TMDVisualResult r = Ready(QStringLiteral("graph LR\nA-->B\nstyle B fill:#ff0000"));
    const IMDVisualScene& s = *r.Scene;
    // Edge: polyline and head; nodes: shape and text each.
    ASSERT_EQ(s.GetCount(), 6);
    EXPECT_EQ(s.GetItem(0).Kind, vpPolyline);
    EXPECT_EQ(s.GetItem(0).ObjectID, QStringLiteral("edge:0"));
    EXPECT_EQ(s.GetItem(0).Stroke, kThemeBorder);
    EXPECT_EQ(s.GetItem(1).Kind, vpPolygon);
    EXPECT_EQ(s.GetItem(2).Kind, vpRectangle);
    EXPECT_EQ(s.GetItem(2).Fill, kThemeFill);
    EXPECT_EQ(s.GetItem(3).Kind, vpText);
    EXPECT_EQ(s.GetItem(4).Fill, 0xFF0000u);
    EXPECT_FLOAT_EQ(s.GetItem(2).Bounds.Left, 16);
    // Arrow head: the tip at the route's end, 9.5 long, 9.5 wide.
    const TMDVisualItem& head = s.GetItem(1);
    EXPECT_EQ(head.Points[1], s.GetItem(0).Points.back());
    EXPECT_FLOAT_EQ(head.Bounds.Width(), 9.5f);
    EXPECT_FLOAT_EQ(head.Bounds.Height(), 9.5f);
}

TEST(FlowLayoutTest, TooWideFailsWithSceneGeometry) {
    QString source = QStringLiteral("graph LR\n");
    for (int i = 0; i < 250; ++i) source += QStringLiteral("n%1-->n%2\n").arg(i).arg(i + 1);
    const TMDVisualResult r = BuildSource(source);
    EXPECT_EQ(r.Status, vsLimitExceeded);
    EXPECT_EQ(r.Diagnostic.Detail, QStringLiteral("@Geometry"));
    EXPECT_TRUE(DiagnosticText(r.Diagnostic).startsWith(QStringLiteral("Diagram resource limit exceeded: scene geometry.")));
}

TEST(FlowLayoutTest, CancellationStopsTheBuild) {
    int calls = 0;
    const TMDVisualResult r = TMDMermaidProvider().Build(PinnedRequest(QStringLiteral("graph TD\nA-->B-->C")),
                                                         [&] { return ++calls > 3; });
    EXPECT_EQ(r.Status, vsCancelled);
    EXPECT_FALSE(r.Scene);
}

TEST(FlowLayoutTest, RoutesClearLargerNeighboursInTheSourceRank) {
    // n9 shares its rank with a wide diamond: the lane between the ends runs
    // through the diamond, and a 22-unit stub still ends inside the rank.
    const QString source = QStringLiteral(
        "flowchart LR\nn18{lbl 6 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx} & n29 ---|e6| n19\n"
        "n33(lbl 10 xxxxx) & n21 <--> n39\nn12(lbl 14 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) --- n16\n"
        "n34{L} ==> n50\nn9((lbl 19 xx)) -.-> n19");
    const TMDVisualResult r = Ready(source);
    const auto& d = ModelOf(r);
    const TMDFlowEdge& e = *d.Edges.back();
    const float rankRight = Node(d, "n18").Bounds.Right;
    // Every vertical part of the route lies right of the wide rank.
    for (size_t i = 1; i + 1 < e.Route.size(); ++i)
        if (e.Route[i].X == e.Route[i + 1].X) {
            EXPECT_GT(e.Route[i].X, rankRight + 7) << i;
        }
}
