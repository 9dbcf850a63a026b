#pragma once

// The editor's context menu ("EditorContextMenu") and paste menu
// ("EditorPasteMenu"). The context menu holds the fixed clipboard and edit
// items, "Load external images", and on each opening the spelling section
// at its top and the diagram section at its end for the position it was
// opened on. Shortcuts are shown as labels only: keys reach the commands
// through the editor's key handling, never through the menus.

#include "diagrams/visual_service.h"
#include "editor/spelling.h"
#include "markdown/paste.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>

namespace quenlith {

class TMDSession;

// Tags of the fixed context menu items.
enum TMDContextTag : int {
    ctUndo = 101,
    ctRedo = 102,
    ctCut = 103,
    ctCopy = 104,
    ctCopyText = 105,
    ctCopyDocument = 106,
    ctDelete = 107,
    ctSelectAll = 108,
    ctCopyCode = 109,
    ctLoadExternalImages = 110
};

// Tags of the diagram items.
enum TMDVisualMenuTag : int { vtSource = 0, vtPreview = 1, vtRetry = 2, vtOpen = 3 };

// Tags of the spelling items besides the suggestions (0 and up).
constexpr int kSpellingIgnoreTag = -1;
constexpr int kSpellingAddTag = -2;

// What the menus ask of the editor and what they make it do.
class IMDEditorMenuTarget {
public:
    virtual ~IMDEditorMenuTarget() = default;
    virtual bool MenuEnabled() const = 0;
    virtual bool MenuInputPending() const = 0;
    virtual TMDSession& MenuSession() = 0;
    // The exported Markdown is not empty.
    virtual bool MenuHasText() = 0;
    virtual bool MenuCanPaste(TMDPasteMode mode) = 0;
    // Null while spelling is unavailable.
    virtual TMDSpelling* MenuSpelling() = 0;
    // The diagram entry of a block; null without one.
    virtual const TMDVisualBlock* MenuVisual(std::int64_t blockID) = 0;
    virtual bool MenuCanViewVisual() = 0;
    // Some image of the document waits for the consent to load remote images.
    virtual bool MenuImagesAwaitConsent() = 0;
    // The fixed items (TMDContextTag) at the position the menu acts on, a
    // paste mode, a diagram item, a spelling item; each runs with the input
    // group broken and errors reported by the target.
    virtual void MenuCommand(int tag, const TMDPosition& position) = 0;
    virtual void MenuPaste(TMDPasteMode mode) = 0;
    virtual void MenuVisualCommand(int tag, std::int64_t blockID) = 0;
    virtual void MenuSpellingCommand(int tag, const TMDSpellingIssue& issue, const QString& suggestion) = 0;
    // Gives the editor the focus when it can take it.
    virtual void MenuFocusEditor() = 0;
};

class TMDEditorMenus : public QObject {
    Q_OBJECT
public:
    TMDEditorMenus(IMDEditorMenuTarget* target, QWidget* owner);
    ~TMDEditorMenus() override;

    QMenu* ContextMenu() const { return FContextMenu; }
    QMenu* PasteMenu() const { return FPasteMenu; }

    // The position the next opening acts on (set by a mouse or keyboard
    // request); without one the menu acts on the caret.
    void RequestAt(const TMDPosition& position);
    const TMDPosition& ContextPosition() const { return FContextPosition; }
    // Prepares the items as the menu's opening does (the menu calls it itself).
    void PrepareContextMenu();
    void PreparePasteMenu();

    int SpellingItemCount() const { return static_cast<int>(FSpellingActions.size()); }
    QAction* Item(const QString& name) const;

private:
    QAction* AddItem(QMenu* menu, const QString& name, const QString& caption, int tag, const QString& shortcut);
    void BuildSpellingSection();
    void BuildVisualSection();
    void ClearSpellingSection();
    void ItemTriggered(QAction* action);
    void VisualTriggered(int tag);
    void SpellingTriggered(int tag);

    IMDEditorMenuTarget* FTarget;
    QPointer<QMenu> FContextMenu;
    QPointer<QMenu> FPasteMenu;
    std::array<QAction*, 4> FContextPasteItems{};
    std::array<QAction*, 4> FVisualItems{};
    std::vector<QAction*> FSpellingActions;
    TMDPosition FContextPosition;
    bool FContextRequested = false;
    TMDSpellingIssue FMenuIssue;
    QStringList FMenuSuggestions;
    QUuid FVisualMenuSession;
    std::int64_t FVisualMenuBlockID = 0;
};

}  // namespace quenlith
