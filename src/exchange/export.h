#pragma once

// Writing library documents back as plain Markdown files: every "library:"
// resource a document refers to becomes a real file in a side folder next to
// the Markdown file, and the reference becomes a relative link to it.

#include "markdown/api.h"
#include "storage/types.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace quenlith {

// The current text of a document, possibly unsaved (the workspace's
// snapshot function), or the stored one.
using TSnapshotOf = std::function<TMDDocumentSnapshot(std::int64_t documentID)>;

class TMarkdownExchange {
public:
    // Writes Markdown to FilePath as UTF-8 with a byte-order mark, its
    // resources in a new side folder "<name>.assets-<id>". An existing file
    // is replaced atomically, keeping its mode, and only with Overwrite (the
    // user agreed); a symbolic link, a FIFO, socket, device or folder at
    // FilePath is refused, never written through. A refusal comes before
    // anything is written; on any failure the target is unchanged and the
    // side folder holds nothing this export wrote. Returns the path written.
    static QString ExportDocument(const QString& filePath, const QString& markdown, IAppRepository& repository,
                                  bool overwrite);

    // Writes the live subtree of FolderID (0: the whole library) into a new
    // folder "Markdown-<id>" below Destination and returns it. Subfolders
    // nest as "<safe title>_<id>", documents are "<safe title>_<id>.md";
    // folders without documents below them make no folder. A parent cycle in
    // the library stops the export with the library's cycle error.
    static QString ExportFolder(const QString& destination, std::int64_t folderID, IAppRepository& repository,
                                const TSnapshotOf& snapshotOf);
};

}  // namespace quenlith
