#pragma once

// The linked-context dialog: edits the direct links of one folder or
// document (which rule, skill and context documents it links, their order,
// which are enabled and, for folders, which also apply to subfolders); for a
// document it also lists the effective links it inherits and lets the user
// exclude one. Nothing is written until Save; a failed save keeps the dialog
// open with the edits intact.

#include "navigation/bindings_editor.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace quenlith {

class TBindingsForm : public QDialog {
    Q_OBJECT
public:
    enum TCommand { cmdMoveUp = 1, cmdMoveDown = 2, cmdRemove = 3, cmdAdd = 4, cmdExclude = 5, cmdSave = 6, cmdCancel = 7 };

    // Reads the links; raises what the library raises, and EInvalidOperation
    // "Item is unavailable" for a node in the Trash.
    TBindingsForm(QWidget* owner, IAppRepository& repository, const TLibraryNode& node);
    static TBindingsForm* CreateFor(QWidget* owner, IAppRepository& repository, const TLibraryNode& node);
    // Shows the dialog; true when it closed after a successful save.
    static bool Execute(QWidget* owner, IAppRepository& repository, const TLibraryNode& node);

    void Command(int tag);
    const TBindingsEditor& Editor() const { return FEditor; }

private:
    void FillDirect(int select);
    void ShowChildrenOption();

    IAppRepository& FRepository;
    TBindingsEditor FEditor;
    QListWidget* FList = nullptr;
    QListWidget* FInherited = nullptr;
    QComboBox* FChooser = nullptr;
    QCheckBox* FChildren = nullptr;
    QPushButton* FExclude = nullptr;
    bool FFilling = false;
};

}  // namespace quenlith
