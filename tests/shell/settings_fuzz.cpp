// Loads arbitrary bytes as a settings file: every value must end inside its
// range, and a file that loads must save and load again to the same values.
#include "shell/app_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool inRange(int value, int lo, int hi) { return value >= lo && value <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    quenlith::TBrindleAppSettings settings(path);
    const bool loaded = settings.LoadSettings();
    check(loaded == settings.LastError().isEmpty());
    check(inRange(settings.TreeWidth, 280, 2000) && inRange(settings.PropertiesWidth, 180, 1000));
    check(inRange(settings.EditorZoom, 60, 240) && inRange(settings.AutosaveDelay, 200, 60000));
    check(inRange(settings.WindowBounds.width(), 640, 12000) && inRange(settings.LanguageID, 1, 65535));
    check(settings.ColumnWidths.size() == 5 && settings.ColumnWidths[1] == 32 && settings.ColumnWidths[4] == 32);
    check(settings.RecentLibraries.size() <= 10);
    if (loaded) {
        check(settings.SaveSettings());
        quenlith::TBrindleAppSettings again(path);
        check(again.LoadSettings());
        check(again.ValuesJson() == settings.ValuesJson());
    }
    QFile::remove(path);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
    return 0;
}
