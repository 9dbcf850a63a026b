#include "editor/key_text.h"

namespace quenlith {

bool IsControlCharacter(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

bool IsUntypeable(char16_t unit) { return IsControlCharacter(unit) || unit == 0xFFFC; }

QString TypeableText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!IsUntypeable(c.unicode())) out += c;
    return out;
}

QString TypeableKeyText(const QString& text, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    return TypeableText(text);
}

QString JoinSurrogates(const QString& units, char16_t& pendingHigh) {
    QString out;
    out.reserve(units.size());
    for (const QChar c : units) {
        const char16_t u = c.unicode();
        if (QChar::isHighSurrogate(u)) {
            pendingHigh = u;
        } else if (QChar::isLowSurrogate(u)) {
            if (pendingHigh != 0) {
                out += QChar(pendingHigh);
                out += c;
            }
            pendingHigh = 0;
        } else {
            pendingHigh = 0;
            out += c;
        }
    }
    return out;
}

}  // namespace quenlith
