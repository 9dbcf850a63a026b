#pragma once

// The document history dialog: the stored revisions of one document, the
// Markdown of the selected revision, and a way to restore it. The dialog
// changes nothing in the library; the caller puts the chosen text into the
// editor as one undoable edit (RestoreVersionInto) and saves.

#include "navigation/history_browser.h"

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace quenlith {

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

}  // namespace quenlith
