// The external-save and save-error dialogs: their controls, their answers
// to buttons and Escape, and how they look in both appearances.
#include "ui_workspace_support.h"
#include "workspace/save_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::testing;

TEST(ExternalSaveForm, DestinationButtonsAnswerAndTheNameBoxGivesTheTitle) {
    WidgetApp();
    const QString file = "/home/user/projects/a-rather-long-folder-name/another-level/notes.md";
    struct Case {
        const char* button;
        TExternalSaveDecision decision;
    };
    for (const Case& c : {Case{"FileButton", esFile}, Case{"LibraryButton", esLibrary}, Case{"DiscardButton", esDiscard},
                          Case{"CancelButton", esCancel}}) {
        quenlith::test::OnNextModal([&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>("NameEdit");
            edit->setText("  Renamed  ");
            modal->findChild<QPushButton*>(c.button)->click();
        });
        QString title = "notes";
        EXPECT_EQ(TExternalSaveForm::Execute(nullptr, file, true, title), c.decision) << c.button;
        EXPECT_EQ(title, c.decision == esLibrary ? "Renamed" : "notes");
    }
    quenlith::test::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QString title = "notes";
    EXPECT_EQ(TExternalSaveForm::Execute(nullptr, file, false, title), esCancel);
}

TEST(ExternalSaveForm, TheDiscardButtonAndTheQuestionFollowClosing) {
    WidgetApp();
    TExternalSaveForm saving(nullptr, "/tmp/notes.md", false, "notes");
    EXPECT_FALSE(saving.DiscardButton->isVisibleTo(&saving));
    EXPECT_EQ(saving.QuestionLabel->text(), "Where should this document be saved?");
    EXPECT_EQ(saving.NameEdit->maxLength(), 240);
    EXPECT_TRUE(saving.FileButton->isDefault());
    TExternalSaveForm closing(nullptr, "/tmp/notes.md", true, "notes");
    EXPECT_TRUE(closing.DiscardButton->isVisibleTo(&closing));
    EXPECT_EQ(closing.QuestionLabel->text(), "Save changes to \"notes.md\"?");
}

TEST(SaveErrorForm, AnswersOneToFourAndEscapeKeepsWorking) {
    WidgetApp();
    const char* buttons[] = {"RetryButton", "ExportButton", "DiscardButton", "ContinueButton"};
    for (int i = 0; i < 4; ++i) {
        quenlith::test::OnNextModal([&](QWidget* modal) { modal->findChild<QPushButton*>(buttons[i])->click(); });
        EXPECT_EQ(TSaveErrorForm::Execute(nullptr, "Doc", "Save failed"), i + 1);
    }
    quenlith::test::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(TSaveErrorForm::Execute(nullptr, "Doc", "Save failed"), 4);
    TSaveErrorForm form(nullptr, "Doc", "Document changed by another instance or deleted");
    EXPECT_EQ(form.windowTitle(), QString("Unable to save \u2014 Doc"));
    EXPECT_TRUE(form.ErrorMemo->isReadOnly());
}

TEST(SaveDialogs, LookInBothAppearances) {
    WidgetApp();
    for (const bool dark : {false, true}) {
        SelectVisualStyle(dark);
        TExternalSaveForm external(nullptr, "/home/user/projects/a-rather-long-folder-name/another-level/and/more/"
                                            "levels/to/shorten/because/it/is/far/too/long/to/show/in/one/line/of/the/dialog/notes.md", true, "notes");
        external.show();
        (void)QTest::qWaitForWindowExposed(&external);
        EXPECT_TRUE(external.FileLabel->text().contains(QChar(0x2026)));
        SaveScreenshot(external, "external-save", dark);
        TSaveErrorForm error(nullptr, "Release notes",
                             "Save failed: Document changed by another instance or deleted");
        error.show();
        (void)QTest::qWaitForWindowExposed(&error);
        SaveScreenshot(error, "save-error", dark);
    }
}
