// The editor's context and paste menus with a stand-in editor.
#include "editor/editor_menus.h"
#include "input_test_support.h"

#include <QMenu>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// Records what the menus ask the editor to do.
class TMenuTarget : public IMDEditorMenuTarget {
public:
    explicit TMenuTarget(const QString& markdown) { LoadMarkdown(Session, markdown); }
    bool MenuEnabled() const override { return Enabled; }
    bool MenuInputPending() const override { return Pending; }
    TMDSession& MenuSession() override { return Session; }
    bool MenuHasText() override { return !SessionMarkdown(Session).isEmpty(); }
    bool MenuCanPaste(TMDPasteMode mode) override { return mode != pmCode; }
    TMDSpelling* MenuSpelling() override { return Spelling; }
    const TMDVisualBlock* MenuVisual(std::int64_t id) override { return Visuals ? Visuals->Find(id) : nullptr; }
    bool MenuCanViewVisual() override { return true; }
    bool MenuImagesAwaitConsent() override { return AwaitConsent; }
    void MenuCommand(int tag, const TMDPosition& p) override { Log << QStringLiteral("cmd %1 %2").arg(tag).arg(p.Block); }
    void MenuPaste(TMDPasteMode mode) override { Log << QStringLiteral("paste %1").arg(mode); }
    void MenuVisualCommand(int tag, std::int64_t) override { Log << QStringLiteral("visual %1").arg(tag); }
    void MenuSpellingCommand(int tag, const TMDSpellingIssue& issue, const QString& suggestion) override {
        Log << QStringLiteral("spell %1 %2 %3").arg(tag).arg(issue.Word, suggestion);
    }
    void MenuFocusEditor() override { Log << QStringLiteral("focus"); }

    TMDSession Session;
    TMDSpelling* Spelling = nullptr;
    TMDVisualService* Visuals = nullptr;
    bool Enabled = true;
    bool Pending = false;
    bool AwaitConsent = false;
    QStringList Log;
};

QStringList Names(QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions()) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

}  // namespace

TEST(EditorMenusTest, FixedItemsInOrderWithShortcutLabels) {
    TMenuTarget target("text\n");
    QWidget owner;
    TMDEditorMenus menus(&target, &owner);
    EXPECT_EQ(Names(menus.ContextMenu()).join(' '),
              "ContextUndo ContextRedo - ContextCut ContextCopy ContextCopyText ContextCopyDocument ContextCopyCode - "
              "ContextPasteMode1 ContextPasteMode0 ContextPasteMode3 ContextPasteMode2 - ContextDelete "
              "ContextSelectAll - ContextLoadExternalImages");
    EXPECT_EQ(Names(menus.PasteMenu()).join(' '), "PasteMode1 PasteMode0 PasteMode3 PasteMode2");
    EXPECT_EQ(menus.Item("ContextCopy")->text(), "Copy Markdown selection\tCtrl+C");
    EXPECT_EQ(menus.Item("PasteMode3")->text(), "Paste as code\tCtrl+Alt+V");
    EXPECT_EQ(menus.Item("ContextCopyDocument")->text(), "Copy entire document as Markdown");
    // Labels only: no item owns a shortcut.
    for (QAction* a : menus.ContextMenu()->actions()) EXPECT_TRUE(a->shortcut().isEmpty());
}

TEST(EditorMenusTest, OpeningEnablesByStateAndClicksReachTheEditor) {
    TMenuTarget target("one\n\n```\ncode\n```\n");
    QWidget owner;
    TMDEditorMenus menus(&target, &owner);
    menus.PrepareContextMenu();
    EXPECT_FALSE(menus.Item("ContextUndo")->isEnabled());
    EXPECT_FALSE(menus.Item("ContextCut")->isEnabled());
    EXPECT_TRUE(menus.Item("ContextSelectAll")->isEnabled());
    EXPECT_FALSE(menus.Item("ContextCopyCode")->isEnabled());
    EXPECT_FALSE(menus.Item("ContextPasteMode3")->isEnabled());
    EXPECT_FALSE(menus.Item("ContextLoadExternalImages")->isEnabled());
    target.Session.SetSelection({0, 0}, {0, 2});
    target.AwaitConsent = true;
    menus.RequestAt({1, 1});
    menus.PrepareContextMenu();
    EXPECT_TRUE(menus.Item("ContextCut")->isEnabled());
    EXPECT_TRUE(menus.Item("ContextCopyCode")->isEnabled());
    EXPECT_TRUE(menus.Item("ContextLoadExternalImages")->isEnabled());
    menus.Item("ContextCopyCode")->trigger();
    menus.Item("ContextPasteMode0")->trigger();
    menus.Item("PasteMode2")->trigger();
    EXPECT_EQ(target.Log.join(", "), "cmd 109 1, focus, paste 0, focus, paste 2, focus");
    // A later opening without a request acts on the caret.
    menus.PrepareContextMenu();
    EXPECT_EQ(menus.ContextPosition(), target.Session.Caret());
    // A disabled editor ignores clicks.
    target.Log.clear();
    target.Enabled = false;
    menus.PrepareContextMenu();
    EXPECT_FALSE(menus.Item("ContextSelectAll")->isEnabled());
    menus.Item("ContextSelectAll")->trigger();
    EXPECT_TRUE(target.Log.isEmpty());
}

TEST(EditorMenusTest, SpellingSectionOnTopForAMisspelling) {
    TMenuTarget target("A wrod here & there\n");
    TMDSpelling spelling;
    spelling.SetLanguage("en-US");
    spelling.Schedule(target.Session.Document());
    while (spelling.Pending()) spelling.Pump(target.Session.Document(), 4);
    target.Spelling = &spelling;
    QWidget owner;
    TMDEditorMenus menus(&target, &owner);
    menus.RequestAt({0, 3});
    menus.PrepareContextMenu();
    ASSERT_GT(menus.SpellingItemCount(), 4);
    const QList<QAction*> actions = menus.ContextMenu()->actions();
    EXPECT_EQ(actions.at(0)->text(), "Spelling \u00B7 en-US");
    EXPECT_FALSE(actions.at(0)->isEnabled());
    EXPECT_TRUE(actions.at(1)->font().bold());
    const int count = menus.SpellingItemCount();
    EXPECT_EQ(actions.at(count - 3)->text(), "Ignore word for this session");
    EXPECT_EQ(actions.at(count - 2)->text(), "Add to personal dictionary");
    EXPECT_TRUE(actions.at(count - 1)->isSeparator());
    EXPECT_EQ(actions.at(count)->objectName(), "ContextUndo");
    QString first = actions.at(1)->text();
    actions.at(1)->trigger();
    EXPECT_EQ(target.Log.join(","), "spell 0 wrod " + first.replace("&&", "&"));
    // Reopening elsewhere drops the section; the spelling of a changed block is stale.
    menus.RequestAt({0, 15});
    menus.PrepareContextMenu();
    EXPECT_EQ(menus.SpellingItemCount(), 0);
    EXPECT_EQ(menus.ContextMenu()->actions().at(0)->objectName(), "ContextUndo");
}

TEST(EditorMenusTest, DiagramItemsFollowTheBlockAtThePosition) {
    TMenuTarget target("text\n\n```mermaid\ngraph LR\nA-->B\n```\n");
    RegisterMermaidProvider();
    TMDVisualService visuals;
    visuals.Sync(target.Session.Document(), target.Session.SessionID(), false, 0, 1);
    target.Visuals = &visuals;
    QWidget owner;
    TMDEditorMenus menus(&target, &owner);
    menus.RequestAt({0, 0});
    menus.PrepareContextMenu();
    EXPECT_EQ(menus.ContextMenu()->actions().constLast()->objectName(), "ContextLoadExternalImages");
    menus.RequestAt({1, 0});
    menus.PrepareContextMenu();
    const QStringList names = Names(menus.ContextMenu());
    EXPECT_EQ(names.mid(names.size() - 4).join(' '),
              "ContextVisualSource ContextVisualPreview ContextVisualRetry ContextVisualOpen");
    EXPECT_EQ(menus.Item("ContextVisualOpen")->text(), "Open diagram viewer...");
    EXPECT_TRUE(menus.Item("ContextVisualSource")->isEnabled());
    EXPECT_FALSE(menus.Item("ContextVisualPreview")->isEnabled());  // no scene yet
    menus.Item("ContextVisualRetry")->trigger();
    target.Pending = true;
    menus.Item("ContextVisualSource")->trigger();
    EXPECT_EQ(target.Log.join(","), "visual 2");
}
