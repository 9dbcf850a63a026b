#pragma once

// The editing engine behind the editor control: one document, a selection,
// the typing styles and the undo history. Every command captures the state,
// changes the document and the selection directly, then commits, which
// normalises lists, records undo, bumps the versions and raises OnChange.
// Commands check their input before they capture, so a refused command
// leaves no trace.

#include "markdown/model.h"

#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quenlith {

class TMDSession;

// Yields the current content as Markdown (the editor binds its writer).
using TMDContentProvider = std::function<QString()>;
// A monotonic clock in nanoseconds; tests and scripts inject their own.
using TMDClock = std::function<std::int64_t()>;
using TMDNotifyEvent = std::function<void(TMDSession& sender)>;
// Visitor and mapper over the documents of the session and its history.
using TMDDocumentVisitor = std::function<void(const TMDDocument&)>;
using TMDDocumentMapper = std::function<std::unique_ptr<TMDDocument>(const TMDDocument&)>;

// One entry of the undo or redo stack.
struct TMDState {
    std::unique_ptr<TMDDocument> Document;
    TMDPosition Anchor;
    TMDPosition Caret;
    TMDStyles TypingStyles = 0;
    std::int64_t StateID = 0;
};

class TMDSession {
public:
    static constexpr int kMaxUndoStates = 100;
    static constexpr std::int64_t kInputGroupNanoseconds = 1'000'000'000;

    TMDSession();
    ~TMDSession();
    TMDSession(const TMDSession&) = delete;
    TMDSession& operator=(const TMDSession&) = delete;

    // ---- Properties ---------------------------------------------------------
    const TMDDocument& Document() const { return *FDocument; }
    TMDPosition Anchor() const { return FAnchor; }
    TMDPosition Caret() const { return FCaret; }
    TMDStyles TypingStyles() const { return FTypingStyles; }
    std::int64_t Version() const { return FStateID; }
    QUuid SessionID() const { return FSessionID; }
    std::int64_t ContentVersion() const { return FContentVersion; }
    const TMDContentProvider& ContentProvider() const { return FContentProvider; }
    void SetContentProvider(TMDContentProvider provider) { FContentProvider = std::move(provider); }
    void SetOnChange(TMDNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetClock(TMDClock clock);
    int UndoCount() const { return static_cast<int>(FUndo.size()); }
    int RedoCount() const { return static_cast<int>(FRedo.size()); }

    // ---- Selection and movement ---------------------------------------------
    void SetSelection(const TMDPosition& anchor, const TMDPosition& caret);
    void MoveCaret(const TMDPosition& p, bool extend);
    void SelectAll();
    void SelectionBounds(TMDPosition& start, TMDPosition& end) const;
    bool HasSelection() const { return !(FAnchor == FCaret); }
    bool SelectionRange(int block, int cell, int& lo, int& hi) const;
    bool InlineSelection(TMDPosition& a, TMDPosition& z) const;
    QString SelectedText() const;
    TMDPosition PreviousPosition(const TMDPosition& p) const;
    TMDPosition NextPosition(const TMDPosition& p) const;
    TMDPosition PreviousWordPosition(const TMDPosition& p) const;
    TMDPosition NextWordPosition(const TMDPosition& p) const;
    void SelectWordAt(const TMDPosition& p);
    TMDPosition CodeHomePosition() const;

    // ---- Text input and replacement -----------------------------------------
    void TypeText(const QString& text);
    void ReplaceSelection(const QString& text);
    bool ReplaceTextRange(const TMDPosition& p, int count, const QString& expected, const QString& replacement);
    int ReplaceMatches(const QVector<TMDTextMatch>& matches, const QString& replacement);
    // The session copies from Fragment and does not take it over.
    void ReplaceSelectionWithFragment(const TMDDocument* fragment, bool forceBlocks);

    // ---- Deletion and line breaks -------------------------------------------
    void Backspace(bool groupWithPrevious);
    void DeleteForward(bool groupWithPrevious);
    void DeletePreviousWord();
    void DeleteNextWord();
    void Enter();

    // ---- Undo, redo and whole-document operations ---------------------------
    bool Modified() const;
    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    void Undo();
    void Redo();
    void BreakInputGroup() { FInputKind = ikNone; }
    void Load(std::unique_ptr<TMDDocument> document);
    void ReplaceDocument(std::unique_ptr<TMDDocument> document);
    void MarkSaved();
    void MarkSavedContent(const QString& content);
    void AcceptSavedDocument(std::unique_ptr<TMDDocument> document, bool contentChanged);
    // The folder relative references resolve against; not a content change
    // (no undo state, no notification).
    void SetBaseDirectory(const QString& folder) { FDocument->SetBaseDirectory(folder); }
    void VisitDocuments(const TMDDocumentVisitor& visitor) const;
    void MapDocumentHistory(const TMDDocumentMapper& mapper);

    // ---- Block, list and code commands --------------------------------------
    void SetBlockKind(TMDBlockKind kind);
    void InsertHorizontalRule();
    void ExitCodeBlock();
    void InsertListParagraph();
    bool CanChangeListLevel(bool indent) const;
    void ChangeListLevel(bool indent);
    bool IsCodeSelection(bool allowRaw) const;
    void IndentCode(bool outdent);
    void SetCodeLanguage(const QString& language);

    // ---- Table commands -----------------------------------------------------
    void InsertTable(int rows, int columns);
    void MoveTableCell(bool forward);
    void InsertTableRow(bool after);
    void InsertTableColumn(bool after);
    void DeleteTableRow();
    void DeleteTableColumn();
    void DeleteTable();
    void AlignTableColumn(TMDColumnAlignment alignment);

    // ---- Styles, links and images -------------------------------------------
    void ToggleStyle(TMDStyle style);
    bool LinkRange(TMDPosition& a, TMDPosition& z, TMDRun& link) const;
    void SetLink(const QString& url, const QString& title, const QString& labelText);
    void RemoveLink();
    void InsertImage(const QString& source, const QString& alt, const QString& title);
    void UpdateImage(const QString& source, const QString& alt, const QString& title);
    bool ImageAtCaret(TMDPosition& p, TMDRun& image) const;

    // ---- Steps shared by the commands ---------------------------------------
    // The last block that block commands act on.
    int SelectionLastBlock() const;

private:
    std::unique_ptr<TMDState> CaptureState() const;
    std::unique_ptr<TMDState> CaptureUndoState(TMDInputKind kind) const;
    void RestoreState(TMDState& state);
    void Commit(std::unique_ptr<TMDState> state, TMDInputKind kind);
    void DoChange();

    void DeleteSelectionContent();
    void InsertTextAtCaret(const QString& text);
    void InsertText(const QString& text, TMDInputKind kind);
    // Inserts runs at the caret in its text block and moves the caret after them.
    void InsertRunsAtCaret(const TMDRuns& runs);
    // The kind of the text the caret will be in once the selection is deleted
    // (a table cell counts as a paragraph).
    TMDBlockKind LandingKind() const;
    bool ListLevelRange(bool indent, int& first, int& last) const;
    std::int64_t Now() const;
    TMDBlock* BlockAt(int index) const { return FDocument->Block(index); }
    TMDBlock* LeafAt(const TMDPosition& p) const { return FDocument->TextBlock(p); }
    TMDPosition EndOfBlock(int index) const;
    TMDPosition StartOfBlock(int index) const;

    std::unique_ptr<TMDDocument> FDocument;
    TMDPosition FAnchor{0, -1, 0};
    TMDPosition FCaret{0, -1, 0};
    TMDStyles FTypingStyles = 0;

    std::vector<std::unique_ptr<TMDState>> FUndo;
    std::vector<std::unique_ptr<TMDState>> FRedo;
    std::int64_t FStateID = 0;
    std::int64_t FSavedID = 0;
    std::int64_t FNextStateID = 0;
    QUuid FSessionID;
    std::int64_t FContentVersion = 0;
    TMDContentProvider FContentProvider;
    QString FSavedContent;

    TMDInputKind FInputKind = ikNone;
    TMDPosition FInputCaret;
    std::int64_t FInputLeafID = 0;
    std::int64_t FInputRevision = 0;
    std::int64_t FInputStateID = 0;
    std::int64_t FInputTicks = 0;
    TMDStyles FInputStyles = 0;

    TMDNotifyEvent FOnChange;
    TMDClock FClock;
};

}  // namespace quenlith
