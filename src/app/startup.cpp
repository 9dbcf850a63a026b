#include "app/startup.h"

#include "platform/errors.h"
#include "shell/file_associations.h"
#include "shell/file_open.h"
#include "app/main_window.h"
#include "shell/shell_resources.h"
#include "shell/shell_open.h"
#include "shell/strings.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace quenlith {
namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Errors that stop a launch before or outside the main window.
int stopWithMessage(const QString& message) {
    std::fprintf(stderr, "quenlith: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

bool RestoreLibraryAtStart(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (IsLibraryFileName(arguments[i])) return false;
    return true;
}

bool HandleFileTypeSwitch(const QStringList& arguments, int& exitCode) {
    exitCode = 0;
    if (arguments.size() != 2) return false;
    const bool registering = arguments[1] == QLatin1String("--register-file-types");
    if (!registering && arguments[1] != QLatin1String("--unregister-file-types")) return false;
    try {
        TQuenlithFileAssociations associations(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        if (registering)
            associations.RegisterTypes();
        else
            associations.UnregisterTypes();
    } catch (...) {
        exitCode = 1;
    }
    return true;
}

int RunQuenlith(int argc, char** argv) {
    const QStringList arguments = argumentsOf(argc, argv);
    int exitCode = 0;
    if (HandleFileTypeSwitch(arguments, exitCode)) return exitCode;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlith"));
    try {
        const QString folder = InstanceFolder();
        const QString name = InstanceName();
        TInstanceLock lock;
        if (!lock.Acquire(folder + QLatin1Char('/') + name + QStringLiteral(".lock"))) {
            const QStringList files = CommandLineFiles(arguments);
            if (SendFilesToRunningInstance(files, folder + QLatin1Char('/') + name)) return 0;
            QMessageBox::warning(nullptr, LookupText(SAppTitle), LookupText(SShellNoResponse), QMessageBox::Ok);
            return 1;
        }

        // No application display name: Qt would append it to every window
        // caption, and the main window's caption already starts with it.
        InitShellResources();
        // The interface font; fontconfig puts an installed family in its place.
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app/quenlith.svg")));
        TBrindleMainForm window(QString(), RestoreLibraryAtStart(arguments));
        window.EnableShellOpen(folder + QLatin1Char('/') + name);
        window.OpenFiles(CommandLineFiles(arguments));
        window.show();
        return QApplication::exec();
    } catch (const EQuenlithError& error) {
        return stopWithMessage(error.message());
    }
}

}  // namespace quenlith
