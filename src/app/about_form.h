#pragma once

#include <QDialog>
#include <QString>

namespace quenlith {

// The About box: logo, title, version, the product's links, what the program
// is and where it keeps documents, and the components it is built on. Links
// open through OpenExternalLink; a line whose address is not configured is
// left out.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner);

    static void Execute(QWidget* owner);

    // A localized line whose "<a>" becomes a link to Address (HTML-escaped).
    static QString LinkLine(const QString& text, const QString& address, const QString& caption = QString());
    // #005DB9 on a light button face (red + green + blue >= 384), else #7ABCFF.
    static QColor LinkColor(const QColor& buttonFace);
};

}  // namespace quenlith
