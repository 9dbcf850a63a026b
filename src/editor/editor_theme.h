#pragma once

// The editor's colours follow the window style: its theme is set to light or
// dark, and its palette is the theme's own with the background, text,
// selection and code fill taken from the style's palette (edit background,
// edit text, highlight and a panel colour that stands out from the edit
// background). The workspace applies it to every editor when the appearance
// changes.

#include <QApplication>
#include <QPalette>

namespace quenlith {

class TMarkdownEditor;

void ApplyEditorTheme(TMarkdownEditor& editor, bool dark, const QPalette& style = QApplication::palette());

}  // namespace quenlith
