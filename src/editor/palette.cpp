#include "editor/palette.h"

namespace quenlith {

TMDColorPalette BuiltInPalette(TMDTheme theme) {
    if (theme == mtDark) return {0x1F1F1F, 0xE6E6E6, 0xACACAC, 0x292929, 0x4788C8, 0x505050, 0xFF8799, 0x85B8F7};
    return {0xFFFFFF, 0x202C40, 0x69778E, 0xF0F3F8, 0x80AEF5, 0xD4DDEB, 0xD53045, 0x1763BA};
}

TMDColorPalette StylePalette(TMDTheme theme, const QColor& window, const QColor& windowText, const QColor& highlight,
                             const QColor& buttonFace) {
    TMDColorPalette p = BuiltInPalette(theme);
    p.Background = PaletteRGB(window);
    p.Text = PaletteRGB(windowText);
    p.Selection = PaletteRGB(highlight);
    p.Code = PaletteRGB(buttonFace);
    if (theme == mtDark) {
        p.Muted = 0xAAAAAA;
        p.Border = 0x505050;
    }
    return p;
}

QColor PaletteColor(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

std::uint32_t PaletteRGB(const QColor& color) { return color.rgb() & 0xFFFFFFu; }

}  // namespace quenlith
