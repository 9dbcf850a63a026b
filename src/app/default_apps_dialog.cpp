#include "app/default_apps_dialog.h"

#include "shell/file_associations.h"
#include "shell/strings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quenlith {

TDefaultAppsDialog::TDefaultAppsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LookupText(SChooseDefaultApps));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LookupText(SDefaultAppsHint), this));
    FMarkdown = new QCheckBox(LookupText(SMarkdownFileType) + QStringLiteral(" (.md, .markdown)"), this);
    FLibrary = new QCheckBox(LookupText(SLibraryFileType) + QStringLiteral(" (.qnldb)"), this);
    layout->addWidget(FMarkdown);
    layout->addWidget(FLibrary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QStringList TDefaultAppsDialog::ChosenTypes() const {
    QStringList types;
    if (FMarkdown->isChecked()) types.append(TQuenlithFileAssociations::MarkdownMimeType);
    if (FLibrary->isChecked()) types.append(TQuenlithFileAssociations::LibraryMimeType);
    return types;
}

void TDefaultAppsDialog::SetChosen(bool markdown, bool library) {
    FMarkdown->setChecked(markdown);
    FLibrary->setChecked(library);
}

void TDefaultAppsDialog::ShowDefaultApps(QWidget* owner, TQuenlithFileAssociations& associations) {
    TDefaultAppsDialog dialog(owner);
    if (dialog.exec() != QDialog::Accepted) return;
    associations.MakeDefaultFor(dialog.ChosenTypes());
}

}  // namespace quenlith
