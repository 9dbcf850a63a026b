#include "navigation/bindings_form.h"
#include "navigation/markdown_preview.h"

#include "navigation_ui_support.h"
#include "shell/visual_style.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace quenlith {
namespace {

class BindingsTest : public test::NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        Populate();
    }
    template <typename T>
    T* Child(QWidget& form, const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    void Press(QWidget& form, const char* button) { QTest::mouseClick(Child<QPushButton>(form, button), Qt::LeftButton); }
    QStringList Lines(QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines.append(list->item(i)->text());
        return lines;
    }
    TBlockBinding Link(std::int64_t block, bool enabled = true, bool children = false) {
        TBlockBinding link;
        link.BlockID = block;
        link.Enabled = enabled;
        link.IncludeChildren = children;
        return link;
    }
};

TEST_F(BindingsTest, ADocumentsLinksAreEditedAndSavedTogether) {
    FRepo->SetBindings(nkFolder, FPrompts, {Link(FRule)});
    TBindingsForm form(nullptr, *FRepo, FRepo->GetNode(nkDocument, FDraft));
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Linked context \u2014 Release notes"));
    auto* direct = Child<QListWidget>(form, "DirectList");
    auto* chooser = Child<QComboBox>(form, "BlockChooser");
    EXPECT_EQ(Lines(Child<QListWidget>(form, "EffectiveList")), QStringList{"\u2611 Tone of voice \u2190 Prompts"});
    EXPECT_FALSE(Child<QCheckBox>(form, "ChildrenCheck")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(form, "ExcludeButton")->isVisible());
    EXPECT_EQ(chooser->itemText(2), QStringLiteral("Shared block / Summarise"));

    chooser->setCurrentIndex(2);
    Press(form, "AddButton");
    chooser->setCurrentIndex(1);  // House style
    Press(form, "AddButton");
    EXPECT_EQ(Lines(direct), (QStringList{"Summarise", "House style"}));
    EXPECT_EQ(direct->currentRow(), 1);
    direct->setCurrentRow(0);
    chooser->setCurrentIndex(2);
    Press(form, "AddButton");  // already linked: nothing, not even the selection
    EXPECT_EQ(direct->count(), 2);
    EXPECT_EQ(direct->currentRow(), 0);
    Press(form, "DownButton");
    EXPECT_EQ(Lines(direct), (QStringList{"House style", "Summarise"}));
    EXPECT_EQ(direct->currentRow(), 1);
    direct->item(1)->setCheckState(Qt::Unchecked);
    Child<QListWidget>(form, "EffectiveList")->setCurrentRow(0);
    Press(form, "ExcludeButton");
    EXPECT_EQ(Lines(direct), (QStringList{"House style", "Summarise", "Tone of voice"}));
    EXPECT_EQ(direct->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(FRepo->GetBindings(nkDocument, FDraft).isEmpty());

    Press(form, "SaveButton");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    QStringList stored;
    for (const TBlockBinding& link : FRepo->GetBindings(nkDocument, FDraft))
        stored.append(link.Title + (link.Enabled ? "+" : "-"));
    EXPECT_EQ(stored, (QStringList{"House style+", "Summarise-", "Tone of voice-"}));
}

TEST_F(BindingsTest, AFoldersLinksCanApplyToSubfolders) {
    TBindingsForm form(nullptr, *FRepo, FRepo->GetNode(nkFolder, FRules));
    form.show();
    test::Pump(20);
    EXPECT_FALSE(Child<QPushButton>(form, "ExcludeButton")->isVisible());
    EXPECT_FALSE(Child<QListWidget>(form, "EffectiveList")->isVisible());
    auto* children = Child<QCheckBox>(form, "ChildrenCheck");
    auto* direct = Child<QListWidget>(form, "DirectList");
    Press(form, "AddButton");  // the first candidate, Tone of voice
    QTest::mouseClick(children, Qt::LeftButton, Qt::NoModifier, QPoint(8, children->height() / 2));
    EXPECT_EQ(Lines(direct), QStringList{"Tone of voice \u21B3"});
    EXPECT_EQ(direct->currentRow(), 0);
    EXPECT_TRUE(children->isChecked());
    Press(form, "RemoveButton");
    EXPECT_EQ(direct->count(), 0);
    EXPECT_FALSE(children->isChecked());
    Press(form, "CancelButton");
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(FRepo->GetBindings(nkFolder, FRules).isEmpty());
}

TEST_F(BindingsTest, AFailedSaveKeepsTheDialogOpenWithTheEdits) {
    TBindingsForm form(nullptr, *FRepo, FRepo->GetNode(nkDocument, FDraft));
    form.show();
    Press(form, "AddButton");
    FRepo->SetDeleted(nkDocument, FDraft, true);  // meanwhile, elsewhere
    Press(form, "SaveButton");
    EXPECT_EQ(FErrors, QStringList{"The owner of the linked blocks is unavailable"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Child<QListWidget>(form, "DirectList")->count(), 1);
}

class OpenTabs : public IOpenTabTexts {
public:
    QHash<std::int64_t, QString> Texts;
    bool OpenTabSnapshot(std::int64_t id, TMDDocumentSnapshot& snapshot) override {
        if (!Texts.contains(id)) return false;
        snapshot = TMDDocumentSnapshot(QUuid::createUuid(), 1, Texts.value(id), Texts.value(id), false);
        return true;
    }
};

TEST_F(BindingsTest, PreviewShowsAndCopiesTheAssembledMarkdownWithOpenTabTexts) {
    FRepo->SetBindings(nkFolder, FPrompts, {Link(FRule)});
    FRepo->SetBindings(nkDocument, FDraft, {Link(FSkill)});
    OpenTabs tabs;
    tabs.Texts.insert(FSkill, QStringLiteral("Unsaved skill text\n"));
    const TAssembledPrompt assembled = AssembleWithOpenTabs(*FRepo, *FRepo, FDraft, &tabs);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("Be brief.\n\n\nUnsaved skill text\n\n\n# Notes\n\nText\n"));

    TMarkdownPreviewForm form(nullptr);
    form.LoadAssembled(FRepo->GetNode(nkDocument, FDraft), assembled, *FRepo);
    form.show();
    EXPECT_EQ(Child<QPlainTextEdit>(form, "MarkdownMemo")->toPlainText(), assembled.Markdown);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Assembled prompt \u2014 current text from open tabs"));
    EXPECT_EQ(Child<QLabel>(form, "SourcesHint")->text(),
              QStringLiteral("2 linked document(s) + active prompt \u2022 %1 characters. Open source tabs contribute "
                             "their latest text.")
                  .arg(assembled.Markdown.size()));
    auto* sources = Child<QTreeWidget>(form, "SourcesList");
    ASSERT_EQ(sources->topLevelItemCount(), 3);
    EXPECT_EQ(sources->topLevelItem(0)->text(3), QStringLiteral("Folder: Prompts"));
    EXPECT_EQ(sources->topLevelItem(1)->text(1), QStringLiteral("Summarise"));
    EXPECT_EQ(sources->topLevelItem(1)->text(2), QStringLiteral("Skill"));
    EXPECT_EQ(sources->topLevelItem(2)->text(3), QStringLiteral("Active prompt (last in assembly)"));
    EXPECT_TRUE(Child<QPushButton>(form, "ConfigureButton")->isVisible());

    Press(form, "CopyButton");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), assembled.Markdown);
    EXPECT_EQ(Child<QPushButton>(form, "CopyButton")->text(), QStringLiteral("Copied"));
    auto* wrap = Child<QCheckBox>(form, "WrapCheck");
    QTest::mouseClick(wrap, Qt::LeftButton);
    EXPECT_EQ(Child<QPlainTextEdit>(form, "MarkdownMemo")->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(BindingsTest, PreviewOffersTheWayBackIntoTheLinkedContext) {
    int previews = 0;
    // Configure, then cancel the linked-context dialog: the loop ends there.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* preview = qobject_cast<TMarkdownPreviewForm*>(modal)) {
            ++previews;
            preview->findChild<QPushButton*>(QString::fromLatin1(previews == 1 ? "ConfigureButton" : "CloseButton"))->click();
        } else if (auto* bindings = qobject_cast<TBindingsForm*>(modal)) {
            bindings->findChild<QPushButton*>(QStringLiteral("AddButton"))->click();
            bindings->findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
        }
    });
    timer.start();
    RunAssembledPreview(nullptr, *FRepo, *FRepo, FDraft, nullptr);
    timer.stop();
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(FRepo->GetBindings(nkDocument, FDraft).size(), 1);
}

TEST_F(BindingsTest, Screenshots) {
    if (qEnvironmentVariableIsEmpty("QUENLITH_SCREENSHOTS")) GTEST_SKIP() << "QUENLITH_SCREENSHOTS not set";
    FRepo->SetBindings(nkFolder, FPrompts, {Link(FRule), Link(FContext, false)});
    FRepo->SetBindings(nkDocument, FDraft, {Link(FSkill)});
    for (bool dark : {false, true}) {
        SelectVisualStyle(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        TBindingsForm bindings(nullptr, *FRepo, FRepo->GetNode(nkDocument, FDraft));
        bindings.show();
        test::Pump(30);
        test::SaveShot(bindings, QStringLiteral("bindings-") + theme);
        bindings.close();
        TMarkdownPreviewForm preview(nullptr);
        preview.LoadAssembled(FRepo->GetNode(nkDocument, FDraft), AssembleWithOpenTabs(*FRepo, *FRepo, FDraft, nullptr),
                              *FRepo);
        preview.show();
        test::Pump(30);
        test::SaveShot(preview, QStringLiteral("preview-") + theme);
        preview.findChild<QTabWidget*>(QStringLiteral("Pages"))->setCurrentIndex(1);
        test::Pump(30);
        test::SaveShot(preview, QStringLiteral("preview-sources-") + theme);
        preview.close();
    }
    SelectVisualStyle(false);
}

}  // namespace
}  // namespace quenlith
