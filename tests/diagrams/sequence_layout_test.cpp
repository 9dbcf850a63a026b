// Sequence diagram geometry.
#include "diagram_test_support.h"

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

TMDVisualResult Ready(const QString& source) {
    TMDVisualResult r = BuildSource(source);
    EXPECT_EQ(r.Status, vsReady) << DiagnosticText(r.Diagnostic).toStdString();
    return r;
}

float CentreOf(const TMDSequenceParticipant& p) { return (p.Bounds.Left + p.Bounds.Right) / 2; }

const TMDVisualItem* FindItem(const IMDVisualScene& s, const QString& id, TMDVisualPrimitive kind, int nth = 0) {
    for (int i = 0; i < s.GetCount(); ++i)
        if (s.GetItem(i).ObjectID == id && s.GetItem(i).Kind == kind && nth-- == 0) return &s.GetItem(i);
    return nullptr;
}

}  // namespace

TEST(SequenceLayoutTest, ParticipantSpacing) {
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nA->>B: x"));
    const auto& d = ModelOf(r);
    EXPECT_FLOAT_EQ(d.Participants[0]->Bounds.Width(), 80);
    EXPECT_FLOAT_EQ(d.Participants[0]->Bounds.Height(), 44);
    EXPECT_FLOAT_EQ(CentreOf(*d.Participants[1]) - CentreOf(*d.Participants[0]), 176);
}

TEST(SequenceLayoutTest, WideLabelsPushParticipantsRight) {
    const QString label(40, u'm');
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nA->>B: %1\nB->>C: x").arg(label));
    const auto& d = ModelOf(r);
    const float width = d.Events[0]->Text->GetWidth();
    ASSERT_GT(width + 32, 176);
    EXPECT_FLOAT_EQ(CentreOf(*d.Participants[1]) - CentreOf(*d.Participants[0]), width + 32);
    EXPECT_FLOAT_EQ(CentreOf(*d.Participants[2]) - CentreOf(*d.Participants[1]), 176);
}

TEST(SequenceLayoutTest, ActivationBarsMoveMessageEnds) {
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nA->>+B: go\nB-->>-A: done"));
    const auto& d = ModelOf(r);
    const float a = CentreOf(*d.Participants[0]), b = CentreOf(*d.Participants[1]);
    const IMDVisualScene& s = *r.Scene;
    const TMDVisualItem* bar = FindItem(s, QStringLiteral("activation:B"), vpRectangle);
    ASSERT_NE(bar, nullptr);
    const TMDVisualItem* first = FindItem(s, QStringLiteral("event:0"), vpPolyline);
    const TMDVisualItem* second = FindItem(s, QStringLiteral("event:1"), vpPolyline);
    ASSERT_TRUE(first && second);
    // Scene coordinates are moved by the seal: compare differences.
    const float dx = first->Points[0].X - a;
    EXPECT_FLOAT_EQ(first->Points[1].X - dx, b - 6);
    EXPECT_FLOAT_EQ(second->Points[0].X - dx, b - 6);
    EXPECT_FLOAT_EQ(second->Points[1].X - dx, a);
    EXPECT_FLOAT_EQ(bar->Bounds.Top, first->Points[0].Y);
    EXPECT_FLOAT_EQ(bar->Bounds.Bottom, second->Points[0].Y);
    EXPECT_FLOAT_EQ(bar->Bounds.Width(), 12);
}

TEST(SequenceLayoutTest, SelfMessageLoop) {
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nA->>A: x\nA->>B: y"));
    const IMDVisualScene& s = *r.Scene;
    const TMDVisualItem* loop = FindItem(s, QStringLiteral("event:0"), vpPolyline);
    const TMDVisualItem* next = FindItem(s, QStringLiteral("event:1"), vpPolyline);
    ASSERT_TRUE(loop && next);
    ASSERT_EQ(loop->Points.size(), 4u);
    EXPECT_FLOAT_EQ(loop->Points[1].X - loop->Points[0].X, 60 + 24);
    EXPECT_FLOAT_EQ(loop->Points[2].Y - loop->Points[1].Y, 26);
    const float lh = ModelOf(r).Events[1]->Text->GetHeight();
    EXPECT_FLOAT_EQ(next->Points[0].Y - loop->Points[0].Y, 26 + 24 + lh + 12);
}

TEST(SequenceLayoutTest, NoteOverTwoParticipants) {
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nA->>B: x\nnote over A,B: x"));
    const auto& d = ModelOf(r);
    const float a = CentreOf(*d.Participants[0]), b = CentreOf(*d.Participants[1]);
    const TMDVisualRect n = d.Events[1]->Bounds;
    EXPECT_GE(n.Width(), b - a + 40);
    EXPECT_FLOAT_EQ((n.Left + n.Right) / 2, (a + b) / 2);
}

TEST(SequenceLayoutTest, FragmentsNestAndBranchesSpanTheFragment) {
    const TMDVisualResult r =
        Ready(QStringLiteral("sequenceDiagram\nalt one\nloop inner\nA->>B: x\nend\nelse two\nB->>A: y\nend"));
    const auto& d = ModelOf(r);
    const TMDVisualRect outer = d.Events[0]->Bounds, inner = d.Events[1]->Bounds;
    EXPECT_FLOAT_EQ(inner.Left - outer.Left, 8);
    EXPECT_FLOAT_EQ(outer.Right - inner.Right, 8);
    EXPECT_LT(inner.Bottom, outer.Bottom);
    const IMDVisualScene& s = *r.Scene;
    const TMDVisualItem* line = FindItem(s, QStringLiteral("event:4"), vpPolyline);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->Dashed);
    const TMDVisualItem* frame = nullptr;
    for (int i = 0; i < s.GetCount(); ++i)
        if (s.GetItem(i).ObjectID.startsWith(u"fragment:")) {
            frame = &s.GetItem(i);
            break;
        }
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(line->Bounds.Left, frame->Bounds.Left);
    EXPECT_FLOAT_EQ(line->Bounds.Right, frame->Bounds.Right);
}

TEST(SequenceLayoutTest, ParticipantsAtTopAndBottom) {
    const TMDVisualResult r = Ready(QStringLiteral("sequenceDiagram\nactor U\nU->>S: x"));
    const IMDVisualScene& s = *r.Scene;
    EXPECT_NE(FindItem(s, QStringLiteral("S"), vpRoundedRectangle, 1), nullptr);
    EXPECT_EQ(FindItem(s, QStringLiteral("S"), vpRoundedRectangle, 2), nullptr);
    EXPECT_NE(FindItem(s, QStringLiteral("U"), vpEllipse, 1), nullptr);
    const auto& d = ModelOf(r);
    EXPECT_FLOAT_EQ(d.Participants[0]->Bounds.Height(), d.Participants[0]->Text->GetHeight() + 64);
    EXPECT_FLOAT_EQ(d.Participants[1]->Bounds.Height(), d.Participants[0]->Bounds.Height());
}

TEST(SequenceLayoutTest, ActivationFailures) {
    TMDVisualRequest request = PinnedRequest(QStringLiteral("sequenceDiagram\nA->>+B: 1\nA->>+B: 2\nA->>+B: 3"));
    request.Limits.Depth = 2;
    const TMDVisualResult deep = BuildRequest(request);
    EXPECT_EQ(deep.Status, vsLimitExceeded);
    EXPECT_EQ(deep.Diagnostic.Detail, QStringLiteral("@Depth"));
    EXPECT_EQ(deep.Diagnostic.Span.Line, 4);
    const TMDVisualResult inactive = BuildSource(QStringLiteral("sequenceDiagram\nA->>B: 1\nB->>-A: 2"));
    EXPECT_EQ(inactive.Status, vsSyntaxError);
    EXPECT_EQ(inactive.Diagnostic.Detail, QStringLiteral("B"));
}

TEST(SequenceLayoutTest, TallDiagramsFailWithSceneGeometry) {
    TMDVisualRequest request = PinnedRequest(QString());
    QString source = QStringLiteral("sequenceDiagram\n");
    for (int i = 0; i < 1000; ++i) source += QStringLiteral("A->>B: m\n");
    request.Source = source;
    const TMDVisualResult r = BuildRequest(request);
    EXPECT_EQ(r.Status, vsLimitExceeded);
    EXPECT_EQ(r.Diagnostic.Detail, QStringLiteral("@Geometry"));
}
