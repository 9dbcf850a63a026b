#include "app/default_apps_dialog.h"
#include "shell/file_associations.h"
#include "shell/mimeapps_list.h"
#include "shell/shell_open.h"
#include "link_catcher.h"
#include "test_support.h"
#include "ui_test_app.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TEST(ExternalLinks, OnlyHttpsAndMailtoAreOpened) {
    test::App();
    test::LinkCatcher catcher;
    for (const char* scheme : {"https", "mailto", "http", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    EXPECT_TRUE(OpenExternalLink(QStringLiteral("https://example.org/help")));
    EXPECT_TRUE(OpenExternalLink(QStringLiteral("HTTPS://EXAMPLE.ORG")));
    EXPECT_TRUE(OpenExternalLink(QStringLiteral("mailto:support@example.org")));
    for (const QString& ignored : {QStringLiteral("http://example.org"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("javascript:alert(1)"), QStringLiteral(" https://x.org"),
                                   QString()})
        EXPECT_FALSE(OpenExternalLink(ignored));
    for (const char* scheme : {"https", "mailto", "http", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(catcher.opened.size(), 3);
}

TEST(DefaultApps, WritesOnlyTheTickedTypes) {
    test::App();
    QTemporaryDir home;
    TQuenlithFileAssociations associations(QStringLiteral("/usr/bin/quenlith"), home.filePath(QStringLiteral("d")),
                                           home.filePath(QStringLiteral("c")));
    TDefaultAppsDialog dialog;
    dialog.SetChosen(false, true);
    EXPECT_EQ(dialog.ChosenTypes(), QStringList{QStringLiteral("application/x-quenlith-library")});
    associations.MakeDefaultFor(dialog.ChosenTypes());
    TMimeAppsList list(QString::fromUtf8(test::ReadAll(home.filePath(QStringLiteral("c/mimeapps.list")))));
    EXPECT_EQ(list.Entries(QStringLiteral("Default Applications"), QStringLiteral("application/x-quenlith-library")),
              QStringList{QStringLiteral("quenlith.desktop")});
    EXPECT_TRUE(list.Entries(QStringLiteral("Default Applications"), QStringLiteral("text/markdown")).isEmpty());
}

}  // namespace
}  // namespace quenlith
