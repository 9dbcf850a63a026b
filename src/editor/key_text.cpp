#include "editor/key_text.h"

namespace quenlith {

bool IsControlCharacter(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F); }

QString TypeableKeyText(const QString& text, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!IsControlCharacter(c.unicode())) out += c;
    return out;
}

QString TMDSurrogateJoiner::Feed(const QString& units) {
    QString out;
    out.reserve(units.size());
    for (const QChar c : units) {
        const char16_t u = c.unicode();
        if (QChar::isHighSurrogate(u)) {
            FPendingHigh = u;
        } else if (QChar::isLowSurrogate(u)) {
            if (FPendingHigh != 0) {
                out += QChar(FPendingHigh);
                out += c;
            }
            FPendingHigh = 0;
        } else {
            FPendingHigh = 0;
            out += c;
        }
    }
    return out;
}

}  // namespace quenlith
