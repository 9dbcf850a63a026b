#pragma once

// The document properties dialog: name, icon, role, favourite and completed
// marks, tags and comment of one document, with a drop-down tag picker built
// on the tag cloud. It edits a copy; only when the user saves are the edited
// fields written back into the caller's node. Storing the node is the
// caller's job.

#include "shell/themes.h"
#include "storage/types.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QAction;

namespace quenlith {

class TPromptTagCloud;

class TNodePropertiesForm : public QDialog {
    Q_OBJECT
public:
    // Images: the document icons for the preview and the tag button (the
    // button is shown only with images).
    TNodePropertiesForm(QWidget* owner, const TIconList* images, const QList<TTagUsage>& availableTags, bool dark);

    // Raises EArgumentError "Document properties" for anything but a document
    // and EInvalidOperation "Item is unavailable" for one in the Trash.
    void Load(const TLibraryNode& node);
    // Writes the edited fields into Node.
    void Store(TLibraryNode& node) const;

    // Shows the dialog for Node; true (and Node edited) when the user saved.
    static bool Edit(QWidget* owner, const TIconList* images, TLibraryNode& node, const QList<TTagUsage>& availableTags,
                     bool dark);

    // The Save button: validates, and closes with OK when all is well.
    void Save();
    bool PickerOpen() const;
    void OpenPicker();
    void ClosePicker(bool focusTags);
    TPromptTagCloud* TagPicker() const { return FTagPicker; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowIcon(int index);
    void RoleChanged(int role);
    void TagPicked();
    void Warn(const QString& message);

    const TIconList* FImages;
    QList<TTagUsage> FTags;
    QLineEdit* FName = nullptr;
    QComboBox* FIcon = nullptr;
    QLabel* FIconPreview = nullptr;
    QLabel* FRoleLabel = nullptr;
    QComboBox* FRole = nullptr;
    QCheckBox* FFavorite = nullptr;
    QCheckBox* FCompleted = nullptr;
    QLineEdit* FTagsEdit = nullptr;
    QAction* FTagButton = nullptr;
    QPlainTextEdit* FComment = nullptr;
    QWidget* FButtonPanel = nullptr;
    QPushButton* FSave = nullptr;
    QPushButton* FCancel = nullptr;
    QFrame* FPickerPanel = nullptr;
    TPromptTagCloud* FTagPicker = nullptr;
    bool FLoading = false;
};

}  // namespace quenlith
