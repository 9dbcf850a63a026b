#pragma once

// The dialogs of the save decisions: where an external file's changes go,
// and what to do when a closing tab's final save failed. Both are fitted to
// their owner's screen. StandardSaveQuestions puts the standard message and
// input boxes and the external-save dialog behind TSaveQuestions.

#include "workspace/save_decisions.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quenlith {

// Scales nothing itself (Qt scales by the screen's pixel ratio) but keeps
// the dialog inside its owner's screen, 12 pixels (scaled) from each edge,
// and centres it on the owner.
void FitToOwnerScreen(QDialog& dialog, QWidget* owner);

class TExternalSaveForm : public QDialog {
    Q_OBJECT
public:
    TExternalSaveForm(QWidget* owner, const QString& fileName, bool closing, const QString& title);

    // esCancel unless a destination button closed the dialog.
    static TExternalSaveDecision Execute(QWidget* owner, const QString& fileName, bool closing, QString& title);

    TExternalSaveDecision Decision() const { return FDecision; }
    QString Title() const;

    QLabel* QuestionLabel = nullptr;
    QLabel* FileLabel = nullptr;
    QLabel* HintLabel = nullptr;
    QLabel* NameLabel = nullptr;
    QLineEdit* NameEdit = nullptr;
    QPushButton* FileButton = nullptr;
    QPushButton* LibraryButton = nullptr;
    QPushButton* DiscardButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Choose(TExternalSaveDecision decision);
    QString FFileName;
    TExternalSaveDecision FDecision = esCancel;
};

class TSaveErrorForm : public QDialog {
    Q_OBJECT
public:
    enum TResult { srRetry = 1, srExport = 2, srDiscard = 3, srKeepWorking = 4 };

    TSaveErrorForm(QWidget* owner, const QString& title, const QString& error);
    // 1 retry, 2 export, 3 discard, 4 (or closing the window) keep working.
    static int Execute(QWidget* owner, const QString& title, const QString& error);

    QPlainTextEdit* ErrorMemo = nullptr;
    QPushButton* RetryButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* DiscardButton = nullptr;
    QPushButton* ContinueButton = nullptr;
};

// Message boxes, input boxes and TExternalSaveForm owned by Owner.
TSaveQuestions StandardSaveQuestions(QWidget* owner, std::function<bool()> ensureLibrary);

}  // namespace quenlith
