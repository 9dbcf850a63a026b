#pragma once

// The editor as accessibility clients (screen readers, end-to-end tests) see
// it: an editable text whose characters are the document's plain text. The
// caret and the selection are readable and settable; insertions and
// deletions go through the editing session, so they are undoable like
// typing. Requests that cannot run (pending text input, a refused command)
// change nothing.

#include <QAccessibleWidget>

namespace quenlith {

class TMarkdownEditor;

// Registers the interface factory once per process.
void InstallEditorAccessibility();

class TMDAccessibleEditor : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TMDAccessibleEditor(TMarkdownEditor* editor);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    // Text
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Editable text
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TMarkdownEditor* Editor() const;
    void Edit(int startOffset, int endOffset, const QString& text, bool typing);
};

}  // namespace quenlith
