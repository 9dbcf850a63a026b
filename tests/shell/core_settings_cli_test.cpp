#include "test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quenlith {
namespace {

using Json = nlohmann::ordered_json;

struct QnlResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QnlResult runQnl(const QStringList& args, const QString& configHome) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUENLITH_BINARY_DIR "/src/cli/qnl"), args);
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(SettingsCommands, ShowPrintsEveryValueOfTheDefaultFile) {
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("BrindleLib")));
    ASSERT_TRUE(test::WriteAll(home.filePath(QStringLiteral("BrindleLib/settings.json")),
                               R"({"editorZoom":500,"foo":1})"));
    const QnlResult r = runQnl({QStringLiteral("settings"), QStringLiteral("show")}, home.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json values = Json::parse(r.out.toStdString());
    EXPECT_EQ(values["editorZoom"], 240);
    EXPECT_EQ(values["lastError"], "");
    EXPECT_EQ(values["canSave"], true);
    EXPECT_FALSE(values.contains("foo"));
    EXPECT_TRUE(r.out.endsWith("}\n"));
}

TEST(SettingsCommands, ResaveWritesAndRefusesOtherVersions) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("s.json"));
    ASSERT_TRUE(test::WriteAll(file, R"({"foo":1,"treeWidth":300})"));
    QnlResult r = runQnl({QStringLiteral("settings"), QStringLiteral("resave"), QStringLiteral("--file"), file},
                         home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(test::ReadAll(file).startsWith(R"({"foo":1,"version":1,)"));

    ASSERT_TRUE(test::WriteAll(file, R"({"version":2})"));
    r = runQnl({QStringLiteral("settings"), QStringLiteral("resave"), QStringLiteral("--file"), file}, home.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.endsWith("qnl: Unsupported settings version. The file was left unchanged.\n")) << r.err.constData();
    EXPECT_EQ(test::ReadAll(file), QByteArray(R"({"version":2})"));

    r = runQnl({QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--file"), file}, home.path());
    EXPECT_EQ(r.exitCode, 0);
    const Json values = Json::parse(r.out.toStdString());
    EXPECT_EQ(values["canSave"], false);
    EXPECT_EQ(values["lastError"], "Unsupported settings version. The file was left unchanged.");

    r = runQnl({QStringLiteral("settings"), QStringLiteral("frob")}, home.path());
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace quenlith
