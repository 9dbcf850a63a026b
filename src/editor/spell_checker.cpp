#include "editor/spell_checker.h"

#include "platform/durable_file.h"
#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#ifdef QUENLITH_HAVE_HUNSPELL
#include <hunspell/hunspell.hxx>
#endif

#include <algorithm>

namespace quenlith {
namespace {

constexpr int kMaxLanguages = 256;
// A personal word list is read up to this size.
constexpr std::int64_t kMaxPersonalBytes = 16 * 1024 * 1024;

std::mutex& PathsLock() {
    static std::mutex lock;
    return lock;
}

TMDSpellPaths*& PathsSlot() {
    static TMDSpellPaths* paths = nullptr;
    return paths;
}

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

QHash<QString, std::shared_ptr<TMDSpellChecker>>& Registry() {
    static QHash<QString, std::shared_ptr<TMDSpellChecker>> registry;
    return registry;
}

// Tags name files: letters, digits, "-" and "_" only.
bool ValidTag(const QString& tag) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$"));
    return pattern.match(tag).hasMatch();
}

QString DictionaryBase(const TMDSpellPaths& paths, const QString& tag) {
    QString name = tag;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QDir(paths.Dictionaries).filePath(name);
}

// A word that can go into a word list: one line, no control characters.
bool StorableWord(const QString& word) {
    if (word.isEmpty() || word.size() > 256) return false;
    for (QChar c : word)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.isNull()) return false;
    return true;
}

QString NormalizeApostrophes(const QString& word) {
    QString s = word;
    s.replace(QChar(0x2019), QLatin1Char('\''));
    return s;
}

}  // namespace

TMDSpellPaths DefaultSpellPaths() {
    return {QStringLiteral("/usr/share/hunspell"),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/BrindleLib")};
}

TMDSpellPaths CurrentSpellPaths() {
    std::lock_guard guard(PathsLock());
    if (PathsSlot()) return *PathsSlot();
    return DefaultSpellPaths();
}

void SetSpellPaths(const TMDSpellPaths& paths) {
    {
        std::lock_guard guard(PathsLock());
        delete PathsSlot();
        PathsSlot() = new TMDSpellPaths(paths);
    }
    TMDSpellChecker::DropShared();
}

bool SpellingSupported() {
#ifdef QUENLITH_HAVE_HUNSPELL
    return true;
#else
    return false;
#endif
}

QStringList InstalledSpellLanguages() {
    QStringList tags;
    if (!SpellingSupported()) return tags;
    const TMDSpellPaths paths = CurrentSpellPaths();
    const QDir dir(paths.Dictionaries);
    const QStringList files = dir.entryList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        const QString base = file.chopped(4);
        if (!QFileInfo(dir.filePath(base + QStringLiteral(".aff"))).isFile()) continue;
        QString tag = base;
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!ValidTag(tag)) continue;
        tags.append(tag);
        if (tags.size() >= kMaxLanguages) break;
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

QString PersonalDictionaryFile(const QString& tag) {
    return QDir(CurrentSpellPaths().Personal).filePath(QStringLiteral("dictionary-") + tag + QStringLiteral(".txt"));
}

// ---- Checker -------------------------------------------------------------------

TMDSpellChecker::TMDSpellChecker(const QString& tag) : FLanguage(tag) {}

TMDSpellChecker::~TMDSpellChecker() = default;

std::shared_ptr<TMDSpellChecker> TMDSpellChecker::Shared(const QString& tag) {
    if (!SpellingSupported() || !ValidTag(tag)) return nullptr;
    const QString key = tag.toLower();
    std::lock_guard guard(RegistryLock());
    auto it = Registry().constFind(key);
    if (it != Registry().constEnd()) return *it;
    std::shared_ptr<TMDSpellChecker> checker(new TMDSpellChecker(tag));
    try {
        if (!checker->Open(CurrentSpellPaths())) return nullptr;
    } catch (...) {
        return nullptr;
    }
    Registry().insert(key, checker);
    return checker;
}

void TMDSpellChecker::DropShared() {
    std::lock_guard guard(RegistryLock());
    Registry().clear();
}

bool TMDSpellChecker::Open(const TMDSpellPaths& paths) {
#ifdef QUENLITH_HAVE_HUNSPELL
    const QString base = DictionaryBase(paths, FLanguage);
    const QString aff = base + QStringLiteral(".aff");
    const QString dic = base + QStringLiteral(".dic");
    if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) return false;
    FHunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    const QString encoding = QString::fromStdString(FHunspell->get_dict_encoding()).trimmed();
    FUTF8 = encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    if (!FUTF8) {
        QString name = encoding;
        name.remove(QLatin1String("microsoft-"), Qt::CaseInsensitive);
        FEncoder = std::make_unique<QStringEncoder>(name.toLatin1().constData());
        FDecoder = std::make_unique<QStringDecoder>(name.toLatin1().constData());
        if (!FEncoder->isValid() || !FDecoder->isValid()) {
            FHunspell.reset();
            return false;
        }
    }
    FPersonalFile = QDir(paths.Personal).filePath(QStringLiteral("dictionary-") + FLanguage + QStringLiteral(".txt"));
    // An unreadable or oversized list leaves the dictionary as it is.
    const TLocalRead read = ReadLocalFile(FPersonalFile, kMaxPersonalBytes, true);
    const QStringList words = QString::fromUtf8(read.Bytes).split(QLatin1Char('\n'));
    for (const QString& line : words) {
        const QString word = line.trimmed();
        if (StorableWord(word)) Accept(word);
    }
    return true;
#else
    Q_UNUSED(paths);
    return false;
#endif
}

bool TMDSpellChecker::Encode(const QString& word, std::string& out) const {
    const QString normalized = NormalizeApostrophes(word);
    if (FUTF8) {
        out = normalized.toStdString();
        return true;
    }
    QStringEncoder& encoder = *FEncoder;
    encoder.resetState();
    const QByteArray bytes = encoder.encode(normalized);
    if (encoder.hasError()) return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool TMDSpellChecker::Check(const QString& word) const {
#ifdef QUENLITH_HAVE_HUNSPELL
    std::lock_guard guard(FLock);
    if (!FHunspell) return true;
    std::string encoded;
    // A word the dictionary's encoding cannot hold is not in it.
    if (!Encode(word, encoded)) return false;
    return FHunspell->spell(encoded);
#else
    Q_UNUSED(word);
    return true;
#endif
}

QStringList TMDSpellChecker::Suggest(const QString& word, int max) const {
    QStringList result;
#ifdef QUENLITH_HAVE_HUNSPELL
    std::lock_guard guard(FLock);
    std::string encoded;
    if (!FHunspell || max <= 0 || !Encode(word, encoded)) return result;
    const std::vector<std::string> suggestions = FHunspell->suggest(encoded);
    for (const std::string& s : suggestions) {
        const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
        QString text;
        if (FUTF8) {
            text = QString::fromUtf8(bytes);
        } else {
            FDecoder->resetState();
            text = FDecoder->decode(bytes);
        }
        if (text.isEmpty() || result.contains(text)) continue;
        result.append(text);
        if (result.size() >= max) break;
    }
#else
    Q_UNUSED(word);
    Q_UNUSED(max);
#endif
    return result;
}

bool TMDSpellChecker::Accept(const QString& word) {
#ifdef QUENLITH_HAVE_HUNSPELL
    std::string encoded;
    if (!FHunspell || !Encode(word, encoded)) return false;
    return FHunspell->add(encoded) == 0;
#else
    Q_UNUSED(word);
    return false;
#endif
}

bool TMDSpellChecker::Ignore(const QString& word) {
    if (!StorableWord(word)) return false;
    std::lock_guard guard(FLock);
    if (!Accept(word)) return false;
    FGeneration.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TMDSpellChecker::Add(const QString& word) {
    if (!StorableWord(word) || FPersonalFile.isEmpty()) return false;
    std::lock_guard guard(FLock);
    if (!FHunspell) return false;
    try {
        // The list on disk may have grown in another instance: append to it.
        const TLocalRead read = ReadLocalFile(FPersonalFile, kMaxPersonalBytes, true);
        if (read.Status != lrsRead && read.Status != lrsMissing) return false;
        QByteArray bytes = read.Bytes;
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        bool present = false;
        for (const QString& line : lines)
            if (line.trimmed() == word) present = true;
        if (!present) {
            if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes.append('\n');
            bytes.append(word.toUtf8());
            bytes.append('\n');
            if (!QDir().mkpath(QFileInfo(FPersonalFile).absolutePath())) return false;
            WriteFileDurably(FPersonalFile, bytes);
        }
    } catch (...) {
        return false;
    }
    if (!Accept(word)) return false;
    FGeneration.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace quenlith
