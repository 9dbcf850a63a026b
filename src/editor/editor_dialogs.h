#pragma once

// The editor's modal link and image dialogs. Each runs on the session it is
// given and changes it only when the user confirms; errors of the session's
// commands (bad values, the inline selection rule) propagate to the caller
// after the dialog has closed.

#include "markdown/model.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace quenlith {

class TMDSession;

// ---- Link dialog -------------------------------------------------------------

// What the link dialog edits: the selection, or else the link at the caret,
// or else the caret itself.
struct TMDLinkEdit {
    TMDPosition Start;
    TMDPosition End;
    QString Text;          // the text of the range
    bool HasImage = false;  // the range holds an image: its text cannot be edited
    bool Found = false;     // a link was found at the caret or selection start
    QString URL;
    QString Title;
};

// Raises EArgumentError("Select text within one paragraph or table cell")
// unless the selection lies within one paragraph or table cell.
TMDLinkEdit PrepareLinkEdit(const TMDSession& session);

class TMDLinkDialog : public QDialog {
    Q_OBJECT
public:
    // Modal results, also the suffix of each button's name.
    static constexpr int kResultOK = 1;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultRemove = 5;

    TMDLinkDialog(const TMDLinkEdit& edit, QWidget* owner);

    QString LinkText() const;
    QString Address() const;
    QString LinkTitle() const;

private:
    QLineEdit* FText = nullptr;
    QLineEdit* FAddress = nullptr;
    QLineEdit* FTitle = nullptr;
};

// Runs the link dialog on the session; True when the session was changed.
bool EditLinkDialog(QWidget* editor, TMDSession& session);

// ---- Image dialog ------------------------------------------------------------

// The reference the image dialog writes for a chosen file: its full path
// with "%", "#", "?" and control characters percent-encoded, so that
// resolving the reference gives back that file.
QString ImageReferenceForFile(const QString& fileName);

class TMDImageDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for an existing image file; an empty answer cancels.
    using TFileChooser = std::function<QString(TMDImageDialog& sender)>;

    explicit TMDImageDialog(QWidget* owner);

    QLineEdit* SourceEdit() const { return FSource; }
    QLineEdit* AltEdit() const { return FAlt; }
    QLineEdit* TitleEdit() const { return FTitle; }
    // Lets the user choose a file; its reference replaces the source text.
    void Browse();

    // Replaces the file dialog of every image dialog (tests).
    static void SetFileChooser(TFileChooser chooser);

private:
    QLineEdit* FSource = nullptr;
    QLineEdit* FAlt = nullptr;
    QLineEdit* FTitle = nullptr;
};

// Runs the image dialog on the session; True when the session was changed.
bool EditImageDialog(QWidget* editor, TMDSession& session);

}  // namespace quenlith
