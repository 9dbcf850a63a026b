#include "app/about_form.h"
#include "shell/app_settings.h"
#include "shell/file_associations.h"
#include "app/settings_form.h"
#include "test_support.h"
#include "ui_test_app.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        languages = dir.filePath(QStringLiteral("languages"));
        QDir().mkpath(languages);
    }
    void addLanguage(int id) {
        test::WriteAll(languages + QStringLiteral("/l%1.lng").arg(id),
                       QStringLiteral("LangID=%1\n[Constants]\nSAppTitle=Q\n").arg(id).toUtf8());
    }
    std::unique_ptr<TApplicationSettingsForm> form(const QStringList& spelling = {}) {
        const QString data = dir.filePath(QStringLiteral("data")), config = dir.filePath(QStringLiteral("config"));
        return std::make_unique<TApplicationSettingsForm>(nullptr, spelling, languages, [data, config] {
            return std::make_unique<TQuenlithFileAssociations>(QStringLiteral("/opt/quenlith/quenlith"), data, config);
        });
    }
    QComboBox* combo(TApplicationSettingsForm& f, const char* name) {
        return f.findChild<QComboBox*>(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    QString languages;
};

TEST_F(SettingsFormTest, SavingWithoutChoosingKeepsTheInterfaceLanguage) {
    addLanguage(1031);
    TBrindleAppSettings settings;
    // A stored language whose file is gone stays listed and selected.
    settings.LanguageID = 1036;
    auto f = form();
    f->LoadFrom(settings);
    QComboBox* languagesCombo = combo(*f, "LanguageCombo");
    ASSERT_EQ(languagesCombo->count(), 3);
    EXPECT_EQ(languagesCombo->itemData(0).toInt(), 1033);  // the built-in English always comes first
    EXPECT_EQ(languagesCombo->itemData(1).toInt(), 1031);
    EXPECT_EQ(languagesCombo->currentData().toInt(), 1036);
    TBrindleAppSettings saved;
    saved.LanguageID = 1036;
    f->StoreInto(saved);
    EXPECT_EQ(saved.LanguageID, 1036);

    // Choosing English switches back; an installed language is selected as stored.
    languagesCombo->setCurrentIndex(0);
    f->StoreInto(saved);
    EXPECT_EQ(saved.LanguageID, 1033);
    settings.LanguageID = 1031;
    f->LoadFrom(settings);
    EXPECT_EQ(combo(*f, "LanguageCombo")->count(), 2);
    f->StoreInto(saved);
    EXPECT_EQ(saved.LanguageID, 1031);
}

TEST_F(SettingsFormTest, EveryControlRoundTripsAndSpinEditsClamp) {
    TBrindleAppSettings settings;
    settings.DarkTheme = true;
    settings.SidebarVisible = false;
    settings.MinimizeToTray = false;
    settings.ShowTagsColumn = true;
    settings.ShowCommentColumn = true;
    settings.ShowFavoriteColumn = false;
    settings.ShowCompletedColumn = false;
    settings.Autosave = false;
    settings.SpellChecking = false;
    settings.TrayCloseAction = tcaExit;
    settings.AutosaveDelay = 1500;
    settings.EditorZoom = 150;
    settings.SpellLanguage = QStringLiteral("de-DE");
    auto f = form({QStringLiteral("en-US"), QStringLiteral("de-DE")});
    f->LoadFrom(settings);
    TBrindleAppSettings saved;
    f->StoreInto(saved);
    EXPECT_EQ(saved.ValuesJson(), settings.ValuesJson());

    f->findChild<QSpinBox*>(QStringLiteral("DelayEdit"))->setValue(100);
    f->findChild<QSpinBox*>(QStringLiteral("ZoomEdit"))->setValue(500);
    f->StoreInto(saved);
    EXPECT_EQ(saved.AutosaveDelay, 200);
    EXPECT_EQ(saved.EditorZoom, 240);
}

TEST_F(SettingsFormTest, AMissingSpellingLanguageShowsTheFirstAndNoneKeepsTheStoredOne) {
    TBrindleAppSettings settings;
    settings.SpellLanguage = QStringLiteral("xx-YY");
    auto f = form({QStringLiteral("en-US"), QStringLiteral("de-DE")});
    f->LoadFrom(settings);
    EXPECT_EQ(combo(*f, "SpellingCombo")->currentText(), QStringLiteral("en-US"));
    TBrindleAppSettings saved;
    f->StoreInto(saved);
    EXPECT_EQ(saved.SpellLanguage, QStringLiteral("en-US"));

    auto empty = form();
    empty->LoadFrom(settings);
    empty->StoreInto(settings);
    EXPECT_EQ(settings.SpellLanguage, QStringLiteral("xx-YY"));
}

TEST_F(SettingsFormTest, RegisteringShowsItsStatusAndCancelChangesNoSetting) {
    TBrindleAppSettings settings;
    settings.AutosaveDelay = 1200;
    auto f = form();
    f->LoadFrom(settings);
    auto* button = f->findChild<QPushButton*>(QStringLiteral("RegisterTypesButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Register supported file types"));
    EXPECT_TRUE(f->AssociationStatus().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(f->AssociationStatus(), QStringLiteral("File types registered for the current user."));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("data/applications/quenlith.desktop"))));

    f->findChild<QSpinBox*>(QStringLiteral("DelayEdit"))->setValue(5000);
    QTimer::singleShot(0, f.get(), [&] {
        QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("CancelButton")), Qt::LeftButton);
    });
    EXPECT_EQ(f->exec(), QDialog::Rejected);
    EXPECT_EQ(settings.AutosaveDelay, 1200);
}

TEST(AboutForm, LinksAreEscapedAnchorsInTheStyleColour) {
    test::App();
    EXPECT_EQ(TAboutForm::LinkLine(QStringLiteral("Qt & co: <a>"), QStringLiteral("https://x.org/?a=1&b=\"2\"")),
              QStringLiteral("Qt &amp; co: <a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">"
                             "https://x.org/?a=1&amp;b=&quot;2&quot;</a>"));
    EXPECT_EQ(TAboutForm::LinkColor(QColor(0xfb, 0xfb, 0xfc)), QColor(0x00, 0x5D, 0xB9));
    EXPECT_EQ(TAboutForm::LinkColor(QColor(0x2c, 0x2f, 0x33)), QColor(0x7A, 0xBC, 0xFF));
    TAboutForm about(nullptr);
    EXPECT_NE(about.findChild<QPushButton*>(QStringLiteral("CloseButton")), nullptr);
}

}  // namespace
}  // namespace quenlith
