#pragma once

// PNG images pasted into an external Markdown file live inline as data URIs
// while the file is edited; saving writes each one as a file into the side
// folder "<name>.assets" beside the Markdown file and links to it. Files are
// named by the SHA-256 of their bytes, so saving again adds nothing, and an
// existing file of that name is reused only when its content is identical.
//
// Order of use: Rewrite the document to be written, write the Markdown file,
// Commit. Destroying the object without Commit removes the image files (and
// the side folder) that it created.

#include "markdown/model.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace quenlith {

class TExternalPNGAssets {
public:
    explicit TExternalPNGAssets(const QString& markdownFile);
    ~TExternalPNGAssets();
    TExternalPNGAssets(const TExternalPNGAssets&) = delete;
    TExternalPNGAssets& operator=(const TExternalPNGAssets&) = delete;

    // Replaces the PNG data URIs of Document in place by links to the
    // written files. Raises EFileError on any failure.
    void Rewrite(TMDDocument& document);
    void Commit() { FCommitted = true; }

    const QString& Directory() const { return FDirectory; }

private:
    QString MapReference(const QString& reference);

    QString FDirectory;  // full path of the side folder
    QString FRelative;   // its name, used in the links
    QStringList FCreated;
    bool FDirectoryCreated = false;
    bool FCommitted = false;
    QHash<QString, QString> FReferences;  // data URI -> link
};

}  // namespace quenlith
