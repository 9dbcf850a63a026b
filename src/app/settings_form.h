#pragma once

#include "shell/app_settings.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace quenlith {

class TQuenlithFileAssociations;

// Limits a dialog to the work area of its owner's screen, less a margin of
// 12 pixels on each side, and centres it on the owner.
void FitDialogToOwner(QDialog& dialog, QWidget* owner);

// The modal "Application settings" dialog: appearance, file associations,
// editing and system tray. It edits the settings in place only when the user
// saves. The interface language changes only when the user picks another
// one: the built-in English is always offered, and a stored language without
// a language file stays listed and selected.
class TApplicationSettingsForm : public QDialog {
    Q_OBJECT
public:
    using TAssociationsFactory = std::function<std::unique_ptr<TQuenlithFileAssociations>()>;

    // SpellingLanguages: the tags the spelling service offers. Associations
    // makes the registration object (by default for this executable and the
    // user's own folders).
    TApplicationSettingsForm(QWidget* owner, const QStringList& spellingLanguages,
                             const QString& languagesFolder, TAssociationsFactory associations = {});
    ~TApplicationSettingsForm() override;

    void LoadFrom(const TBrindleAppSettings& settings);
    void StoreInto(TBrindleAppSettings& settings) const;

    // Shows the dialog for Settings; true (and Settings changed) on Save.
    static bool Edit(QWidget* owner, TBrindleAppSettings& settings, const QStringList& spellingLanguages);

    QString AssociationStatus() const;

private:
    void RegisterTypes();
    void ChooseDefaults();
    void ShowError(const QString& message);

    TAssociationsFactory FAssociations;
    QTabWidget* FPages = nullptr;
    QCheckBox* FDarkCheck = nullptr;
    QCheckBox* FSidebarCheck = nullptr;
    QCheckBox* FFavoriteColumnCheck = nullptr;
    QCheckBox* FCompletedColumnCheck = nullptr;
    QCheckBox* FTagsColumnCheck = nullptr;
    QCheckBox* FCommentColumnCheck = nullptr;
    QComboBox* FLanguageCombo = nullptr;
    QLabel* FAssociationStatus = nullptr;
    QCheckBox* FAutosaveCheck = nullptr;
    QSpinBox* FDelayEdit = nullptr;
    QSpinBox* FZoomEdit = nullptr;
    QCheckBox* FSpellingCheck = nullptr;
    QComboBox* FSpellingCombo = nullptr;
    QCheckBox* FMinimizeToTrayCheck = nullptr;
    QComboBox* FTrayCloseCombo = nullptr;
    QString FLanguagesFolder;
};

}  // namespace quenlith
