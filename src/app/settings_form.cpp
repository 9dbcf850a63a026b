#include "app/settings_form.h"

#include "platform/errors.h"
#include "app/default_apps_dialog.h"
#include "shell/file_associations.h"
#include "shell/language_files.h"
#include "shell/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quenlith {
namespace {

constexpr int kDialogMargin = 12;

template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* check(QWidget* parent, const char* name, const TextConstant& caption) {
    return named(new QCheckBox(LookupText(caption), parent), name);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QWidget* buddy = nullptr) {
    auto* result = named(new QLabel(text, parent), name);
    if (buddy) {
        result->setBuddy(buddy);
        buddy->setAccessibleName(text);
    }
    return result;
}

QLabel* hint(QWidget* parent, const char* name, const QString& text) {
    auto* result = label(parent, name, text);
    result->setWordWrap(true);
    result->setForegroundRole(QPalette::PlaceholderText);
    return result;
}

}  // namespace

void FitDialogToOwner(QDialog& dialog, QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : dialog.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry().adjusted(kDialogMargin, kDialogMargin, -kDialogMargin,
                                                            -kDialogMargin);
    dialog.adjustSize();
    QSize size = dialog.size().boundedTo(area.size());
    dialog.resize(size);
    const QRect anchor = owner && owner->isVisible() ? owner->frameGeometry() : area;
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(anchor.center());
    placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() - size.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    dialog.move(placed.topLeft());
}

TApplicationSettingsForm::TApplicationSettingsForm(QWidget* owner, const QStringList& spellingLanguages,
                                                   const QString& languagesFolder, TAssociationsFactory associations)
    : QDialog(owner), FAssociations(std::move(associations)), FLanguagesFolder(languagesFolder) {
    setObjectName(QStringLiteral("ApplicationSettingsForm"));
    setWindowTitle(LookupText(SSettingsTitle));
    if (!FAssociations)
        FAssociations = [] {
            return std::make_unique<TQuenlithFileAssociations>(
                QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        };

    auto* layout = new QVBoxLayout(this);
    FPages = named(new QTabWidget(this), "PageControl");
    layout->addWidget(FPages, 1);

    // Appearance.
    auto* appearance = named(new QWidget(FPages), "AppearancePage");
    auto* appearanceLayout = new QVBoxLayout(appearance);
    FDarkCheck = check(appearance, "DarkCheck", SDarkThemeCheck);
    FSidebarCheck = check(appearance, "SidebarCheck", SShowSidebar);
    FFavoriteColumnCheck = check(appearance, "FavoriteColumnCheck", SShowFavoriteColumn);
    FCompletedColumnCheck = check(appearance, "CompletedColumnCheck", SShowCompletedColumn);
    FTagsColumnCheck = check(appearance, "TagsColumnCheck", SShowTagsColumn);
    FCommentColumnCheck = check(appearance, "CommentColumnCheck", SShowCommentColumn);
    for (QWidget* w : {static_cast<QWidget*>(FDarkCheck), static_cast<QWidget*>(FSidebarCheck),
                       static_cast<QWidget*>(FFavoriteColumnCheck), static_cast<QWidget*>(FCompletedColumnCheck),
                       static_cast<QWidget*>(FTagsColumnCheck), static_cast<QWidget*>(FCommentColumnCheck)})
        appearanceLayout->addWidget(w);
    appearanceLayout->addSpacing(8);
    FLanguageCombo = named(new QComboBox(appearance), "LanguageCombo");
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(label(appearance, "LanguageLabel", LookupText(SLanguage), FLanguageCombo));
    languageRow->addWidget(FLanguageCombo, 1);
    appearanceLayout->addLayout(languageRow);
    appearanceLayout->addWidget(hint(appearance, "LanguageHint", LookupText(SLanguageHint)));
    appearanceLayout->addWidget(hint(appearance, "RestartLabel", LookupText(SLanguageRestart)));
    appearanceLayout->addStretch(1);
    FPages->addTab(appearance, LookupText(SAppearance));

    // File associations.
    auto* associationsPage = named(new QWidget(FPages), "AssociationsPage");
    auto* associationsLayout = new QVBoxLayout(associationsPage);
    associationsLayout->addWidget(hint(associationsPage, "AssociationHint", LookupText(SAssociationHint)));
    auto* registerButton =
        named(new QPushButton(LookupText(SRegisterFileTypes), associationsPage), "RegisterTypesButton");
    auto* defaultsButton =
        named(new QPushButton(LookupText(SChooseDefaultApps), associationsPage), "DefaultAppsButton");
    for (QPushButton* button : {registerButton, defaultsButton}) {
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch(1);
        associationsLayout->addLayout(row);
    }
    FAssociationStatus = named(new QLabel(associationsPage), "AssociationStatus");
    FAssociationStatus->setWordWrap(true);
    associationsLayout->addWidget(FAssociationStatus);
    associationsLayout->addStretch(1);
    FPages->addTab(associationsPage, LookupText(SFileAssociations));
    connect(registerButton, &QPushButton::clicked, this, &TApplicationSettingsForm::RegisterTypes);
    connect(defaultsButton, &QPushButton::clicked, this, &TApplicationSettingsForm::ChooseDefaults);

    // Editing.
    auto* editing = named(new QWidget(FPages), "EditingPage");
    auto* editingLayout = new QFormLayout(editing);
    FAutosaveCheck = check(editing, "AutosaveCheck", SAutosave);
    editingLayout->addRow(FAutosaveCheck);
    FDelayEdit = named(new QSpinBox(editing), "DelayEdit");
    FDelayEdit->setRange(200, 60000);
    FDelayEdit->setSingleStep(100);
    editingLayout->addRow(label(editing, "DelayLabel", LookupText(SAutosaveDelay), FDelayEdit), FDelayEdit);
    FZoomEdit = named(new QSpinBox(editing), "ZoomEdit");
    FZoomEdit->setRange(60, 240);
    FZoomEdit->setSingleStep(10);
    editingLayout->addRow(label(editing, "ZoomLabel", LookupText(SEditorZoom), FZoomEdit), FZoomEdit);
    FSpellingCheck = check(editing, "SpellingCheck", SCheckSpelling);
    editingLayout->addRow(FSpellingCheck);
    FSpellingCombo = named(new QComboBox(editing), "SpellingCombo");
    FSpellingCombo->addItems(spellingLanguages);
    editingLayout->addRow(label(editing, "SpellingLabel", LookupText(SSpellLanguage), FSpellingCombo),
                          FSpellingCombo);
    FPages->addTab(editing, LookupText(SEditing));

    // System tray.
    auto* tray = named(new QWidget(FPages), "TrayPage");
    auto* trayLayout = new QFormLayout(tray);
    FMinimizeToTrayCheck = check(tray, "MinimizeToTrayCheck", STrayMinimizeSetting);
    trayLayout->addRow(FMinimizeToTrayCheck);
    FTrayCloseCombo = named(new QComboBox(tray), "TrayCloseCombo");
    FTrayCloseCombo->addItems({LookupText(STrayAsk), LookupText(STrayMinimize), LookupText(STrayExit)});
    trayLayout->addRow(label(tray, "TrayCloseLabel", LookupText(STrayCloseSetting), FTrayCloseCombo),
                       FTrayCloseCombo);
    trayLayout->addRow(hint(tray, "TrayHint", LookupText(STrayHint)));
    FPages->addTab(tray, LookupText(SSystemTray));

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* save = named(new QPushButton(LookupText(SSaveButton), this), "SaveButton");
    auto* cancel = named(new QPushButton(LookupText(SCancel), this), "CancelButton");
    save->setDefault(true);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(580, 420);
}

TApplicationSettingsForm::~TApplicationSettingsForm() = default;

void TApplicationSettingsForm::LoadFrom(const TBrindleAppSettings& settings) {
    FDarkCheck->setChecked(settings.DarkTheme);
    FSidebarCheck->setChecked(settings.SidebarVisible);
    FMinimizeToTrayCheck->setChecked(settings.MinimizeToTray);
    FTagsColumnCheck->setChecked(settings.ShowTagsColumn);
    FCommentColumnCheck->setChecked(settings.ShowCommentColumn);
    FFavoriteColumnCheck->setChecked(settings.ShowFavoriteColumn);
    FCompletedColumnCheck->setChecked(settings.ShowCompletedColumn);
    FAutosaveCheck->setChecked(settings.Autosave);
    FSpellingCheck->setChecked(settings.SpellChecking);
    FTrayCloseCombo->setCurrentIndex(static_cast<int>(settings.TrayCloseAction));
    FDelayEdit->setValue(settings.AutosaveDelay);
    FZoomEdit->setValue(settings.EditorZoom);

    int spelling = -1;
    for (int i = 0; i < FSpellingCombo->count(); ++i)
        if (FSpellingCombo->itemText(i) == settings.SpellLanguage) spelling = i;
    FSpellingCombo->setCurrentIndex(spelling >= 0 ? spelling : (FSpellingCombo->count() > 0 ? 0 : -1));

    // The built-in English first, then every language file found; a stored
    // language whose file is gone stays listed so that saving keeps it.
    FLanguageCombo->clear();
    FLanguageCombo->addItem(LanguageName(kDefaultLanguageID), kDefaultLanguageID);
    for (const TLanguageFile& language : FindLanguageFiles(FLanguagesFolder))
        if (language.LanguageID != kDefaultLanguageID) FLanguageCombo->addItem(language.Name, language.LanguageID);
    int languageIndex = FLanguageCombo->findData(settings.LanguageID);
    if (languageIndex < 0) {
        FLanguageCombo->addItem(LanguageName(settings.LanguageID), settings.LanguageID);
        languageIndex = FLanguageCombo->count() - 1;
    }
    FLanguageCombo->setCurrentIndex(languageIndex);
}

void TApplicationSettingsForm::StoreInto(TBrindleAppSettings& settings) const {
    settings.DarkTheme = FDarkCheck->isChecked();
    settings.SidebarVisible = FSidebarCheck->isChecked();
    settings.MinimizeToTray = FMinimizeToTrayCheck->isChecked();
    settings.ShowTagsColumn = FTagsColumnCheck->isChecked();
    settings.ShowCommentColumn = FCommentColumnCheck->isChecked();
    settings.ShowFavoriteColumn = FFavoriteColumnCheck->isChecked();
    settings.ShowCompletedColumn = FCompletedColumnCheck->isChecked();
    settings.Autosave = FAutosaveCheck->isChecked();
    settings.SpellChecking = FSpellingCheck->isChecked();
    if (FTrayCloseCombo->currentIndex() >= 0)
        settings.TrayCloseAction = static_cast<TTrayCloseAction>(FTrayCloseCombo->currentIndex());
    settings.AutosaveDelay = FDelayEdit->value();
    settings.EditorZoom = FZoomEdit->value();
    if (FSpellingCombo->currentIndex() >= 0) settings.SpellLanguage = FSpellingCombo->currentText();
    if (FLanguageCombo->currentIndex() >= 0) settings.LanguageID = FLanguageCombo->currentData().toInt();
}

bool TApplicationSettingsForm::Edit(QWidget* owner, TBrindleAppSettings& settings,
                                    const QStringList& spellingLanguages) {
    TApplicationSettingsForm form(owner, spellingLanguages, LanguagesFolder());
    form.LoadFrom(settings);
    FitDialogToOwner(form, owner);
    if (form.exec() != QDialog::Accepted) return false;
    form.StoreInto(settings);
    return true;
}

QString TApplicationSettingsForm::AssociationStatus() const { return FAssociationStatus->text(); }

void TApplicationSettingsForm::ShowError(const QString& message) {
    QMessageBox::critical(this, LookupText(SAppTitle), message);
}

void TApplicationSettingsForm::RegisterTypes() {
    try {
        FAssociations()->RegisterTypes();
        FAssociationStatus->setText(LookupText(SAssociationRegistered));
    } catch (const EQuenlithError& error) {
        ShowError(error.message());
    }
}

void TApplicationSettingsForm::ChooseDefaults() {
    try {
        auto associations = FAssociations();
        associations->RegisterTypes();
        FAssociationStatus->setText(LookupText(SAssociationRegistered));
        TDefaultAppsDialog::ShowDefaultApps(this, *associations);
    } catch (const EQuenlithError& error) {
        ShowError(error.message());
    }
}

}  // namespace quenlith
