#pragma once

// Interface texts of the editor's input handling, menus, dialogs and
// commands.

#include "platform/interface_text.h"

namespace quenlith {

// ---- Context menu ----------------------------------------------------------
QUENLITH_TEXT(SMDUndo, "Undo")
QUENLITH_TEXT(SMDRedo, "Redo")
QUENLITH_TEXT(SMDCut, "Cut")
QUENLITH_TEXT(SMDDelete, "Delete")
QUENLITH_TEXT(SMDSelectAll, "Select all")
QUENLITH_TEXT(SMDContextCopyCode, "Copy")
QUENLITH_TEXT(SMDLoadExternalImages, "Load external images")
QUENLITH_TEXT(SMDSpellingHeader, "Spelling \u00B7 ")
QUENLITH_TEXT(SMDSpellingNoSuggestions, "No suggestions")
QUENLITH_TEXT(SMDSpellingDelete, "Delete")
QUENLITH_TEXT(SMDSpellingIgnore, "Ignore word for this session")
QUENLITH_TEXT(SMDSpellingAdd, "Add to personal dictionary")
QUENLITH_TEXT(SMDClipboardImageAlt, "Pasted image")
QUENLITH_TEXT(SMDUnexpectedError, "An unexpected error occurred.")

// ---- Links -----------------------------------------------------------------
QUENLITH_TEXT(SMDLinkSchemeError, "Only http, https and mailto links can be opened. Edit the address with Ctrl+K.")
QUENLITH_TEXT(SMDLinkOpenError, "Could not open the link")
QUENLITH_TEXT(SMDLinkHint, " \u00B7 Ctrl+click to open")

// ---- Find and replace dialog -----------------------------------------------
QUENLITH_TEXT(SMDFindReplaceCaption, "Find and replace")
QUENLITH_TEXT(SMDFindCaption, "Find")
QUENLITH_TEXT(SMDFindLabel, "Find")
QUENLITH_TEXT(SMDReplaceWithLabel, "Replace with")
QUENLITH_TEXT(SMDMatchCase, "Match case")
QUENLITH_TEXT(SMDWholeWords, "Whole words only")
QUENLITH_TEXT(SMDFindNext, "Find next")
QUENLITH_TEXT(SMDFindPrevious, "Find previous")
QUENLITH_TEXT(SMDFindClose, "Close")
QUENLITH_TEXT(SMDReplaceButton, "Replace")
QUENLITH_TEXT(SMDReplaceAllButton, "Replace all")
QUENLITH_TEXT(SMDSearchIntro, "Search text, code and table cells; wrap around.")
QUENLITH_TEXT(SMDSearchKeyboardHelp, "Enter: next; F3 / Shift+F3: repeat in the editor.")
QUENLITH_TEXT(SMDSearchEmpty, "Enter text to find.")
QUENLITH_TEXT(SMDSearchNoMatch, "No matches found.")
QUENLITH_TEXT(SMDSearchWrapped, "Reached the end of the document; search wrapped around.")
QUENLITH_TEXT(SMDSearchSelected, "The match is selected in the document.")
QUENLITH_TEXT(SMDSearchReplaced, "Text replaced. ")
QUENLITH_TEXT(SMDSearchMatchFound, "Match found; click Replace to change it.")

// ---- Image and link dialogs ------------------------------------------------
QUENLITH_TEXT(SMDImageCaption, "Image")
QUENLITH_TEXT(SMDImageSource, "File, URL or data URI")
QUENLITH_TEXT(SMDImageBrowse, "Browse\u2026")
QUENLITH_TEXT(SMDImageAltLabel, "Description (alt)")
QUENLITH_TEXT(SMDImageTitleLabel, "Title (optional)")
QUENLITH_TEXT(SMDExternalImagesHelp, "Use \u201CLoad external images\u201D to load remote URLs.")
QUENLITH_TEXT(SMDImageFilter, "Images|*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.tif;*.tiff|All files|*.*")
QUENLITH_TEXT(SMDDialogSave, "Save")
QUENLITH_TEXT(SMDDialogCancel, "Cancel")
QUENLITH_TEXT(SMDLinkCaption, "Link")
QUENLITH_TEXT(SMDLinkTextLabel, "Link text")
QUENLITH_TEXT(SMDLinkAddressLabel, "Address")
QUENLITH_TEXT(SMDLinkTitleLabel, "Title (optional)")
QUENLITH_TEXT(SMDLinkImageText, "Image")
QUENLITH_TEXT(SMDRemoveLink, "Remove link")

// ---- Editor commands -------------------------------------------------------
QUENLITH_TEXT(SMDCommandBold, "Bold \u00B7 Ctrl+B")
QUENLITH_TEXT(SMDCommandItalic, "Italic \u00B7 Ctrl+I")
QUENLITH_TEXT(SMDCommandInlineCode, "Inline code")
QUENLITH_TEXT(SMDCommandIndent, "Indent code lines or a list item \u00B7 Tab")
QUENLITH_TEXT(SMDCommandOutdent, "Outdent code lines or a list item \u00B7 Shift+Tab")
QUENLITH_TEXT(SMDCommandAfterBlock, "Insert a paragraph after code, a table or a list \u00B7 Ctrl+Enter")
QUENLITH_TEXT(SMDCommandLink, "Insert or edit a link \u00B7 Ctrl+K")
QUENLITH_TEXT(SMDCommandImage, "Image\u2026")
QUENLITH_TEXT(SMDCommandTableInsert, "New 3 \u00D7 3 table")
QUENLITH_TEXT(SMDCommandTableSize, "New table size\u2026")
QUENLITH_TEXT(SMDCommandRowBefore, "Insert row above")
QUENLITH_TEXT(SMDCommandRowAfter, "Insert row below")
QUENLITH_TEXT(SMDCommandRowDelete, "Delete row")
QUENLITH_TEXT(SMDCommandColumnBefore, "Insert column left")
QUENLITH_TEXT(SMDCommandColumnAfter, "Insert column right")
QUENLITH_TEXT(SMDCommandColumnDelete, "Delete column")
QUENLITH_TEXT(SMDCommandAlignLeft, "Align left")
QUENLITH_TEXT(SMDCommandAlignCenter, "Align center")
QUENLITH_TEXT(SMDCommandAlignRight, "Align right")
QUENLITH_TEXT(SMDCommandTableDelete, "Delete table")
QUENLITH_TEXT(SMDNewTableTitle, "New table")
QUENLITH_TEXT(SMDNewTableColumns, "Columns (1\u201320):")
QUENLITH_TEXT(SMDNewTableRows, "Data rows (0\u201399), plus the header:")
QUENLITH_TEXT(SMDNewTableError, "Enter 1\u201320 columns and 0\u201399 data rows.")

}  // namespace quenlith
