#pragma once

// Spell checking of the editor's document, a little at a time on the
// user-interface thread. Misspellings are kept per paragraph, heading, list
// item and table cell, keyed by block ID and revision, so that unchanged
// blocks are never checked again and stale underlines never show. Text that
// is not prose is masked out first: code, raw Markdown, inline code, images
// and template placeholders between "{{" and "}}".

#include "markdown/model.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quenlith {

class TMDSpellChecker;

// A monotonic clock in nanoseconds for the step budget; tests freeze it.
using TMDSpellClock = std::function<std::int64_t()>;

// What the checker proposes for a misspelling.
enum CORRECTIVE_ACTION : std::int32_t {
    CORRECTIVE_ACTION_NONE = 0,
    CORRECTIVE_ACTION_GET_SUGGESTIONS = 1,
    CORRECTIVE_ACTION_REPLACE = 2,
    CORRECTIVE_ACTION_DELETE = 3,
};

struct TMDSpellingIssue {
    // ID and revision of the block or table cell.
    std::int64_t BlockID = 0;
    std::int64_t Revision = 0;
    // The word in the block's text (UTF-16 units).
    std::int32_t Offset = 0;
    std::int32_t Count = 0;
    QString Word;
    // The single replacement of a replace action.
    QString Replacement;
    // Tag of the language that reported it.
    QString Language;
    CORRECTIVE_ACTION Action = CORRECTIVE_ACTION_NONE;
};

// The check state of one block or cell.
class TMDSpellEntry {
public:
    std::int64_t Revision = 0;
    // The text that is checked: the block's text with everything that is not
    // prose replaced by spaces (same length).
    QString Mask;
    std::int32_t NextOffset = 0;
    bool Complete = false;
    QVector<TMDSpellingIssue> Issues;
    // Dictionary generation the issues were found with; words ignored or
    // added since then are dropped when the issues are read.
    std::int64_t CheckerGeneration = 0;
    // The last Schedule that saw the block.
    std::uint64_t Seen = 0;
};

class TMDSpelling {
public:
    static constexpr int kMaxChunk = 4096;
    static constexpr int kMaxSuggestions = 8;
    // A pump stops once this much time has passed since it began.
    static constexpr int kPumpBudgetMs = 11;
    // Letters, digits and underscores in a row beyond this are masked.
    static constexpr int kMaxWordLength = 256;

    // Enabled; the installed dictionaries are listed and the one of the
    // user's locale (else the first) is opened.
    TMDSpelling();
    ~TMDSpelling();
    TMDSpelling(const TMDSpelling&) = delete;
    TMDSpelling& operator=(const TMDSpelling&) = delete;

    // The text that is checked for a block.
    static QString MaskedText(const TMDBlock& block);

    // Empties the queue and every entry; clears LastError when available.
    void Reset();
    // Rebuilds the queue for a document, keeping the entries of unchanged
    // blocks.
    void Schedule(const TMDDocument& document);
    // Checks at most MaxChunks queue steps, stopping once 11 ms have passed.
    void Pump(const TMDDocument& document, int maxChunks);
    // The issues of a complete entry of that revision; none otherwise, and
    // none while disabled.
    QVector<TMDSpellingIssue> Issues(std::int64_t id, std::int64_t revision) const;
    // The first issue of P's text block with Offset <= P.Offset <= Offset +
    // Count; False and a zeroed issue when there is none.
    bool IssueAt(const TMDDocument& document, const TMDPosition& p, TMDSpellingIssue& issue) const;
    // Finds the issue again in the current document; False when its block
    // changed or the issue is gone.
    bool Locate(const TMDDocument& document, const TMDSpellingIssue& issue, TMDPosition& p) const;
    // One empty suggestion for a delete action ("Delete"), the replacement
    // for a replace action, else the dictionary's suggestions (at most 8).
    QStringList Suggestions(const TMDSpellingIssue& issue) const;
    // Accepts the word for the rest of the process, in every editor.
    bool Ignore(const TMDSpellingIssue& issue);
    // Adds the word to the personal dictionary of the language.
    bool Add(const TMDSpellingIssue& issue);

    const QString& Language() const { return FLanguage; }
    // Raises EArgumentError for a tag that is not installed.
    void SetLanguage(const QString& tag);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    const QStringList& Languages() const { return FLanguages; }
    const QString& LastError() const { return FLastError; }
    int CheckCount() const { return FCheckCount; }
    // A language is set and its dictionary is open.
    bool Available() const;
    // Enabled, available and queue items remain.
    bool Pending() const;
    // Issues in complete entries while enabled; 0 when disabled.
    int ErrorCount() const;
    // The entry of a block or cell, or none.
    const TMDSpellEntry* Entry(std::int64_t id) const;
    // Replaces the clock of the step budget (none: the steady clock).
    void SetClock(TMDSpellClock clock);

private:
    void OpenChecker();
    void CheckChunk(const TMDBlock& block, TMDSpellEntry& entry, std::int64_t deadlineNs);
    void Refresh(TMDSpellEntry& entry) const;
    bool IssueUsable(const TMDSpellingIssue& issue) const;

    QHash<QString, std::shared_ptr<TMDSpellChecker>> FCheckers;
    std::shared_ptr<TMDSpellChecker> FChecker;
    mutable QHash<std::int64_t, std::shared_ptr<TMDSpellEntry>> FEntries;
    std::vector<TMDPosition> FQueue;
    int FQueueIndex = 0;
    std::uint64_t FScheduleCount = 0;
    int FCheckCount = 0;
    TMDSpellClock FClock;
    QStringList FLanguages;
    QString FLanguage;
    QString FLastError;
    bool FEnabled = true;
};

}  // namespace quenlith
