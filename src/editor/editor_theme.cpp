#include "editor/editor_theme.h"

#include "editor/markdown_editor.h"

namespace quenlith {

void ApplyEditorTheme(TMarkdownEditor& editor, bool dark, const QPalette& style) {
    const TMDTheme theme = dark ? mtDark : mtLight;
    editor.SetTheme(theme);
    editor.SetColorPalette(StylePalette(theme, style.color(QPalette::Active, QPalette::Base),
                                        style.color(QPalette::Active, QPalette::Text),
                                        style.color(QPalette::Active, QPalette::Highlight),
                                        style.color(QPalette::Active, QPalette::Window)));
}

}  // namespace quenlith
