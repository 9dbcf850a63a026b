#pragma once

#include "platform/interface_text.h"

// Interface texts of the application shell. The constant name is the key in
// the language files; the English text is the built-in default.
namespace quenlith {

QUENLITH_TEXT(SAppTitle, "Quenlith")
QUENLITH_TEXT(SReady, "Open a Markdown file or create a library")
QUENLITH_TEXT(SShellNoResponse, "The existing application did not accept the files. Please try again.")
QUENLITH_TEXT(SUnsupportedOpenFile, "Unsupported file type: ")
QUENLITH_TEXT(SFileOpenPayload, "File-open payload")
QUENLITH_TEXT(SStatusSeparator, " \u2014 ")
QUENLITH_TEXT(SInvalidCommandLinePath, "Invalid path on the command line: ")
QUENLITH_TEXT(SInstanceFolderUnsafe, "The instance folder is not owned by the current user: ")
QUENLITH_TEXT(SInstanceLockFailed, "Cannot create the instance lock: ")
QUENLITH_TEXT(SOpenNotAvailable, "This version cannot open the file yet: ")

// Settings.
QUENLITH_TEXT(SAppSettingsMessage001, "JSON exceeds 8 MB")
QUENLITH_TEXT(SAppSettingsMessage002, "Invalid settings JSON")
QUENLITH_TEXT(SAppSettingsMessage003, "Unsupported settings version. The file was left unchanged.")
QUENLITH_TEXT(SAppSettingsMessage004, " Copy: ")
QUENLITH_TEXT(SAppSettingsMessage005, " The original file was left unchanged.")
QUENLITH_TEXT(SSettingsReadError, "Cannot read the settings file: ")
QUENLITH_TEXT(SSettingsFolderError, "Cannot create the settings folder: ")

// File types.
QUENLITH_TEXT(SFileAssociations, "File associations")
QUENLITH_TEXT(SRegisterFileTypes, "Register file types")
QUENLITH_TEXT(SChooseDefaultApps, "Choose default apps")
QUENLITH_TEXT(SDefaultAppsHint, "Open these file types with Quenlith by default:")
QUENLITH_TEXT(SAssociationRegistered, "The file types are registered.")
QUENLITH_TEXT(SAssociationFailure, "Could not register a file type: ")
QUENLITH_TEXT(SMarkdownFileType, "Markdown document")
QUENLITH_TEXT(SLibraryFileType, "Quenlith library")
QUENLITH_TEXT(SAppDescription, "A local library for Markdown prompts, rules, skills and project context.")

// Themes and icons.
QUENLITH_TEXT(SInvalidTheme, "Invalid VCL theme")
QUENLITH_TEXT(SThemeUnavailable, "VCL style unavailable: ")
QUENLITH_TEXT(SIconResourceMissing, "Icon resource not found: ")
QUENLITH_TEXT(SColorDefault, "Default")
QUENLITH_TEXT(SColorRed, "Red")
QUENLITH_TEXT(SColorOrange, "Orange")
QUENLITH_TEXT(SColorYellow, "Yellow")
QUENLITH_TEXT(SColorGreen, "Green")
QUENLITH_TEXT(SColorBlue, "Blue")
QUENLITH_TEXT(SColorPurple, "Purple")
QUENLITH_TEXT(SColorPink, "Pink")
QUENLITH_TEXT(SIconFolder, "Folder")
QUENLITH_TEXT(SIconDocument, "Document")
QUENLITH_TEXT(SIconProject, "Project")
QUENLITH_TEXT(SIconRule, "Rule")
QUENLITH_TEXT(SIconSkill, "Skill")
QUENLITH_TEXT(SIconContext, "Context")
QUENLITH_TEXT(SIconStar, "Star")
QUENLITH_TEXT(SIconStarActive, "Favorite star")
QUENLITH_TEXT(SIconTag, "Tag")
QUENLITH_TEXT(SIconSearch, "Search")
QUENLITH_TEXT(SIconCreate, "Add")
QUENLITH_TEXT(SIconDelete, "Trash")
QUENLITH_TEXT(SIconRestore, "Restore")
QUENLITH_TEXT(SIconCopy, "Copy")
QUENLITH_TEXT(SIconAssemble, "Assemble")
QUENLITH_TEXT(SIconSave, "Save")
QUENLITH_TEXT(SIconSettings, "Settings")
QUENLITH_TEXT(SIconPin, "Pin")
QUENLITH_TEXT(SIconClose, "Close")

}  // namespace quenlith
