#include "navigation/folder_properties.h"
#include "navigation/node_properties.h"
#include "navigation/tag_cloud.h"

#include "navigation_ui_support.h"
#include "platform/errors.h"
#include "shell/visual_style.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace quenlith {
namespace {

class PropertiesTest : public test::NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        Populate();
        LoadDocumentIcons(FIcons, false);
    }
    template <typename T>
    T* Child(QWidget& form, const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    void ShowActive(QWidget& form) {
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    QStringList ClickSave(QWidget& form) {
        return test::AnswerMessageBoxes([&] { Child<QPushButton>(form, "SaveButton")->click(); });
    }

    TIconList FIcons;
};

TEST_F(PropertiesTest, DocumentDialogStoresTheEditedFields) {
    TLibraryNode node = FRepo->GetNode(nkDocument, FReview);
    node.IconKey = QStringLiteral("no-such-icon");
    TNodePropertiesForm form(nullptr, &FIcons, FRepo->GetTagUsage(), false);
    form.Load(node);
    auto* icon = Child<QComboBox>(form, "IconCombo");
    auto* role = Child<QComboBox>(form, "RoleCombo");
    EXPECT_EQ(icon->currentText(), QStringLiteral("Document"));
    EXPECT_EQ(Child<QLineEdit>(form, "TagsEdit")->text(), QStringLiteral("code, review, weekly"));

    ShowActive(form);
    role->setFocus();
    QTest::keyClick(role, Qt::Key_Down);  // Rule
    QTest::keyClick(role, Qt::Key_Down);  // Skill
    EXPECT_EQ(role->currentText(), QStringLiteral("Skill"));
    EXPECT_EQ(icon->currentText(), QStringLiteral("Skill"));
    icon->setFocus();
    QTest::keyClick(icon, Qt::Key_Up);  // an icon chosen afterwards is kept
    EXPECT_EQ(icon->currentText(), QStringLiteral("Rule"));
    Child<QLineEdit>(form, "NameEdit")->setText(QStringLiteral("  Weekly review  "));
    QTest::mouseClick(Child<QAbstractButton>(form, "CompletedCheck"), Qt::LeftButton);
    Child<QPlainTextEdit>(form, "CommentMemo")->setPlainText(QStringLiteral("Line one\nLine two"));
    EXPECT_TRUE(ClickSave(form).isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);

    form.Store(node);
    FRepo->SetMetadata(node);
    const TLibraryNode stored = FRepo->GetNode(nkDocument, FReview);
    EXPECT_EQ(stored.Title, QStringLiteral("Weekly review"));
    EXPECT_EQ(stored.IconKey, QStringLiteral("rule"));
    EXPECT_EQ(stored.Role, drSkill);
    EXPECT_TRUE(stored.Completed);
    EXPECT_TRUE(stored.Favorite);
    EXPECT_EQ(stored.Comment, QStringLiteral("Line one\nLine two"));
}

TEST_F(PropertiesTest, AnUnknownIconIsSavedAsDocument) {
    TLibraryNode node = FRepo->GetNode(nkDocument, FSkill);
    node.IconKey = QStringLiteral("no-such-icon");
    TNodePropertiesForm form(nullptr, nullptr, {}, false);
    form.Load(node);
    form.Save();
    form.Store(node);
    EXPECT_EQ(node.IconKey, QStringLiteral("document"));
    EXPECT_EQ(node.Role, drSkill);  // loading the role proposes no icon
}

TEST_F(PropertiesTest, ValidationMessagesKeepTheDialogOpen) {
    TNodePropertiesForm form(nullptr, &FIcons, {}, false);
    form.Load(FRepo->GetNode(nkDocument, FDraft));
    ShowActive(form);
    auto* name = Child<QLineEdit>(form, "NameEdit");
    auto* tags = Child<QLineEdit>(form, "TagsEdit");
    name->setText(QStringLiteral("   "));
    EXPECT_EQ(ClickSave(form), QStringList{"Enter a name containing 1 to 240 characters."});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("   "));
    name->setText(QStringLiteral("Fine"));
    tags->setText(QStringLiteral("ok, #") + QString(101, QLatin1Char('x')));
    EXPECT_EQ(ClickSave(form), QStringList{"Tag exceeds 100 characters"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.focusWidget(), tags);
    tags->setText(QStringLiteral("ok"));
    EXPECT_TRUE(ClickSave(form).isEmpty());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(PropertiesTest, TheTagPickerAddsEachTagOnceAndEscapeClosesItFirst) {
    TLibraryNode node = FRepo->GetNode(nkDocument, FSkill);
    node.Tags = QStringLiteral("weekly;");
    TNodePropertiesForm form(nullptr, &FIcons, FRepo->GetTagUsage(), false);
    form.Load(node);
    ShowActive(form);
    auto* tags = Child<QLineEdit>(form, "TagsEdit");
    tags->setFocus();
    QTest::keyClick(tags, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(form.PickerOpen());
    TPromptTagCloud* picker = form.TagPicker();
    EXPECT_TRUE(picker->hasFocus());
    EXPECT_GE(picker->mapTo(&form, QPoint(0, 0)).y(), tags->mapTo(&form, QPoint(0, tags->height())).y());
    // The tags are code, release, review, weekly, writing.
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(tags->text(), QStringLiteral("weekly, code"));
    QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(tags->text(), QStringLiteral("weekly, code, release"));
    EXPECT_EQ(tags->cursorPosition(), tags->text().size());
    QTest::keyClick(picker, Qt::Key_End);
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClick(picker, Qt::Key_Return);  // weekly is there already
    EXPECT_EQ(tags->text(), QStringLiteral("weekly, code, release"));
    EXPECT_EQ(picker->SelectedKey(), QString());
    EXPECT_TRUE(form.PickerOpen());

    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(form.PickerOpen());
    EXPECT_TRUE(tags->hasFocus());
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(tags, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(PropertiesTest, ThePickerClosesWhenTheFocusMovesOn) {
    TNodePropertiesForm form(nullptr, &FIcons, FRepo->GetTagUsage(), false);
    form.Load(FRepo->GetNode(nkDocument, FSkill));
    ShowActive(form);
    form.OpenPicker();
    ASSERT_TRUE(form.PickerOpen());
    Child<QLineEdit>(form, "NameEdit")->setFocus();
    EXPECT_FALSE(form.PickerOpen());
    EXPECT_TRUE(Child<QLineEdit>(form, "NameEdit")->hasFocus());
}

TEST_F(PropertiesTest, CancelLeavesTheNodeAsItWas) {
    TLibraryNode node = FRepo->GetNode(nkDocument, FDraft);
    const TLibraryNode before = node;
    bool saved = true;
    test::WhenDialogShows<TNodePropertiesForm>(
        [](TNodePropertiesForm& form) {
            form.findChild<QLineEdit*>(QStringLiteral("NameEdit"))->setText(QStringLiteral("Other"));
            form.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
        },
        [&] { saved = TNodePropertiesForm::Edit(nullptr, &FIcons, node, {}, false); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(node.Title, before.Title);

    test::WhenDialogShows<TNodePropertiesForm>(
        [](TNodePropertiesForm& form) {
            form.findChild<QLineEdit*>(QStringLiteral("NameEdit"))->setText(QStringLiteral("Other"));
            form.findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
        },
        [&] { saved = TNodePropertiesForm::Edit(nullptr, &FIcons, node, {}, false); });
    EXPECT_TRUE(saved);
    EXPECT_EQ(node.Title, QStringLiteral("Other"));
}

TEST_F(PropertiesTest, DialogsRefuseTheWrongKindAndNodesInTheTrash) {
    TNodePropertiesForm document(nullptr, nullptr, {}, false);
    EXPECT_QUENLITH_ERROR(document.Load(FRepo->GetNode(nkFolder, FRules)), EArgumentError, "Document properties");
    TFolderPropertiesForm folder(nullptr);
    EXPECT_QUENLITH_ERROR(folder.Load(FRepo->GetNode(nkDocument, FRule)), EArgumentError, "Folder properties");
    FRepo->SetDeleted(nkFolder, FRules, true);
    EXPECT_QUENLITH_ERROR(folder.Load(FRepo->GetNode(nkFolder, FRules)), EInvalidOperation, "Item is unavailable");
    EXPECT_QUENLITH_ERROR(document.Load(FRepo->GetNode(nkDocument, FRule)), EInvalidOperation, "Item is unavailable");
}

TEST_F(PropertiesTest, FolderDialogStoresNameColourTagsAndComment) {
    TLibraryNode node = FRepo->GetNode(nkFolder, FPrompts);
    TFolderPropertiesForm form(nullptr);
    form.Load(node);
    EXPECT_EQ(form.ChosenColor(), 5);
    ShowActive(form);
    QTest::mouseClick(Child<QAbstractButton>(form, "ColorButton2"), Qt::LeftButton);
    EXPECT_EQ(form.ChosenColor(), 2);
    EXPECT_TRUE(Child<QAbstractButton>(form, "ColorButton2")->isChecked());
    EXPECT_FALSE(Child<QAbstractButton>(form, "ColorButton5")->isChecked());
    Child<QLineEdit>(form, "NameEdit")->setText(QStringLiteral(" Drafts "));
    Child<QLineEdit>(form, "TagsEdit")->setText(QStringLiteral("#work; later"));
    EXPECT_TRUE(ClickSave(form).isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    node.IconKey = QStringLiteral("star");
    form.Store(node);
    FRepo->SetMetadata(node);
    const TLibraryNode stored = FRepo->GetNode(nkFolder, FPrompts);
    EXPECT_EQ(stored.Title, QStringLiteral("Drafts"));
    EXPECT_EQ(stored.FolderColor, 2);
    EXPECT_EQ(stored.IconKey, QStringLiteral("folder"));
    EXPECT_EQ(stored.Tags, QStringLiteral("later, work"));
}

TEST_F(PropertiesTest, AFolderColourOutsideTheEightIsRefused) {
    // The library file refuses such a colour; a node can still carry one.
    TLibraryNode node = FRepo->GetNode(nkFolder, FRules);
    node.FolderColor = 9;
    TFolderPropertiesForm form(nullptr);
    form.Load(node);
    ShowActive(form);
    EXPECT_EQ(ClickSave(form), QStringList{"Choose one of the eight folder colors."});
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(Child<QAbstractButton>(form, "ColorButton0"), Qt::LeftButton);
    EXPECT_TRUE(ClickSave(form).isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(PropertiesTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        TIconList icons;
        LoadDocumentIcons(icons, dark);
        TNodePropertiesForm document(nullptr, &icons, FRepo->GetTagUsage(), dark);
        document.Load(FRepo->GetNode(nkDocument, FReview));
        ShowActive(document);
        test::Pump(30);
        test::SaveShot(document, QStringLiteral("document-properties-") + theme);
        Child<QLineEdit>(document, "TagsEdit")->setFocus();
        document.OpenPicker();
        test::Pump(30);
        test::SaveShot(document, QStringLiteral("document-properties-picker-") + theme);
        document.close();
        TFolderPropertiesForm folder(nullptr);
        folder.Load(FRepo->GetNode(nkFolder, FRules));
        ShowActive(folder);
        test::Pump(30);
        test::SaveShot(folder, QStringLiteral("folder-properties-") + theme);
        folder.close();
    }
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
