#pragma once

#include "platform/interface_text.h"

// Interface texts of the library storage: messages of the repository and the
// prompt assembler, and the display names of roles and folder colours.
namespace quenlith {

QUENLITH_TEXT(SLibInvalidPath, "The library path is empty or invalid")
QUENLITH_TEXT(SLibUnavailable, "Library is unavailable: ")
QUENLITH_TEXT(SLibFileChanged, "The file changed while creating the library")
QUENLITH_TEXT(SLibUnknownSchema, "Unknown library or unsupported schema version")
QUENLITH_TEXT(SLibNotRegular, "The library file is not a regular file")
QUENLITH_TEXT(SLibFolderMissing, "The folder of the library does not exist: ")
QUENLITH_TEXT(SLibReadOnly, "The library is read-only")
QUENLITH_TEXT(SLibReadOnlyOldFormat, "The library is read-only and in an older format; it can be opened once it may be written")

QUENLITH_TEXT(SLibNameLength, "Name must contain 1 to 240 characters")
QUENLITH_TEXT(SLibNameLineBreak, "Name must be one line without NUL characters")
QUENLITH_TEXT(SLibTagTooLong, "Tag exceeds 100 characters")
QUENLITH_TEXT(SLibCommentTooLong, "Comment exceeds 16000 characters")
QUENLITH_TEXT(SLibInvalidIconKey, "Invalid icon key")
QUENLITH_TEXT(SLibFolderColorInvalid, "Choose one of the eight folder colors.")
QUENLITH_TEXT(SLibFolderUnavailable, "Folder is unavailable")
QUENLITH_TEXT(SLibItemNotFound, "Library item not found")
QUENLITH_TEXT(SLibItemUnavailable, "Item is unavailable")
QUENLITH_TEXT(SLibFolderCycle, "A folder cannot contain itself or its ancestors")
QUENLITH_TEXT(SLibMovedItemUnavailable, "The item being moved is unavailable")
QUENLITH_TEXT(SLibDestinationGone, "The destination position no longer exists")
QUENLITH_TEXT(SLibTrashItemNotFound, "Item not found")
QUENLITH_TEXT(SLibInvalidTrashGroup, "Invalid Trash group")
QUENLITH_TEXT(SLibDocumentUnavailable, "Document is unavailable")

QUENLITH_TEXT(SLibDocumentNotFound, "Document not found or in Trash")
QUENLITH_TEXT(SLibFinishInput, "Finish the current text input first")
QUENLITH_TEXT(SLibSaveConflict, "Document changed by another instance or deleted")
QUENLITH_TEXT(SLibTestFailure, "Test failure before COMMIT")
QUENLITH_TEXT(SLibVersionNotFound, "History version not found")

QUENLITH_TEXT(SLibTooManyBlocks, "Too many linked blocks")
QUENLITH_TEXT(SLibBindingOwnerUnavailable, "The owner of the linked blocks is unavailable")
QUENLITH_TEXT(SLibBlockLinkedTwice, "A block cannot be linked twice in the same profile")
QUENLITH_TEXT(SLibSelfLink, "A document cannot link to itself")
QUENLITH_TEXT(SLibBlockRole, "Only rule, skill and context documents can be linked")
QUENLITH_TEXT(SLibDocumentInTrash, "Document is in Trash")
QUENLITH_TEXT(SLibParentCycle, "Parent folder cycle")
QUENLITH_TEXT(SLibInTrashSuffix, " [in Trash]")
QUENLITH_TEXT(SLibFinishTypingBlock, "Finish typing in the linked block first")
QUENLITH_TEXT(SLibFinishTypingPrompt, "Finish typing in the prompt first")

QUENLITH_TEXT(SLibInvalidResource, "Invalid resource or size exceeds 8 MB")
QUENLITH_TEXT(SLibResourceExists, "A resource with this ID already exists")
QUENLITH_TEXT(SLibBackupSamePath, "Choose a different path for the backup")

QUENLITH_TEXT(SLibRolePrompt, "Prompt")
QUENLITH_TEXT(SLibRoleRule, "Rule")
QUENLITH_TEXT(SLibRoleSkill, "Skill")
QUENLITH_TEXT(SLibRoleContext, "Context")

QUENLITH_TEXT(SLibColorDefault, "Default")
QUENLITH_TEXT(SLibColorRed, "Red")
QUENLITH_TEXT(SLibColorOrange, "Orange")
QUENLITH_TEXT(SLibColorYellow, "Yellow")
QUENLITH_TEXT(SLibColorGreen, "Green")
QUENLITH_TEXT(SLibColorBlue, "Blue")
QUENLITH_TEXT(SLibColorPurple, "Purple")
QUENLITH_TEXT(SLibColorPink, "Pink")

}  // namespace quenlith
