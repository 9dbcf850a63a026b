#pragma once

#include "markdown/strings.h"
#include "platform/interface_text.h"

// Interface texts of the editor view (with those of the Markdown core, such
// as SMDImageBytesError and SMDImageEmptyError).
namespace quenlith {

// ---- View ------------------------------------------------------------------
QUENLITH_TEXT(SMDCodeLabel, "CODE")
QUENLITH_TEXT(SMDCodeCopy, "Copy")
QUENLITH_TEXT(SMDCodeCopied, "Copied")
QUENLITH_TEXT(SMDCodeCopyGlyph, "\u29C9")
QUENLITH_TEXT(SMDCodeCopiedGlyph, "\u2713")
QUENLITH_TEXT(SMDImagePlaceholder, "Image")
QUENLITH_TEXT(SMDImageLoading, "Loading\u2026")
QUENLITH_TEXT(SMDImageDrawError, "The image cannot be drawn")
QUENLITH_TEXT(SMDBackendPending, "QPainter \u00B7 waiting for paint")
QUENLITH_TEXT(SMDBackendRaster, "QPainter \u00B7 raster")
QUENLITH_TEXT(SMDPendingInputError, "Finish the current text input before loading or importing a document.")
QUENLITH_TEXT(SMDEndUpdateError, "EndUpdate must match a preceding BeginUpdate.")
QUENLITH_TEXT(SMDMarkdownTooLarge, "Markdown exceeds 16 MB: ")
QUENLITH_TEXT(SMDEditorName, "Markdown editor")

// ---- Images ----------------------------------------------------------------
QUENLITH_TEXT(SMDDataURIError, "Unsupported data URI")
QUENLITH_TEXT(SMDImagePathError, "A valid image path is required")
QUENLITH_TEXT(SMDImagePixelsError, "The image exceeds 16 megapixels")
QUENLITH_TEXT(SMDImageDeferred, "External image: use \u201CLoad external images\u201D")
QUENLITH_TEXT(SMDImageCacheError, "The image is not loaded or the cache limit was reached")
QUENLITH_TEXT(SMDImageCacheFull, "The image cache has reached 128 MB")
QUENLITH_TEXT(SMDHTTPError, "HTTP %d")
QUENLITH_TEXT(SMDImageTimeout, "The image download timed out")
QUENLITH_TEXT(SMDImageRedirectError, "The image address redirects to an address that is not http or https")
QUENLITH_TEXT(SMDImageFileMissing, "The image file does not exist")
QUENLITH_TEXT(SMDImageNotRegular, "The image is not a regular file")
QUENLITH_TEXT(SMDImageExternalSVG, "The SVG image refers to other files")
QUENLITH_TEXT(SMDImageNoNetwork, "External images cannot be downloaded here")
QUENLITH_TEXT(SMDImageRedirectLimit, "The image address redirects too many times")

// ---- Spelling --------------------------------------------------------------
QUENLITH_TEXT(SMDSpellAPIError, "Spell checking is unavailable")
QUENLITH_TEXT(SMDSpellNoLanguages, "No spelling dictionaries are installed.")
QUENLITH_TEXT(SMDSpellOpenError, "Could not open spelling dictionary ")
QUENLITH_TEXT(SMDSpellUnavailable, "Spelling dictionary is unavailable: ")
QUENLITH_TEXT(SMDSpellCheckError, "Spelling error for ")
QUENLITH_TEXT(SMDSpellIgnoreError, "Could not ignore the word")
QUENLITH_TEXT(SMDSpellAddError, "Could not add the word to the personal dictionary")

}  // namespace quenlith
