#pragma once

#include "platform/interface_text.h"

// Interface texts of Markdown import and export.
namespace quenlith {

QUENLITH_TEXT(SImportTooLarge, "Markdown exceeds 16 MB")
QUENLITH_TEXT(SImportInvalidUTF8, "Markdown must be valid UTF-8")
QUENLITH_TEXT(SImportResourceMissing, "Library resource not found: ")
QUENLITH_TEXT(SImportPastedImage, "Pasted image")
QUENLITH_TEXT(SImportRelativePath, "Resource import requires a relative path: ")
QUENLITH_TEXT(SImportOutsideFolder, "Resource is outside the import directory: ")
QUENLITH_TEXT(SImportFileMissing, "Resource file not found: ")
QUENLITH_TEXT(SImportFileTooLarge, "Resource exceeds 8 MB: ")
QUENLITH_TEXT(SImportNotRegular, "Resource is not a regular file: ")
QUENLITH_TEXT(SExchangeNotRegularFile, "Not a regular file: ")
QUENLITH_TEXT(SExchangeCannotRead, "Cannot read file \"%1\": %2")

QUENLITH_TEXT(SExportResourceMissing, "Export resource not found: ")
QUENLITH_TEXT(SExportImageConflict, "The image file could not be saved without replacing existing data: ")
QUENLITH_TEXT(SExportedMarkdown, "Markdown exported: ")

}  // namespace quenlith
