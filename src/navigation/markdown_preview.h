#pragma once

// The assembled-prompt preview: the Markdown of an assembled prompt,
// read-only, with the list of its sources in assembly order, and a way back
// into the linked-context dialog. "Copy all" copies the text exactly as it
// was assembled.

#include "navigation/assembled_preview.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace quenlith {

class TMarkdownPreviewForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kConfigureResult = 4;
    static constexpr int kCloseResult = 1;

    explicit TMarkdownPreviewForm(QWidget* owner);

    // Fills the preview with the prompt, its assembled text and its sources.
    void LoadAssembled(const TLibraryNode& prompt, const TAssembledPrompt& assembled, IAppRepository& repository);
    // Shows the preview; true when the user chose to edit the linked context.
    static bool ExecuteAssembled(QWidget* owner, const TLibraryNode& prompt, const TAssembledPrompt& assembled,
                                 IAppRepository& repository);

    QString Markdown() const { return FMarkdown; }
    void CopyAll();
    void SetWrap(bool wrap);

private:
    void LoadText(const QString& title, const QString& markdown);

    QString FMarkdown;
    QLabel* FSummary = nullptr;
    QLabel* FSourcesHint = nullptr;
    QTabWidget* FPages = nullptr;
    QWidget* FMarkdownTab = nullptr;
    QWidget* FSourcesTab = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QTreeWidget* FSources = nullptr;
    QCheckBox* FWrap = nullptr;
    QPushButton* FConfigure = nullptr;
    QPushButton* FCopy = nullptr;
    QPushButton* FClose = nullptr;
};

// The preview command: assembles the prompt with the open tabs' texts and
// shows it; when the user asks to edit the linked context, the linked-context
// dialog opens, and after it is saved the prompt is assembled and shown
// again. Errors propagate to the caller.
void RunAssembledPreview(QWidget* owner, IAppRepository& app, ILibraryRepository& library, std::int64_t promptID,
                         IOpenTabTexts* tabs);

}  // namespace quenlith
