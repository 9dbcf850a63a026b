#pragma once

// The command table of qnl. Each command file registers its commands with a
// static CommandRegistrar; main() parses the global options and dispatches.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

namespace quenlith::cli {

using Json = nlohmann::ordered_json;

// A usage error: printed with the command's usage line, exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Invocation {
    QStringList args;     // the arguments after the command word
    QString libraryFile;  // from -l / --library, empty when not given
};

struct Command {
    QString name;     // the first word, e.g. "md" or "nodes"
    QString usage;    // "qnl md json FILE | ..." shown on usage errors and --help
    QString summary;  // one line for qnl --help
    std::function<int(Invocation&)> run;  // returns the exit code
    // Whether the command measures text or draws: it then runs in a GUI
    // application (offscreen without a display), else in a core one.
    bool needsGui = true;
};

void RegisterCommand(Command command);
const QList<Command>& RegisteredCommands();

struct CommandRegistrar {
    explicit CommandRegistrar(Command command) { RegisterCommand(std::move(command)); }
};

// ---- Helpers shared by the command files ----------------------------------

// Every input qnl reads is held whole in memory: like a document load it
// stops at 16 MiB, whatever the file or the stream claims.
inline constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;

// Reads a FILE argument: "-" is standard input (read up to the limit), any
// other name a regular file (a FIFO, socket, device or folder is refused
// without blocking). Raises EFileError with a message that names the input.
QByteArray ReadInputBytes(const QString& fileArg);
// Writes bytes to standard output exactly as given.
void WriteOut(const QByteArray& bytes);
void WriteOut(const QString& text);
// One JSON value on one line, UTF-8, then a line feed.
void PrintJson(const Json& value);
// The JSON string of a QString (UTF-8).
inline std::string Utf8(const QString& s) { return s.toStdString(); }
// Takes and removes "--name VALUE" from args; returns false when absent.
bool TakeOption(QStringList& args, const QString& name, QString& value);
// Takes and removes a "--flag" from args.
bool TakeFlag(QStringList& args, const QString& name);

}  // namespace quenlith::cli
