#pragma once

#include <QStringList>

namespace quenlith {

// True when the launch was "--register-file-types" or "--unregister-file-types"
// as its only argument: the registration has been done (ExitCode 0) or failed
// (ExitCode 1, nothing shown) and the program must end.
bool HandleFileTypeSwitch(const QStringList& arguments, int& exitCode);

// False when an argument after the program name (as given) names a library
// file: the launch then opens that library instead of the last one.
bool RestoreLibraryAtStart(const QStringList& arguments);

// The program's entry: hands files to a running instance, or becomes the
// running instance and shows the main window.
int RunQuenlith(int argc, char** argv);

}  // namespace quenlith
