#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using test::ReadAll;

TEST(Associations, SwitchLaunchRegistersAndUnregistersInTheUsersFolders) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString quenlith = QStringLiteral(QUENLITH_BINARY_DIR "/src/app/quenlith");
    auto run = [&](const QString& option) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(quenlith, {option});
        process.waitForFinished(60000);
        return process.exitCode();
    };
    ASSERT_EQ(run(QStringLiteral("--register-file-types")), 0);
    const QByteArray desktop = ReadAll(home.filePath(QStringLiteral("data/applications/quenlith.desktop")));
    EXPECT_TRUE(desktop.contains("X-Quenlith-OwnerExecutable=" +
                                 QFileInfo(quenlith).canonicalFilePath().toUtf8() + "\n"))
        << desktop.constData();
    if (QFileInfo::exists(QStringLiteral("/usr/bin/update-mime-database"))) {
        EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/mime/globs2"))));
    }
    ASSERT_EQ(run(QStringLiteral("--unregister-file-types")), 0);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/applications/quenlith.desktop"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/mime/packages/quenlith.xml"))));
}

}  // namespace
}  // namespace quenlith
