#pragma once

#include "platform/interface_text.h"

// Interface texts of the document workspace: controller status lines,
// external files, tabs and the save questions.
namespace quenlith {

QUENLITH_TEXT(SLibReady, "Ready")
QUENLITH_TEXT(SLibLoading, "Loading document\u2026")
QUENLITH_TEXT(SLibSaving, "Saving snapshot\u2026")
QUENLITH_TEXT(SLibSaved, "Saved")
QUENLITH_TEXT(SLibChanged, "Changes waiting to be saved")
QUENLITH_TEXT(SLibPendingInput, "Finish the current text input before saving or switching documents.")
QUENLITH_TEXT(SLibSaveFailed, "Save failed: ")
QUENLITH_TEXT(SLibControllerBusy, "Finish the pending save before replacing the document controller.")

QUENLITH_TEXT(SWsFinishInputBeforeLoad, "Finish the current text input before loading or importing a document.")
QUENLITH_TEXT(SWsEndUpdateMismatch, "EndUpdate must match a preceding BeginUpdate.")

QUENLITH_TEXT(SExtFinishInput, "Finish the current text input first")
QUENLITH_TEXT(SExtTooLarge, "Markdown exceeds 16 MB: ")
QUENLITH_TEXT(SExtEncoding, "Markdown must be valid UTF-8 or UTF-16 with a byte-order mark.")
QUENLITH_TEXT(SExtChangedOnDisk, "The file has changed on disk. Reload it or use Save As to save a separate copy: ")
QUENLITH_TEXT(SExtReadOnly, "The file is read-only. Use Save As to choose another file: ")
QUENLITH_TEXT(SExtSaveDocument, "Save document")
QUENLITH_TEXT(SExtNotRegular, "Not a regular file: ")
QUENLITH_TEXT(SExtCannotRead, "Cannot read file \"%1\": %2")

}  // namespace quenlith
