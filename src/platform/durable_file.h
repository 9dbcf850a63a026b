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

// Replaces the file that FileName names, as a user saving a document expects:
// a symbolic link is written through (its target is replaced, the link
// stays), an existing file keeps its permission bits (never more than it
// had), and a new file gets the default mode of the process. The bytes go to
// a short-named temporary file beside the real target, which is fsync'ed and
// renamed over it, and the folder is fsync'ed. On any failure the temporary
// file is removed and EFileError carries the operating system's message.
// Returns the path that was written (the link's target for a link).
QString ReplaceFileDurably(const QString& fileName, const QByteArray& bytes);

// A temporary name in Folder short enough for any file-system name limit.
QString ShortTemporaryName(const QString& folder);

}  // namespace quenlith
