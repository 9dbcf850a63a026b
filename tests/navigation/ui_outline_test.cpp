#include "navigation/document_outline.h"

#include "editor/markdown_editor.h"
#include "markdown/codec.h"
#include "markdown/session.h"
#include "navigation_ui_support.h"
#include "shell/visual_style.h"

#include <QTest>
#include <QTreeView>

namespace quenlith {
namespace {

class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        FView = std::make_unique<QTreeView>();
        FView->setObjectName(QStringLiteral("OutlineTree"));
        FView->resize(300, 260);
        FOutline = std::make_unique<TDocumentOutline>(FView.get());
        FOutline->SetOnNavigate([this](TDocumentOutline&, const QUuid& session, std::int64_t block) {
            FNavigated.append({session, block});
        });
        FView->show();
        FView->activateWindow();
        QApplication::setActiveWindow(FView.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FView.get()));
        FView->setFocus();
        FSession.Load(ReadMarkdown(QStringLiteral(
            "# Guide\n\nIntro paragraph.\n\n## Install\n\nSteps.\n\n### Linux\n\n## Use\n\n# Appendix\n")));
    }
    QString Focused() { return FView->currentIndex().data().toString(); }
    QModelIndex Find(const QString& title) {
        const auto found = FView->model()->match(FView->model()->index(0, 0), Qt::DisplayRole, title, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    // Puts the caret at the end of block Index.
    void CaretInto(int index) {
        const int length = FSession.Document().Block(index)->TextLength();
        FSession.SetSelection(TMDPosition(index, length), TMDPosition(index, length));
    }

    std::unique_ptr<QTreeView> FView;
    std::unique_ptr<TDocumentOutline> FOutline;
    TMDSession FSession;
    QList<QPair<QUuid, std::int64_t>> FNavigated;
};

TEST_F(OutlineTest, ShowsTheHeadingsFullyExpandedUnderTheirParents) {
    FOutline->Sync(&FSession);
    EXPECT_EQ(FOutline->Count(), 5);
    QAbstractItemModel* model = FView->model();
    EXPECT_EQ(model->rowCount(), 2);
    const QModelIndex guide = model->index(0, 0);
    EXPECT_EQ(model->rowCount(guide), 2);
    const QModelIndex linux = Find(QStringLiteral("Linux"));
    ASSERT_TRUE(linux.isValid());
    EXPECT_EQ(linux.parent().data().toString(), QStringLiteral("Install"));
    EXPECT_TRUE(FView->isExpanded(guide));
    EXPECT_TRUE(FView->isExpanded(linux.parent()));
    FView->collapse(guide);  // refused
    EXPECT_TRUE(FView->isExpanded(guide));
    EXPECT_EQ(FOutline->SessionID(), FSession.SessionID());
}

TEST_F(OutlineTest, TypingInAParagraphKeepsTheViewAndItsFocus) {
    FOutline->Sync(&FSession);
    FView->setCurrentIndex(Find(QStringLiteral("Use")));
    const int rebuilds = FOutline->RebuildCount();
    CaretInto(1);
    FSession.TypeText(QStringLiteral(" More text."));
    FOutline->Sync(&FSession);
    EXPECT_EQ(FOutline->Version(), FSession.ContentVersion());
    EXPECT_EQ(FOutline->RebuildCount(), rebuilds);
    EXPECT_EQ(Focused(), QStringLiteral("Use"));

    // Renaming a heading rebuilds, and the focus stays on that heading.
    CaretInto(5);
    FSession.TypeText(QStringLiteral(" it"));
    FOutline->Sync(&FSession);
    EXPECT_EQ(FOutline->RebuildCount(), rebuilds + 1);
    EXPECT_EQ(Focused(), QStringLiteral("Use it"));
}

TEST_F(OutlineTest, AnotherDocumentRebuildsWithoutFocusAndNoneEmptiesIt) {
    FOutline->Sync(&FSession);
    FView->setCurrentIndex(Find(QStringLiteral("Install")));
    TMDSession other;
    other.Load(ReadMarkdown(QStringLiteral("# Install\n\ntext\n")));
    FOutline->Sync(&other);
    EXPECT_EQ(FOutline->Count(), 1);
    EXPECT_FALSE(FView->currentIndex().isValid());
    FOutline->Sync(static_cast<const TMDSession*>(nullptr));
    EXPECT_EQ(FOutline->Count(), 0);
    EXPECT_EQ(FOutline->Version(), -1);
    EXPECT_TRUE(FOutline->SessionID().isNull());
}

TEST_F(OutlineTest, ClickEnterAndSpaceChooseAHeading) {
    FOutline->Sync(&FSession);
    const QModelIndex install = Find(QStringLiteral("Install"));
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, Qt::NoModifier, FView->visualRect(install).center());
    QTest::mouseClick(FView->viewport(), Qt::RightButton, Qt::NoModifier, FView->visualRect(install).center());
    FView->setCurrentIndex(Find(QStringLiteral("Appendix")));
    QTest::keyClick(FView.get(), Qt::Key_Return);
    QTest::keyClick(FView.get(), Qt::Key_Space);
    QTest::keyClick(FView.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(FNavigated.size(), 3);
    EXPECT_EQ(FNavigated[0].first, FSession.SessionID());
    EXPECT_EQ(FNavigated[0].second, FSession.Document().Block(2)->ID());
    EXPECT_EQ(FNavigated[1].second, FSession.Document().Block(6)->ID());
    EXPECT_EQ(install.data(Qt::ToolTipRole).toString(), QStringLiteral("H2 \u2014 Install"));
}

TEST_F(OutlineTest, FollowsTheEditorAsTheUserTypes) {
    TMarkdownEditor editor;
    editor.resize(500, 300);
    editor.LoadMarkdown(QStringLiteral("# Title\n\nBody\n"));
    editor.show();
    editor.activateWindow();
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.setFocus();
    FOutline->Sync(&editor);
    ASSERT_EQ(FOutline->Count(), 1);
    EXPECT_EQ(FOutline->SessionID(), editor.SessionID());
    const int rebuilds = FOutline->RebuildCount();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&editor, QStringLiteral(" more"));
    FOutline->Sync(&editor);
    EXPECT_EQ(FOutline->RebuildCount(), rebuilds);
    EXPECT_EQ(FOutline->Version(), editor.ContentVersion());
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("Next"));
    editor.SetBlockKind(bkHeading2);
    FOutline->Sync(&editor);
    ASSERT_EQ(FOutline->Count(), 2) << editor.ExportMarkdown().toStdString();
    EXPECT_EQ(FOutline->Heading(1).Title, QStringLiteral("Next"));
    EXPECT_EQ(FOutline->Heading(1).ParentIndex, 0);
    EXPECT_EQ(FOutline->RebuildCount(), rebuilds + 1);
    editor.LoadMarkdown(QStringLiteral("Plain\n"));
    FOutline->Sync(&editor);
    EXPECT_EQ(FOutline->Count(), 0);
    EXPECT_EQ(FOutline->SessionID(), editor.SessionID());
}

TEST_F(OutlineTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    FOutline->Sync(&FSession);
    FView->setCurrentIndex(Find(QStringLiteral("Install")));
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        FView->setPalette(QApplication::palette());
        FOutline->SetTheme();
        test::Pump(30);
        test::SaveShot(*FView, dark ? QStringLiteral("outline-dark") : QStringLiteral("outline-light"));
    }
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
