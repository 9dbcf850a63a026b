// qnl settings show | resave: the settings file as the program loads and saves it.

#include "cli/command.h"
#include "platform/errors.h"
#include "shell/app_settings.h"

namespace quenlith::cli {
namespace {

const QString kUsage = QStringLiteral("qnl settings show [--file FILE] | qnl settings resave [--file FILE]");

int runSettings(Invocation& invocation) {
    QStringList args = invocation.args;
    QString file;
    TakeOption(args, QStringLiteral("--file"), file);
    if (args.size() != 1) throw UsageError(kUsage.toStdString());
    const QString verb = args.front();

    TBrindleAppSettings settings(file);
    if (verb == QStringLiteral("show")) {
        settings.LoadSettings();
        Json values = settings.ValuesJson();
        values["lastError"] = Utf8(settings.LastError());
        values["canSave"] = settings.CanSave();
        PrintJson(values);
        return 0;
    }
    if (verb == QStringLiteral("resave")) {
        settings.LoadSettings();
        if (!settings.SaveSettings()) throw EFileError(settings.LastError());
        return 0;
    }
    throw UsageError(kUsage.toStdString());
}

const CommandRegistrar registrar(Command{
    QStringLiteral("settings"), kUsage,
    QStringLiteral("Show the settings file's values, or load and save it again"), runSettings});

}  // namespace
}  // namespace quenlith::cli
