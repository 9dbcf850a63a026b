#pragma once

// What the editor control keeps for its keyboard, mouse, input-method,
// menu, clipboard and find handling (editor_input.cpp and
// editor_mouse.cpp implement those members of TMarkdownEditor). The control
// owns one of these for its whole life.

#include "editor/editor_commands.h"
#include "editor/editor_menus.h"
#include "editor/search_dialog.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace quenlith {

class TMarkdownEditor;

// The editor as the editor commands see it.
class TMDEditorCommandTarget final : public IMDEditorCommandTarget {
public:
    explicit TMDEditorCommandTarget(TMarkdownEditor& editor) : FEditor(editor) {}
    TMDSession& CommandSession() override;
    bool CommandsEnabled() const override;
    bool InputPending() const override;
    void EditLink() override;
    void EditImage() override;
    void InsertHorizontalRule() override;
    QWidget* CommandWidget() override;

private:
    TMarkdownEditor& FEditor;
};

// The editor as its menus see it.
class TMDEditorMenuTarget final : public IMDEditorMenuTarget {
public:
    explicit TMDEditorMenuTarget(TMarkdownEditor& editor) : FEditor(editor) {}
    bool MenuEnabled() const override;
    bool MenuInputPending() const override;
    TMDSession& MenuSession() override;
    bool MenuHasText() override;
    bool MenuCanPaste(TMDPasteMode mode) override;
    TMDSpelling* MenuSpelling() override;
    const TMDVisualBlock* MenuVisual(std::int64_t blockID) override;
    bool MenuCanViewVisual() override;
    bool MenuImagesAwaitConsent() override;
    void MenuCommand(int tag, const TMDPosition& position) override;
    void MenuPaste(TMDPasteMode mode) override;
    void MenuVisualCommand(int tag, std::int64_t blockID) override;
    void MenuSpellingCommand(int tag, const TMDSpellingIssue& issue, const QString& suggestion) override;
    void MenuFocusEditor() override;

private:
    TMarkdownEditor& FEditor;
};

struct TMDEditorInput {
    explicit TMDEditorInput(TMarkdownEditor& editor);
    ~TMDEditorInput();

    TMDEditorCommandTarget Commands;
    TMDEditorMenuTarget MenuTarget;
    std::unique_ptr<TMDEditorMenus> Menus;
    // Created on the first find request, kept until the editor goes.
    QPointer<TMDSearchDialog> Search;
    // The input method's composition, drawn at the caret; never in the document.
    QString Preedit;
    int PreeditCursor = 0;
};

// Some image of the document waits for the consent to load remote images.
bool ImagesAwaitConsent(TMarkdownEditor& editor);

}  // namespace quenlith
