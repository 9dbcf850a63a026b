#include "platform/errors.h"
#include "shell/themes.h"

#include <QGuiApplication>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "shell_core_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

TEST(ThemeLookups, IndicesFollowTheListLayout) {
    EXPECT_EQ(FolderIconIndex(9, 3), 3);
    EXPECT_EQ(FolderIconIndex(2, 12), 26);
    EXPECT_EQ(FolderIconIndex(-1, -5), 0);
    EXPECT_EQ(FolderIconIndex(7, 8), 71);
    EXPECT_EQ(IndexOfGeneralIcon(QStringLiteral("unknown")), 1);
    EXPECT_EQ(IndexOfGeneralIcon(QStringLiteral("folder")), 0);
    EXPECT_EQ(IndexOfGeneralIcon(QStringLiteral("close")), 18);
    EXPECT_EQ(IndexOfActionIcon(QStringLiteral("properties")), 67);
    EXPECT_EQ(IndexOfActionIcon(QStringLiteral("nope")), -1);
    EXPECT_EQ(IndexOfEditorIcon(QStringLiteral("paragraph")), 28);
    EXPECT_EQ(IndexOfEditorIcon(QStringLiteral("horizontal-rule")), 63);
    EXPECT_EQ(IndexOfEditorIcon(QStringLiteral("folder")), -1);
    EXPECT_EQ(FolderColorName(0), QStringLiteral("Default"));
    EXPECT_EQ(FolderColorName(4), QStringLiteral("Green"));
    EXPECT_EQ(FolderColorName(8), QStringLiteral("Default"));
    EXPECT_EQ(FolderColorName(-3), QStringLiteral("Default"));
    EXPECT_EQ(IconResourceName(true, QStringLiteral("EDITOR_"), QStringLiteral("heading-1")),
              QStringLiteral("ICON_DARK_EDITOR_HEADING_1"));
    EXPECT_EQ(IconResourceName(false, QString(), QStringLiteral("star-active")), QStringLiteral("ICON_LIGHT_STAR_ACTIVE"));
}

TEST(GeneratedSvgs, AreWrittenExactly) {
    EXPECT_EQ(FolderIconSvg(1, 4, false),
              QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                             "<g stroke=\"#C54445\" stroke-width=\"1.65\" stroke-linejoin=\"round\">"
                             "<path d=\"M3 18V6a2 2 0 0 1 2-2h4l2 3h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z\" "
                             "fill=\"#C54445\" fill-opacity=\"0.12\"/>"
                             "<path d=\"M4 10H21.5L20 18.5Q20 20 18 20H5Q3 20 3 18.5Z\" fill=\"#C54445\" "
                             "fill-opacity=\"0.22\"/></g></svg>"));
    EXPECT_TRUE(FolderIconSvg(0, 0, true).contains(QStringLiteral("d=\"M3 9H21L21 18.5Q21 20 19 20H5")));
    EXPECT_EQ(SidebarFrameSvg(3, true),
              QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                             "<g fill=\"none\" stroke=\"#dedede\" stroke-width=\"1.7\" stroke-linecap=\"round\" "
                             "stroke-linejoin=\"round\"><rect x=\"3\" y=\"4\" width=\"18\" height=\"16\" rx=\"2\"/>"
                             "<path d=\"M5.875 4v16\"/><path d=\"M14.5 9l1 3 -1 3\"/></g></svg>"));
    EXPECT_EQ(PinFrameSvg(4, 1, false),
              QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                             "<g fill=\"none\" stroke=\"#2563eb\" stroke-width=\"2.7\" stroke-linecap=\"round\" "
                             "stroke-linejoin=\"round\" transform=\"translate(12 12) rotate(17.5) scale(0.435) "
                             "translate(-12 -12)\"><path d=\"M8 3h8v2l-2 2v5l3 4H7l3-4V7L8 5Z\" fill=\"#2563eb\" "
                             "fill-opacity=\"0.5\"/><path d=\"M12 16v6\"/></g></svg>"));
    EXPECT_TRUE(PinFrameSvg(8, 0, true).contains(QStringLiteral("rotate(0) scale(0.4) ")));
    EXPECT_TRUE(PinFrameSvg(0, 0, true).contains(QStringLiteral("rotate(35) scale(0.4) ")));
    EXPECT_EQ(SvgNumber(0.43500000000000005), QStringLiteral("0.435"));
    EXPECT_EQ(SvgNumber(3.25), QStringLiteral("3.25"));
    EXPECT_EQ(SvgNumber(35), QStringLiteral("35"));
    EXPECT_EQ(SvgNumber(-1), QStringLiteral("-1"));
}

TEST(IconLists, FillAsLaidOutInBothThemes) {
    guiApp();
    for (bool dark : {false, true}) {
        TIconList theme;
        theme.Add(QStringLiteral("stale"), "x");
        LoadThemeIcons(theme, dark);
        ASSERT_EQ(theme.Count(), kThemeIconCount);
        EXPECT_EQ(theme.UpdateCount(), 1);
        EXPECT_EQ(theme.Name(0), QStringLiteral("folder"));
        EXPECT_EQ(theme.Name(19), QStringLiteral("sidebar-0"));
        EXPECT_EQ(theme.Name(28), QStringLiteral("editor-paragraph"));
        EXPECT_EQ(theme.Name(63), QStringLiteral("editor-horizontal-rule"));
        EXPECT_EQ(theme.Name(67), QStringLiteral("action-properties"));
        EXPECT_EQ(theme.Name(71), QStringLiteral("tab-pin-0-0"));
        EXPECT_EQ(theme.Name(88), QStringLiteral("tab-pin-1-8"));
        const QByteArray stroke = dark ? "#dbe6f5" : "#334155";
        for (int i = 0; i < theme.Count(); ++i) {
            EXPECT_TRUE(QSvgRenderer(theme.Svg(i)).isValid()) << theme.Name(i).toStdString();
            if (i < 19 || (i >= 28 && i < 71)) {
                EXPECT_TRUE(theme.Svg(i).contains("stroke=\"" + stroke + "\""));
            }
        }
        const QImage image = theme.Render(0, QSize(24, 24));
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_GT(qAlpha(image.pixel(3, 12)), 0);  // the folder's left edge

        TIconList documents, folders, markers, navigation;
        LoadDocumentIcons(documents, dark);
        LoadFolderIcons(folders, dark);
        LoadMarkerIcons(markers, dark);
        LoadNavigationIcons(navigation, dark);
        EXPECT_EQ(documents.Count(), 19);
        EXPECT_EQ(documents.Svg(5), theme.Svg(5));
        ASSERT_EQ(folders.Count(), 72);
        EXPECT_EQ(folders.Name(FolderIconIndex(2, 5)), QStringLiteral("folder-2-5"));
        EXPECT_EQ(folders.Svg(FolderIconIndex(5, 0)), FolderIconSvg(5, 0, dark).toUtf8());
        EXPECT_EQ(markers.Count(), 4);
        EXPECT_EQ(markers.Name(3), QStringLiteral("completed"));
        EXPECT_EQ(navigation.Count(), 7);
        EXPECT_EQ(navigation.Name(6), QStringLiteral("nav-outline"));
        EXPECT_NE(navigation.Svg(5), QByteArray());
    }
    EXPECT_THROW(LoadSvgResource(QStringLiteral("ICON_DARK_NOTHING")), EFileError);
    EXPECT_THROW(LoadSvgResource(QStringLiteral("THEME_DARK")), EFileError);
}

TEST(TreeGlyphs, AreRenderedInTheFixedColours) {
    guiApp();
    const TTreeGlyphs light = RenderTreeGlyphs(false, 144);
    EXPECT_EQ(light.size, 24);
    for (const QImage& image : light.images) {
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
    auto strongest = [](const QImage& image) {
        QRgb best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(best)) best = image.pixel(x, y);
        return best;
    };
    EXPECT_EQ(qRed(strongest(light.images[0])), 0x6B);
    EXPECT_EQ(qRed(strongest(light.images[1])), 0x20);
    const TTreeGlyphs dark = RenderTreeGlyphs(true, 96);
    EXPECT_EQ(dark.size, 16);
    EXPECT_EQ(qRed(strongest(dark.images[3])), 0xB0);
    EXPECT_EQ(qRed(strongest(dark.images[5])), 0xFF);
}

}  // namespace
}  // namespace quenlith
