#pragma once

// Reading files that a document or the user names (imported Markdown and its
// images, external files) without trusting what the path points at: the read
// never blocks on a FIFO or device, takes only regular files, and stops at the
// caller's limit plus one byte whatever size the file claims.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace quenlith {

enum class TLocalReadStatus : std::uint8_t {
    lrsRead,        // Bytes holds the whole file
    lrsMissing,     // no such file (or a folder on the way is missing)
    lrsLink,        // the final component is a symbolic link and links were not to be followed
    lrsNotRegular,  // a folder, FIFO, socket or device
    lrsTooLarge,    // more than Limit bytes; Bytes is empty
    lrsFailed,      // any other operating-system failure; ErrorText tells which
};
using enum TLocalReadStatus;

struct TLocalRead {
    TLocalReadStatus Status = lrsFailed;
    QByteArray Bytes;
    QString ErrorText;  // the operating system's message for lrsFailed
};

// Reads at most Limit bytes of a regular file. With FollowFinalLink false a
// symbolic link as the last path component is refused (lrsLink); links in the
// folders above it are followed either way.
TLocalRead ReadLocalFile(const QString& fileName, qsizetype limit, bool followFinalLink);

// Whether two paths name the same file: the same device and inode when both
// exist, otherwise the same cleaned absolute path (compared case-sensitively).
bool IsSameFile(const QString& a, const QString& b);

// The resolved form of a path for containment checks: the folder part with
// every symbolic link resolved (realpath), joined with the last component as
// written. Empty when the folder does not exist.
QString ResolveFolderPart(const QString& fileName);

}  // namespace quenlith
