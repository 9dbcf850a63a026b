#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QStringList>

namespace quenlith {

class TQuenlithFileAssociations;

// Names the two file types and lets the user make Quenlith their default
// application explicitly; only the ticked types are written.
class TDefaultAppsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultAppsDialog(QWidget* parent = nullptr);

    // The MIME types the user ticked.
    QStringList ChosenTypes() const;
    void SetChosen(bool markdown, bool library);

    // Shows the dialog and, when confirmed, writes the chosen defaults.
    // Errors reach the caller.
    static void ShowDefaultApps(QWidget* owner, TQuenlithFileAssociations& associations);

private:
    QCheckBox* FMarkdown = nullptr;
    QCheckBox* FLibrary = nullptr;
};

}  // namespace quenlith
