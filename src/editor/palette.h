#pragma once

// The editor's two appearances and its eight colours. Colours are stored as
// 0xRRGGBB; the renderer draws the selection at 60 % alpha on top.

#include <QColor>

#include <cstdint>

namespace quenlith {


enum TMDTheme : std::uint8_t { mtLight, mtDark };

struct TMDColorPalette {
    std::uint32_t Background = 0xFFFFFF;
    std::uint32_t Text = 0x202C40;
    std::uint32_t Muted = 0x69778E;
    std::uint32_t Code = 0xF0F3F8;
    std::uint32_t Selection = 0x80AEF5;
    std::uint32_t Border = 0xD4DDEB;
    std::uint32_t Spelling = 0xD53045;
    std::uint32_t Link = 0x1763BA;

    bool operator==(const TMDColorPalette&) const = default;
};

// The built-in palette of a theme.
TMDColorPalette BuiltInPalette(TMDTheme theme);

// The palette that follows a window style: the built-in palette of the theme
// with Background, Text, Selection and Code taken from the style's edit
// background, edit text, highlight and panel colours; the dark theme also
// gets Muted #AAAAAA and Border #505050.
TMDColorPalette StylePalette(TMDTheme theme, const QColor& window, const QColor& windowText, const QColor& highlight,
                             const QColor& buttonFace);

// 0xRRGGBB as an opaque QColor, and back.
QColor PaletteColor(std::uint32_t rgb);
std::uint32_t PaletteRGB(const QColor& color);

}  // namespace quenlith
