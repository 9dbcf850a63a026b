#include "cli/command.h"

#include "cli/strings.h"
#include "platform/errors.h"
#include "platform/local_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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
    if (fileArg == QStringLiteral("-")) {
        const QString name = LookupText(SCliStandardInput);
        QByteArray bytes;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0)
                throw EFileError(LookupText(SCliInputFailed).arg(name, QString::fromLocal8Bit(std::strerror(errno))));
            if (count == 0) return bytes;
            if (bytes.size() + count > kMaxInputBytes) throw EFileError(LookupText(SCliInputTooLarge).arg(name));
            bytes.append(buffer, count);
        }
    }
    const QString name = QLatin1Char('"') + fileArg + QLatin1Char('"');
    TLocalRead read = ReadLocalFile(fileArg, kMaxInputBytes, true);
    switch (read.Status) {
        case lrsRead: return std::move(read.Bytes);
        case lrsMissing: throw EFileError(LookupText(SCliInputMissing).arg(name));
        case lrsTooLarge: throw EFileError(LookupText(SCliInputTooLarge).arg(name));
        case lrsLink:
        case lrsNotRegular: throw EFileError(LookupText(SCliInputNotRegular).arg(name));
        case lrsFailed: break;
    }
    throw EFileError(LookupText(SCliInputFailed).arg(name, read.ErrorText));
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
