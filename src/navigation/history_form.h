#pragma once

// The document history dialog: the stored revisions of one document, the
// Markdown of the selected revision, and a way to restore it. The dialog
// changes nothing in the library; the chosen text goes into the editor as one
// undoable edit (RunDocumentHistory) and the caller saves.

#include "navigation/history_browser.h"

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace quenlith {

class TMarkdownEditor;

class THistoryForm : public QDialog {
    Q_OBJECT
public:
    // Lists the revisions (errors of the library propagate) and shows the newest.
    THistoryForm(QWidget* owner, IAppRepository& repository, std::int64_t documentID);
    static THistoryForm* CreateFor(QWidget* owner, IAppRepository& repository, std::int64_t documentID);
    // True, with the shown revision's Markdown, when the user chose to restore it.
    static bool Execute(QWidget* owner, IAppRepository& repository, std::int64_t documentID, QString& markdown);

    const THistoryBrowser& Browser() const { return FBrowser; }
    void ShowLine(int line);

private:
    IAppRepository& FRepository;
    THistoryBrowser FBrowser;
    QListWidget* FList = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QPushButton* FRestore = nullptr;
};

// The history command: shows the document's history and puts the chosen
// revision into the editor as one undoable edit. True when a revision was
// restored (the caller then asks the document controller to save). Errors
// (pending text input, for one) propagate.
bool RunDocumentHistory(QWidget* owner, IAppRepository& repository, std::int64_t documentID, TMarkdownEditor& editor);

}  // namespace quenlith
