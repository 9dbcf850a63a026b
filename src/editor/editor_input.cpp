// TMarkdownEditor: keys, typed text, the input method, the clipboard
// commands, find, links and the commands the menus run.
#include "editor/editor_input.h"

#include "diagrams/visual_service.h"
#include "editor/editor_clipboard.h"
#include "editor/editor_dialogs.h"
#include "editor/editor_errors.h"
#include "editor/key_text.h"
#include "editor/layout.h"
#include "editor/link_opener.h"
#include "editor/markdown_editor.h"
#include "editor/spelling.h"
#include "markdown/find.h"
#include "markdown/session.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace quenlith {

namespace {

constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool IsNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

// Keys that reach the editor's own table with Ctrl held.
bool IsCtrlEditingKey(int key) { return IsNavigationKey(key) || key == Qt::Key_Backspace || key == Qt::Key_Delete; }

bool IsCtrlCommandKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_A:
        case Qt::Key_B:
        case Qt::Key_C:
        case Qt::Key_F:
        case Qt::Key_H:
        case Qt::Key_I:
        case Qt::Key_K:
        case Qt::Key_S:
        case Qt::Key_V:
        case Qt::Key_X:
        case Qt::Key_Y:
        case Qt::Key_Z: return true;
        default: return false;
    }
}

bool WantsTabKind(const TMDBlock& block) {
    const TMDBlockKind kind = block.Kind();
    return kind == bkBullet || kind == bkNumber || kind == bkCode || kind == bkRaw || kind == bkTable ||
           block.ListMember();
}

}  // namespace

// ---- The editor as its commands and menus see it -----------------------------------------

TMDSession& TMDEditorCommandTarget::CommandSession() { return FEditor.Session(); }
bool TMDEditorCommandTarget::CommandsEnabled() const { return FEditor.isEnabled(); }
bool TMDEditorCommandTarget::InputPending() const { return FEditor.InputPending(); }
void TMDEditorCommandTarget::EditLink() { FEditor.EditLink(); }
void TMDEditorCommandTarget::EditImage() { FEditor.EditImage(); }
void TMDEditorCommandTarget::InsertHorizontalRule() { FEditor.InsertHorizontalRule(); }
QWidget* TMDEditorCommandTarget::CommandWidget() { return &FEditor; }

bool TMDEditorMenuTarget::MenuEnabled() const { return FEditor.isEnabled(); }
bool TMDEditorMenuTarget::MenuInputPending() const { return FEditor.InputPending(); }
TMDSession& TMDEditorMenuTarget::MenuSession() { return FEditor.Session(); }
bool TMDEditorMenuTarget::MenuHasText() { return !FEditor.ExportMarkdown().isEmpty(); }
bool TMDEditorMenuTarget::MenuCanPaste(TMDPasteMode mode) { return FEditor.CanPaste(mode); }
TMDSpelling* TMDEditorMenuTarget::MenuSpelling() { return &FEditor.Spelling(); }
const TMDVisualBlock* TMDEditorMenuTarget::MenuVisual(std::int64_t blockID) { return FEditor.VisualBlock(blockID); }
bool TMDEditorMenuTarget::MenuCanViewVisual() { return static_cast<bool>(FEditor.OnViewVisual()); }
bool TMDEditorMenuTarget::MenuImagesAwaitConsent() { return ImagesAwaitConsent(FEditor); }

void TMDEditorMenuTarget::MenuCommand(int tag, const TMDPosition& position) {
    RunReportingErrors(&FEditor, [&] {
        TMDSession& session = FEditor.Session();
        session.BreakInputGroup();
        switch (tag) {
            case ctUndo: FEditor.Undo(); break;
            case ctRedo: FEditor.Redo(); break;
            case ctCut: FEditor.CutSelection(); break;
            case ctCopy: FEditor.CopySelection(); break;
            case ctCopyText: FEditor.CopySelectionText(); break;
            case ctCopyDocument: FEditor.CopyMarkdown(); break;
            case ctDelete:
                if (session.HasSelection()) session.ReplaceSelection(QString());
                break;
            case ctSelectAll: session.SelectAll(); break;
            case ctCopyCode:
                if (position.Block >= 0 && position.Block < session.Document().Count())
                    FEditor.CopyCodeBlock(session.Document().Block(position.Block)->ID());
                break;
            case ctLoadExternalImages: FEditor.LoadExternalImages(); break;
            default: break;
        }
    });
}

void TMDEditorMenuTarget::MenuPaste(TMDPasteMode mode) {
    RunReportingErrors(&FEditor, [&] { FEditor.PasteWithMode(mode); });
}

void TMDEditorMenuTarget::MenuVisualCommand(int tag, std::int64_t blockID) {
    RunReportingErrors(&FEditor, [&] {
        switch (tag) {
            case vtSource: FEditor.ShowVisualSource(blockID, true); break;
            case vtPreview: FEditor.ShowVisualSource(blockID, false); break;
            case vtRetry: FEditor.RebuildVisual(blockID); break;
            case vtOpen: FEditor.ViewVisual(blockID); break;
            default: break;
        }
    });
}

void TMDEditorMenuTarget::MenuSpellingCommand(int tag, const TMDSpellingIssue& issue, const QString& suggestion) {
    RunReportingErrors(&FEditor, [&] {
        TMDSpelling& spelling = FEditor.Spelling();
        bool reschedule = false;
        if (tag == kSpellingIgnoreTag) reschedule = spelling.Ignore(issue);
        else if (tag == kSpellingAddTag) reschedule = spelling.Add(issue);
        else FEditor.CorrectSpelling(issue, suggestion);
        if (reschedule) FEditor.ScheduleSpelling();
        FEditor.viewport()->update();
    });
    MenuFocusEditor();
}

void TMDEditorMenuTarget::MenuFocusEditor() {
    if (FEditor.isEnabled() && FEditor.isVisible()) FEditor.setFocus();
}

TMDEditorInput::TMDEditorInput(TMarkdownEditor& editor)
    : Commands(editor), MenuTarget(editor), Menus(std::make_unique<TMDEditorMenus>(&MenuTarget, &editor)) {}

TMDEditorInput::~TMDEditorInput() {
    if (Search) {
        Search->SetOnHide(nullptr);
        Search->Detach();
        delete Search.data();
    }
}

bool ImagesAwaitConsent(TMarkdownEditor& editor) {
    if (editor.Images().AllowRemote()) return false;
    const TMDDocument& document = editor.Session().Document();
    auto waits = [&](const TMDBlock& leaf) {
        for (const TMDRun& run : leaf.Runs())
            if (run.IsImage && editor.Images().Read(run.ImageSource(), document.BaseDirectory()).Status == imsDeferred)
                return true;
        return false;
    };
    for (int b = 0; b < document.Count(); ++b) {
        const TMDBlock* block = document.Block(b);
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c)
                if (waits(*table->Cell(c))) return true;
        } else if (waits(*block)) {
            return true;
        }
    }
    return false;
}

// ---- Set-up --------------------------------------------------------------------------------

void TMarkdownEditor::InitInput() {
    FInput = std::make_unique<TMDEditorInput>(*this);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    connect(FDragTimer, &QTimer::timeout, this, [this] { RunReportingErrors(this, [this] { DragTimerTick(); }); });
}

void TMarkdownEditor::DoneInput() { FInput.reset(); }

QMenu* TMarkdownEditor::ContextMenu() const { return FInput->Menus->ContextMenu(); }
QMenu* TMarkdownEditor::PasteMenu() const { return FInput->Menus->PasteMenu(); }
IMDEditorCommandTarget* TMarkdownEditor::CommandTarget() { return &FInput->Commands; }
TMDSearchDialog* TMarkdownEditor::SearchDialog() const { return FInput->Search; }
const QString& TMarkdownEditor::PreeditText() const { return FInput->Preedit; }

// ---- Clipboard --------------------------------------------------------------------------------

namespace {

TMDPasteHost PasteHostOf(TMarkdownEditor& editor) {
    TMDPasteHost host;
    if (editor.OnStoreImage())
        host.StoreImage = [&editor](const QByteArray& png, QString& source) { editor.OnStoreImage()(editor, png, source); };
    host.BeginUpdate = [&editor] { editor.BeginUpdate(); };
    host.EndUpdate = [&editor] { editor.EndUpdate(); };
    return host;
}

}  // namespace

void TMarkdownEditor::CopyMarkdown() { CopyDocumentMarkdown(*FSession, ExportMarkdown()); }
void TMarkdownEditor::CopySelection() { CopySelectionMarkdown(*FSession); }
void TMarkdownEditor::CopySelectionText() { quenlith::CopySelectionText(*FSession); }
void TMarkdownEditor::CutSelection() { quenlith::CutSelection(*FSession); }
void TMarkdownEditor::Paste() { PasteWithMode(pmMarkdown); }
void TMarkdownEditor::PasteMarkdown() { PasteWithMode(pmMarkdown); }
void TMarkdownEditor::PasteText() { PasteWithMode(pmPlainText); }
void TMarkdownEditor::PasteCode() { PasteWithMode(pmCode); }

void TMarkdownEditor::PasteContent(const QString& value, TMDPasteMode mode) {
    PasteTextAs(*FSession, value, mode, mode == pmAuto, PasteHostOf(*this));
}

bool TMarkdownEditor::CanPaste(TMDPasteMode mode) { return isEnabled() && CanPasteMode(*FSession, mode); }

void TMarkdownEditor::PasteWithMode(TMDPasteMode mode) { quenlith::PasteWithMode(*FSession, mode, PasteHostOf(*this)); }

// ---- Links, images and find ----------------------------------------------------------------

void TMarkdownEditor::EditLink() {
    if (FOnEditLink) {
        FOnEditLink(*this);
        return;
    }
    EditLinkDialog(this, *FSession);
}

void TMarkdownEditor::EditImage() {
    if (EditImageDialog(this, *FSession)) ScheduleImages();
}

void TMarkdownEditor::OpenLink(const QString& url) {
    if (FOnOpenLink) {
        FOnOpenLink(*this, url);
        return;
    }
    OpenDocumentLink(url);
}

void TMarkdownEditor::ShowFind(bool replaceMode) {
    if (!FInput->Search) {
        FInput->Search = new TMDSearchDialog(this);
        FInput->Search->SetOnHide([this] {
            if (isEnabled() && isVisible()) setFocus();
        });
    }
    FInput->Search->Prepare(FSession.get(), replaceMode);
}

void TMarkdownEditor::FindNext(bool backwards) {
    if (FInput->Search && !FInput->Search->Query().isEmpty()) {
        FInput->Search->Find(backwards);
        return;
    }
    ShowFind(false);
}

bool TMarkdownEditor::FindText(const QString& query, TMDSearchOptions options, bool backwards) {
    bool wrapped = false;
    return FindNextMatch(*FSession, query, options, backwards, wrapped);
}

int TMarkdownEditor::ReplaceAllText(const QString& query, const QString& replacement, TMDSearchOptions options) {
    return ReplaceAllMatches(*FSession, query, replacement, options);
}

// ---- Keys --------------------------------------------------------------------------------------

bool TMarkdownEditor::WantsTab() const {
    const TMDDocument& document = FSession->Document();
    const int block = FSession->Caret().Block;
    return block >= 0 && block < document.Count() && WantsTabKind(*document.Block(block));
}

bool TMarkdownEditor::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Tab leaves the editor from paragraphs and headings; lists, code and
        // tables keep it.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && WantsTab()) {
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Typing and moving belong to the editor; command keys with Ctrl are
        // the window's shortcuts first.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & kModifierMask;
        const bool command = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool editing = IsNavigationKey(key->key()) || IsEnter(key->key()) || key->key() == Qt::Key_Backspace ||
                             key->key() == Qt::Key_Delete || key->key() == Qt::Key_Escape ||
                             !TypeableKeyText(key->text(), key->modifiers()).isEmpty();
        if ((!command && editing) || (mods == Qt::ControlModifier && IsCtrlEditingKey(key->key()))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TMarkdownEditor::keyPressEvent(QKeyEvent* event) {
    bool handled = true;
    const bool ran = RunReportingErrors(this, [&] { handled = HandleKey(*event); });
    if (handled || !ran) event->accept();
    else event->ignore();
}

void TMarkdownEditor::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) UpdateHoverAt(FLastMouse, event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

bool TMarkdownEditor::HandleKey(QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & kModifierMask;
    const bool ctrl = mods & Qt::ControlModifier;
    bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    int key = event.key();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        shift = true;
    }
    if (key == Qt::Key_Control) UpdateHoverAt(FLastMouse, event.modifiers());

    const TMDDocument& document = FSession->Document();
    const TMDPosition caret = FSession->Caret();
    const TMDBlock& caretBlock = *document.Block(caret.Block);
    const bool inCell = caretBlock.Kind() == bkTable && caret.Cell >= 0;

    // 1. Table structure.
    if (mods == Qt::ControlModifier && inCell &&
        (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End)) {
        if (isEnabled() && !InputPending()) {
            FSession->BreakInputGroup();
            if (key == Qt::Key_PageUp) FSession->InsertTableRow(false);
            else if (key == Qt::Key_PageDown) FSession->InsertTableRow(true);
            else FSession->InsertTableColumn(key == Qt::Key_End);
        }
        return true;
    }
    // 2. Editing keys show a diagram's source first.
    if (key == Qt::Key_Backspace || key == Qt::Key_Tab || IsEnter(key) || key == Qt::Key_Delete ||
        (ctrl && (key == Qt::Key_V || key == Qt::Key_X)))
        ShowVisualSource(caretBlock.ID(), true);
    // 3.
    EnsureLayout();
    // 4. Find again.
    if (key == Qt::Key_F3) {
        FindNext(shift);
        return true;
    }
    // 5. Tab between table cells.
    if (key == Qt::Key_Tab && !ctrl && inCell) {
        FSession->MoveTableCell(!shift);
        return true;
    }
    // 6. A surrogate half arriving alone keeps the waiting half.
    const QString text = event.text();
    if (!(text.size() == 1 && text.at(0).isSurrogate())) FPendingHigh = 0;

    // The context menu from the keyboard (the menu key arrives as a context menu event).
    if (key == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        OpenContextMenuAtCaret();
        return true;
    }
    // Clipboard keys of keyboards that have them.
    switch (key) {
        case Qt::Key_Copy: CopySelection(); return true;
        case Qt::Key_Cut: CutSelection(); return true;
        case Qt::Key_Paste: Paste(); return true;
        default: break;
    }

    // Alt without Ctrl belongs to the window (menus, navigation).
    if (alt && !ctrl) return false;

    // 7. Commands with Ctrl.
    if (ctrl) {
        if (IsCtrlCommandKey(key)) FSession->BreakInputGroup();
        switch (key) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (shift) InsertListParagraph();
                else ExitCodeBlock();
                return true;
            case Qt::Key_A: FSession->SelectAll(); return true;
            case Qt::Key_B: ToggleBold(); return true;
            case Qt::Key_C:
                if (shift) CopySelectionText();
                else CopySelection();
                return true;
            case Qt::Key_F: ShowFind(false); return true;
            case Qt::Key_H: ShowFind(true); return true;
            case Qt::Key_I: ToggleItalic(); return true;
            case Qt::Key_K: EditLink(); return true;
            case Qt::Key_S:
                if (!FOnSaveRequested) return false;
                FOnSaveRequested(*this);
                return true;
            case Qt::Key_V:
                if (alt) PasteCode();
                else if (shift) PasteText();
                else Paste();
                return true;
            case Qt::Key_X: CutSelection(); return true;
            case Qt::Key_Z:
                if (shift) Redo();
                else Undo();
                return true;
            case Qt::Key_Y: Redo(); return true;
            default: break;
        }
        if (!IsCtrlEditingKey(key)) return false;
    }

    // 8. Navigation and editing.
    switch (key) {
        case Qt::Key_Backspace:
            if (ctrl) FSession->DeletePreviousWord();
            else FSession->Backspace(true);
            return true;
        case Qt::Key_Delete:
            if (ctrl) FSession->DeleteNextWord();
            else FSession->DeleteForward(true);
            return true;
        case Qt::Key_Tab:
            if (ctrl) return false;
            FSession->BreakInputGroup();
            if (FSession->IsCodeSelection(true) || caretBlock.Kind() == bkCode || caretBlock.Kind() == bkRaw) {
                FSession->IndentCode(shift);
            } else if (caretBlock.ListMember()) {
                FSession->ChangeListLevel(!shift);
            } else {
                focusNextPrevChild(!shift);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: FSession->Enter(); return true;
        case Qt::Key_Escape:
            if (ctrl) return false;
            MoveCaretTo(caret, false, false);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            if (FLayout->Count() == 0) return true;
            const QRectF rect = FLayout->CaretRect(caret, FCaretTrailing);
            const float page = ViewportHeight() - static_cast<float>(rect.height());
            const float dy = key == Qt::Key_PageUp ? -page : page;
            bool trailing = false;
            const TMDPosition hit = FLayout->HitTest(static_cast<float>(rect.left()),
                                                     static_cast<float>(rect.top()) + dy, trailing);
            MoveCaretTo(hit, shift, trailing);
            EnsureCaretVisible();
            return true;
        }
        case Qt::Key_Home:
        case Qt::Key_End: {
            const bool end = key == Qt::Key_End;
            TMDPosition p;
            if (ctrl) {
                p = end ? TMDPosition(document.Count() - 1, document.Block(document.Count() - 1)->TextLength())
                        : TMDPosition(0, 0);
            } else if (!end && caret.Cell < 0 && (caretBlock.Kind() == bkCode || caretBlock.Kind() == bkRaw)) {
                p = FSession->CodeHomePosition();
            } else if (FLayout->Count() > 0) {
                p = FLayout->LineEdge(caret, end, FCaretTrailing);
            } else {
                p = caret;
            }
            MoveCaretTo(p, shift, end);
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const bool left = key == Qt::Key_Left;
            TMDPosition p;
            if (FSession->HasSelection() && !shift) {
                TMDPosition s, e;
                FSession->SelectionBounds(s, e);
                p = left ? s : e;
            } else if (ctrl) {
                p = left ? FSession->PreviousWordPosition(caret) : FSession->NextWordPosition(caret);
            } else {
                p = left ? FSession->PreviousPosition(caret) : FSession->NextPosition(caret);
            }
            MoveCaretTo(p, shift, left);
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (FLayout->Count() == 0) return true;
            if (FPreferredX < 0) FPreferredX = static_cast<float>(FLayout->CaretRect(caret, FCaretTrailing).left());
            bool trailing = false;
            const TMDPosition p =
                FLayout->Vertical(caret, FCaretTrailing, key == Qt::Key_Up ? -1 : 1, FPreferredX, trailing);
            MoveCaretTo(p, shift, trailing, true);
            return true;
        }
        case Qt::Key_Insert:
            if (mods == Qt::ShiftModifier) {
                Paste();
                return true;
            }
            return false;
        default: break;
    }
    if (ctrl) return false;

    // Characters. Control characters and keys with Alt or Meta type nothing.
    if (text.isEmpty()) return false;
    const QString typeable = TypeableKeyText(text, event.modifiers());
    if (typeable.isEmpty()) return !(mods & Qt::MetaModifier);
    ShowVisualSource(caretBlock.ID(), true);
    const QString joined = JoinSurrogates(typeable, FPendingHigh);
    if (!joined.isEmpty()) FSession->TypeText(joined);
    return true;
}

// ---- Input method ----------------------------------------------------------------------------

void TMarkdownEditor::inputMethodEvent(QInputMethodEvent* event) {
    RunReportingErrors(this, [&] {
        const QString preedit = event->preeditString();
        if (!preedit.isEmpty() && !FIMEComposing) {
            ShowVisualSource(FSession->Document().Block(FSession->Caret().Block)->ID(), true);
            FIMEComposing = true;
        }
        const QString commit = TypeableText(event->commitString());
        if (event->replacementLength() > 0 || !commit.isEmpty()) {
            FPendingHigh = 0;
            if (event->replacementLength() > 0 && !FSession->HasSelection()) {
                // The input method replaces text around the caret in its block.
                const TMDPosition caret = FSession->Caret();
                const int length = FSession->Document().TextBlock(caret)->TextLength();
                const int start = std::clamp(caret.Offset + event->replacementStart(), 0, length);
                const int end = std::clamp(start + event->replacementLength(), start, length);
                FSession->SetSelection(TMDPosition(caret.Block, caret.Cell, start),
                                       TMDPosition(caret.Block, caret.Cell, end));
            }
            FSession->ReplaceSelection(commit);
        }
        FInput->Preedit = preedit;
        FInput->PreeditCursor = static_cast<int>(preedit.size());
        for (const QInputMethodEvent::Attribute& a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor) FInput->PreeditCursor = std::clamp(a.start, 0, static_cast<int>(preedit.size()));
        if (preedit.isEmpty() && FIMEComposing) {
            FIMEComposing = false;
            if (FVisuals) SyncVisuals();
        }
        FCaretVisible = true;
        Repaint();
    });
    event->accept();
}

QVariant TMarkdownEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TMDPosition caret = FSession->Caret();
    const TMDBlock* leaf = FSession->Document().TextBlock(caret);
    switch (query) {
        case Qt::ImEnabled: return isEnabled();
        case Qt::ImCursorRectangle: return CaretPixelRect().translated(viewport()->pos());
        case Qt::ImFont: return font();
        case Qt::ImCursorPosition: return caret.Offset;
        case Qt::ImAnchorPosition: {
            const TMDPosition anchor = FSession->Anchor();
            return anchor.Block == caret.Block && anchor.Cell == caret.Cell ? anchor.Offset : caret.Offset;
        }
        case Qt::ImSurroundingText: return leaf ? leaf->Text() : QString();
        case Qt::ImCurrentSelection: {
            TMDPosition a, z;
            return FSession->InlineSelection(a, z) ? FSession->SelectedText() : QString();
        }
        case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TMarkdownEditor::PaintInputOverlay(QPainter& painter) {
    if (FInput->Preedit.isEmpty() || FLayout->Count() == 0) return;
    const TMDPosition caret = FSession->Caret();
    const QRectF rect = FLayout->CaretRect(caret, FCaretTrailing);
    const TMDBlockView& view = FLayout->TextView(caret);
    QFont font = view.TextLayout ? view.TextLayout->font() : this->font();
    QTextLayout layout(FInput->Preedit, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const TMDColorPalette colors = ColorPalette();
    const float s = static_cast<float>(Dpi()) / 96.0f;
    painter.save();
    painter.scale(s, s);
    const QPointF origin(rect.left(), rect.top() - FScrollY);
    const qreal height = std::max(rect.height(), line.height());
    // A framed box at the caret: the composition reads as pending, apart
    // from the text it covers.
    const qreal pad = 3;
    const QRectF box(origin.x(), origin.y() - 1, line.naturalTextWidth() + 2 * pad, height + 2);
    painter.setPen(QPen(PaletteColor(colors.Border), 1));
    painter.setBrush(PaletteColor(colors.Code));
    painter.drawRect(box);
    painter.setPen(PaletteColor(colors.Text));
    const qreal top = origin.y() + (height - line.height()) / 2;
    line.draw(&painter, QPointF(origin.x() + pad, top));
    painter.drawLine(QPointF(origin.x() + pad, top + line.ascent() + 2),
                     QPointF(origin.x() + pad + line.naturalTextWidth(), top + line.ascent() + 2));
    const qreal x = origin.x() + pad + line.cursorToX(FInput->PreeditCursor);
    painter.drawLine(QPointF(x, top), QPointF(x, top + line.height()));
    painter.restore();
}

}  // namespace quenlith
