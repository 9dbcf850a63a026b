#include "editor/editor_commands.h"

#include "editor/editor_errors.h"
#include "editor/input_strings.h"
#include "markdown/session.h"
#include "markdown/strings.h"
#include "platform/errors.h"

#include <QInputDialog>
#include <QMenu>
#include <QWidget>

#include <array>

namespace quenlith {

namespace {

constexpr int kMaxTableColumnsAsked = 20;
constexpr int kMaxDataRowsAsked = 99;

struct TCommandInfo {
    const char* Icon;
    const TextConstant* Caption;  // null for block kinds: the kind's name
    int Kind;                     // TMDBlockKind of a block-kind command, else -1
};

const std::array<TCommandInfo, kEditorCommandCount>& Commands() {
    static const std::array<TCommandInfo, kEditorCommandCount> commands = {{
        {"paragraph", nullptr, bkParagraph},
        {"heading-1", nullptr, bkHeading1},
        {"heading-2", nullptr, bkHeading2},
        {"heading-3", nullptr, bkHeading3},
        {"bullet-list", nullptr, bkBullet},
        {"number-list", nullptr, bkNumber},
        {"code-block", nullptr, bkCode},
        {"source", nullptr, bkRaw},
        {"table", nullptr, bkTable},
        {"bold", &SMDCommandBold, -1},
        {"italic", &SMDCommandItalic, -1},
        {"inline-code", &SMDCommandInlineCode, -1},
        {"undo", &SMDUndo, -1},
        {"redo", &SMDRedo, -1},
        {"indent", &SMDCommandIndent, -1},
        {"outdent", &SMDCommandOutdent, -1},
        {"after-block", &SMDCommandAfterBlock, -1},
        {"link", &SMDCommandLink, -1},
        {"image", &SMDCommandImage, -1},
        {"table-insert", &SMDCommandTableInsert, -1},
        {"table-size", &SMDCommandTableSize, -1},
        {"row-before", &SMDCommandRowBefore, -1},
        {"row-after", &SMDCommandRowAfter, -1},
        {"row-delete", &SMDCommandRowDelete, -1},
        {"column-before", &SMDCommandColumnBefore, -1},
        {"column-after", &SMDCommandColumnAfter, -1},
        {"column-delete", &SMDCommandColumnDelete, -1},
        {"align-left", &SMDCommandAlignLeft, -1},
        {"align-center", &SMDCommandAlignCenter, -1},
        {"align-right", &SMDCommandAlignRight, -1},
        {"table-delete", &SMDCommandTableDelete, -1},
        {"heading-4", nullptr, bkHeading4},
        {"heading-5", nullptr, bkHeading5},
        {"heading-6", nullptr, bkHeading6},
        {"horizontal-rule", &SMDThematicBreak, -1},
    }};
    return commands;
}

bool ValidIndex(int index) { return index >= 0 && index < kEditorCommandCount; }

TTableQuestion& TableQuestion() {
    static TTableQuestion question;
    return question;
}

bool Ask(QWidget* owner, const QString& prompt, QString& answer) {
    const QString title = LookupText(SMDNewTableTitle);
    if (TableQuestion()) return TableQuestion()(owner, title, prompt, answer);
    bool ok = false;
    const QString text = QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, answer, &ok);
    if (ok) answer = text;
    return ok;
}

// Every block from the selection's start to its end, except an end block
// reached only at offset 0 outside a table cell.
bool AllSelectedBlocksAre(const TMDSession& session, TMDBlockKind kind) {
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    int last = e.Block;
    if (e.Block > s.Block && e.Cell < 0 && e.Offset == 0) --last;
    for (int b = s.Block; b <= last; ++b)
        if (session.Document().Block(b)->Kind() != kind) return false;
    return true;
}

bool StyleableKind(TMDBlockKind kind) { return kind != bkCode && kind != bkRaw && kind != bkThematicBreak; }

TEditorCommandState StyleState(const TMDSession& session, TMDStyle style) {
    TEditorCommandState state;
    if (!session.HasSelection()) {
        if (!StyleableKind(session.Document().Block(session.Caret().Block)->Kind())) return state;
        state.Available = true;
        state.Checked = HasStyle(session.TypingStyles(), style);
        return state;
    }
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    bool any = false, all = true;
    auto visit = [&](const TMDBlock& leaf, int block, int cell) {
        int lo = 0, hi = 0;
        if (!session.SelectionRange(block, cell, lo, hi) || hi <= lo) return;
        for (const TMDRun& run : leaf.Slice(lo, hi - lo)) {
            if (run.Text.isEmpty() || run.IsImage) continue;
            any = true;
            if (!HasStyle(run.Styles, style)) all = false;
        }
    };
    for (int b = s.Block; b <= e.Block; ++b) {
        const TMDBlock* block = session.Document().Block(b);
        if (!StyleableKind(block->Kind())) continue;
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) visit(*table->Cell(c), b, c);
        } else {
            visit(*block, b, -1);
        }
    }
    state.Available = any;
    state.Checked = any && all;
    return state;
}

const TMDTable* CaretTable(const TMDSession& session) {
    const TMDPosition caret = session.Caret();
    const TMDBlock* block = session.Document().Block(caret.Block);
    if (block->Kind() != bkTable || caret.Cell < 0) return nullptr;
    return block->Table();
}

TEditorCommandState TableState(const TMDSession& session, int index) {
    TEditorCommandState state;
    const TMDTable* table = CaretTable(session);
    if (!table) return state;
    const TMDColumnAlignment alignment = table->Alignment(session.Caret().Cell % table->Columns());
    switch (index) {
        case ecRowBefore:
        case ecRowAfter: state.Available = table->Rows() < kMaxTableRows; break;
        case ecRowDelete: state.Available = table->Rows() > 1; break;
        case ecColumnBefore:
        case ecColumnAfter: state.Available = table->Columns() < kMaxTableColumns; break;
        case ecColumnDelete: state.Available = table->Columns() > 1; break;
        case ecAlignLeft:
            state.Available = true;
            state.Checked = alignment == caDefault || alignment == caLeft;
            break;
        case ecAlignCenter:
            state.Available = true;
            state.Checked = alignment == caCenter;
            break;
        case ecAlignRight:
            state.Available = true;
            state.Checked = alignment == caRight;
            break;
        default: state.Available = true; break;
    }
    return state;
}

bool AfterBlockAvailable(const TMDSession& session) {
    const TMDBlock* block = session.Document().Block(session.Caret().Block);
    const TMDBlockKind kind = block->Kind();
    return IsListItemKind(kind) || kind == bkCode || kind == bkRaw || kind == bkTable || kind == bkThematicBreak ||
           block->ListMember();
}

// A whole number in the answer, or -1.
int WholeNumber(const QString& answer) {
    const QString text = answer.trimmed();
    if (text.isEmpty() || text.size() > 9) return -1;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return -1;
    return text.toInt();
}

void AskTableSize(IMDEditorCommandTarget* editor) {
    QWidget* owner = editor->CommandWidget();
    QString columns = QStringLiteral("3");
    if (!Ask(owner, LookupText(SMDNewTableColumns), columns)) return;
    QString rows = QStringLiteral("2");
    if (!Ask(owner, LookupText(SMDNewTableRows), rows)) return;
    const int c = WholeNumber(columns);
    const int r = WholeNumber(rows);
    if (c < 1 || c > kMaxTableColumnsAsked || r < 0 || r > kMaxDataRowsAsked)
        throw EArgumentError(LookupText(SMDNewTableError));
    editor->CommandSession().InsertTable(r + 1, c);
}

}  // namespace

QString EditorCommandCaption(int index) {
    if (!ValidIndex(index)) return {};
    const TCommandInfo& info = Commands()[static_cast<size_t>(index)];
    if (info.Kind >= 0) return BlockKindCaption(static_cast<TMDBlockKind>(info.Kind));
    return LookupText(*info.Caption);
}

QString EditorCommandIcon(int index) {
    if (!ValidIndex(index)) return {};
    return QString::fromLatin1(Commands()[static_cast<size_t>(index)].Icon);
}

TEditorCommandState EditorCommandState(IMDEditorCommandTarget* editor, int index) {
    TEditorCommandState state;
    if (!editor || !ValidIndex(index) || !editor->CommandsEnabled() || editor->InputPending()) return state;
    const TMDSession& session = editor->CommandSession();
    const TCommandInfo& info = Commands()[static_cast<size_t>(index)];
    if (info.Kind >= 0) {
        state.Available = true;
        state.Checked = AllSelectedBlocksAre(session, static_cast<TMDBlockKind>(info.Kind));
        return state;
    }
    switch (index) {
        case ecBold: return StyleState(session, msBold);
        case ecItalic: return StyleState(session, msItalic);
        case ecInlineCode: return StyleState(session, msCode);
        case ecUndo: state.Available = session.CanUndo(); break;
        case ecRedo: state.Available = session.CanRedo(); break;
        case ecIndent: state.Available = session.IsCodeSelection(true) || session.CanChangeListLevel(true); break;
        case ecOutdent: state.Available = session.IsCodeSelection(true) || session.CanChangeListLevel(false); break;
        case ecAfterBlock: state.Available = AfterBlockAvailable(session); break;
        case ecLink:
        case ecImage: {
            TMDPosition a, z;
            state.Available = session.InlineSelection(a, z);
            break;
        }
        case ecRowBefore:
        case ecRowAfter:
        case ecRowDelete:
        case ecColumnBefore:
        case ecColumnAfter:
        case ecColumnDelete:
        case ecAlignLeft:
        case ecAlignCenter:
        case ecAlignRight:
        case ecTableDelete: return TableState(session, index);
        default: state.Available = true; break;
    }
    return state;
}

void ExecuteEditorCommand(IMDEditorCommandTarget* editor, int index) {
    const TEditorCommandState state = EditorCommandState(editor, index);
    if (!state.Available) return;
    TMDSession& session = editor->CommandSession();
    const TCommandInfo& info = Commands()[static_cast<size_t>(index)];
    if (info.Kind >= 0) {
        session.SetBlockKind(state.Checked ? bkParagraph : static_cast<TMDBlockKind>(info.Kind));
    } else {
        switch (index) {
            case ecBold: session.ToggleStyle(msBold); break;
            case ecItalic: session.ToggleStyle(msItalic); break;
            case ecInlineCode: session.ToggleStyle(msCode); break;
            case ecUndo: session.Undo(); break;
            case ecRedo: session.Redo(); break;
            case ecIndent:
                if (session.IsCodeSelection(true)) session.IndentCode(false);
                else session.ChangeListLevel(true);
                break;
            case ecOutdent:
                if (session.IsCodeSelection(true)) session.IndentCode(true);
                else session.ChangeListLevel(false);
                break;
            case ecAfterBlock: session.ExitCodeBlock(); break;
            case ecLink: editor->EditLink(); break;
            case ecImage: editor->EditImage(); break;
            case ecTableInsert: session.InsertTable(3, 3); break;
            case ecTableSize: AskTableSize(editor); break;
            case ecRowBefore: session.InsertTableRow(false); break;
            case ecRowAfter: session.InsertTableRow(true); break;
            case ecRowDelete: session.DeleteTableRow(); break;
            case ecColumnBefore: session.InsertTableColumn(false); break;
            case ecColumnAfter: session.InsertTableColumn(true); break;
            case ecColumnDelete: session.DeleteTableColumn(); break;
            case ecAlignLeft: session.AlignTableColumn(caLeft); break;
            case ecAlignCenter: session.AlignTableColumn(caCenter); break;
            case ecAlignRight: session.AlignTableColumn(caRight); break;
            case ecTableDelete: session.DeleteTable(); break;
            case ecHorizontalRule: editor->InsertHorizontalRule(); break;
            default: break;
        }
    }
    if (QWidget* widget = editor->CommandWidget(); widget && widget->isEnabled() && widget->isVisible())
        widget->setFocus();
}

void SetTableQuestion(TTableQuestion question) { TableQuestion() = std::move(question); }

// ---- Table submenu -----------------------------------------------------------------

TEditorCommands::TEditorCommands(IMDEditorCommandTarget* editor, QMenu* contextMenu, TIconLookup icons,
                                 TCanEdit canEdit)
    : QObject(contextMenu), FEditor(editor), FContextMenu(contextMenu), FCanEdit(std::move(canEdit)) {
    FTableMenu = new QMenu(LookupText(SMDTable), contextMenu);
    FTableMenu->setObjectName(QStringLiteral("EditorTableMenu"));
    if (icons) FTableMenu->setIcon(icons(QStringLiteral("table")));
    static constexpr int kItems[] = {ecTableInsert, ecTableSize, -1, ecRowBefore, ecRowAfter, ecRowDelete, -1,
                                     ecColumnBefore, ecColumnAfter, ecColumnDelete, -1, ecAlignLeft, ecAlignCenter,
                                     ecAlignRight, -1, ecTableDelete};
    for (const int index : kItems) {
        if (index < 0) {
            FTableMenu->addSeparator();
            continue;
        }
        QAction* action = FTableMenu->addAction(EditorCommandCaption(index));
        action->setData(index);
        action->setObjectName(QStringLiteral("EditorTableCommand%1").arg(index));
        if (icons) action->setIcon(icons(EditorCommandIcon(index)));
        connect(action, &QAction::triggered, this, [this, index] { ItemClicked(index); });
    }
    QAction* first = contextMenu->actions().isEmpty() ? nullptr : contextMenu->actions().constFirst();
    FTableAction = FTableMenu->menuAction();
    contextMenu->insertAction(first, FTableAction);
    FSeparator = new QAction(this);
    FSeparator->setSeparator(true);
    contextMenu->insertAction(first, FSeparator);
    // Connected after the editor's own preparation, so it runs after it.
    connect(contextMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    UpdateMenu();
}

TEditorCommands::~TEditorCommands() {
    if (FContextMenu && FTableMenu) FContextMenu->removeAction(FTableAction);
    if (FContextMenu) FContextMenu->removeAction(FSeparator);
    delete FTableMenu.data();
}

void TEditorCommands::UpdateMenu() {
    const bool canEdit = !FCanEdit || FCanEdit();
    FTableMenu->setEnabled(canEdit && FEditor->CommandsEnabled() && !FEditor->InputPending());
    for (QAction* action : FTableMenu->actions()) {
        if (action->isSeparator()) continue;
        const TEditorCommandState state = EditorCommandState(FEditor, action->data().toInt());
        action->setEnabled(canEdit && state.Available);
        action->setCheckable(state.Checked);
        action->setChecked(state.Checked);
    }
}

void TEditorCommands::ItemClicked(int index) {
    if (FCanEdit && !FCanEdit()) return;
    QWidget* source = FEditor->CommandWidget();
    RunReportingErrors(source, [&] { ExecuteEditorCommand(FEditor, index); });
    UpdateMenu();
}

}  // namespace quenlith
