#include "cli/command.h"

#include "platform/errors.h"

#include <QFile>

#include <cstdio>

namespace quenlith::cli {

namespace {
QList<Command>& registry() {
    static QList<Command> commands;
    return commands;
}
}  // namespace

void RegisterCommand(Command command) { registry().append(std::move(command)); }

const QList<Command>& RegisteredCommands() { return registry(); }

QByteArray ReadInputBytes(const QString& fileArg) {
    QFile file;
    if (fileArg == QStringLiteral("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly)) throw EFileError(QStringLiteral("Cannot read standard input"));
    } else {
        file.setFileName(fileArg);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileArg, file.errorString()));
    }
    return file.readAll();
}

void WriteOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void WriteOut(const QString& text) { WriteOut(text.toUtf8()); }

void PrintJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

bool TakeOption(QStringList& args, const QString& name, QString& value) {
    const int i = static_cast<int>(args.indexOf(name));
    if (i < 0) return false;
    if (i + 1 >= args.size()) throw UsageError("missing value for " + name.toStdString());
    value = args.at(i + 1);
    args.remove(i, 2);
    return true;
}

bool TakeFlag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

}  // namespace quenlith::cli
