#pragma once

#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace quenlith {

// What closing the main window does when it can minimise to the tray.
enum TTrayCloseAction { tcaAsk = 0, tcaMinimize = 1, tcaExit = 2 };

// The user's preferences, window geometry, layout sizes and recent libraries,
// kept in one JSON file. A damaged file is moved aside and the defaults are
// used; a file of an unknown version is never overwritten; keys the program
// does not know survive a save; layout sizes are stored at 96 dpi.
class TBrindleAppSettings {
public:
    static constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;
    static constexpr int MaxRecentLibraries = 10;
    static constexpr int ColumnCount = 5;

    // An empty name selects the default file of the current user.
    explicit TBrindleAppSettings(const QString& fileName = QString());

    // The settings file of the current user: the generic configuration folder
    // + "/BrindleLib/settings.json".
    static QString DefaultFileName();

    // True when the file was missing or read; false with LastError set.
    bool LoadSettings();
    // False while saving is refused (LastError unchanged) or when the write fails.
    bool SaveSettings();

    // Moves (or adds) the full path to the front of the recent list and makes it
    // the last library.
    void AddRecentLibrary(const QString& fileName);

    // Every value with its key, in the order and form the file stores them.
    nlohmann::ordered_json ValuesJson() const;

    const QString& FileName() const { return FFileName; }
    const QString& LastError() const { return FLastError; }
    bool CanSave() const { return FCanSave; }

    bool DarkTheme = false;
    bool Maximized = false;
    bool Autosave = true;
    bool SpellChecking = true;
    bool MinimizeToTray = true;
    TTrayCloseAction TrayCloseAction = tcaAsk;
    bool SidebarVisible = true;
    bool ShowFavoriteColumn = true;
    bool ShowCompletedColumn = true;
    bool ShowTagsColumn = false;
    bool ShowCommentColumn = false;
    int LanguageID = 1033;
    QRect WindowBounds{80, 60, 1380, 880};
    int WindowPPI = 96;
    int TreeWidth = 400;
    int PropertiesWidth = 300;
    int EditorZoom = 100;
    int EditorFontSize = 12;
    int AutosaveDelay = 900;
    int TagCloudHeight = 260;
    QVector<std::int32_t> ColumnWidths;
    QString EditorFontName;
    QString SpellLanguage;
    QString LastLibrary;
    QString ImportDirectory;
    QString ExportDirectory;
    QStringList RecentLibraries;

private:
    void ResetDefaults();
    void ReadValues(const nlohmann::ordered_json& root);
    void WriteAtomically(const QByteArray& bytes) const;

    QString FFileName;
    QString FLastError;
    nlohmann::ordered_json FRoot;
    mutable QMutex FLock;
    bool FCanSave = true;
};

// Value * 96 / Ppi rounded to the nearest integer, halves away from zero.
int ScaleTo96(int value, int ppi);

}  // namespace quenlith
