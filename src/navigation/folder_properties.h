#pragma once

// The folder properties dialog: name, one of eight folder colours, tags and
// comment of one folder. It edits a copy; only when the user saves are the
// edited fields written back into the caller's node.

#include "shell/themes.h"
#include "storage/types.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quenlith {

class TFolderPropertiesForm : public QDialog {
    Q_OBJECT
public:
    explicit TFolderPropertiesForm(QWidget* owner);

    // Raises EArgumentError "Folder properties" for anything but a folder and
    // EInvalidOperation "Item is unavailable" for one in the Trash.
    void Load(const TLibraryNode& node);
    void Store(TLibraryNode& node) const;
    static bool Edit(QWidget* owner, TLibraryNode& node);

    void Save();
    int ChosenColor() const { return FColor; }
    void ChooseColor(int color);

private:
    void ShowPreview();
    void Warn(const QString& message);

    TIconList FColorImages;
    QLineEdit* FName = nullptr;
    QLabel* FPreview = nullptr;
    QButtonGroup* FColorButtons = nullptr;
    QLineEdit* FTagsEdit = nullptr;
    QPlainTextEdit* FComment = nullptr;
    QPushButton* FSave = nullptr;
    QPushButton* FCancel = nullptr;
    int FColor = 0;
};

}  // namespace quenlith
