#pragma once

// Hunspell dictionaries with the user's personal word lists. One checker per
// language is shared by every editor of the process, so a word ignored or
// added in one tab counts in all of them.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class Hunspell;
class QStringDecoder;
class QStringEncoder;

namespace quenlith {

// Where dictionaries are found ("<tag with _>.aff" and ".dic", e.g.
// en_US.aff for the tag "en-US") and where personal word lists are kept
// ("dictionary-<tag>.txt").
struct TMDSpellPaths {
    QString Dictionaries;
    QString Personal;
};

// /usr/share/hunspell and ~/.config/BrindleLib (the generic configuration
// folder of the user).
TMDSpellPaths DefaultSpellPaths();
TMDSpellPaths CurrentSpellPaths();
// Replaces the folders (a test seam) and forgets the shared checkers.
void SetSpellPaths(const TMDSpellPaths& paths);

// True when the program was built with Hunspell.
bool SpellingSupported();
// Tags of the installed dictionaries ("en-US"), sorted, at most 256.
QStringList InstalledSpellLanguages();
// The personal word list of a language tag.
QString PersonalDictionaryFile(const QString& tag);

class TMDSpellChecker {
public:
    ~TMDSpellChecker();
    TMDSpellChecker(const TMDSpellChecker&) = delete;
    TMDSpellChecker& operator=(const TMDSpellChecker&) = delete;

    // The shared checker of a language tag, opened (with its personal word
    // list) on first use; none when the dictionary cannot be opened.
    static std::shared_ptr<TMDSpellChecker> Shared(const QString& tag);
    // Forgets every shared checker; editors keep the ones they hold.
    static void DropShared();

    const QString& Language() const { return FLanguage; }
    // True when the word is spelled right (or cannot be checked).
    bool Check(const QString& word) const;
    // At most Max suggestions.
    QStringList Suggest(const QString& word, int max) const;
    // Accepts the word for the rest of the process.
    bool Ignore(const QString& word);
    // Appends the word to the personal word list (a durable write) and
    // accepts it; False, with nothing accepted, when the list could not be
    // written.
    bool Add(const QString& word);
    // Grows with every word ignored or added.
    std::int64_t Generation() const { return FGeneration.load(std::memory_order_relaxed); }

private:
    explicit TMDSpellChecker(const QString& tag);
    bool Open(const TMDSpellPaths& paths);
    bool Encode(const QString& word, std::string& out) const;
    bool Accept(const QString& word);

    QString FLanguage;
    QString FPersonalFile;
    mutable std::mutex FLock;
    std::unique_ptr<Hunspell> FHunspell;
    std::unique_ptr<QStringEncoder> FEncoder;
    std::unique_ptr<QStringDecoder> FDecoder;
    bool FUTF8 = true;
    std::atomic<std::int64_t> FGeneration{0};
};

}  // namespace quenlith
