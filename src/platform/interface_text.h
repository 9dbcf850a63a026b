#pragma once

#include <QHash>
#include <QString>

namespace quenlith {

// A named interface text: the name is its key in the language files, the
// English text its default. Texts are looked up when they are used, so a
// language switch takes effect at the next use.
struct TextConstant {
    const char* name;
    const char* english;
};

#define QUENLITH_TEXT(Name, English) inline constexpr ::quenlith::TextConstant Name{#Name, English};

// The text in the current interface language, or the English default.
QString LookupText(const TextConstant& text);

// Replaces the current translations (constant name -> text). An empty table
// selects English. Called on the user-interface thread at start-up and when
// the language changes.
void SetInterfaceTranslations(QHash<QString, QString> translations);

}  // namespace quenlith
