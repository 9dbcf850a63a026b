#pragma once

// Rules shared by the program's file dialogs, without widgets.

#include <QString>

#include <cstdint>

namespace quenlith {

// A filter written as "Description|*.a;*.b|All files|*.*" in the form Qt's
// file dialogs take: "Description (*.a *.b);;All files (*)". A description
// that already names its patterns in parentheses keeps its text.
QString QtFileFilter(const QString& pipeFilter);

enum TSaveTargetProblem : std::uint8_t { stpNone, stpMissingFolder, stpReadOnly, stpNotAFile };

// Why a file cannot be written where a save dialog proposes it: its folder
// does not exist, or the file exists and is read-only (no write permission
// bit at all, or this process may not write it), or the name is a folder.
TSaveTargetProblem CheckSaveTarget(const QString& fileName);

}  // namespace quenlith
