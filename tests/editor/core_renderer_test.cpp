// The renderer's frame: palettes, fills and frames, selection, caret.
#include "editor/renderer.h"
#include "core_view_test_support.h"

#include "markdown/session.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

struct Scene {
    TMDSession session;
    PinnedLayout pinned;
    TMDRenderer renderer;

    explicit Scene(const char* markdown, float width = 600) {
        session.Load(Doc(markdown));
        pinned.Sync(session.Document(), width);
    }
    const TMDLayout& Layout() const { return pinned.layout; }

    QImage Paint(int width, int height, TMDTheme theme = mtLight, bool caret = false, bool focused = true,
                 float scrollY = 0, int dpi = 96) {
        QImage image(width * dpi / 96, height * dpi / 96, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        renderer.Draw(painter, width, height, dpi, pinned.layout, session, nullptr, scrollY, theme, caret, false,
                      focused);
        return image;
    }
};

// 0xRRGGBB of Top drawn at Alpha over Bottom.
QRgb Blend(std::uint32_t top, std::uint32_t bottom, double alpha) {
    auto mix = [&](int shift) {
        return static_cast<int>(std::lround(((top >> shift) & 0xFF) * alpha + ((bottom >> shift) & 0xFF) * (1 - alpha)));
    };
    return qRgb(mix(16), mix(8), mix(0));
}

}  // namespace

TEST(RendererTest, ClearsWithThePaletteBackgroundAndDrawsNothingForAnEmptySize) {
    Scene scene("text");
    EXPECT_EQ(scene.renderer.Backend(), QStringLiteral("QPainter \u00B7 waiting for paint"));
    QImage empty(10, 10, QImage::Format_RGB32);
    empty.fill(Qt::magenta);
    {
        QPainter painter(&empty);
        EXPECT_TRUE(scene.renderer.Draw(painter, 0, 10, 96, scene.Layout(), scene.session, nullptr, 0, mtLight, false,
                                        false, false));
    }
    EXPECT_EQ(empty.pixel(5, 5), QColor(Qt::magenta).rgb());
    EXPECT_EQ(scene.Paint(200, 100).pixel(199, 99), Rgb(0xFFFFFF));
    EXPECT_EQ(scene.renderer.Backend(), QStringLiteral("QPainter \u00B7 raster"));
    EXPECT_EQ(scene.Paint(200, 100, mtDark).pixel(199, 99), Rgb(0x1F1F1F));
    // At 192 dots per inch everything is twice as large.
    const QImage big = scene.Paint(200, 100, mtLight, false, true, 0, 192);
    EXPECT_EQ(big.size(), QSize(400, 200));
}

TEST(RendererTest, CustomPaletteSurvivesThemeChanges) {
    TMDRenderer renderer;
    EXPECT_EQ(renderer.Colors(), BuiltInPalette(mtLight));
    renderer.ApplyTheme(mtDark);
    EXPECT_EQ(renderer.Colors(), BuiltInPalette(mtDark));
    EXPECT_EQ(renderer.Colors().Link, 0x85B8F7u);
    TMDColorPalette custom = BuiltInPalette(mtLight);
    custom.Background = 0x123456;
    renderer.SetColors(custom);
    renderer.ApplyTheme(mtLight);
    renderer.ApplyTheme(mtDark);
    EXPECT_EQ(renderer.Colors(), custom);
    EXPECT_EQ(renderer.PaletteForTheme(mtLight), custom);
}

TEST(RendererTest, CodeBlocksTablesRulesAndPlaceholdersHaveTheirFillsAndFrames) {
    Scene scene("```\ncode\n```\n\n| h |\n|---|\n| c |\n\n---\n\n![alt](nowhere.png)\n");
    const TMDLayout& layout = scene.Layout();
    const QImage light = scene.Paint(600, static_cast<int>(layout.TotalHeight()) + 1);
    const QImage dark = scene.Paint(600, static_cast<int>(layout.TotalHeight()) + 1, mtDark);
    struct Probe {
        float x, y;
        std::uint32_t light, dark;
        const char* what;
    };
    const TMDBlockView& code = layout.GetView(0);
    const TMDBlockView& table = layout.GetView(1);
    const TMDBlockView& rule = layout.GetView(2);
    const TMDBlockView& image = layout.GetView(3);
    const QRectF box = image.ImageRect(image.Images[0]).translated(image.TextX, image.TextY);
    const Probe probes[] = {
        {code.X + code.Width - 3, code.Y + 20, 0xF0F3F8, 0x292929, "code fill"},
        {code.X + code.Width - 20, code.Y + 0.5f, 0xD4DDEB, 0x505050, "code frame"},
        {code.X + code.Width - 20, code.Y + code.Height - 6, 0xFFFFFF, 0x1F1F1F, "below the code box"},
        {table.X + table.Width - 3, table.Y + 20, 0xF0F3F8, 0x292929, "header row"},
        {table.X + table.Width - 3, table.Y + 60, 0xFFFFFF, 0x1F1F1F, "body row"},
        {table.X + 20, table.Y + 40, 0xD4DDEB, 0x505050, "row line"},
        {rule.X + 50, rule.Y + 13, 0xD4DDEB, 0x505050, "rule"},
        {static_cast<float>(box.right()) - 3, static_cast<float>(box.bottom()) - 3, 0xF0F3F8, 0x292929,
         "placeholder fill"},
        {static_cast<float>(box.right()) - 0.5f, static_cast<float>(box.center().y()), 0xD4DDEB, 0x505050,
         "placeholder frame"},
    };
    for (const Probe& p : probes) {
        const QPoint at(static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_TRUE(Near(light.pixel(at), Rgb(p.light), 40)) << p.what << " light " << std::hex << light.pixel(at);
        EXPECT_TRUE(Near(dark.pixel(at), Rgb(p.dark), 40)) << p.what << " dark " << std::hex << dark.pixel(at);
    }
}

TEST(RendererTest, SelectionShowsTheLineBreakAndHidesTheCaret) {
    Scene scene("first\n\nsecond\n");
    const TMDLayout& layout = scene.Layout();
    const TMDBlockView& first = layout.GetView(0);
    const float endX = first.TextX + first.CaretX(5, false);
    const int y = static_cast<int>(first.TextY + 12);
    const QRgb selected = Blend(0x80AEF5, 0xFFFFFF, 0.6);

    scene.session.SetSelection({0, 2}, {1, 3});
    QImage image = scene.Paint(600, 200, mtLight, true, true);
    EXPECT_TRUE(Near(image.pixel(static_cast<int>(endX + 3), y), selected, 4));
    EXPECT_TRUE(Near(image.pixel(static_cast<int>(endX + 9), y), Rgb(0xFFFFFF)));
    // Unfocused, the selection is paler.
    image = scene.Paint(600, 200, mtLight, true, false);
    EXPECT_TRUE(Near(image.pixel(static_cast<int>(endX + 3), y), Blend(0x80AEF5, 0xFFFFFF, 0.6 * 0.55), 4));

    // No selection: the caret is drawn in the text colour, only when asked.
    scene.session.SetSelection({0, 5}, {0, 5});
    const QRectF caret = layout.CaretRect({0, 5}, false);
    const QPoint at(static_cast<int>(caret.left()), static_cast<int>(caret.center().y()));
    EXPECT_TRUE(Near(scene.Paint(600, 200, mtLight, true).pixel(at), Rgb(0x202C40), 60));
    EXPECT_TRUE(Near(scene.Paint(600, 200, mtLight, false).pixel(at), Rgb(0xFFFFFF), 3));
}

TEST(RendererTest, ScrollingShiftsTheDocumentUp) {
    Scene scene("```\ncode\n```\n");
    const TMDBlockView& code = scene.Layout().GetView(0);
    const int x = static_cast<int>(code.X + code.Width - 3);
    EXPECT_TRUE(Near(scene.Paint(600, 100).pixel(x, static_cast<int>(code.Y + 20)), Rgb(0xF0F3F8)));
    EXPECT_TRUE(Near(scene.Paint(600, 100, mtLight, false, true, 20).pixel(x, static_cast<int>(code.Y)), Rgb(0xF0F3F8)));
    EXPECT_TRUE(Near(scene.Paint(600, 100, mtLight, false, true, 20).pixel(x, static_cast<int>(code.Y - 22)),
                     Rgb(0xFFFFFF)));
}
