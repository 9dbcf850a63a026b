#pragma once

// One tab of the document workspace and the rules of its header that need
// no window: the caption with its state mark, the hint, the pin animation's
// frames, and the tab menu's items.

#include "workspace/controller.h"
#include "workspace/document_editor.h"
#include "workspace/external_file.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace quenlith {

enum class TDraftDecision : std::uint8_t { ddSave, ddDiscard, ddCancel };
using enum TDraftDecision;
enum class TExternalSaveDecision : std::uint8_t { esFile, esLibrary, esDiscard, esCancel };
using enum TExternalSaveDecision;
enum class TTabHeaderButton : std::uint8_t { thbNone, thbPin, thbClose };
using enum TTabHeaderButton;
enum class TTabMenuCommand : std::uint8_t { tmNone, tmPin, tmClose, tmCloseOthers, tmCloseRight, tmCloseAll };
using enum TTabMenuCommand;

// A tab shows a library document (TargetID set, a controller), an external
// file (a FileSource, no controller) or a draft that is not yet in the
// library (neither; a controller while a library is bound, so that it can
// take over the document once saved).
struct TWorkspaceTab {
    IDocumentEditor* Editor = nullptr;  // owned by the tab's page
    std::unique_ptr<TLibraryController> Controller;
    std::unique_ptr<TExternalMarkdownFile> FileSource;
    QString LastFileError;
    std::int64_t TargetID = 0;
    std::int64_t OpenedID = 0;
    std::int64_t DraftFolderID = 0;
    QString Title;
    QString FindQuery;
    std::int32_t LastZoom = 100;
    bool Pinned = false;
    bool Closing = false;
    bool DiscardThenClose = false;
    bool PendingDraftClose = false;
    bool AllowDiscardClose = false;
    // The user chose to discard this draft while closing; it takes effect
    // only when the tab really closes (a refusal or a cancel clears it).
    bool DiscardDraftOnClose = false;
    bool PinAnimating = false;
    std::int32_t PinFrame = 0;
    std::int32_t PinFromFrame = 0;
    std::uint64_t PinStarted = 0;
    void* Page = nullptr;  // the window's page of this tab, for the host

    bool IsExternal() const { return FileSource != nullptr; }
    bool IsLibrary() const { return !FileSource && TargetID != 0; }
    bool IsDraft() const { return !FileSource && TargetID == 0; }
};

// Frames of the pin glyph: 0 unpinned .. 8 pinned, eased over 180 ms.
constexpr int kPinFrames = 8;
constexpr int kPinAnimationMs = 180;
int PinFrameAt(int fromFrame, int targetFrame, std::uint64_t elapsedMs);

// Text cut to MaxLength characters: line breaks become spaces; a longer text
// keeps MaxLength - 1 characters (not splitting a surrogate pair or leaving a
// combining mark behind), loses trailing blanks and ends with "…".
QString ShortenTitle(const QString& text, int maxLength);

// " !" an error, " …" saving, " *" unsaved edits, or "".
QString TabStateMark(const TWorkspaceTab& tab);
// The short title, the state mark and 17 spaces that keep room for the buttons.
QString TabCaption(const TWorkspaceTab& tab);
// "External file", a line break and the path; otherwise the title.
QString TabHint(const TWorkspaceTab& tab);

}  // namespace quenlith
