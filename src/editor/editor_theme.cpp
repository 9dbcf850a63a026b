#include "editor/editor_theme.h"

#include "editor/markdown_editor.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace quenlith {

namespace {

int Difference(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The style's panel colour for code, table headers and placeholders: the
// window colour, or when that is hardly different from the edit background
// (a dark style often makes them alike), the alternate base or the button
// colour, whichever first stands out.
QColor PanelColor(const QPalette& style) {
    constexpr int kVisible = 10;
    const QColor base = style.color(QPalette::Active, QPalette::Base);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::AlternateBase, QPalette::Button}) {
        const QColor candidate = style.color(QPalette::Active, role);
        if (Difference(candidate, base) >= kVisible) return candidate;
    }
    return style.color(QPalette::Active, QPalette::Window);
}

}  // namespace

void ApplyEditorTheme(TMarkdownEditor& editor, bool dark, const QPalette& style) {
    const TMDTheme theme = dark ? mtDark : mtLight;
    editor.SetTheme(theme);
    editor.SetColorPalette(StylePalette(theme, style.color(QPalette::Active, QPalette::Base),
                                        style.color(QPalette::Active, QPalette::Text),
                                        style.color(QPalette::Active, QPalette::Highlight), PanelColor(style)));
}

}  // namespace quenlith
