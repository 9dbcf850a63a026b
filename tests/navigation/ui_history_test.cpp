#include "navigation/history_form.h"

#include "editor/markdown_editor.h"
#include "markdown/session.h"
#include "navigation_ui_support.h"
#include "shell/visual_style.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace quenlith {
namespace {

using testing::ExecSql;

class HistoryFormTest : public test::NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        FDoc = AddDocument(0, QStringLiteral("Doc"), drPrompt, QStringLiteral("# First\n"));
        ASSERT_EQ(SaveText(FDoc, 1, QStringLiteral("# Second\n")).Outcome, lsoSaved);
        ASSERT_EQ(SaveText(FDoc, 2, QStringLiteral("# Third\n\nWith text\n")).Outcome, lsoSaved);
    }
    template <typename T>
    T* Child(QWidget& form, const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }

    std::int64_t FDoc = 0;
};

TEST_F(HistoryFormTest, TheNewestRevisionIsShownAtOpening) {
    THistoryForm form(nullptr, *FRepo, FDoc);
    auto* list = Child<QListWidget>(form, "VersionList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("3 \u2014 ")));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Child<QPlainTextEdit>(form, "ContentMemo")->toPlainText(), QStringLiteral("# Third\n\nWith text\n"));
    EXPECT_TRUE(Child<QPushButton>(form, "RestoreButton")->isEnabled());
    list->setCurrentRow(2);
    EXPECT_EQ(Child<QPlainTextEdit>(form, "ContentMemo")->toPlainText(), QStringLiteral("# First\n"));
}

TEST_F(HistoryFormTest, ADocumentWithoutRevisionsHasNothingToRestore) {
    THistoryForm form(nullptr, *FRepo, 999);
    EXPECT_EQ(Child<QListWidget>(form, "VersionList")->count(), 0);
    EXPECT_TRUE(Child<QPlainTextEdit>(form, "ContentMemo")->toPlainText().isEmpty());
    EXPECT_FALSE(Child<QPushButton>(form, "RestoreButton")->isEnabled());
}

TEST_F(HistoryFormTest, ARevisionThatCannotBeReadLeavesNothingToRestore) {
    THistoryForm form(nullptr, *FRepo, FDoc);
    auto* list = Child<QListWidget>(form, "VersionList");
    auto* restore = Child<QPushButton>(form, "RestoreButton");
    ExecSql(FFile, QStringLiteral("DELETE FROM document_versions WHERE db_revision=2"));
    list->setCurrentRow(1);
    EXPECT_EQ(FErrors, QStringList{"History version not found"});
    EXPECT_TRUE(Child<QPlainTextEdit>(form, "ContentMemo")->toPlainText().isEmpty());
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(form.Browser().HasShown());
    list->setCurrentRow(2);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(form.Browser().Shown().Revision, 1);
}

TEST_F(HistoryFormTest, RestoreReturnsTheShownRevision) {
    QString markdown = QStringLiteral("stale");
    bool chosen = false;
    test::WhenDialogShows<THistoryForm>(
        [](THistoryForm& form) {
            form.findChild<QListWidget*>(QStringLiteral("VersionList"))->setCurrentRow(1);
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("RestoreButton")), Qt::LeftButton);
        },
        [&] { chosen = THistoryForm::Execute(nullptr, *FRepo, FDoc, markdown); });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(markdown, QStringLiteral("# Second\n"));

    test::WhenDialogShows<THistoryForm>(
        [](THistoryForm& form) { form.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click(); },
        [&] { chosen = THistoryForm::Execute(nullptr, *FRepo, FDoc, markdown); });
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(markdown.isEmpty());
}

TEST_F(HistoryFormTest, ARestoredRevisionIsOneUndoableEditInTheEditor) {
    TMarkdownEditor editor;
    editor.LoadMarkdown(FRepo->LoadDocument(FDoc).Markdown);
    const QUuid session = editor.SessionID();
    bool restored = false;
    test::WhenDialogShows<THistoryForm>(
        [](THistoryForm& form) {
            form.findChild<QListWidget*>(QStringLiteral("VersionList"))->setCurrentRow(2);
            form.findChild<QPushButton*>(QStringLiteral("RestoreButton"))->click();
        },
        [&] { restored = RunDocumentHistory(nullptr, *FRepo, FDoc, editor); });
    ASSERT_TRUE(restored);
    EXPECT_EQ(editor.ExportMarkdown(), QStringLiteral("# First\n"));
    EXPECT_EQ(editor.SessionID(), session);
    EXPECT_TRUE(editor.Session().Modified());
    editor.Session().Undo();
    EXPECT_EQ(editor.ExportMarkdown(), QStringLiteral("# Third\n\nWith text\n"));
    EXPECT_FALSE(editor.Session().CanUndo());

    test::WhenDialogShows<THistoryForm>(
        [](THistoryForm& form) { form.reject(); },
        [&] { restored = RunDocumentHistory(nullptr, *FRepo, FDoc, editor); });
    EXPECT_FALSE(restored);
    EXPECT_EQ(editor.ExportMarkdown(), QStringLiteral("# Third\n\nWith text\n"));
}

TEST_F(HistoryFormTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        THistoryForm form(nullptr, *FRepo, FDoc);
        form.show();
        test::Pump(30);
        test::SaveShot(form, dark ? QStringLiteral("history-dark") : QStringLiteral("history-light"));
    }
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
