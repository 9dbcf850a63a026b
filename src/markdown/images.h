#pragma once

// Resolving image sources to files and rebasing relative references.

#include <QByteArray>
#include <QString>

namespace quenlith {

// A full file name, the source itself for web and data sources, or a text
// starting with "invalid:".
QString ResolveImageSource(const QString& source, const QString& baseDirectory);
// Path rewritten relative to NewBase, or Path unchanged.
QString RebasePath(const QString& path, const QString& oldBase, const QString& newBase);

// The prefix of a pasted PNG image's source, compared ignoring case.
inline constexpr char kPNGDataURIPrefix[] = "data:image/png;base64,";
inline constexpr qsizetype kMaxImageBytes = 8388608;
bool IsPNGDataURI(const QString& source);
// The PNG bytes of a "data:image/png;base64," source. Raises EFileError with
// SMDImageBytesError for a text too long to hold at most 8 MB, and with
// SMDImageEmptyError when the decoded bytes are empty or above 8 MB.
QByteArray DecodePNGDataURI(const QString& source);

}  // namespace quenlith
