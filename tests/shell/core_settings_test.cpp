#include "shell/app_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using test::ReadAll;
using test::WriteAll;
using Json = nlohmann::ordered_json;

class SettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("sub/settings.json")); }
    void write(const QByteArray& bytes) {
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        ASSERT_TRUE(WriteAll(path(), bytes));
    }
    QStringList corruptCopies() const {
        return QDir(dir.filePath(QStringLiteral("sub"))).entryList({QStringLiteral("settings.json.corrupt-*")});
    }
    QTemporaryDir dir;
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndSavesEveryKeyInOrder) {
    TBrindleAppSettings settings(path());
    EXPECT_TRUE(settings.LoadSettings());
    EXPECT_TRUE(settings.LastError().isEmpty());
    EXPECT_EQ(settings.TreeWidth, 400);
    EXPECT_EQ(settings.EditorFontName, QStringLiteral("Segoe UI"));
    ASSERT_TRUE(settings.SaveSettings());
    EXPECT_EQ(ReadAll(path()),
              QByteArray(R"({"version":1,"darkTheme":false,"maximized":false,"autosave":true,"minimizeToTray":true,)"
                         R"("trayCloseAction":0,"sidebarVisible":true,"showFavoriteColumn":true,"showCompletedColumn":true,)"
                         R"("compactMarkerColumns":true,"showTagsColumn":false,"showCommentColumn":false,"languageID":1033,)"
                         R"("spellChecking":true,"left":80,"top":60,"width":1380,"height":880,"ppi":96,"uiSizesPPI":96,)"
                         R"("treeWidth":400,"propertiesWidth":300,"tagCloudHeight":260,"editorZoom":100,"editorFontSize":12,)"
                         R"("editorFontName":"Segoe UI","spellLanguage":"en-US","autosaveDelay":900,"lastLibrary":"",)"
                         R"("importDirectory":"","exportDirectory":"","recentLibraries":[],"columnWidths":[280,32,120,180,32]})"));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).entryList({QStringLiteral("*.tmp*")}).isEmpty());
}

TEST_F(SettingsTest, ValuesAreClampedConvertedOrKeptByType) {
    write(R"({"editorZoom":500,"editorFontSize":"20","autosaveDelay":12.0,"languageID":0,"trayCloseAction":7,)"
          R"("darkTheme":1,"maximized":true,"width":100,"left":-999999999999,"uiSizesPPI":144,"treeWidth":600,)"
          R"("propertiesWidth":180,"tagCloudHeight":5000,"spellLanguage":42,"editorFontName":"Consolas",)"
          R"("columnWidths":[300,500,"x",3000,90,77,88]})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings()) << settings.LastError().toStdString();
    EXPECT_EQ(settings.EditorZoom, 240);
    EXPECT_EQ(settings.EditorFontSize, 12);
    EXPECT_EQ(settings.AutosaveDelay, 900);
    EXPECT_EQ(settings.LanguageID, 1);
    EXPECT_EQ(settings.TrayCloseAction, tcaExit);
    EXPECT_FALSE(settings.DarkTheme);
    EXPECT_TRUE(settings.Maximized);
    EXPECT_EQ(settings.WindowBounds.width(), 640);
    EXPECT_EQ(settings.WindowBounds.left(), -100000);
    EXPECT_EQ(settings.TreeWidth, 400);         // 600 at 144 dpi
    EXPECT_EQ(settings.PropertiesWidth, 180);   // 120 at 96 dpi, raised to 180
    EXPECT_EQ(settings.TagCloudHeight, 2000);   // not converted
    EXPECT_EQ(settings.SpellLanguage, QStringLiteral("en-US"));
    EXPECT_EQ(settings.EditorFontName, QStringLiteral("Consolas"));
    EXPECT_EQ(settings.ColumnWidths, (QVector<std::int32_t>{200, 32, 120, 2000, 32}));
}

TEST_F(SettingsTest, UiSizesDensityFallsBackToWindowDensity) {
    write(R"({"ppi":192,"treeWidth":1000,"columnWidths":[57]})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(settings.WindowPPI, 192);
    EXPECT_EQ(settings.TreeWidth, 500);
    EXPECT_EQ(settings.ColumnWidths[0], 29);  // 28.5 rounds away from zero
}

TEST_F(SettingsTest, UnknownKeysSurviveAndOwnKeysMoveBehindThem) {
    write(R"({"treeWidth":500,"foo":{"nested":[1,2]},"version":1,"bar":"\u00e9"})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings());
    settings.EditorFontName = QStringLiteral("Fira \u00e9\u4e2d\U0001F600\x7f");
    ASSERT_TRUE(settings.SaveSettings());
    const QByteArray saved = ReadAll(path());
    EXPECT_TRUE(saved.startsWith(R"({"foo":{"nested":[1,2]},"bar":"\u00e9","version":1,"darkTheme":false)")) << saved.constData();
    EXPECT_TRUE(saved.contains(R"("editorFontName":"Fira \u00e9\u4e2d\ud83d\ude00\u007f")")) << saved.constData();
    for (char c : saved) EXPECT_TRUE(c >= 0x20 && c < 0x7f);

    TBrindleAppSettings again(path());
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.EditorFontName, settings.EditorFontName);
    EXPECT_EQ(again.TreeWidth, 500);
}

TEST_F(SettingsTest, OtherVersionIsNeverOverwritten) {
    for (const char* text : {R"({"version":2,"treeWidth":900})", R"({"version":"1"})", R"({"version":null})"}) {
        write(text);
        TBrindleAppSettings settings(path());
        EXPECT_FALSE(settings.LoadSettings());
        EXPECT_EQ(settings.LastError(), QStringLiteral("Unsupported settings version. The file was left unchanged."));
        EXPECT_EQ(settings.TreeWidth, 400);
        EXPECT_FALSE(settings.CanSave());
        settings.DarkTheme = true;
        EXPECT_FALSE(settings.SaveSettings());
        EXPECT_EQ(ReadAll(path()), QByteArray(text));
        EXPECT_TRUE(corruptCopies().isEmpty());
    }
}

TEST_F(SettingsTest, DamagedFilesAreMovedAsideAndSavingIsRefused) {
    struct Case {
        QByteArray bytes;
        QString message;
    };
    const QByteArray huge = "{\"foo\":\"" + QByteArray(TBrindleAppSettings::MaxFileBytes, 'a') + "\"}";
    const Case cases[] = {
        {R"({"darkTheme":true,"treeWidth":)", QStringLiteral("Invalid settings JSON")},
        {"not json at all", QStringLiteral("Invalid settings JSON")},
        {"[1,2,3]", QStringLiteral("Invalid settings JSON")},
        {"\"text\"", QStringLiteral("Invalid settings JSON")},
        {"", QStringLiteral("Invalid settings JSON")},
        {"{\"a\":\"\xff\xfe\"}", QStringLiteral("Invalid settings JSON")},
        {huge, QStringLiteral("JSON exceeds 8 MB")},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        TBrindleAppSettings settings(path());
        EXPECT_FALSE(settings.LoadSettings());
        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies[0].size(), QStringLiteral("settings.json.corrupt-").size() + 36);
        EXPECT_EQ(settings.LastError(), c.message + QStringLiteral(" Copy: ") + dir.filePath(QStringLiteral("sub/")) + copies[0]);
        EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("sub/")) + copies[0]), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(path()));
        EXPECT_EQ(settings.TreeWidth, 400);
        EXPECT_FALSE(settings.SaveSettings());
        EXPECT_FALSE(QFileInfo::exists(path()));
        QFile::remove(dir.filePath(QStringLiteral("sub/")) + copies[0]);
    }
}

TEST_F(SettingsTest, WrongTypesEverywhereKeepDefaults) {
    write(R"({"darkTheme":"yes","left":"1","width":[],"ppi":{},"uiSizesPPI":true,"treeWidth":null,)"
          R"("recentLibraries":"x","columnWidths":{"a":1},"lastLibrary":5,"editorZoom":1e2})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings());
    const Json values = settings.ValuesJson();
    TBrindleAppSettings defaults(path() + QStringLiteral(".none"));
    EXPECT_EQ(values, defaults.ValuesJson());
}

TEST_F(SettingsTest, RecentLibrariesSkipEmptyAndDuplicatesAndStayAtTen) {
    write(R"({"recentLibraries":["/a.qnldb","","/A.QNLDB",3,"/b.qnldb","/c","/d","/e","/f","/g","/h","/i","/j"]})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(settings.RecentLibraries,
              (QStringList{"/a.qnldb", "/b.qnldb", "/c", "/d", "/e", "/f", "/g"}));
    for (int i = 0; i < 12; ++i) settings.AddRecentLibrary(QStringLiteral("/lib%1.qnldb").arg(i));
    settings.AddRecentLibrary(QStringLiteral("/LIB5.qnldb"));
    EXPECT_EQ(settings.RecentLibraries.size(), 10);
    EXPECT_EQ(settings.RecentLibraries.front(), QStringLiteral("/LIB5.qnldb"));
    EXPECT_EQ(settings.RecentLibraries.filter(QStringLiteral("lib5"), Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(settings.LastLibrary, QStringLiteral("/LIB5.qnldb"));
}

TEST_F(SettingsTest, FailedWriteKeepsThePreviousFile) {
    write(R"({"treeWidth":500})");
    TBrindleAppSettings settings(path());
    ASSERT_TRUE(settings.LoadSettings());
    // A directory in the way of the target makes the final rename fail.
    QFile::remove(path());
    QDir().mkpath(path() + QStringLiteral("/blocker"));
    EXPECT_FALSE(settings.SaveSettings());
    EXPECT_FALSE(settings.LastError().isEmpty());
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 0);
}

TEST(SettingsScale, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(ScaleTo96(600, 144), 400);
    EXPECT_EQ(ScaleTo96(57, 192), 29);
    EXPECT_EQ(ScaleTo96(-57, 192), -29);
    EXPECT_EQ(ScaleTo96(100, 96), 100);
}

}  // namespace
}  // namespace quenlith
