// Scene builder, sealing and the texts of diagnostics.
#include "diagrams/visuals.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

TMDVisualDiagnostic FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EMDVisualFailure& f) {
        return f.Diagnostic();
    }
    ADD_FAILURE() << "no failure raised";
    return {};
}

}  // namespace

TEST(VisualSceneTest, SealMovesItemsToTheMarginAndSizesTheScene) {
    TMDVisualSceneBuilder b{TMDVisualLimits()};
    b.Shape(vpRectangle, {-100, -50, -60, -20}, kThemeFill, kThemeBorder, 1, QStringLiteral("a"), {});
    b.Path({{-80, -40}, {-70, -30}}, kVisualNone, kThemeBorder, 1, QStringLiteral("b"), {});
    const IMDVisualScenePtr scene = b.Seal();
    ASSERT_EQ(scene->GetCount(), 2);
    // The united box starts at the item (the 1x1 start box at 0,0 reaches to 1,1).
    EXPECT_FLOAT_EQ(scene->GetItem(0).Bounds.Left, 16);
    EXPECT_FLOAT_EQ(scene->GetItem(0).Bounds.Top, 16);
    EXPECT_FLOAT_EQ(scene->GetItem(1).Points[0].X, 36);
    EXPECT_FLOAT_EQ(scene->GetWidth(), 101 + 32);
    EXPECT_FLOAT_EQ(scene->GetHeight(), 51 + 32);
}

TEST(VisualSceneTest, EmptyBuilderSealsIntoThirtyThreeSquare) {
    const IMDVisualScenePtr scene = TMDVisualSceneBuilder(TMDVisualLimits()).Seal();
    EXPECT_EQ(scene->GetCount(), 0);
    EXPECT_FLOAT_EQ(scene->GetWidth(), 33);
    EXPECT_FLOAT_EQ(scene->GetHeight(), 33);
}

TEST(VisualSceneTest, SceneIdsAreDistinctAndBytesCountItems) {
    TMDVisualSceneBuilder a{TMDVisualLimits()};
    a.Path({{0, 0}, {1, 1}}, kVisualNone, 0, 1, QStringLiteral("abc"), {});
    const IMDVisualScenePtr s1 = a.Seal();
    const IMDVisualScenePtr s2 = TMDVisualSceneBuilder(TMDVisualLimits()).Seal();
    EXPECT_NE(s1->GetID(), s2->GetID());
    EXPECT_EQ(s1->GetBytes(), 8 + 88 + 16 + 6 + 128);
    EXPECT_EQ(s2->GetBytes(), 8);
}

TEST(VisualSceneTest, SceneSizeLimitIsInclusive) {
    TMDVisualSceneBuilder fits{TMDVisualLimits()};
    fits.Shape(vpRectangle, {0, 0, 32736, 10}, kThemeFill, kThemeBorder, 1, {}, {});
    EXPECT_FLOAT_EQ(fits.Seal()->GetWidth(), 32768);

    TMDVisualSceneBuilder wide{TMDVisualLimits()};
    wide.Shape(vpRectangle, {0, 0, 32737, 10}, kThemeFill, kThemeBorder, 1, {}, {});
    const TMDVisualDiagnostic d = FailureOf([&] { wide.Seal(); });
    EXPECT_EQ(d.Status, vsLimitExceeded);
    EXPECT_EQ(d.Detail, QStringLiteral("@Geometry"));
    EXPECT_EQ(DiagnosticText(d), QStringLiteral("Diagram resource limit exceeded: scene geometry."));
}

TEST(VisualSceneTest, NonFiniteItemFailsWithGeometryAtItsSpan) {
    TMDVisualSceneBuilder b{TMDVisualLimits()};
    b.Shape(vpRectangle, {0, 0, std::numeric_limits<float>::infinity(), 1}, 0, 0, 1, {}, {5, 2, 3, 4});
    const TMDVisualDiagnostic d = FailureOf([&] { b.Seal(); });
    EXPECT_EQ(d.Detail, QStringLiteral("@Geometry"));
    EXPECT_EQ(d.Span.Line, 3);
}

TEST(VisualSceneTest, PrimitiveLimit) {
    TMDVisualSceneBuilder b{TMDVisualLimits()};
    for (int i = 0; i < 30000; ++i) b.Shape(vpRectangle, {0, 0, 1, 1}, 0, 0, 1, {}, {});
    const TMDVisualDiagnostic d = FailureOf([&] { b.Shape(vpRectangle, {0, 0, 1, 1}, 0, 0, 1, {}, {}); });
    EXPECT_EQ(DiagnosticText(d), QStringLiteral("Diagram resource limit exceeded: scene primitives."));
}

TEST(VisualSceneTest, PathItemKindsAndBounds) {
    TMDVisualSceneBuilder b{TMDVisualLimits()};
    b.Path({}, 0, 0, 1, {}, {});
    b.Path({{10, 20}, {30, 5}}, 0, 0, 1, {}, {}, true);
    b.Path({{10, 20}, {30, 5}, {1, 1}, {2, 2}}, 0, 0, 1, {}, {}, false, false, true);
    ASSERT_EQ(b.Count(), 2);
    const IMDVisualScenePtr s = b.Seal();
    EXPECT_EQ(s->GetItem(0).Kind, vpPolygon);
    EXPECT_TRUE(s->GetItem(0).Closed);
    EXPECT_EQ(s->GetItem(1).Kind, vpBezier);
}

TEST(VisualTextTest, DiagnosticTexts) {
    struct Case {
        TMDVisualDiagnostic d;
        QString expected;
    };
    const Case cases[] = {
        {{vsSyntaxError, {}, QStringLiteral("end")}, QStringLiteral("Syntax error near \"end\".")},
        {{vsUnsupported, {10, 5, 3, 7}, QStringLiteral("click")},
         QStringLiteral("Unsupported diagram construct: click. Line 3, column 7.")},
        {{vsLimitExceeded, {}, QStringLiteral("@Edges")}, QStringLiteral("Diagram resource limit exceeded: edges.")},
        {{vsLimitExceeded, {}, QStringLiteral("@Unknown")},
         QStringLiteral("Diagram resource limit exceeded: The diagram could not be built..")},
        {{vsFailed, {1, 1, 1, 1}, QStringLiteral("boom")}, QStringLiteral("The diagram could not be built.")},
        {{vsSyntaxError, {}, QStringLiteral("a\r\nb")}, QStringLiteral("Syntax error near \"a  b\".")},
    };
    for (const Case& c : cases) EXPECT_EQ(DiagnosticText(c.d), c.expected) << c.d.Detail.toStdString();
}

TEST(VisualTextTest, LongDetailIsCut) {
    const TMDVisualDiagnostic d{vsSyntaxError, {}, QString(200, u'x')};
    EXPECT_EQ(DiagnosticText(d), QStringLiteral("Syntax error near \"%1...\".").arg(QString(93, u'x')));
}

TEST(VisualTextTest, VisualTextKeys) {
    EXPECT_EQ(VisualText(QStringLiteral("PNGScene")), QStringLiteral("There is no valid diagram to export."));
    EXPECT_EQ(VisualText(QStringLiteral("Route")), QStringLiteral("edge routing budget"));
    EXPECT_EQ(VisualText(QStringLiteral("SourceSize")), QStringLiteral("source length"));
    EXPECT_EQ(VisualText(QStringLiteral("nope")), QStringLiteral("The diagram could not be built."));
}

TEST(VisualTextTest, CheckCancelAndLimit) {
    EXPECT_NO_THROW(CheckCancel(nullptr));
    EXPECT_NO_THROW(CheckCancel([] { return false; }));
    EXPECT_THROW(CheckCancel([] { return true; }), EMDVisualCancelled);
    EXPECT_NO_THROW(CheckLimit(true, QStringLiteral("Nodes")));
    EXPECT_EQ(FailureOf([] { CheckLimit(false, QStringLiteral("Nodes"), {1, 1, 2, 3}); }).Detail, QStringLiteral("@Nodes"));
}
