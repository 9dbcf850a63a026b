#pragma once

// What the library commands of every area share: the library of an
// invocation and numeric arguments.

#include "cli/command.h"
#include "storage/repository.h"

#include <cstdint>
#include <memory>

namespace quenlith::cli {

// A decimal number argument; a usage error otherwise.
std::int64_t ParseID(const QString& text);
// The library file: -l FILE, or else the last library of the settings.
QString LibraryFile(const Invocation& invocation);
// An existing library, opened (and migrated when older) as the program opens it.
std::unique_ptr<TBrindleRepository> OpenLibrary(const Invocation& invocation);

}  // namespace quenlith::cli
