#pragma once

#include "platform/interface_text.h"

// Interface texts of the Markdown core.
namespace quenlith {

QUENLITH_TEXT(SMDParagraph, "Paragraph")
QUENLITH_TEXT(SMDHeading1, "Heading 1")
QUENLITH_TEXT(SMDHeading2, "Heading 2")
QUENLITH_TEXT(SMDHeading3, "Heading 3")
QUENLITH_TEXT(SMDHeading4, "Heading 4")
QUENLITH_TEXT(SMDHeading5, "Heading 5")
QUENLITH_TEXT(SMDHeading6, "Heading 6")
QUENLITH_TEXT(SMDBulletList, "Bullet list")
QUENLITH_TEXT(SMDNumberList, "Numbered list")
QUENLITH_TEXT(SMDCodeBlock, "Code block")
QUENLITH_TEXT(SMDRawBlock, "Source Markdown")
QUENLITH_TEXT(SMDTable, "Table")
QUENLITH_TEXT(SMDThematicBreak, "Horizontal rule")
QUENLITH_TEXT(SMDRawLabel, "SOURCE MARKDOWN \u00B7 unsupported syntax")

QUENLITH_TEXT(SMDTableRangeError, "Table size: 1..10000 rows, 1..64 columns")
QUENLITH_TEXT(SMDTableCellError, "Table cell outside grid")
QUENLITH_TEXT(SMDTableRowError, "Invalid table row")
QUENLITH_TEXT(SMDTableColumnError, "Invalid table column")

QUENLITH_TEXT(SMDInvalidText, "Markdown must contain valid UTF-16 text without NUL characters.")
QUENLITH_TEXT(SMDImageBytesError, "The image exceeds 8 MB")
QUENLITH_TEXT(SMDImageEmptyError, "The image is empty or too large")
QUENLITH_TEXT(SMDInvalidUTF8, "The file is not valid UTF-8. The original file has not been changed.")

}  // namespace quenlith
