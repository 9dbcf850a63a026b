#include "platform/interface_text.h"
#include "shell/language_files.h"
#include "shell/strings.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMultiHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

class LanguageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::WriteAll(dir.filePath(QStringLiteral("german.lng")),
                                   "\xEF\xBB\xBF; comment\r\nLangID=1031\r\n[Constants]\r\n"
                                   "SReady=Bereit\\nzweite Zeile\r\nSColorRed=Rot\r\nSColorGreen=\r\n"));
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
    // A constant missing from the file, or left empty there, keeps its English text.
    EXPECT_EQ(LookupText(SColorBlue), QStringLiteral("Blue"));
    EXPECT_EQ(LookupText(SColorGreen), QStringLiteral("Green"));

    EXPECT_EQ(InitLocalization(1049, dir.path()), 1033);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Red"));
    EXPECT_EQ(InitLocalization(1036, dir.path()), 1036);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Rouge"));
    EXPECT_EQ(InitLocalization(1036, dir.filePath(QStringLiteral("missing"))), 1033);
    EXPECT_EQ(LookupText(SColorRed), QStringLiteral("Red"));
}

TEST_F(LanguageFilesTest, QtsOwnTextsFollowTheInterfaceLanguage) {
    int argc = 1;
    char name[] = "shell_core_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    EXPECT_EQ(InitLocalization(1031, dir.path()), 1031);
    EXPECT_EQ(cancel(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(InitLocalization(1033, dir.path()), 1033);
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

// Every QUENLITH_TEXT(Name, "English" ...) declared under src, read from the
// sources so that the check covers each area without linking it. A name may
// be declared in two areas; both English texts are kept.
QMultiHash<QString, QString> DeclaredTexts() {
    static const QRegularExpression declaration(
        QStringLiteral(R"re(QUENLITH_TEXT\(\s*(\w+)\s*,((?:\s*"(?:[^"\\]|\\.)*")+)\s*\))re"));
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression escape(QStringLiteral(R"re(\\(u[0-9A-Fa-f]{4}|.))re"));
    QMultiHash<QString, QString> texts;
    QDirIterator files(QStringLiteral(QUENLITH_SOURCE_DIR "/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = QString::fromUtf8(test::ReadAll(files.next()));
        for (auto it = declaration.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            QString english;
            for (auto parts = literal.globalMatch(match.captured(2)); parts.hasNext();) {
                const QString part = parts.next().captured(1);
                qsizetype done = 0;
                for (auto escapes = escape.globalMatch(part); escapes.hasNext();) {
                    const auto e = escapes.next();
                    english += part.mid(done, e.capturedStart() - done);
                    const QString code = e.captured(1);
                    if (code.size() == 5) english += QChar(code.mid(1).toUShort(nullptr, 16));
                    else if (code == u'n') english += u'\n';
                    else if (code == u'r') english += u'\r';
                    else if (code == u't') english += u'\t';
                    else english += code;
                    done = e.capturedEnd();
                }
                english += part.mid(done);
            }
            texts.insert(match.captured(1), english);
        }
    }
    return texts;
}

// What a translation must keep: Qt's numbered arguments (in any order), the
// printf-style ones (in order, they are filled one after the other), the
// About dialog's link marker, and the spaces at either end, which join a text
// to what follows or precedes it.
std::string TextShape(const QString& text) {
    static const QRegularExpression numbered(QStringLiteral("%\\d+"));
    static const QRegularExpression sequential(QStringLiteral("%[sd]"));
    QStringList arguments;
    for (auto it = numbered.globalMatch(text); it.hasNext();) arguments.append(it.next().captured());
    arguments.sort();
    for (auto it = sequential.globalMatch(text); it.hasNext();) arguments.append(it.next().captured());
    return (arguments.join(u' ') + QStringLiteral(" links=") + QString::number(text.count(QStringLiteral("<a>"))) +
           QStringLiteral(" leading=") + QString::number(text.startsWith(u' ')) + QStringLiteral(" trailing=") +
           QString::number(text.endsWith(u' ')))
        .toStdString();
}

TEST(LanguageFiles, GermanTextsNameDeclaredConstantsAndKeepTheirPlaceholders) {
    const QMultiHash<QString, QString> declared = DeclaredTexts();
    ASSERT_GT(declared.size(), 500);
    ASSERT_EQ(declared.value(QStringLiteral("SUnsupportedOpenFile")), QString::fromUtf8(SUnsupportedOpenFile.english));
    ASSERT_EQ(TextShape(declared.value(QStringLiteral("SMDVisualLocation"))), "%s %d %d links=0 leading=0 trailing=0");

    TLanguageTexts german;
    ASSERT_TRUE(ReadLanguageFile(QStringLiteral(QUENLITH_SOURCE_DIR "/resources/languages/german.lng"), german));
    EXPECT_GT(german.Texts.size(), 500);
    for (auto it = german.Texts.cbegin(); it != german.Texts.cend(); ++it) {
        const QString& name = it.key();
        const QString& text = it.value();
        if (!declared.contains(name)) {
            ADD_FAILURE() << "no interface text is named " << name.toStdString();
            continue;
        }
        EXPECT_FALSE(text.trimmed().isEmpty()) << name.toStdString();
        EXPECT_FALSE(text.contains(u'\\')) << name.toStdString() << " keeps an escape the loader does not decode";
        for (const QString& english : declared.values(name))
            EXPECT_EQ(TextShape(text), TextShape(english)) << name.toStdString() << ": " << text.toStdString();
    }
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
