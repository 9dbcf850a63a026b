#pragma once

#include <QStringList>

namespace quenlith {

// True when the launch was "--register-file-types" or "--unregister-file-types"
// as its only argument: the registration has been done (ExitCode 0) or failed
// (ExitCode 1, nothing shown) and the program must end.
bool HandleFileTypeSwitch(const QStringList& arguments, int& exitCode);

// The program's entry: hands files to a running instance, or becomes the
// running instance and shows the main window.
int RunQuenlith(int argc, char** argv);

}  // namespace quenlith
