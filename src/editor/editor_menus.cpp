#include "editor/editor_menus.h"

#include "editor/input_strings.h"
#include "markdown/editing_strings.h"
#include "markdown/session.h"

namespace quenlith {

namespace {

// The menus show shortcuts after a tab, as labels; no QAction shortcut is
// registered, so only the editor's key handling acts on keys.
QString WithShortcut(const QString& caption, const QString& shortcut) {
    return shortcut.isEmpty() ? caption : caption + QLatin1Char('\t') + shortcut;
}

// A suggestion as a menu caption: "&" is doubled so it shows.
QString SuggestionCaption(const QString& suggestion) {
    if (suggestion.isEmpty()) return LookupText(SMDSpellingDelete);
    QString caption = suggestion;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

const TMDBlock* BlockAtPosition(const TMDSession& session, const TMDPosition& p) {
    if (p.Block < 0 || p.Block >= session.Document().Count()) return nullptr;
    return session.Document().Block(p.Block);
}

struct TPasteItem {
    TMDPasteMode Mode;
    const TextConstant* Caption;
    const char* Shortcut;
};

constexpr TPasteItem kPasteItems[] = {{pmMarkdown, &SMDPasteMarkdown, "Ctrl+V"},
                                      {pmAuto, &SMDPasteAuto, ""},
                                      {pmCode, &SMDPasteCode, "Ctrl+Alt+V"},
                                      {pmPlainText, &SMDPasteText, "Ctrl+Shift+V"}};

}  // namespace

TMDEditorMenus::TMDEditorMenus(IMDEditorMenuTarget* target, QWidget* owner) : QObject(owner), FTarget(target) {
    FContextMenu = new QMenu(owner);
    FContextMenu->setObjectName(QStringLiteral("EditorContextMenu"));
    FPasteMenu = new QMenu(owner);
    FPasteMenu->setObjectName(QStringLiteral("EditorPasteMenu"));

    QMenu* menu = FContextMenu;
    AddItem(menu, QStringLiteral("ContextUndo"), LookupText(SMDUndo), ctUndo, QStringLiteral("Ctrl+Z"));
    AddItem(menu, QStringLiteral("ContextRedo"), LookupText(SMDRedo), ctRedo, QStringLiteral("Ctrl+Y"));
    menu->addSeparator();
    AddItem(menu, QStringLiteral("ContextCut"), LookupText(SMDCut), ctCut, QStringLiteral("Ctrl+X"));
    AddItem(menu, QStringLiteral("ContextCopy"), LookupText(SMDCopy), ctCopy, QStringLiteral("Ctrl+C"));
    AddItem(menu, QStringLiteral("ContextCopyText"), LookupText(SMDCopyText), ctCopyText,
            QStringLiteral("Ctrl+Shift+C"));
    AddItem(menu, QStringLiteral("ContextCopyDocument"), LookupText(SMDCopyDocument), ctCopyDocument, QString());
    AddItem(menu, QStringLiteral("ContextCopyCode"), LookupText(SMDContextCopyCode), ctCopyCode, QString());
    menu->addSeparator();
    for (const TPasteItem& item : kPasteItems) {
        QAction* action = AddItem(menu, QStringLiteral("ContextPasteMode%1").arg(item.Mode), LookupText(*item.Caption),
                                  item.Mode, QString::fromLatin1(item.Shortcut));
        action->setProperty("pasteMode", static_cast<int>(item.Mode));
        FContextPasteItems[item.Mode] = action;
        QAction* paste = AddItem(FPasteMenu, QStringLiteral("PasteMode%1").arg(item.Mode), LookupText(*item.Caption),
                                 item.Mode, QString::fromLatin1(item.Shortcut));
        paste->setProperty("pasteMode", static_cast<int>(item.Mode));
    }
    menu->addSeparator();
    AddItem(menu, QStringLiteral("ContextDelete"), LookupText(SMDDelete), ctDelete, QStringLiteral("Del"));
    AddItem(menu, QStringLiteral("ContextSelectAll"), LookupText(SMDSelectAll), ctSelectAll,
            QStringLiteral("Ctrl+A"));
    menu->addSeparator();
    AddItem(menu, QStringLiteral("ContextLoadExternalImages"), LookupText(SMDLoadExternalImages),
            ctLoadExternalImages, QString());

    // The diagram items live outside the menu until an opening needs them.
    const char* const visualNames[] = {"ContextVisualSource", "ContextVisualPreview", "ContextVisualRetry",
                                       "ContextVisualOpen"};
    for (int tag = vtSource; tag <= vtOpen; ++tag) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(visualNames[tag]));
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { VisualTriggered(tag); });
        FVisualItems[static_cast<size_t>(tag)] = action;
    }

    connect(FContextMenu, &QMenu::aboutToShow, this, [this] { PrepareContextMenu(); });
    connect(FPasteMenu, &QMenu::aboutToShow, this, [this] { PreparePasteMenu(); });
}

TMDEditorMenus::~TMDEditorMenus() {
    ClearSpellingSection();
    delete FContextMenu.data();
    delete FPasteMenu.data();
}

QAction* TMDEditorMenus::AddItem(QMenu* menu, const QString& name, const QString& caption, int tag,
                                 const QString& shortcut) {
    QAction* action = menu->addAction(WithShortcut(caption, shortcut));
    action->setObjectName(name);
    action->setData(tag);
    connect(action, &QAction::triggered, this, [this, action] { ItemTriggered(action); });
    return action;
}

QAction* TMDEditorMenus::Item(const QString& name) const {
    for (QMenu* menu : {FContextMenu.data(), FPasteMenu.data()})
        if (menu)
            for (QAction* action : menu->actions())
                if (action->objectName() == name) return action;
    for (QAction* action : FVisualItems)
        if (action->objectName() == name) return action;
    return nullptr;
}

void TMDEditorMenus::RequestAt(const TMDPosition& position) {
    FContextPosition = position;
    FContextRequested = true;
}

void TMDEditorMenus::PrepareContextMenu() {
    ClearSpellingSection();
    TMDSession& session = FTarget->MenuSession();
    const bool enabled = FTarget->MenuEnabled();
    const bool hasSelection = enabled && session.HasSelection();
    const bool hasText = enabled && FTarget->MenuHasText();
    Item(QStringLiteral("ContextUndo"))->setEnabled(enabled && session.CanUndo());
    Item(QStringLiteral("ContextRedo"))->setEnabled(enabled && session.CanRedo());
    for (const char* name : {"ContextCut", "ContextCopy", "ContextCopyText", "ContextDelete"})
        Item(QString::fromLatin1(name))->setEnabled(hasSelection);
    Item(QStringLiteral("ContextCopyDocument"))->setEnabled(hasText);
    Item(QStringLiteral("ContextSelectAll"))->setEnabled(hasText);
    for (int mode = pmAuto; mode <= pmCode; ++mode)
        FContextPasteItems[static_cast<size_t>(mode)]->setEnabled(enabled &&
                                                                   FTarget->MenuCanPaste(static_cast<TMDPasteMode>(mode)));
    Item(QStringLiteral("ContextLoadExternalImages"))->setEnabled(enabled && FTarget->MenuImagesAwaitConsent());
    FMenuSuggestions.clear();
    if (!FContextRequested) FContextPosition = session.Caret();
    BuildVisualSection();
    const TMDBlock* block = BlockAtPosition(session, FContextPosition);
    Item(QStringLiteral("ContextCopyCode"))->setEnabled(enabled && block && block->Kind() == bkCode);
    FContextRequested = false;
    BuildSpellingSection();
}

void TMDEditorMenus::PreparePasteMenu() {
    for (QAction* action : FPasteMenu->actions())
        action->setEnabled(FTarget->MenuEnabled() &&
                           FTarget->MenuCanPaste(static_cast<TMDPasteMode>(action->property("pasteMode").toInt())));
}

void TMDEditorMenus::ClearSpellingSection() {
    for (QAction* action : FSpellingActions) {
        if (FContextMenu) FContextMenu->removeAction(action);
        action->deleteLater();
    }
    FSpellingActions.clear();
}

void TMDEditorMenus::BuildSpellingSection() {
    TMDSpelling* spelling = FTarget->MenuSpelling();
    if (!spelling) return;
    const TMDSession& session = FTarget->MenuSession();
    TMDSpellingIssue issue;
    if (!spelling->IssueAt(session.Document(), FContextPosition, issue)) return;
    FMenuIssue = issue;
    FMenuSuggestions = spelling->Suggestions(issue);
    const bool enabled = FTarget->MenuEnabled();
    QAction* before = FContextMenu->actions().isEmpty() ? nullptr : FContextMenu->actions().constFirst();
    auto add = [&](const QString& caption, int tag, bool itemEnabled, bool bold) {
        auto* action = new QAction(caption, this);
        action->setData(tag);
        action->setEnabled(itemEnabled);
        if (bold) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        if (itemEnabled) connect(action, &QAction::triggered, this, [this, tag] { SpellingTriggered(tag); });
        FContextMenu->insertAction(before, action);
        FSpellingActions.push_back(action);
    };
    add(LookupText(SMDSpellingHeader) + issue.Language, 0, false, false);
    for (int i = 0; i < FMenuSuggestions.size(); ++i) add(SuggestionCaption(FMenuSuggestions.at(i)), i, enabled, true);
    if (FMenuSuggestions.isEmpty()) add(LookupText(SMDSpellingNoSuggestions), 0, false, false);
    add(LookupText(SMDSpellingIgnore), kSpellingIgnoreTag, enabled, false);
    add(LookupText(SMDSpellingAdd), kSpellingAddTag, enabled, false);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    FContextMenu->insertAction(before, separator);
    FSpellingActions.push_back(separator);
}

void TMDEditorMenus::BuildVisualSection() {
    const TMDSession& session = FTarget->MenuSession();
    FVisualMenuSession = session.SessionID();
    FVisualMenuBlockID = 0;
    const TMDBlock* block = BlockAtPosition(session, FContextPosition);
    const TMDVisualBlock* entry = block ? FTarget->MenuVisual(block->ID()) : nullptr;
    const TextConstant* captions[] = {&SMDVisualSource, &SMDVisualPreview, &SMDVisualRetry, &SMDVisualOpen};
    for (int tag = vtSource; tag <= vtOpen; ++tag) {
        QAction* action = FVisualItems[static_cast<size_t>(tag)];
        FContextMenu->removeAction(action);
        action->setText(LookupText(*captions[tag]));
    }
    if (!entry) return;
    FVisualMenuBlockID = entry->BlockID;
    const bool enabled = FTarget->MenuEnabled();
    const bool scene = entry->Result.Scene != nullptr;
    FVisualItems[vtSource]->setEnabled(enabled);
    FVisualItems[vtPreview]->setEnabled(enabled && scene);
    FVisualItems[vtRetry]->setEnabled(enabled);
    FVisualItems[vtOpen]->setEnabled(enabled && scene && FTarget->MenuCanViewVisual());
    for (QAction* action : FVisualItems) FContextMenu->addAction(action);
}

void TMDEditorMenus::ItemTriggered(QAction* action) {
    if (!FTarget->MenuEnabled() || !action->isEnabled()) return;
    const QVariant mode = action->property("pasteMode");
    if (mode.isValid()) {
        FTarget->MenuPaste(static_cast<TMDPasteMode>(mode.toInt()));
    } else {
        FTarget->MenuCommand(action->data().toInt(), FContextPosition);
    }
    FTarget->MenuFocusEditor();
}

void TMDEditorMenus::VisualTriggered(int tag) {
    if (FTarget->MenuInputPending()) return;
    if (FTarget->MenuSession().SessionID() != FVisualMenuSession) return;
    if (FVisualMenuBlockID == 0 || !FTarget->MenuVisual(FVisualMenuBlockID)) return;
    FTarget->MenuVisualCommand(tag, FVisualMenuBlockID);
}

void TMDEditorMenus::SpellingTriggered(int tag) {
    TMDSpelling* spelling = FTarget->MenuSpelling();
    if (!FTarget->MenuEnabled() || !spelling) return;
    TMDPosition p;
    if (!spelling->Locate(FTarget->MenuSession().Document(), FMenuIssue, p)) return;
    QString suggestion;
    if (tag >= 0) {
        if (tag >= FMenuSuggestions.size()) return;
        suggestion = FMenuSuggestions.at(tag);
    }
    FTarget->MenuSpellingCommand(tag, FMenuIssue, suggestion);
}

}  // namespace quenlith
