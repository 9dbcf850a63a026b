#include "navigation/dialog_support.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quenlith {

double DialogScale(const QWidget* owner) {
    const int dpi = owner ? owner->logicalDpiX() : 96;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

int ScaledPixels(int value, double scale) { return static_cast<int>(std::lround(value * scale)); }

void FitDialogToOwner(QWidget& dialog, const QWidget* owner, QSize clientAt96, QSize minimumAt96) {
    const double scale = DialogScale(owner ? owner : &dialog);
    QSize size(ScaledPixels(clientAt96.width(), scale), ScaledPixels(clientAt96.height(), scale));
    QSize minimum(ScaledPixels(minimumAt96.width(), scale), ScaledPixels(minimumAt96.height(), scale));
    const QScreen* screen = owner && owner->screen() ? owner->screen() : dialog.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const int margin = ScaledPixels(12, scale);
        const QRect area = screen->availableGeometry().adjusted(margin, margin, -margin, -margin);
        size = size.boundedTo(area.size());
        minimum = minimum.boundedTo(area.size());
    }
    dialog.setMinimumSize(minimum);
    dialog.resize(size.expandedTo(minimum));
    if (owner) {
        const QRect frame = owner->window()->frameGeometry();
        QRect bounds(QPoint(0, 0), dialog.size());
        bounds.moveCenter(frame.center());
        if (screen) {
            const QRect area = screen->availableGeometry();
            bounds.moveLeft(std::clamp(bounds.left(), area.left(), std::max(area.left(), area.right() - bounds.width())));
            bounds.moveTop(std::clamp(bounds.top(), area.top(), std::max(area.top(), area.bottom() - bounds.height())));
        }
        dialog.move(bounds.topLeft());
    }
}

QFont DialogFont(int pixels) {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixels);
    return font;
}

QFont MonospaceFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

void LimitPlainTextLength(QPlainTextEdit* edit, int maxLength) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        const QString text = edit->toPlainText();
        if (text.size() <= maxLength) return;
        QTextCursor cursor = edit->textCursor();
        const int position = std::min(cursor.position(), maxLength);
        edit->setPlainText(text.left(maxLength));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

}  // namespace quenlith
