#pragma once

// The routines that import and export share: the walk over a document's
// image and link references, the file names derived from titles, MIME types
// by extension, and URL-component encoding for the links written to side
// folders.

#include "markdown/model.h"

#include <QString>

#include <functional>

namespace quenlith {

class TMDSession;

// Maps one reference; IsImage tells an image source from a link destination.
using TReferenceMap = std::function<QString(const QString& reference, bool isImage)>;

// Calls Map on every image source and link destination outside code and raw
// blocks (table cells included, row by row) and stores the answers that
// differ, one replacement per block. Link titles and alt texts are never
// mapped. Returns whether anything changed.
bool RewriteReferences(TMDDocument& document, const TReferenceMap& map);
// The same walk without changes.
using TReferenceVisitor = std::function<void(const QString& reference, bool isImage)>;
void VisitReferences(const TMDDocument& document, const TReferenceVisitor& visit);

// A file name stem made from a title that is safe on every common file
// system: control characters and "*/:<>?\| replaced by "_", trimmed, at most
// 80 characters and 120 bytes of UTF-8, no trailing dots or spaces, never
// empty ("document"), and never a reserved device name (a "_" is put first).
QString SafeFileName(const QString& text);

// "image/png" and the other types the import knows, by the lower-case
// extension; "application/octet-stream" for anything else.
QString MimeTypeForFile(const QString& fileName);

// Whether any document of the session's history holds an image source or a
// link destination starting with "data:image/png;base64," (any letter case).
bool HasEmbeddedPNG(const TMDSession& session);

// Letters, digits and !$'()*-.@_ stay; a space becomes %20; everything else
// is %XX per byte of its UTF-8 form.
QString EncodeURLComponent(const QString& text);

// The reference prefix of library resources, compared ignoring case.
inline constexpr char kLibraryPrefix[] = "library:";
bool IsLibraryReference(const QString& reference);

}  // namespace quenlith
