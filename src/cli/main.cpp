// qnl: the command-line face of Quenlith.
#include "cli/command.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace quenlith;
using namespace quenlith::cli;

namespace {

void PrintHelp() {
    QString text = QStringLiteral(
        "usage: qnl [-l FILE | --library FILE] COMMAND ARGS...\n"
        "       qnl COMMAND --help\n\ncommands:\n");
    for (const Command& c : RegisteredCommands())
        text += QStringLiteral("  %1\n      %2\n").arg(c.usage, c.summary);
    WriteOut(text);
}

void PrintErr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// Qt's start-up chatter (a missing XDG_RUNTIME_DIR) is noise on a command line.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith(QLatin1String("QStandardPaths: "))) return;
    PrintErr(message + QLatin1Char('\n'));
}

// The command the arguments name after the global options, or nullptr.
const Command* NamedCommand(int argc, char** argv) {
    int i = 1;
    while (i < argc && (std::strcmp(argv[i], "-l") == 0 || std::strcmp(argv[i], "--library") == 0)) i += 2;
    if (i >= argc) return nullptr;
    const QString name = QString::fromLocal8Bit(argv[i]);
    for (const Command& c : RegisteredCommands())
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Text measurement (diagrams) needs a GUI application; the offscreen
    // platform keeps qnl usable without a display. Commands that need none
    // start faster and smaller in a core application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietMessages);
    const Command* named = NamedCommand(argc, argv);
    std::unique_ptr<QCoreApplication> app = named && !named->needsGui
                                                ? std::make_unique<QCoreApplication>(argc, argv)
                                                : std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qnl"));

    QStringList args = QCoreApplication::arguments().mid(1);
    Invocation inv;
    while (!args.isEmpty()) {
        const QString& a = args.first();
        if (a == QStringLiteral("-l") || a == QStringLiteral("--library")) {
            if (args.size() < 2) {
                PrintErr(QStringLiteral("usage: qnl [-l FILE | --library FILE] COMMAND ARGS...\n"));
                return 2;
            }
            inv.libraryFile = args.at(1);
            args.remove(0, 2);
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            PrintHelp();
            return 0;
        } else {
            break;
        }
    }
    if (args.isEmpty()) {
        PrintErr(QStringLiteral("usage: qnl [-l FILE | --library FILE] COMMAND ARGS...\n"));
        return 2;
    }
    const QString name = args.takeFirst();
    const Command* command = nullptr;
    for (const Command& c : RegisteredCommands())
        if (c.name == name) command = &c;
    if (!command) {
        PrintErr(QStringLiteral("qnl: unknown command \"%1\"\nusage: qnl [-l FILE | --library FILE] COMMAND ARGS...\n")
                     .arg(name));
        return 2;
    }
    if (args.contains(QStringLiteral("--help"))) {
        WriteOut(QStringLiteral("usage: %1\n%2\n").arg(command->usage, command->summary));
        return 0;
    }
    inv.args = args;
    try {
        const int code = command->run(inv);
        std::fflush(stdout);
        return code;
    } catch (const UsageError& e) {
        PrintErr(QStringLiteral("qnl: %1\nusage: %2\n").arg(QString::fromStdString(e.what()), command->usage));
        return 2;
    } catch (const EQuenlithError& e) {
        std::fflush(stdout);
        PrintErr(QStringLiteral("qnl: %1\n").arg(e.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        PrintErr(QStringLiteral("qnl: %1\n").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}
