#pragma once

// Resolving image sources to files and rebasing relative references.

#include <QString>

namespace quenlith {

// A full file name, the source itself for web and data sources, or a text
// starting with "invalid:".
QString ResolveImageSource(const QString& source, const QString& baseDirectory);
// Path rewritten relative to NewBase, or Path unchanged.
QString RebasePath(const QString& path, const QString& oldBase, const QString& newBase);

}  // namespace quenlith
