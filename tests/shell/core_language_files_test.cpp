#include "platform/interface_text.h"
#include "shell/language_files.h"
#include "shell/strings.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

class LanguageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("german.lng")),
                                   "\xEF\xBB\xBF; comment\r\nLangID=1031\r\n[Constants]\r\n"
                                   "SReady=Bereit\\nzweite Zeile\r\nSColorRed=Rot\r\nSEmpty=\r\n"));
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("french.lng")),
                                   "LangID=1036\n[Constants]\nSColorRed=Rouge\n"));
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("broken.lng")), "[Constants]\nSColorRed=X\n"));
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("notes.txt")), "LangID=1049\n"));
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("sub/russian.lng")), "LangID=1049\n"));
    }
    void TearDown() override { SetInterfaceTranslations({}); }
    QTemporaryDir dir;
};

TEST_F(LanguageFilesTest, FindsOnlyValidFilesInTheFolderItself) {
    const auto languages = FindLanguageFiles(dir.path());
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].LanguageID, 1031);
    EXPECT_EQ(languages[0].Name, QStringLiteral("German (Germany)"));
    EXPECT_EQ(languages[1].LanguageID, 1036);
    EXPECT_EQ(LanguageName(1033), QStringLiteral("English (United States)"));
    EXPECT_EQ(LanguageName(4242), QStringLiteral("Language 4242"));
}

TEST_F(LanguageFilesTest, SelectsTheLanguageOrFallsBackToEnglish) {
    EXPECT_EQ(InitLocalization(1031, dir.path()), 1031);
    EXPECT_EQ(LookupText(SReady), QStringLiteral("Bereit\nzweite Zeile"));
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Rot"));
    // A constant missing from the file keeps its English text.
    EXPECT_EQ(LookupText(SColorBlue), QStringLiteral("Blue"));

    EXPECT_EQ(InitLocalization(1049, dir.path()), 1033);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Red"));
    EXPECT_EQ(InitLocalization(1036, dir.path()), 1036);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Rouge"));
    EXPECT_EQ(InitLocalization(1036, dir.filePath(QStringLiteral("missing"))), 1033);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Red"));
}

TEST(LanguageFiles, ShippedGermanFileIsReadable) {
    TLanguageTexts texts;
    ASSERT_TRUE(ReadLanguageFile(QStringLiteral(QUENLITH_SOURCE_DIR "/resources/languages/german.lng"), texts));
    EXPECT_EQ(texts.LanguageID, 1031);
    EXPECT_EQ(texts.Texts.value(QStringLiteral("SColorGreen")), QStringLiteral("Gr\u00fcn"));
    EXPECT_EQ(texts.Texts.value(QStringLiteral("SUnsupportedOpenFile")), QStringLiteral("Nicht unterst\u00fctzter Dateityp: "));
}

}  // namespace
}  // namespace quenlith
