#pragma once

#include <QByteArray>
#include <QString>

namespace quenlith {

// Writes Bytes to FileName so that a crash or a failed step never leaves a
// damaged target: the bytes go to a temporary file in the same folder
// (FileName + "." + braced GUID + ".tmp"), which is fsync'ed, renamed over the
// target, and the folder is fsync'ed. On any failure the temporary file is
// removed and EFileError is raised with the operating system's message; the
// target is then untouched. A target that exists must be a regular file or a
// symbolic link (the link itself is replaced); a FIFO, socket, device or
// folder is refused before anything is written.
void WriteFileDurably(const QString& fileName, const QByteArray& bytes);

// How ReplaceFileDurably treats what is already at the target.
struct TReplaceOptions {
    // Write through a final symbolic link to the file it names; when false a
    // final link is refused and nothing is written.
    bool FollowFinalLink = true;
    // Replace an existing file; when false an existing target is refused,
    // also one that appears while the bytes are written.
    bool Overwrite = true;
};

// Replaces the file that FileName names, as a user saving a document expects:
// a symbolic link is written through (its target is replaced, the link
// stays), an existing file keeps its permission bits (never more than it
// had), and a new file gets the default mode of the process. The bytes go to
// a short-named temporary file beside the real target, which is fsync'ed and
// renamed over it, and the folder is fsync'ed. On any failure the temporary
// file is removed and EFileError carries the operating system's message.
// Only a regular file is ever replaced: a FIFO, socket, device or folder at
// the target (or at the end of its links) is refused before anything is
// written. Returns the path that was written (the link's target for a link).
QString ReplaceFileDurably(const QString& fileName, const QByteArray& bytes, TReplaceOptions options = {});

// Raises EFileError unless FileName is absent or a regular file (judged
// through a final symbolic link when the options follow links, else a link
// is refused too), and, without Overwrite, unless it is absent: the check
// every write of a user-named path makes before it writes anything.
void CheckWriteTarget(const QString& fileName, TReplaceOptions options);

// A temporary name in Folder short enough for any file-system name limit.
QString ShortTemporaryName(const QString& folder);

}  // namespace quenlith
