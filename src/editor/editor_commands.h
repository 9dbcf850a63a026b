#pragma once

// The 35 editor commands a host binds its formatting actions to (index =
// command), each with an icon key, a caption, a state rule (available,
// checked) for the editor's current selection and an action; and
// TEditorCommands, which adds the "Table" submenu to the editor's context
// menu. Menus and host actions ask the same state rule before acting.

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QWidget;

namespace quenlith {

class TMDSession;

// What the commands need from an editor control.
class IMDEditorCommandTarget {
public:
    virtual ~IMDEditorCommandTarget() = default;
    virtual TMDSession& CommandSession() = 0;
    // The control is enabled.
    virtual bool CommandsEnabled() const = 0;
    // An input-method composition or half a surrogate pair is open.
    virtual bool InputPending() const = 0;
    virtual void EditLink() = 0;
    virtual void EditImage() = 0;
    virtual void InsertHorizontalRule() = 0;
    // Owner of the commands' questions; takes the focus after a command.
    virtual QWidget* CommandWidget() = 0;
};

constexpr int kEditorCommandCount = 35;

enum TEditorCommand : int {
    ecParagraph = 0,
    ecHeading1,
    ecHeading2,
    ecHeading3,
    ecBulletList,
    ecNumberList,
    ecCodeBlock,
    ecSource,
    ecTable,
    ecBold,
    ecItalic,
    ecInlineCode,
    ecUndo,
    ecRedo,
    ecIndent,
    ecOutdent,
    ecAfterBlock,
    ecLink,
    ecImage,
    ecTableInsert,
    ecTableSize,
    ecRowBefore,
    ecRowAfter,
    ecRowDelete,
    ecColumnBefore,
    ecColumnAfter,
    ecColumnDelete,
    ecAlignLeft,
    ecAlignCenter,
    ecAlignRight,
    ecTableDelete,
    ecHeading4,
    ecHeading5,
    ecHeading6,
    ecHorizontalRule
};

struct TEditorCommandState {
    bool Available = false;
    bool Checked = false;
};

QString EditorCommandCaption(int index);
QString EditorCommandIcon(int index);
// No editor, a disabled editor or pending input make every command
// unavailable and unchecked.
TEditorCommandState EditorCommandState(IMDEditorCommandTarget* editor, int index);
// Runs an available command; errors of the session's commands propagate.
void ExecuteEditorCommand(IMDEditorCommandTarget* editor, int index);

// Asks one question of the "New table size" command; False = cancelled.
using TTableQuestion = std::function<bool(QWidget* owner, const QString& title, const QString& prompt, QString& answer)>;
// Replaces the input box for every command (tests).
void SetTableQuestion(TTableQuestion question);

// The "Table" submenu at the top of an editor's context menu. It refreshes
// its items each time the menu is about to show, after the editor's own
// preparation, and leaves the menu as it was when destroyed.
class TEditorCommands : public QObject {
    Q_OBJECT
public:
    using TIconLookup = std::function<QIcon(const QString& key)>;
    using TCanEdit = std::function<bool()>;

    TEditorCommands(IMDEditorCommandTarget* editor, QMenu* contextMenu, TIconLookup icons = {},
                    TCanEdit canEdit = {});
    ~TEditorCommands() override;

    QMenu* TableMenu() const { return FTableMenu; }
    void UpdateMenu();

private:
    void ItemClicked(int index);

    IMDEditorCommandTarget* FEditor;
    QPointer<QMenu> FContextMenu;
    QAction* FSeparator = nullptr;
    QPointer<QMenu> FTableMenu;
    QAction* FTableAction = nullptr;
    TCanEdit FCanEdit;
};

}  // namespace quenlith
