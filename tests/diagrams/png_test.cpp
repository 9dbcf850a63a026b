// Colour resolution, scene painting and the PNG export.
#include "diagram_test_support.h"
#include "diagrams/visual_painter.h"
#include "diagrams/visual_png.h"
#include "diagrams/visual_text.h"
#include "platform/errors.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// A scene of a given size without items.
class TSizedScene final : public IMDVisualScene {
public:
    // Only the size matters to PlanPNG; there are no items, so any GetItem call throws.
    TSizedScene(float w, float h) : FW(w), FH(h) {}
    std::int64_t GetID() const override { return -1; }
    float GetWidth() const override { return FW; }
    float GetHeight() const override { return FH; }
    int GetCount() const override { return 0; }
    const TMDVisualItem& GetItem(int) const override { throw std::out_of_range("no items"); }
    std::int64_t GetBytes() const override { return 0; }

private:
    float FW, FH;
};

}  // namespace

// The colour slots in order are fill, text, border, background and muted, as the expectations
// below show.
TEST(VisualColorTest, ThemeReferencesAndNone) {
    TMDVisualColors c{0x010203, 0x040506, 0x070809, 0xFFFFFFFF, 0x0A0B0C};
    EXPECT_EQ(ResolveColor(kThemeFill, c), QColor(1, 2, 3));
    EXPECT_EQ(ResolveColor(kThemeText, c), QColor(4, 5, 6));
    EXPECT_EQ(ResolveColor(kThemeBorder, c), QColor(7, 8, 9));
    EXPECT_EQ(ResolveColor(kThemeMuted, c), QColor(10, 11, 12));
    // A background of "none" makes subgraph backgrounds transparent.
    EXPECT_EQ(ResolveColor(kThemeBackground, c).alpha(), 0);
    // Any other value is read as 0xRRGGBB.
    EXPECT_EQ(ResolveColor(0x123456, c), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ResolveColor(kVisualNone, c).alpha(), 0);
}

// Empty text still measures at least 1 x 1; two lines keep the width of one and nearly double the
// height.
TEST(VisualTextMeasureTest, EmptyAndWrappedLabels) {
    TMDVisualTextMeasurer m(PinnedRequest(QString()));
    const IMDVisualTextPtr empty = m.Measure(QString(), false);
    EXPECT_GE(empty->GetWidth(), 1);
    EXPECT_GE(empty->GetHeight(), 1);
    const IMDVisualTextPtr one = m.Measure(QStringLiteral("word"), false);
    const IMDVisualTextPtr two = m.Measure(QStringLiteral("word\nword"), false);
    EXPECT_FLOAT_EQ(two->GetWidth(), one->GetWidth());
    EXPECT_GT(two->GetHeight(), one->GetHeight() * 1.8f);
    // Sixty characters in four-letter words give break points, so the width 100 wraps them into
    // three or more lines.
    const IMDVisualTextPtr wrapped = m.Measure(QString(60, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx ")), false, 100);
    EXPECT_LE(wrapped->GetWidth(), 100);
    EXPECT_GT(wrapped->GetHeight(), one->GetHeight() * 2);
    // Measured widths are rounded up to whole units.
    EXPECT_EQ(wrapped->GetWidth(), std::ceil(wrapped->GetWidth()));
    const IMDVisualTextPtr bold = m.Measure(QStringLiteral("word"), true);
    EXPECT_GE(bold->GetWidth(), one->GetWidth());
}

// The label limit is inclusive: three characters pass, four throw.
TEST(VisualTextMeasureTest, LabelLimit) {
    TMDVisualRequest r = PinnedRequest(QString());
    r.Limits.LabelLength = 3;
    TMDVisualTextMeasurer m(r);
    EXPECT_NO_THROW(m.Measure(QStringLiteral("abc"), false));
    EXPECT_THROW(m.Measure(QStringLiteral("abcd"), false), EMDVisualFailure);
}

// A 20000-wide scene is scaled by 16384/20000 = 0.819, giving height 819; a 5000 square, below
// that side cap, still shrinks to 4096, so a second bound applies; fractional sizes round up,
// 100.5 x 40.2 to 101 x 41.
TEST(VisualPNGTest, SizePlans) {
    struct Case {
        float w, h;
        int pw, ph;
        double scale;
    } cases[] = {
        {800, 600, 800, 600, 1.0},
        {20000, 1000, 16384, 819, 0.819},
        {5000, 5000, 4096, 4096, 4096.0 / 5000},
        {100.5f, 40.2f, 101, 41, 1.0},
    };
    for (const Case& c : cases) {
        const TSizedScene scene(c.w, c.h);
        const TMDVisualPNGPlan plan = PlanPNG(&scene);
        EXPECT_EQ(plan.Width, c.pw) << c.w;
        EXPECT_EQ(plan.Height, c.ph) << c.w;
        EXPECT_NEAR(plan.Scale, c.scale, 1e-4) << c.w;
    }
}

// Zero, negative, NaN and infinite sizes, and a null scene, are refused with the same argument
// error.
TEST(VisualPNGTest, InvalidScenesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [w, h] : {std::pair{0.0f, 10.0f}, {10.0f, -1.0f}, {nan, 10.0f}, {10.0f, inf}}) {
        const TSizedScene scene(w, h);
        try {
            PlanPNG(&scene);
            ADD_FAILURE() << w << "x" << h;
        } catch (const EArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("There is no valid diagram to export."));
        }
    }
    EXPECT_THROW(PlanPNG(nullptr), EArgumentError);
}

// The image has the scene size rounded up; pixel (1, 1) is the light background, white, or the
// dark one, 0x1F1F1F.
TEST(VisualPNGTest, WritesTheSceneInTheTheme) {
    const TMDVisualResult r = BuildSource(QStringLiteral("graph LR\nA[Alpha]-->B((Beta))\nB-.->C[(Gamma)]"));
    ASSERT_EQ(r.Status, vsReady);
    QTemporaryDir dir;
    const QString light = dir.filePath(QStringLiteral("light.png"));
    const QString dark = dir.filePath(QStringLiteral("dark.png"));
    SaveSceneToPNG(r.Scene, LightVisualColors(), light);
    SaveSceneToPNG(r.Scene, DarkVisualColors(), dark);
    const QImage li(light), di(dark);
    ASSERT_FALSE(li.isNull());
    EXPECT_EQ(li.width(), static_cast<int>(std::ceil(r.Scene->GetWidth())));
    EXPECT_EQ(li.height(), static_cast<int>(std::ceil(r.Scene->GetHeight())));
    EXPECT_EQ(li.pixelColor(1, 1), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(di.pixelColor(1, 1), QColor(0x1F, 0x1F, 0x1F));
    // Inside node A (fill colour) and some text pixels in the text colour region.
    const TMDVisualItem& nodeA = r.Scene->GetItem(r.Scene->GetCount() - 6);
    ASSERT_EQ(nodeA.ObjectID, QStringLiteral("A"));
    EXPECT_EQ(li.pixelColor(static_cast<int>(nodeA.Bounds.Left) + 3, static_cast<int>(nodeA.Bounds.Top) + 3),
              QColor(0xF0, 0xF3, 0xF8));
    int textPixels = 0;
    for (int x = static_cast<int>(nodeA.Bounds.Left); x < static_cast<int>(nodeA.Bounds.Right); ++x)
        for (int y = static_cast<int>(nodeA.Bounds.Top); y < static_cast<int>(nodeA.Bounds.Bottom); ++y)
            textPixels += li.pixelColor(x, y).red() < 0x80;
    EXPECT_GT(textPixels, 10);
}

// A missing directory throws a file error; a null scene throws an argument error and the file
// already at the target keeps its content.
TEST(VisualPNGTest, FailedWriteLeavesTheTargetAlone) {
    const TMDVisualResult r = BuildSource(QStringLiteral("graph LR\nA-->B"));
    QTemporaryDir dir;
    EXPECT_THROW(SaveSceneToPNG(r.Scene, LightVisualColors(), dir.filePath(QStringLiteral("missing/x.png"))), EFileError);
    const QString target = dir.filePath(QStringLiteral("keep.png"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_THROW(SaveSceneToPNG(nullptr, LightVisualColors(), target), EArgumentError);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

// Drawing the same scene twice, even in other colours, prepares it only once; after Retain keeps
// only B's id, B stays prepared and A must be prepared again, taking the count to 3.
TEST(VisualPainterTest, PreparesOncePerSceneAndRetains) {
    const TMDVisualResult a = BuildSource(QStringLiteral("graph LR\nA-->B"));
    const TMDVisualResult b = BuildSource(QStringLiteral("sequenceDiagram\nA->>B: x"));
    TMDVisualPainter painter;
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    painter.Draw(a.Scene, p, LightVisualColors(), 0, 0, 0.5);
    painter.Draw(a.Scene, p, DarkVisualColors(), 0, 0, 0.5);
    painter.Prepare(b.Scene);
    EXPECT_EQ(painter.PrepareCount(), 2);
    painter.Retain({b.Scene->GetID()});
    painter.Prepare(b.Scene);
    EXPECT_EQ(painter.PrepareCount(), 2);
    painter.Prepare(a.Scene);
    EXPECT_EQ(painter.PrepareCount(), 3);
}
