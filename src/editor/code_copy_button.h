#pragma once

// The small button in the top right corner of a code block that copies the
// block's text. It remembers the block and the editing session it was placed
// for, so a button left over from another document does nothing.

#include <QIcon>
#include <QToolButton>
#include <QUuid>

#include <cstdint>

namespace quenlith {

class TMDCodeCopyButton : public QToolButton {
    Q_OBJECT
public:
    explicit TMDCodeCopyButton(QWidget* parent);

    std::int64_t BlockID = 0;
    QUuid DocumentSession;

    // Colours as 0xRRGGBB: the fill (the palette's code colour), the text
    // glyph and the frame shown under the mouse or while pressed.
    void SetColors(std::uint32_t fill, std::uint32_t text, std::uint32_t border, std::uint32_t background);
    // An icon, or a text glyph when the icon is null.
    void SetGlyph(const QIcon& icon, const QString& glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t FFill = 0xF0F3F8;
    std::uint32_t FText = 0x202C40;
    std::uint32_t FBorder = 0xD4DDEB;
    std::uint32_t FBackground = 0xFFFFFF;
    QIcon FIcon;
    QString FGlyph;
};

}  // namespace quenlith
