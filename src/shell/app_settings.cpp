#include "shell/app_settings.h"

#include "platform/durable_file.h"
#include "platform/errors.h"
#include "shell/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <optional>

namespace quenlith {
namespace {

using Json = nlohmann::ordered_json;

const QVector<std::int32_t> kDefaultColumnWidths{280, 32, 120, 180, 32};
constexpr int kFixedColumnWidth = 32;

// The keys the program owns, in the order a save writes them.
const char* const kOwnKeys[] = {
    "version",         "darkTheme",        "maximized",         "autosave",         "minimizeToTray",
    "trayCloseAction", "sidebarVisible",   "showFavoriteColumn", "showCompletedColumn",
    "compactMarkerColumns", "showTagsColumn", "showCommentColumn", "languageID",     "spellChecking",
    "left",            "top",              "width",             "height",           "ppi",
    "uiSizesPPI",      "treeWidth",        "propertiesWidth",   "tagCloudHeight",   "editorZoom",
    "editorFontSize",  "editorFontName",   "spellLanguage",     "autosaveDelay",    "lastLibrary",
    "importDirectory", "exportDirectory",  "recentLibraries",   "columnWidths",
};

std::optional<bool> boolValue(const Json& root, const char* key) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// A JSON number written as a whole number (no fraction or exponent), limited
// to the 64-bit range so that clamping cannot overflow.
std::optional<qint64> wholeNumber(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(u);
    }
    return std::nullopt;
}

std::optional<int> intValue(const Json& root, const char* key, int lo, int hi) {
    auto it = root.find(key);
    if (it == root.end()) return std::nullopt;
    auto n = wholeNumber(*it);
    if (!n) return std::nullopt;
    return static_cast<int>(std::clamp<qint64>(*n, lo, hi));
}

std::optional<QString> stringValue(const Json& root, const char* key) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Compact JSON with every character outside printable ASCII escaped.
QByteArray compactAscii(const Json& root) {
    std::string text = root.dump(-1, ' ', true, Json::error_handler_t::replace);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text) {
        if (c == '\x7f')
            bytes.append("\\u007f");
        else
            bytes.append(c);
    }
    return bytes;
}

int recentIndexOf(const QStringList& list, const QString& path) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(path, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace

int ScaleTo96(int value, int ppi) {
    if (ppi == 0) return value;
    const qint64 n = static_cast<qint64>(value) * 96;
    const qint64 d = ppi;
    const qint64 q = n / d;
    const qint64 r = n % d;
    // Round half away from zero.
    if (2 * (r < 0 ? -r : r) >= (d < 0 ? -d : d)) return static_cast<int>(q + ((n < 0) != (d < 0) ? -1 : 1));
    return static_cast<int>(q);
}

TBrindleAppSettings::TBrindleAppSettings(const QString& fileName)
    : FFileName(fileName.isEmpty() ? DefaultFileName() : QFileInfo(fileName).absoluteFilePath()) {
    ResetDefaults();
}

QString TBrindleAppSettings::DefaultFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/BrindleLib/settings.json");
}

void TBrindleAppSettings::ResetDefaults() {
    DarkTheme = false;
    Maximized = false;
    Autosave = true;
    SpellChecking = true;
    MinimizeToTray = true;
    TrayCloseAction = tcaAsk;
    SidebarVisible = true;
    ShowFavoriteColumn = true;
    ShowCompletedColumn = true;
    ShowTagsColumn = false;
    ShowCommentColumn = false;
    LanguageID = 1033;
    WindowBounds = QRect(80, 60, 1380, 880);
    WindowPPI = 96;
    TreeWidth = 400;
    PropertiesWidth = 300;
    EditorZoom = 100;
    EditorFontSize = 12;
    AutosaveDelay = 900;
    TagCloudHeight = 260;
    ColumnWidths = kDefaultColumnWidths;
    EditorFontName = QStringLiteral("Segoe UI");
    SpellLanguage = QStringLiteral("en-US");
    LastLibrary.clear();
    ImportDirectory.clear();
    ExportDirectory.clear();
    RecentLibraries.clear();
}

void TBrindleAppSettings::ReadValues(const Json& root) {
    if (auto v = boolValue(root, "darkTheme")) DarkTheme = *v;
    if (auto v = boolValue(root, "maximized")) Maximized = *v;
    if (auto v = boolValue(root, "autosave")) Autosave = *v;
    if (auto v = boolValue(root, "minimizeToTray")) MinimizeToTray = *v;
    if (auto v = intValue(root, "trayCloseAction", 0, 2)) TrayCloseAction = static_cast<TTrayCloseAction>(*v);
    if (auto v = boolValue(root, "sidebarVisible")) SidebarVisible = *v;
    if (auto v = boolValue(root, "showFavoriteColumn")) ShowFavoriteColumn = *v;
    if (auto v = boolValue(root, "showCompletedColumn")) ShowCompletedColumn = *v;
    if (auto v = boolValue(root, "showTagsColumn")) ShowTagsColumn = *v;
    if (auto v = boolValue(root, "showCommentColumn")) ShowCommentColumn = *v;
    if (auto v = intValue(root, "languageID", 1, 65535)) LanguageID = *v;
    if (auto v = boolValue(root, "spellChecking")) SpellChecking = *v;

    QRect bounds = WindowBounds;
    if (auto v = intValue(root, "left", -100000, 100000)) bounds.moveLeft(*v);
    if (auto v = intValue(root, "top", -100000, 100000)) bounds.moveTop(*v);
    if (auto v = intValue(root, "width", 640, 12000)) bounds.setWidth(*v);
    if (auto v = intValue(root, "height", 400, 12000)) bounds.setHeight(*v);
    WindowBounds = bounds;
    if (auto v = intValue(root, "ppi", 48, 768)) WindowPPI = *v;
    const int sizesPpi = intValue(root, "uiSizesPPI", 48, 768).value_or(WindowPPI);

    if (auto v = intValue(root, "treeWidth", 220, 2000)) TreeWidth = std::clamp(ScaleTo96(*v, sizesPpi), 280, 2000);
    if (auto v = intValue(root, "propertiesWidth", 180, 1000))
        PropertiesWidth = std::clamp(ScaleTo96(*v, sizesPpi), 180, 1000);
    if (auto v = intValue(root, "tagCloudHeight", 120, 2000)) TagCloudHeight = *v;
    if (auto v = intValue(root, "editorZoom", 60, 240)) EditorZoom = *v;
    if (auto v = intValue(root, "editorFontSize", 8, 40)) EditorFontSize = *v;
    if (auto v = stringValue(root, "editorFontName")) EditorFontName = *v;
    if (auto v = stringValue(root, "spellLanguage")) SpellLanguage = *v;
    if (auto v = intValue(root, "autosaveDelay", 200, 60000)) AutosaveDelay = *v;
    if (auto v = stringValue(root, "lastLibrary")) LastLibrary = *v;
    if (auto v = stringValue(root, "importDirectory")) ImportDirectory = *v;
    if (auto v = stringValue(root, "exportDirectory")) ExportDirectory = *v;

    if (auto it = root.find("recentLibraries"); it != root.end() && it->is_array()) {
        const std::size_t count = std::min<std::size_t>(it->size(), MaxRecentLibraries);
        for (std::size_t i = 0; i < count; ++i) {
            const Json& element = (*it)[i];
            if (!element.is_string()) continue;
            const QString path = QString::fromStdString(element.get<std::string>());
            if (path.isEmpty() || recentIndexOf(RecentLibraries, path) >= 0) continue;
            RecentLibraries.append(path);
        }
    }

    if (auto it = root.find("columnWidths"); it != root.end() && it->is_array()) {
        const std::size_t count = std::min<std::size_t>(it->size(), ColumnCount);
        for (std::size_t i = 0; i < count; ++i) {
            auto n = wholeNumber((*it)[i]);
            if (!n) continue;
            const int clamped = static_cast<int>(std::clamp<qint64>(*n, -1000000, 1000000));
            ColumnWidths[static_cast<int>(i)] = std::clamp(ScaleTo96(clamped, sizesPpi), 28, 2000);
        }
    }
    ColumnWidths[1] = kFixedColumnWidth;
    ColumnWidths[4] = kFixedColumnWidth;
}

bool TBrindleAppSettings::LoadSettings() {
    QMutexLocker locker(&FLock);
    ResetDefaults();
    FRoot = Json();
    FLastError.clear();
    FCanSave = true;

    QFileInfo info(FFileName);
    if (!info.exists()) return true;

    try {
        if (info.size() > MaxFileBytes) throw EFileError(LookupText(SAppSettingsMessage001));
        QFile file(FFileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(LookupText(SSettingsReadError) + file.errorString());
        const QByteArray bytes = file.read(MaxFileBytes + 1);
        if (bytes.size() > MaxFileBytes) throw EFileError(LookupText(SAppSettingsMessage001));
        Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (root.is_discarded() || !root.is_object()) throw EArgumentError(LookupText(SAppSettingsMessage002));

        if (auto it = root.find("version"); it != root.end()) {
            auto n = wholeNumber(*it);
            const bool isOne = (n && *n == 1) || (it->is_number_float() && it->get<double>() == 1.0);
            if (!isOne) {
                FLastError = LookupText(SAppSettingsMessage003);
                FCanSave = false;
                return false;
            }
        }
        ReadValues(root);
        FRoot = std::move(root);
        return true;
    } catch (const std::exception& error) {
        const auto* known = dynamic_cast<const EQuenlithError*>(&error);
        FLastError = known ? known->message() : QString::fromUtf8(error.what());
        FCanSave = false;
        const QString copy =
            FFileName + QStringLiteral(".corrupt-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (QFile::rename(FFileName, copy))
            FLastError += LookupText(SAppSettingsMessage004) + copy;
        else
            FLastError += LookupText(SAppSettingsMessage005);
        return false;
    }
}

Json TBrindleAppSettings::ValuesJson() const {
    Json values = Json::object();
    values["version"] = 1;
    values["darkTheme"] = DarkTheme;
    values["maximized"] = Maximized;
    values["autosave"] = Autosave;
    values["minimizeToTray"] = MinimizeToTray;
    values["trayCloseAction"] = static_cast<int>(TrayCloseAction);
    values["sidebarVisible"] = SidebarVisible;
    values["showFavoriteColumn"] = ShowFavoriteColumn;
    values["showCompletedColumn"] = ShowCompletedColumn;
    values["compactMarkerColumns"] = true;
    values["showTagsColumn"] = ShowTagsColumn;
    values["showCommentColumn"] = ShowCommentColumn;
    values["languageID"] = LanguageID;
    values["spellChecking"] = SpellChecking;
    values["left"] = WindowBounds.left();
    values["top"] = WindowBounds.top();
    values["width"] = WindowBounds.width();
    values["height"] = WindowBounds.height();
    values["ppi"] = WindowPPI;
    values["uiSizesPPI"] = 96;
    values["treeWidth"] = TreeWidth;
    values["propertiesWidth"] = PropertiesWidth;
    values["tagCloudHeight"] = TagCloudHeight;
    values["editorZoom"] = EditorZoom;
    values["editorFontSize"] = EditorFontSize;
    values["editorFontName"] = utf8(EditorFontName);
    values["spellLanguage"] = utf8(SpellLanguage);
    values["autosaveDelay"] = AutosaveDelay;
    values["lastLibrary"] = utf8(LastLibrary);
    values["importDirectory"] = utf8(ImportDirectory);
    values["exportDirectory"] = utf8(ExportDirectory);
    Json recent = Json::array();
    for (int i = 0; i < RecentLibraries.size() && i < MaxRecentLibraries; ++i) recent.push_back(utf8(RecentLibraries[i]));
    values["recentLibraries"] = std::move(recent);
    Json widths = Json::array();
    for (std::int32_t w : ColumnWidths) widths.push_back(w);
    values["columnWidths"] = std::move(widths);
    return values;
}

bool TBrindleAppSettings::SaveSettings() {
    QMutexLocker locker(&FLock);
    if (!FCanSave) return false;
    try {
        Json root = FRoot.is_object() ? FRoot : Json::object();
        for (const char* key : kOwnKeys) root.erase(key);
        const Json values = ValuesJson();
        for (auto it = values.begin(); it != values.end(); ++it) root[it.key()] = it.value();
        WriteAtomically(compactAscii(root));
        FRoot = std::move(root);
        FLastError.clear();
        return true;
    } catch (const EQuenlithError& error) {
        FLastError = error.message();
    } catch (const std::exception& error) {
        FLastError = QString::fromUtf8(error.what());
    }
    return false;
}

void TBrindleAppSettings::WriteAtomically(const QByteArray& bytes) const {
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!QDir().mkpath(folder)) throw EFileError(LookupText(SSettingsFolderError) + folder);
    if (bytes.size() > MaxFileBytes) throw EFileError(LookupText(SAppSettingsMessage001));
    WriteFileDurably(FFileName, bytes);
}

void TBrindleAppSettings::AddRecentLibrary(const QString& fileName) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const int existing = recentIndexOf(RecentLibraries, path);
    if (existing >= 0) RecentLibraries.removeAt(existing);
    RecentLibraries.prepend(path);
    while (RecentLibraries.size() > MaxRecentLibraries) RecentLibraries.removeLast();
    LastLibrary = path;
}

}  // namespace quenlith
