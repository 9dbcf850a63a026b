#pragma once

#include "platform/interface_text.h"

// Interface texts of the library navigation: the tree, the tag cloud, the
// outline and the navigation dialogs. The constant name is the key in the
// language files; the English text is the built-in default.
namespace quenlith {

// Library tree.
QUENLITH_TEXT(STreeMessage121, "No node selected")
QUENLITH_TEXT(STreeMessage122, "Folder cycle in library")
QUENLITH_TEXT(SName, "Name")
QUENLITH_TEXT(SFavorite, "Favorite")
QUENLITH_TEXT(STags, "Tags")
QUENLITH_TEXT(SComment, "Comment")
QUENLITH_TEXT(SCompleted, "Completed")
QUENLITH_TEXT(SMarkCompleted, "Mark as completed")
QUENLITH_TEXT(SMarkIncomplete, "Mark as not completed")

// Tag cloud.
QUENLITH_TEXT(STagCloudEmpty, "No tags yet. Add tags in document properties.")
QUENLITH_TEXT(STagCloudKeyboard, "Select a tag to filter documents. Arrow keys move; Enter selects; Esc clears.")
QUENLITH_TEXT(STagCloudItemHint, "%1 \u2014 Documents: %2")
QUENLITH_TEXT(STagCloudAccessible, "Tags")

// Outline.
QUENLITH_TEXT(SOutlineUntitled, "Untitled heading")
QUENLITH_TEXT(SOutlineHeadingHint, "H%1 \u2014 %2")

// Properties dialogs.
QUENLITH_TEXT(SDocumentProperties, "Document properties")
QUENLITH_TEXT(SFolderProperties, "Folder properties")
QUENLITH_TEXT(SPropertiesName, "Name")
QUENLITH_TEXT(SPropertiesIcon, "Icon")
QUENLITH_TEXT(SPropertiesRole, "Document role")
QUENLITH_TEXT(SPropertiesTags, "Tags")
QUENLITH_TEXT(SPropertiesComment, "Comment")
QUENLITH_TEXT(SPropertiesCompleted, "Completed")
QUENLITH_TEXT(STitleRequired, "Enter a name containing 1 to 240 characters.")
QUENLITH_TEXT(STagsHint, "Separate tags with commas. A leading # is optional.")
QUENLITH_TEXT(SBrowseTags, "Choose existing tags (Alt+Down)")
QUENLITH_TEXT(STagPickerKeyboard, "Click a tag to add it. Arrow keys move; Enter adds; Esc closes.")
QUENLITH_TEXT(STagPickerEmpty, "No existing tags. You can type a new tag in Tags.")
QUENLITH_TEXT(SFolderColor, "Folder color")
QUENLITH_TEXT(SInvalidFolderColor, "Choose one of the eight folder colors.")
QUENLITH_TEXT(SDialogSave, "Save")
QUENLITH_TEXT(SDialogCancel, "Cancel")

// Linked-context dialog.
QUENLITH_TEXT(SBindingsCaption, "Linked context \u2014 ")
QUENLITH_TEXT(SBindingsDirect, "Direct links (top to bottom; check a block to enable it)")
QUENLITH_TEXT(SBindingsSetupHint,
              "Create reusable documents with Role = Rule, Skill or Context in Properties. Add them below. Folder "
              "links apply to prompts in that folder; enable the subfolder option for nested folders.")
QUENLITH_TEXT(SBindingsMoveUp, "Move up")
QUENLITH_TEXT(SBindingsMoveDown, "Move down")
QUENLITH_TEXT(SBindingsRemove, "Remove link")
QUENLITH_TEXT(SBindingsChildren, "Include this block in subfolders")
QUENLITH_TEXT(SBindingsAdd, "Add")
QUENLITH_TEXT(SBindingsExclude, "Exclude selected block")
QUENLITH_TEXT(SBindingsSharedBlock, "Shared block / ")
QUENLITH_TEXT(SBindingsEffectiveDocument,
              "Effective blocks and their sources. Use a direct assignment to exclude an inherited block. Click "
              "Save to apply changes.")
QUENLITH_TEXT(SBindingsEffectiveFolder,
              "The folder profile applies to its documents. Enable the subfolder option on each block to include "
              "descendants.")
QUENLITH_TEXT(SBindingsChooser, "Block to link")

// Assembled preview.
QUENLITH_TEXT(SPreviewTitle, "Assembled prompt \u2014 current text from open tabs")
QUENLITH_TEXT(SPreviewCopy, "Copy all")
QUENLITH_TEXT(SPreviewCopied, "Copied")
QUENLITH_TEXT(SPreviewWrap, "Wrap text")
QUENLITH_TEXT(SPreviewMarkdown, "Assembled Markdown")
QUENLITH_TEXT(SPreviewSources, "Sources in assembly order")
QUENLITH_TEXT(SPreviewReadOnly, "Read-only Markdown. Copy all preserves the original text; wrapping only changes the view.")
QUENLITH_TEXT(SPreviewSummary,
              "%1 linked document(s) + active prompt \u2022 %2 characters. Open source tabs contribute their latest "
              "text.")
QUENLITH_TEXT(SPreviewOrder, "#")
QUENLITH_TEXT(SPreviewName, "Name")
QUENLITH_TEXT(SPreviewRole, "Document role")
QUENLITH_TEXT(SPreviewLinkedFrom, "Linked from")
QUENLITH_TEXT(SPreviewFolderSource, "Folder: %1")
QUENLITH_TEXT(SPreviewDocumentSource, "Document: %1")
QUENLITH_TEXT(SPreviewCurrentPrompt, "Active prompt (last in assembly)")
QUENLITH_TEXT(SPreviewConfigure, "Linked rules and context\u2026")
QUENLITH_TEXT(SPreviewClose, "Close")

// History dialog.
QUENLITH_TEXT(SHistoryMessage044, "Document history")
QUENLITH_TEXT(SHistoryMessage045, "Restore selected version as an undoable edit")
QUENLITH_TEXT(SHistoryLine, "%1 \u2014 %2 UTC")

}  // namespace quenlith
