#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Interface translations: every "*.lng" file in the folder "languages" beside
// the executable. A language file is UTF-8 text with a "LangID=<number>" line
// and "Name=Text" lines under "[Constants]", one per text constant. In a text,
// "\n", "\t" and "\\" stand for a line feed, a tab and a backslash.
namespace quenlith {

inline constexpr int kDefaultLanguageID = 1033;

struct TLanguageFile {
    int LanguageID = 0;
    QString Name;      // the English name of the language
    QString FileName;  // full path
};

struct TLanguageTexts {
    int LanguageID = 0;
    QHash<QString, QString> Texts;
};

// Reads one language file; false (and nothing) for a file without a valid
// LangID or that cannot be read.
bool ReadLanguageFile(const QString& fileName, TLanguageTexts& result);

// The languages found in Folder (not in subfolders), ordered by identifier;
// a file that cannot be read is left out.
QList<TLanguageFile> FindLanguageFiles(const QString& folder);

// The folder "languages" beside the executable.
QString LanguagesFolder();

// The English name of a Windows language identifier (1033 = "English (United
// States)"); "Language <id>" for one this table does not know.
QString LanguageName(int languageID);

// Selects the interface language: the language of LanguageID when Folder holds
// a file for it, otherwise 1033 (the built-in English texts). Qt's own texts
// follow when Qt's translations for that language are installed. Returns the
// language now active.
int InitLocalization(int languageID, const QString& folder = LanguagesFolder());

}  // namespace quenlith
