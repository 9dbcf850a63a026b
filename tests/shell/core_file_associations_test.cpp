#include "platform/errors.h"
#include "shell/file_associations.h"
#include "shell/mimeapps_list.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using test::ReadAll;
using test::WriteAll;

// Every file below Root with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

class AssociationsTest : public ::testing::Test {
protected:
    QString data() const { return home.filePath(QStringLiteral("data")); }
    QString config() const { return home.filePath(QStringLiteral("config")); }
    QString mimeapps() const { return config() + QStringLiteral("/mimeapps.list"); }
    TQuenlithFileAssociations make(const QString& exe) { return TQuenlithFileAssociations(exe, data(), config()); }
    QTemporaryDir home;
};

TEST_F(AssociationsTest, RegisterWritesDesktopEntryMimePackageIconsAndOffers) {
    auto associations = make(QStringLiteral("/opt/My $Apps/bin/quenlith"));
    associations.RegisterTypes();
    const QByteArray desktop = ReadAll(data() + QStringLiteral("/applications/quenlith.desktop"));
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(desktop.contains("\nExec=\"/opt/My \\\\$Apps/bin/quenlith\" %F\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nMimeType=text/markdown;application/x-quenlith-library;\n"));
    EXPECT_TRUE(desktop.contains("\nX-Quenlith-OwnerExecutable=/opt/My $Apps/bin/quenlith\n"));
    const QByteArray package = ReadAll(data() + QStringLiteral("/mime/packages/quenlith.xml"));
    EXPECT_TRUE(package.contains("<mime-type type=\"application/x-quenlith-library\">"));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.qnldb\"/>"));
    EXPECT_TRUE(ReadAll(data() + QStringLiteral("/icons/hicolor/scalable/apps/quenlith.svg")).startsWith("<svg"));
    EXPECT_TRUE(QFileInfo::exists(
        data() + QStringLiteral("/icons/hicolor/scalable/mimetypes/application-x-quenlith-library.svg")));
    EXPECT_EQ(ReadAll(mimeapps()), QByteArray("[Added Associations]\n"
                                              "text/markdown=quenlith.desktop;\n"
                                              "application/x-quenlith-library=quenlith.desktop;\n"
                                              "\n"
                                              "[Default Applications]\n"
                                              "application/x-quenlith-library=quenlith.desktop;\n"));
    EXPECT_TRUE(associations.OwnsDesktopEntry());

    const auto once = snapshot(home.path());
    associations.RegisterTypes();
    EXPECT_EQ(snapshot(home.path()), once);
}

TEST_F(AssociationsTest, OtherLinesAndDefaultsAreKeptThenRestored) {
    const QByteArray original = "# user's list\n"
                                "[Default Applications]\n"
                                "text/markdown=typora.desktop;\n"
                                "application/x-quenlith-library=other.desktop;\n"
                                "\n"
                                "[Added Associations]\n"
                                "text/markdown=gedit.desktop;\n"
                                "image/png=gimp.desktop;\n";
    QDir().mkpath(config());
    ASSERT_TRUE(WriteAll(mimeapps(), original));
    auto associations = make(QStringLiteral("/usr/bin/quenlith"));
    associations.RegisterTypes();
    EXPECT_EQ(ReadAll(mimeapps()), QByteArray("# user's list\n"
                                              "[Default Applications]\n"
                                              "text/markdown=typora.desktop;\n"
                                              "application/x-quenlith-library=other.desktop;\n"
                                              "\n"
                                              "[Added Associations]\n"
                                              "text/markdown=gedit.desktop;quenlith.desktop;\n"
                                              "image/png=gimp.desktop;\n"
                                              "application/x-quenlith-library=quenlith.desktop;\n"));
    associations.UnregisterTypes();
    EXPECT_EQ(ReadAll(mimeapps()), original);
    // Only the files are gone; the folders stay.
    EXPECT_EQ(snapshot(data()).size(), 0);
    EXPECT_TRUE(QFileInfo(data() + QStringLiteral("/applications")).isDir());
}

TEST_F(AssociationsTest, UnregisterRemovesOnlyWhatThisExecutableOwns) {
    make(QStringLiteral("/other/copy/quenlith")).RegisterTypes();
    const auto registered = snapshot(home.path());
    auto mine = make(QStringLiteral("/usr/bin/quenlith"));
    EXPECT_FALSE(mine.OwnsDesktopEntry());
    mine.UnregisterTypes();
    EXPECT_EQ(snapshot(home.path()), registered);

    // A desktop entry with our owner key but another command is not ours either.
    QByteArray desktop = ReadAll(data() + QStringLiteral("/applications/quenlith.desktop"));
    desktop.replace("X-Quenlith-OwnerExecutable=/other/copy/quenlith", "X-Quenlith-OwnerExecutable=/usr/bin/quenlith");
    ASSERT_TRUE(WriteAll(data() + QStringLiteral("/applications/quenlith.desktop"), desktop));
    EXPECT_FALSE(mine.OwnsDesktopEntry());

    // Unregistering with nothing registered changes nothing and raises nothing.
    QTemporaryDir empty;
    TQuenlithFileAssociations(QStringLiteral("/usr/bin/quenlith"), empty.path(), empty.path()).UnregisterTypes();
    EXPECT_EQ(snapshot(empty.path()).size(), 0);
}

TEST_F(AssociationsTest, ChosenDefaultsAreWrittenAndRemovedWithTheRegistration) {
    auto associations = make(QStringLiteral("/usr/bin/quenlith"));
    associations.RegisterTypes();
    associations.MakeDefaultFor({QStringLiteral("text/markdown")});
    TMimeAppsList list(QString::fromUtf8(ReadAll(mimeapps())));
    EXPECT_EQ(list.Entries(QStringLiteral("Default Applications"), QStringLiteral("text/markdown")),
              QStringList{QStringLiteral("quenlith.desktop")});
    associations.UnregisterTypes();
    EXPECT_TRUE(ReadAll(mimeapps()).isEmpty());
}

TEST(Associations, RefusesBadExecutables) {
    for (const QString& exe : {QString(), QStringLiteral("  "), QStringLiteral("/a\"b/quenlith"),
                               QStringLiteral("/a\nb/quenlith")}) {
        try {
            TQuenlithFileAssociations(exe, QStringLiteral("/tmp/d"), QStringLiteral("/tmp/c"));
            ADD_FAILURE() << exe.toStdString();
        } catch (const EArgumentError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Could not register a file type: ")));
        }
    }
    EXPECT_THROW(TQuenlithFileAssociations(QStringLiteral("/usr/bin/q"), QString(), QStringLiteral("/tmp")),
                 EArgumentError);
}

TEST(Associations, ExecArgumentsFollowTheDesktopEntryRules) {
    EXPECT_EQ(DesktopExecArgument(QStringLiteral("/a b/q`$\\%x")), QStringLiteral("\"/a b/q\\`\\$\\\\%%x\""));
    EXPECT_EQ(DesktopEntryValue(QStringLiteral("a\\b\nc")), QStringLiteral("a\\\\b\\nc"));
}

TEST(MimeAppsList, EditsOnlyTheLinesItChanges) {
    TMimeAppsList list(QStringLiteral("[Default Applications]\nx/y=a.desktop;b.desktop\n# note\n\n[Other]\nk=v\n"));
    list.Add(QStringLiteral("Default Applications"), QStringLiteral("x/y"), QStringLiteral("c.desktop"));
    list.Add(QStringLiteral("Default Applications"), QStringLiteral("x/z"), QStringLiteral("c.desktop"));
    EXPECT_EQ(list.Text(), QStringLiteral("[Default Applications]\nx/y=a.desktop;b.desktop;c.desktop;\n# note\n"
                                          "x/z=c.desktop;\n\n[Other]\nk=v\n"));
    list.Remove(QStringLiteral("Default Applications"), QStringLiteral("x/z"), QStringLiteral("c.desktop"));
    list.MakeFirst(QStringLiteral("Default Applications"), QStringLiteral("x/y"), QStringLiteral("c.desktop"));
    EXPECT_EQ(list.Entries(QStringLiteral("Default Applications"), QStringLiteral("x/y")),
              (QStringList{"c.desktop", "a.desktop", "b.desktop"}));
    EXPECT_EQ(list.Entries(QStringLiteral("Other"), QStringLiteral("x/y")), QStringList());
}

}  // namespace
}  // namespace quenlith
