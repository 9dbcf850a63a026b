// The rules behind the properties, linked-context, preview and history
// dialogs, against real library files.

#include "library_fixture.h"
#include "navigation/assembled_preview.h"
#include "navigation/bindings_editor.h"
#include "navigation/history_browser.h"
#include "navigation/properties_rules.h"
#include "platform/errors.h"

#include <QHash>

namespace quenlith {
namespace {

using testing::LibraryTest;

TEST(PropertiesRules, PickedTagsAreAddedOnceAfterOneSeparator) {
    struct Case {
        QString text;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"", "Alpha"},
        {"Beta", "Beta, Alpha"},
        {"Beta, ", "Beta, Alpha"},
        {"Beta;", "Beta, Alpha"},
        {"Beta , ;  ", "Beta, Alpha"},
        {"#ALPHA, beta", std::nullopt},
        {"beta;  # alpha  ", std::nullopt},
        {QString(101, QLatin1Char('x')), QString(101, QLatin1Char('x')) + ", Alpha"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddPickedTag(c.text, QStringLiteral("alpha"), QStringLiteral("Alpha")), c.result) << c.text.toStdString();
}

TEST(PropertiesRules, NamesAndTagsAreCheckedAsTheLibraryChecksThem) {
    EXPECT_FALSE(NameAcceptable(QStringLiteral("   ")));
    EXPECT_TRUE(NameAcceptable(QStringLiteral("  Name  ")));
    EXPECT_EQ(TrimmedName(QStringLiteral("  Name \t")), QStringLiteral("Name"));
    EXPECT_TRUE(NameAcceptable(QString(240, QLatin1Char('n'))));
    EXPECT_FALSE(NameAcceptable(QString(239, QLatin1Char('n')) + QStringLiteral("  ")));
    EXPECT_EQ(TagsError(QStringLiteral("a;;b, #c")), QString());
    EXPECT_EQ(TagsError(QStringLiteral("ok, ") + QString(101, QLatin1Char('x'))), QStringLiteral("Tag exceeds 100 characters"));
    EXPECT_EQ(TagsError(QStringLiteral("#") + QString(100, QLatin1Char('x'))), QString());
}

TEST(PropertiesRules, IconsFollowTheRoleAndKeepTheirCaptions) {
    EXPECT_EQ(RoleIconKey(drPrompt), QStringLiteral("document"));
    EXPECT_EQ(RoleIconKey(drSkill), QStringLiteral("skill"));
    const QStringList captions = GeneralIconCaptions();
    ASSERT_EQ(captions.size(), 19);
    EXPECT_EQ(captions[7], QStringLiteral("Favorite star"));
    EXPECT_EQ(captions[10], QStringLiteral("Add"));
    EXPECT_EQ(captions[11], QStringLiteral("Trash"));
}

TEST(PropertiesRules, TagPickerOpensBelowUnlessThereIsMoreRoomAbove) {
    TPickerPlacement below = PlaceTagPicker(500, 50, 300, 324, 96);
    EXPECT_TRUE(below.Show);
    EXPECT_FALSE(below.Above);
    EXPECT_EQ(below.Top, 324);
    EXPECT_EQ(below.Height, 118);
    TPickerPlacement above = PlaceTagPicker(500, 50, 380, 404, 96);
    EXPECT_TRUE(above.Above);
    EXPECT_EQ(above.Height, 200);
    EXPECT_EQ(above.Top, 180);
    EXPECT_FALSE(PlaceTagPicker(40, 30, 0, 20, 96).Show);
}

class LinkedContextTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FFolder = FRepo->CreateFolder(0, QStringLiteral("Folder"));
        FRule = AddDocument(FFolder, QStringLiteral("Rule one"), drRule, QStringLiteral("Rule text\n"));
        FContext = AddDocument(FFolder, QStringLiteral("Context"), drContext, QStringLiteral("Context text\n"));
        FShared = AddDocument(0, QStringLiteral("Shared"), drSkill, QStringLiteral("Skill text\n"));
        FPrompt = AddDocument(FFolder, QStringLiteral("Prompt"), drPrompt, QStringLiteral("Prompt text\n"));
    }
    TBlockBinding Link(std::int64_t block, bool enabled = true, bool children = false) {
        TBlockBinding link;
        link.BlockID = block;
        link.Enabled = enabled;
        link.IncludeChildren = children;
        return link;
    }

    std::int64_t FFolder = 0, FRule = 0, FContext = 0, FShared = 0, FPrompt = 0;
};

TEST_F(LinkedContextTest, CandidatesAreLiveBlocksOtherThanTheNodeItself) {
    // Folder 1 and the rule (document 1) share a number: the folder may link it.
    ASSERT_EQ(FFolder, FRule);
    TBindingsEditor folder(*FRepo, FRepo->GetNode(nkFolder, FFolder));
    EXPECT_EQ(folder.CandidateCaptions(),
              (QStringList{"Folder / Rule one", "Folder / Context", "Shared block / Shared"}));
    TBindingsEditor rule(*FRepo, FRepo->GetNode(nkDocument, FRule));
    EXPECT_EQ(rule.CandidateCaptions(), (QStringList{"Folder / Context", "Shared block / Shared"}));
    EXPECT_TRUE(folder.Effective().isEmpty());
}

TEST_F(LinkedContextTest, EditsChangeOnlyTheWorkingCopyUntilSaved) {
    TBindingsEditor editor(*FRepo, FRepo->GetNode(nkFolder, FFolder));
    EXPECT_EQ(editor.Add(0), 0);
    EXPECT_EQ(editor.Add(2), 1);
    EXPECT_EQ(editor.Add(0), -1);  // already linked: nothing changes
    EXPECT_EQ(editor.Direct().size(), 2);
    editor.SetIncludeChildren(1, true);
    editor.SetEnabled(0, false);
    EXPECT_EQ(editor.DirectLines(), (QStringList{"Rule one", "Shared \u21B3"}));
    EXPECT_EQ(editor.MoveUp(0), -1);
    EXPECT_EQ(editor.MoveDown(0), 1);
    EXPECT_EQ(editor.MoveDown(1), -1);
    EXPECT_EQ(editor.MoveUp(1), 0);
    EXPECT_EQ(editor.MoveDown(0), 1);
    EXPECT_TRUE(FRepo->GetBindings(nkFolder, FFolder).isEmpty());

    editor.Save(*FRepo);
    const QList<TBlockBinding> stored = FRepo->GetBindings(nkFolder, FFolder);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].BlockID, FShared);
    EXPECT_TRUE(stored[0].IncludeChildren);
    EXPECT_EQ(stored[1].BlockID, FRule);
    EXPECT_FALSE(stored[1].Enabled);

    EXPECT_TRUE(editor.Remove(0));
    EXPECT_FALSE(editor.Remove(5));
    EXPECT_EQ(editor.Direct().size(), 1);
}

TEST_F(LinkedContextTest, ExcludingAnInheritedBlockDisablesOrAppendsADirectLink) {
    FRepo->SetBindings(nkFolder, FFolder, {Link(FRule), Link(FShared)});
    FRepo->SetBindings(nkDocument, FPrompt, {Link(FContext)});
    TBindingsEditor editor(*FRepo, FRepo->GetNode(nkDocument, FPrompt));
    EXPECT_EQ(editor.EffectiveLines(), (QStringList{"\u2611 Rule one \u2190 Folder", "\u2611 Shared \u2190 Folder",
                                                    "\u2611 Context \u2190 Prompt"}));
    EXPECT_EQ(editor.Exclude(2), 0);  // linked directly: disabled in place
    EXPECT_EQ(editor.Exclude(0), 1);  // inherited only: appended, disabled
    EXPECT_EQ(editor.Exclude(9), -1);
    ASSERT_EQ(editor.Direct().size(), 2);
    EXPECT_FALSE(editor.Direct()[0].Enabled);
    EXPECT_EQ(editor.Direct()[1].BlockID, FRule);
    EXPECT_FALSE(editor.Direct()[1].Enabled);
    editor.Save(*FRepo);
    QStringList effective;
    for (const TBlockBinding& link : FRepo->EffectiveBindings(FPrompt))
        effective.append(link.Title + (link.Enabled ? "+" : "-"));
    EXPECT_EQ(effective, (QStringList{"Shared+", "Context-", "Rule one-"}));
}

TEST_F(LinkedContextTest, AFailedSaveKeepsTheWorkingCopyAndTheStoredLinks) {
    FRepo->SetBindings(nkDocument, FPrompt, {Link(FContext)});
    TBindingsEditor editor(*FRepo, FRepo->GetNode(nkDocument, FPrompt));
    editor.Add(2);  // Shared
    TLibraryNode shared = FRepo->GetNode(nkDocument, FShared);
    shared.Role = drPrompt;  // no longer a block
    FRepo->SetMetadata(shared);
    EXPECT_QUENLITH_ERROR(editor.Save(*FRepo), EArgumentError, "Only rule, skill and context documents can be linked");
    EXPECT_EQ(editor.Direct().size(), 2);
    EXPECT_EQ(FRepo->GetBindings(nkDocument, FPrompt).size(), 1);
}

TEST_F(LinkedContextTest, ANodeInTheTrashCannotBeLinked) {
    FRepo->SetDeleted(nkDocument, FPrompt, true);
    EXPECT_QUENLITH_ERROR(TBindingsEditor(*FRepo, FRepo->GetNode(nkDocument, FPrompt)), EInvalidOperation,
                          "Item is unavailable");
}

// Open tabs as a test stand-in: live texts by document id.
class OpenTabs : public IOpenTabTexts {
public:
    QHash<std::int64_t, QString> Texts;
    std::int64_t Loading = 0;
    bool OpenTabSnapshot(std::int64_t id, TMDDocumentSnapshot& snapshot) override {
        if (id == Loading) throw EInvalidOperation(QStringLiteral("Wait for all linked documents to load and finish typing"));
        if (!Texts.contains(id)) return false;
        snapshot = TMDDocumentSnapshot(QUuid::createUuid(), 3, Texts.value(id), Texts.value(id), false);
        return true;
    }
};

TEST_F(LinkedContextTest, PreviewAssemblesOpenTabTextsAndListsTheSources) {
    FRepo->SetBindings(nkFolder, FFolder, {Link(FRule), Link(FShared, false)});
    FRepo->SetBindings(nkDocument, FPrompt, {Link(FContext)});
    OpenTabs tabs;
    tabs.Texts.insert(FRule, QStringLiteral("Live rule\n"));
    tabs.Texts.insert(FPrompt, QStringLiteral("Live prompt, unsaved"));
    const TAssembledPrompt assembled = AssembleWithOpenTabs(*FRepo, *FRepo, FPrompt, &tabs);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("Live rule\n\n\nContext text\n\n\nLive prompt, unsaved"));
    const TAssembledPrompt expected = AssemblePrompt(*FRepo, FPrompt, [&](std::int64_t id) {
        TMDDocumentSnapshot snapshot;
        if (tabs.OpenTabSnapshot(id, snapshot)) return snapshot;
        const TLibraryDocument stored = FRepo->LoadDocument(id);
        return TMDDocumentSnapshot(QUuid(), 0, stored.Markdown, stored.PlainText, false);
    });
    EXPECT_EQ(assembled.Markdown, expected.Markdown);

    const QList<TPreviewSourceRow> rows = PreviewSourceRows(FRepo->GetNode(nkDocument, FPrompt), assembled, *FRepo);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Number, QStringLiteral("1"));
    EXPECT_EQ(rows[0].Name, QStringLiteral("Rule one"));
    EXPECT_EQ(rows[0].Role, QStringLiteral("Rule"));
    EXPECT_EQ(rows[0].LinkedFrom, QStringLiteral("Folder: Folder"));
    EXPECT_EQ(rows[1].LinkedFrom, QStringLiteral("Document: Prompt"));
    EXPECT_EQ(rows[2].Name, QStringLiteral("Prompt"));
    EXPECT_EQ(rows[2].Role, QStringLiteral("Prompt"));
    EXPECT_EQ(rows[2].LinkedFrom, QStringLiteral("Active prompt (last in assembly)"));
    EXPECT_EQ(PreviewSummary(assembled),
              QStringLiteral("2 linked document(s) + active prompt \u2022 %1 characters. Open source tabs contribute "
                             "their latest text.")
                  .arg(assembled.Markdown.size()));

    tabs.Loading = FContext;
    EXPECT_QUENLITH_ERROR(AssembleWithOpenTabs(*FRepo, *FRepo, FPrompt, &tabs), EInvalidOperation,
                          "Wait for all linked documents to load and finish typing");
}

TEST_F(LinkedContextTest, ABlockInTheTrashIsLeftOutAndListedAsSuch) {
    FRepo->SetBindings(nkDocument, FPrompt, {Link(FRule), Link(FContext)});
    FRepo->SetDeleted(nkDocument, FRule, true);
    const TAssembledPrompt assembled = AssembleWithOpenTabs(*FRepo, *FRepo, FPrompt, nullptr);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("Context text\n\n\nPrompt text\n"));
    const QList<TPreviewSourceRow> rows = PreviewSourceRows(FRepo->GetNode(nkDocument, FPrompt), assembled, *FRepo);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Name, QStringLiteral("Context"));
    EXPECT_EQ(rows[1].Name, QStringLiteral("Prompt"));
    EXPECT_EQ(rows[2].Number, QString());
    EXPECT_EQ(rows[2].Name, QStringLiteral("Rule one [in Trash]"));
    EXPECT_EQ(rows[2].LinkedFrom, QStringLiteral("Document: Prompt"));
    EXPECT_TRUE(PreviewSummary(assembled).startsWith(QStringLiteral("1 linked document(s)")));
}

TEST_F(LinkedContextTest, APromptWithoutLinksPreviewsOnlyItself) {
    const TAssembledPrompt assembled = AssembleWithOpenTabs(*FRepo, *FRepo, FPrompt, nullptr);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("Prompt text\n"));
    EXPECT_EQ(PreviewSourceRows(FRepo->GetNode(nkDocument, FPrompt), assembled, *FRepo).size(), 1);
    EXPECT_TRUE(PreviewSummary(assembled).startsWith(QStringLiteral("0 linked document(s) + active prompt \u2022 12 characters.")));
}

class HistoryTest : public LibraryTest {};

TEST_F(HistoryTest, RevisionsAreListedNewestFirstAndReadInFull) {
    const std::int64_t doc = AddDocument(0, QStringLiteral("Doc"), drPrompt, QStringLiteral("one\n"));
    ASSERT_EQ(SaveText(doc, 1, QStringLiteral("two\n")).Outcome, lsoSaved);
    ASSERT_EQ(SaveText(doc, 2, QStringLiteral("three\n")).Outcome, lsoSaved);
    THistoryBrowser browser;
    browser.Load(*FRepo, doc);
    const QStringList lines = browser.Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("3 \u2014 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" UTC")));
    EXPECT_FALSE(browser.HasShown());
    browser.Select(*FRepo, 2);
    EXPECT_EQ(browser.Shown().Markdown, QStringLiteral("one\n"));
    EXPECT_EQ(browser.ShownLine(), 2);
}

TEST_F(HistoryTest, AFailedReadLeavesNothingToRestore) {
    const std::int64_t doc = AddDocument(0, QStringLiteral("Doc"), drPrompt, QStringLiteral("one\n"));
    ASSERT_EQ(SaveText(doc, 1, QStringLiteral("two\n")).Outcome, lsoSaved);
    THistoryBrowser browser;
    browser.Load(*FRepo, doc);
    browser.Select(*FRepo, 0);
    ASSERT_TRUE(browser.HasShown());
    testing::ExecSql(FFile, QStringLiteral("DELETE FROM document_versions WHERE db_revision=1"));
    EXPECT_QUENLITH_ERROR(browser.Select(*FRepo, 1), EDatabaseError, "History version not found");
    EXPECT_FALSE(browser.HasShown());
    EXPECT_TRUE(browser.Shown().Markdown.isEmpty());
}

}  // namespace
}  // namespace quenlith
