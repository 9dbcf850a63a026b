#pragma once

namespace quenlith {

// Registers the shell's embedded resources (icons) with Qt's resource system.
// The shell lives in a static library, so its resources are not registered
// by themselves; every user of them calls this first. Cheap after the first call.
void InitShellResources();

}  // namespace quenlith
