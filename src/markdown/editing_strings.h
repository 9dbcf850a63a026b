#pragma once

#include "platform/interface_text.h"

// Interface texts of the editing session, find and replace, and the clipboard.
namespace quenlith {

QUENLITH_TEXT(SMDReplaceTextError, "Replacement must contain plain text")
QUENLITH_TEXT(SMDListDepthError, "Lists support a maximum of 9 levels")
QUENLITH_TEXT(SMDCodeLanguageError, "Use a single language tag with letters, digits, _, -, +, # or .")
QUENLITH_TEXT(SMDLinkLineError, "The address and title must be single-line values")
QUENLITH_TEXT(SMDLinkLabelError, "The link text must be a single line of plain text")
QUENLITH_TEXT(SMDInlineSelectionError, "Select text within one paragraph or table cell")
QUENLITH_TEXT(SMDImageLineError, "Image properties must be single-line values")
QUENLITH_TEXT(SMDImageTextError, "Images can only be inserted into editable text")
QUENLITH_TEXT(SMDAfterBlockHint, "Insert a paragraph after code, a table or a list")
QUENLITH_TEXT(SMDReplaceCount, "Replaced: %d. Ctrl+Z undoes the entire operation.")

QUENLITH_TEXT(SMDPasteAuto, "Paste with code detection")
QUENLITH_TEXT(SMDPasteMarkdown, "Paste Markdown")
QUENLITH_TEXT(SMDPasteCode, "Paste as code")
QUENLITH_TEXT(SMDPasteText, "Paste as plain text")
QUENLITH_TEXT(SMDCopy, "Copy Markdown selection")
QUENLITH_TEXT(SMDCopyText, "Copy as plain text")
QUENLITH_TEXT(SMDCopyDocument, "Copy entire document as Markdown")

QUENLITH_TEXT(SMDClipboardImageInvalid, "The clipboard image is invalid or unsupported.")
QUENLITH_TEXT(SMDImagePixelsError, "The image exceeds 16 megapixels")
QUENLITH_TEXT(SMDImageBytesError, "The image exceeds 8 MB")

}  // namespace quenlith
