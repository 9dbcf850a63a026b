#pragma once

#include <QByteArray>
#include <QString>

namespace quenlith {

// Writes Bytes to FileName so that a crash or a failed step never leaves a
// damaged target: the bytes go to a temporary file in the same folder
// (FileName + "." + braced GUID + ".tmp"), which is fsync'ed, renamed over the
// target, and the folder is fsync'ed. On any failure the temporary file is
// removed and EFileError is raised with the operating system's message; the
// target is then untouched.
void WriteFileDurably(const QString& fileName, const QByteArray& bytes);

}  // namespace quenlith
