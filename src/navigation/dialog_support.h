#pragma once

// What the navigation dialogs share: sizing (a client size and a minimum
// given at 96 pixels per inch are scaled to the owner's pixels per inch,
// limited to the owner's monitor, its work area less a margin of 12 on each
// side, and the dialog is centred on the owner), the dialog font and a length
// limit for multi-line edits.

#include <QFont>
#include <QSize>
#include <QString>

class QPlainTextEdit;
class QWidget;

namespace quenlith {

// The owner's scale against 96 pixels per inch (1 without an owner).
double DialogScale(const QWidget* owner);
int ScaledPixels(int value, double scale);
void FitDialogToOwner(QWidget& dialog, const QWidget* owner, QSize clientAt96, QSize minimumAt96);
// The dialogs' font: "Segoe UI" (or what the system puts in its place) at Pixels.
QFont DialogFont(int pixels);
// A fixed-pitch font at Pixels for Markdown text.
QFont MonospaceFont(int pixels);
// Keeps the edit's text at most MaxLength characters, as a memo's limit does.
void LimitPlainTextLength(QPlainTextEdit* edit, int maxLength);

}  // namespace quenlith
