#pragma once

#include "platform/interface_text.h"
#include "shell/strings.h"  // texts the workspace shares with the main window's actions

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

QUENLITH_TEXT(SExtTooLarge, "Markdown exceeds 16 MB: ")
QUENLITH_TEXT(SExtEncoding, "Markdown must be valid UTF-8 or UTF-16 with a byte-order mark.")
QUENLITH_TEXT(SExtChangedOnDisk, "The file has changed on disk. Reload it or use Save As to save a separate copy: ")
QUENLITH_TEXT(SExtReadOnly, "The file is read-only. Use Save As to choose another file: ")
QUENLITH_TEXT(SExtNotRegular, "Not a regular file: ")
QUENLITH_TEXT(SExtCannotRead, "Cannot read file \"%1\": %2")

}  // namespace quenlith

namespace quenlith {

QUENLITH_TEXT(SUntitled, "Untitled")
QUENLITH_TEXT(SExternalFile, "External file")
QUENLITH_TEXT(SCloseOtherTabs, "Close other tabs")
QUENLITH_TEXT(SCloseTabsToRight, "Close tabs to the right")
QUENLITH_TEXT(SCloseAllTabs, "Close all tabs")
QUENLITH_TEXT(SUnableToSave, "Unable to save \"%1\": %2")
QUENLITH_TEXT(SFileOpenInOtherTab,
              "This file is already open in another tab. Switch to that tab or choose a different name: ")
QUENLITH_TEXT(SPreviousOperationFinishing, "The previous operation is still finishing")
QUENLITH_TEXT(SFinishTypingAndWait, "Finish typing and wait for the operation to complete")
QUENLITH_TEXT(SWaitForLinkedDocuments, "Wait for all linked documents to load and finish typing")

// Save decisions.
QUENLITH_TEXT(SSaveUntitledQuestion, "Save changes to this untitled prompt?")
QUENLITH_TEXT(SSavePromptTitle, "Save prompt")
QUENLITH_TEXT(SSavePromptName, "Name")
QUENLITH_TEXT(SNameLengthWarning, "Enter a name containing 1 to 240 characters.")
QUENLITH_TEXT(SSaveDocumentTitle, "Save document")
QUENLITH_TEXT(SLibraryDocumentName, "Library document name")
QUENLITH_TEXT(SWhereToSave, "Where should this document be saved?")
QUENLITH_TEXT(SSaveChangesTo, "Save changes to \"%1\"?")
QUENLITH_TEXT(SExternalSaveHint, "Save to the original Markdown file, or add the current document to your library.")
QUENLITH_TEXT(SSaveToFile, "Save to file")
QUENLITH_TEXT(SSaveIntoLibraryButton, "Save into Library")
QUENLITH_TEXT(SDiscardChanges, "Discard changes")
QUENLITH_TEXT(SUnableToSaveCaption, "Unable to save \u2014 ")
QUENLITH_TEXT(SRetrySave, "Retry save")
QUENLITH_TEXT(SExportMarkdownButton, "Export .md")
QUENLITH_TEXT(SDiscardEdits, "Discard edits")
QUENLITH_TEXT(SKeepWorking, "Keep working")
QUENLITH_TEXT(SUnsavedFileName, "unsaved.md")
QUENLITH_TEXT(SMarkdownSaveFilter, "Markdown (*.md *.markdown)")

}  // namespace quenlith
