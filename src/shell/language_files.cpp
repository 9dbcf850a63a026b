#include "shell/language_files.h"

#include "platform/interface_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace quenlith {
namespace {

constexpr qint64 kMaxLanguageFileBytes = 4 * 1024 * 1024;

QString unescape(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('n')) {
                result += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('t')) {
                result += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                result += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

struct KnownLanguage {
    int id;
    const char* tag;
};

// Windows language identifiers of the languages a translation is likely for.
const KnownLanguage kKnownLanguages[] = {
    {1025, "ar-SA"}, {1026, "bg-BG"}, {1027, "ca-ES"}, {1028, "zh-TW"}, {1029, "cs-CZ"}, {1030, "da-DK"},
    {1031, "de-DE"}, {1032, "el-GR"}, {1033, "en-US"}, {1035, "fi-FI"}, {1036, "fr-FR"}, {1037, "he-IL"},
    {1038, "hu-HU"}, {1040, "it-IT"}, {1041, "ja-JP"}, {1042, "ko-KR"}, {1043, "nl-NL"}, {1044, "nb-NO"},
    {1045, "pl-PL"}, {1046, "pt-BR"}, {1048, "ro-RO"}, {1049, "ru-RU"}, {1050, "hr-HR"}, {1051, "sk-SK"},
    {1053, "sv-SE"}, {1054, "th-TH"}, {1055, "tr-TR"}, {1057, "id-ID"}, {1058, "uk-UA"}, {1060, "sl-SI"},
    {1061, "et-EE"}, {1062, "lv-LV"}, {1063, "lt-LT"}, {1066, "vi-VN"}, {1081, "hi-IN"}, {2052, "zh-CN"},
    {2057, "en-GB"}, {2070, "pt-PT"}, {3082, "es-ES"}, {1034, "es-ES"},
};

}  // namespace

bool ReadLanguageFile(const QString& fileName, TLanguageTexts& result) {
    result = TLanguageTexts();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileBytes) return false;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    TLanguageTexts parsed;
    bool inConstants = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            inConstants = trimmed.compare(QLatin1String("[Constants]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        if (inConstants) {
            if (!name.isEmpty()) parsed.Texts.insert(name, unescape(value));
        } else if (name.compare(QLatin1String("LangID"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int id = value.trimmed().toInt(&ok);
            if (ok && id >= 1 && id <= 65535) parsed.LanguageID = id;
        }
    }
    if (parsed.LanguageID == 0) return false;
    result = std::move(parsed);
    return true;
}

QList<TLanguageFile> FindLanguageFiles(const QString& folder) {
    QList<TLanguageFile> languages;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable, QDir::Name)) {
        TLanguageTexts texts;
        const QString path = dir.absoluteFilePath(entry);
        if (!ReadLanguageFile(path, texts)) continue;
        const bool known = std::any_of(languages.begin(), languages.end(),
                                       [&](const TLanguageFile& l) { return l.LanguageID == texts.LanguageID; });
        if (!known) languages.append({texts.LanguageID, LanguageName(texts.LanguageID), path});
    }
    std::sort(languages.begin(), languages.end(),
              [](const TLanguageFile& a, const TLanguageFile& b) { return a.LanguageID < b.LanguageID; });
    return languages;
}

QString LanguagesFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/languages"); }

QString LanguageName(int languageID) {
    for (const KnownLanguage& language : kKnownLanguages) {
        if (language.id != languageID) continue;
        const QLocale locale(QString::fromLatin1(language.tag));
        return QLocale::languageToString(locale.language()) + QStringLiteral(" (") +
               QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    }
    return QStringLiteral("Language %1").arg(languageID);
}

namespace {

// Qt's own texts (standard buttons, file dialogs, shortcut names) in the
// interface language, from the translations Qt installs; English when there
// are none for it.
void InstallQtTranslations(int languageID) {
    static QTranslator* installed = nullptr;
    if (!QCoreApplication::instance()) return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    for (const KnownLanguage& language : kKnownLanguages) {
        if (language.id != languageID || languageID == kDefaultLanguageID) continue;
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QLocale(QString::fromLatin1(language.tag)), QStringLiteral("qtbase"),
                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            QCoreApplication::installTranslator(translator.get()))
            installed = translator.release();
        return;
    }
}

}  // namespace

int InitLocalization(int languageID, const QString& folder) {
    for (const TLanguageFile& language : FindLanguageFiles(folder)) {
        if (language.LanguageID != languageID) continue;
        TLanguageTexts texts;
        if (ReadLanguageFile(language.FileName, texts)) {
            SetInterfaceTranslations(texts.Texts);
            InstallQtTranslations(languageID);
            return languageID;
        }
    }
    SetInterfaceTranslations({});
    InstallQtTranslations(kDefaultLanguageID);
    return kDefaultLanguageID;
}

}  // namespace quenlith
