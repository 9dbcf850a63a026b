#pragma once

namespace quenlith {

// The program's entry: hands files to a running instance, or becomes the
// running instance and shows the main window.
int RunQuenlith(int argc, char** argv);

}  // namespace quenlith
