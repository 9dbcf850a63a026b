#pragma once

// The editor's modeless find and replace dialog. It acts directly on the
// session it was last prepared with and reports every outcome in its status
// line; it never raises. The editor keeps one dialog for its whole life.

#include "markdown/find.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlith {

class TMDSession;

class TMDSearchDialog : public QDialog {
    Q_OBJECT
public:
    // The longest selection that becomes the query.
    static constexpr int kMaxSelectionQuery = 256;

    explicit TMDSearchDialog(QWidget* owner = nullptr);
    ~TMDSearchDialog() override;

    // Attaches the session, shows the replace controls in replace mode, takes
    // a one-line selection of at most 256 characters as the query, then shows
    // the dialog with the query selected.
    void Prepare(TMDSession* session, bool replaceMode);
    // Forgets the session (the editor is going away).
    void Detach() { FSession = nullptr; }
    // Searches from the current selection; True when a match was selected.
    bool Find(bool backwards);
    void Replace();
    void ReplaceAll();

    QString Query() const;
    void SetQuery(const QString& query);
    TMDSearchOptions Options() const;
    QString Status() const;
    bool ReplaceMode() const { return FReplaceMode; }
    // Called when the dialog is hidden (the editor takes the focus back).
    void SetOnHide(std::function<void()> handler) { FOnHide = std::move(handler); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void ShowKeyboardHelp();
    void SetStatus(const QString& text);

    TMDSession* FSession = nullptr;
    QLineEdit* FQuery = nullptr;
    QLineEdit* FReplacement = nullptr;
    QCheckBox* FCase = nullptr;
    QCheckBox* FWord = nullptr;
    QLabel* FStatus = nullptr;
    QLabel* FReplaceLabel = nullptr;
    QPushButton* FReplace = nullptr;
    QPushButton* FReplaceAll = nullptr;
    bool FReplaceMode = false;
    std::function<void()> FOnHide;
};

}  // namespace quenlith
