#pragma once

// Bringing Markdown into the library: every image a text refers to becomes a
// library resource and every such reference becomes "library:" + the
// resource id, so that the stored document no longer depends on the file
// system. The plan only prepares; the caller stores the document and the
// resources (ImportDocument or StoreResources) in one step.

#include "markdown/model.h"
#include "storage/types.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace quenlith {

inline constexpr qsizetype kMaxImportMarkdownBytes = 16777216;

struct TPreparedImport {
    QString Title;      // the file name without folder and extension, at most 240 characters
    QString Markdown;   // the rewritten Markdown
    QString PlainText;  // plain text of the rewritten document
    QList<TResourceData> Resources;  // resources the Markdown refers to that are not yet in the library
};

// Maps references to resources. Converted: PNG data URIs (images and links),
// and, unless EmbeddedOnly, image files relative to the document's base
// folder. "library:" references are checked to exist and kept. Links to
// other files, web addresses and anchors stay as they are.
//
// Local files are read only below the base folder: the folder part of the
// path is resolved (symbolic links included) and must lie inside the
// resolved base folder, a symbolic link as the file itself is refused, only
// regular files are read, and at most 8 MB. One file (same device and
// inode) or one data URI becomes one resource however often it is named.
class TMarkdownImportPlan {
public:
    TMarkdownImportPlan(IAppRepository& repository, bool embeddedOnly);

    // First pass: creates resources for references not seen before and
    // checks "library:" references. Raises EFileError on the first reference
    // that cannot be imported. The document is not changed.
    void Include(const TMDDocument& document);
    // Second pass: a copy with every converted reference replaced and an
    // empty base folder. Raises for a reference Include did not collect.
    std::unique_ptr<TMDDocument> Rewrite(const TMDDocument& document);
    const QList<TResourceData>& Resources() const { return FResources; }

private:
    QString MapReference(const QString& reference, bool isImage, const QString& baseDirectory, bool collect);
    QString MapLocalFile(const QString& reference, const QString& baseDirectory, bool collect);
    QString AddResource(const QString& name, const QString& mimeType, const QByteArray& data);

    IAppRepository& FRepository;
    QHash<QString, QString> FPaths;  // data URI or full path -> resource id
    QHash<QString, QString> FFiles;  // "device:inode" -> resource id
    QList<TResourceData> FResources;
    bool FEmbeddedOnly = false;
};

// Reads a Markdown file (at most 16 MB of strict UTF-8, a byte-order mark
// dropped, no NUL) and prepares it for import with its images.
TPreparedImport PrepareImport(const QString& fileName, IAppRepository& repository);
// The same for bytes already read; relative image paths resolve against
// BaseDirectory (none when it is empty).
TPreparedImport PrepareImportBytes(const QByteArray& bytes, const QString& baseDirectory, const QString& title,
                                   IAppRepository& repository);

// The import title of a file: its name without folder and extension, cut to
// 240 characters.
QString ImportTitle(const QString& fileName);

}  // namespace quenlith
