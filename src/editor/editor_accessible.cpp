#include "editor/editor_accessible.h"

#include "editor/editor_errors.h"
#include "editor/layout.h"
#include "editor/markdown_editor.h"
#include "editor/plain_text_map.h"
#include "markdown/session.h"

#include <algorithm>

namespace quenlith {

namespace {

QAccessibleInterface* EditorFactory(const QString&, QObject* object) {
    if (auto* editor = qobject_cast<TMarkdownEditor*>(object)) return new TMDAccessibleEditor(editor);
    return nullptr;
}

}  // namespace

void InstallEditorAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(EditorFactory);
        return true;
    }();
    (void)installed;
}

TMDAccessibleEditor::TMDAccessibleEditor(TMarkdownEditor* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText) {}

TMarkdownEditor* TMDAccessibleEditor::Editor() const { return static_cast<TMarkdownEditor*>(widget()); }

void* TMDAccessibleEditor::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TMDAccessibleEditor::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return Editor()->AccessibleText().Text();
    return QAccessibleWidget::text(t);
}

QAccessible::State TMDAccessibleEditor::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

void TMDAccessibleEditor::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const TMDSession& session = Editor()->Session();
    if (selectionIndex != 0 || !session.HasSelection()) return;
    TMDPosition start, end;
    session.SelectionBounds(start, end);
    const TMDPlainTextMap& map = Editor()->AccessibleText();
    *startOffset = map.OffsetOf(start);
    *endOffset = map.OffsetOf(end);
}

int TMDAccessibleEditor::selectionCount() const { return Editor()->Session().HasSelection() ? 1 : 0; }

void TMDAccessibleEditor::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TMDAccessibleEditor::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    TMDSession& session = Editor()->Session();
    RunReportingErrors(Editor(), [&] { session.SetSelection(session.Caret(), session.Caret()); });
}

void TMDAccessibleEditor::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    TMarkdownEditor* editor = Editor();
    RunReportingErrors(editor, [&] {
        const TMDPlainTextMap& map = editor->AccessibleText();
        editor->Session().SetSelection(map.PositionOf(startOffset), map.PositionOf(endOffset));
    });
}

int TMDAccessibleEditor::cursorPosition() const {
    return Editor()->AccessibleText().OffsetOf(Editor()->Session().Caret());
}

void TMDAccessibleEditor::setCursorPosition(int position) {
    TMarkdownEditor* editor = Editor();
    RunReportingErrors(editor, [&] {
        const TMDPosition p = editor->AccessibleText().PositionOf(position);
        editor->Session().SetSelection(p, p);
    });
}

QString TMDAccessibleEditor::text(int startOffset, int endOffset) const {
    const QString& all = Editor()->AccessibleText().Text();
    const int start = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    const int end = endOffset < 0 ? static_cast<int>(all.size()) : std::clamp(endOffset, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
}

int TMDAccessibleEditor::characterCount() const { return Editor()->AccessibleText().Length(); }

QRect TMDAccessibleEditor::characterRect(int offset) const {
    TMarkdownEditor* editor = Editor();
    editor->EnsureLayout();
    const TMDLayout& layout = editor->DocumentLayout();
    if (layout.Count() == 0) return QRect();
    const TMDPlainTextMap& map = editor->AccessibleText();
    const QRectF here = layout.CaretRect(map.PositionOf(offset), false);
    const QRectF next = layout.CaretRect(map.PositionOf(offset + 1), false);
    const qreal width = next.top() == here.top() && next.left() > here.left() ? next.left() - here.left() : here.width();
    const float s = editor->ToPixels(1);
    const QRectF pixels(here.left() * s, (here.top() - editor->ScrollPosition()) * s, width * s, here.height() * s);
    const QPoint origin = editor->viewport()->mapToGlobal(QPoint(0, 0));
    return pixels.toAlignedRect().translated(origin);
}

int TMDAccessibleEditor::offsetAtPoint(const QPoint& point) const {
    TMarkdownEditor* editor = Editor();
    editor->EnsureLayout();
    const QPoint local = editor->viewport()->mapFromGlobal(point);
    bool trailing = false;
    const TMDPosition p = editor->DocumentLayout().HitTest(
        editor->ToLayoutUnits(static_cast<float>(local.x())),
        editor->ToLayoutUnits(static_cast<float>(local.y())) + editor->ScrollPosition(), trailing);
    return editor->AccessibleText().OffsetOf(p);
}

void TMDAccessibleEditor::scrollToSubstring(int startIndex, int) {
    TMarkdownEditor* editor = Editor();
    RunReportingErrors(editor, [&] {
        editor->EnsureLayout();
        if (editor->DocumentLayout().Count() == 0) return;
        const QRectF r = editor->DocumentLayout().CaretRect(editor->AccessibleText().PositionOf(startIndex), false);
        const float top = static_cast<float>(r.top());
        if (top < editor->ScrollPosition() || r.bottom() > editor->ScrollPosition() + editor->ViewportHeight())
            editor->ScrollTo(top - 12);
    });
}

QString TMDAccessibleEditor::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return QString();
}

void TMDAccessibleEditor::Edit(int startOffset, int endOffset, const QString& text, bool typing) {
    TMarkdownEditor* editor = Editor();
    if (editor->InputPending() || !editor->isEnabled()) return;
    RunReportingErrors(editor, [&] {
        const TMDPlainTextMap& map = editor->AccessibleText();
        const TMDPosition start = map.PositionOf(std::min(startOffset, endOffset));
        const TMDPosition end = map.PositionOf(std::max(startOffset, endOffset));
        TMDSession& session = editor->Session();
        session.SetSelection(start, end);
        if (typing)
            session.TypeText(text);
        else
            session.ReplaceSelection(text);
    });
}

void TMDAccessibleEditor::deleteText(int startOffset, int endOffset) {
    if (startOffset == endOffset) return;
    Edit(startOffset, endOffset, QString(), false);
}

void TMDAccessibleEditor::insertText(int offset, const QString& text) {
    if (text.isEmpty()) return;
    Edit(offset, offset, text, true);
}

void TMDAccessibleEditor::replaceText(int startOffset, int endOffset, const QString& text) {
    Edit(startOffset, endOffset, text, false);
}

}  // namespace quenlith
