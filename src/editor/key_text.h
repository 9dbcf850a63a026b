#pragma once

// What typing may insert. Key and input-method text never types control
// characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) nor the object
// replacement character U+FFFC, which stands for an image, and key text that
// arrives with Ctrl, Alt or Meta held (AltGr is none of these) types nothing:
// such keys are commands. A character outside the Basic Multilingual Plane
// may arrive as two separate halves; the high half waits for the low one.

#include <QString>
#include <Qt>

namespace quenlith {

bool IsControlCharacter(char16_t unit);
// A control character or the object replacement character.
bool IsUntypeable(char16_t unit);
// Text without the units typing may not insert.
QString TypeableText(const QString& text);

// The key event's text as it may be typed, before surrogate joining.
QString TypeableKeyText(const QString& text, Qt::KeyboardModifiers modifiers);

// Joins surrogate halves that arrive one event at a time: the text to type
// now, whole code points only. A high half waits in PendingHigh (0 = none);
// a low half without one is dropped; anything else drops a waiting half.
QString JoinSurrogates(const QString& units, char16_t& pendingHigh);

}  // namespace quenlith
