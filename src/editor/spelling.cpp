#include "editor/spelling.h"

#include "editor/spell_checker.h"
#include "editor/strings.h"
#include "platform/errors.h"

#include <QLocale>

#include <chrono>
#include <new>

namespace quenlith {
namespace {

using TClock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

// The code point at I and its length in UTF-16 units.
char32_t CodePointAt(const QString& s, int i, int& length) {
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    length = 1;
    return c.unicode();
}

bool IsMark(char32_t cp) {
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Letters, digits and underscores: what runs of "words" are made of.
bool IsWordCodePoint(char32_t cp) { return QChar::isLetterOrNumber(cp) || cp == U'_' || IsMark(cp); }

bool IsApostrophe(char32_t cp) { return cp == U'\'' || cp == U'\u2019'; }

void MaskRange(QString& s, int from, int to) {
    to = std::min(to, static_cast<int>(s.size()));
    for (int i = std::max(0, from); i < to; ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) s[i] = QLatin1Char(' ');
    }
}

bool Blank(const QString& s, int from, int to) {
    for (int i = from; i < to; ++i)
        if (!s.at(i).isSpace()) return false;
    return true;
}

// A segment between white space that is an address, not prose.
bool LooksLikeAddress(QStringView segment) {
    return segment.contains(QLatin1String("://")) || segment.contains(QLatin1Char('@')) ||
           segment.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

bool OnlySpacesOrTabs(const QString& s, int from, int to) {
    if (from >= to) return false;
    for (int i = from; i < to; ++i)
        if (s.at(i) != QLatin1Char(' ') && s.at(i) != QLatin1Char('\t')) return false;
    return true;
}

QString CheckErrorText(const QString& language, quint32 code) {
    return LookupText(SMDSpellCheckError) + language + QStringLiteral(": 0x") +
           QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TMDSpelling::TMDSpelling() : FClock(NowNs) {
    if (!SpellingSupported()) {
        FLastError = LookupText(SMDSpellAPIError);
        return;
    }
    FLanguages = InstalledSpellLanguages();
    if (FLanguages.isEmpty()) {
        FLastError = LookupText(SMDSpellNoLanguages);
        return;
    }
    FLanguage = FLanguages.first();
    QString system = QLocale::system().name();
    system.replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const QString& tag : std::as_const(FLanguages))
        if (tag.compare(system, Qt::CaseInsensitive) == 0) FLanguage = tag;
    OpenChecker();
}

TMDSpelling::~TMDSpelling() = default;

QString TMDSpelling::MaskedText(const TMDBlock& block) {
    QString mask = block.Text();
    const TMDBlockKind kind = block.Kind();
    if (kind == bkCode || kind == bkRaw || kind == bkTable) {
        MaskRange(mask, 0, static_cast<int>(mask.size()));
        return mask;
    }
    int offset = 0;
    for (const TMDRun& run : block.Runs()) {
        const int length = static_cast<int>(run.Text.size());
        if (run.IsImage || HasStyle(run.Styles, msCode)) MaskRange(mask, offset, offset + length);
        offset += length;
    }
    // Template placeholders, up to and including "}}" on the same line, or
    // to the end of the line.
    int from = 0;
    for (;;) {
        const int open = static_cast<int>(mask.indexOf(QLatin1String("{{"), from));
        if (open < 0) break;
        int lineEnd = static_cast<int>(mask.indexOf(QLatin1Char('\n'), open));
        if (lineEnd < 0) lineEnd = static_cast<int>(mask.size());
        const int close = static_cast<int>(mask.indexOf(QLatin1String("}}"), open + 2));
        const int end = close >= 0 && close < lineEnd ? close + 2 : lineEnd;
        MaskRange(mask, open, end);
        from = end;
    }
    for (int i = 0; i < mask.size(); ++i)
        if (mask.at(i).isNull()) mask[i] = QLatin1Char(' ');
    // Runs of word characters too long to be words.
    int i = 0;
    while (i < mask.size()) {
        int length = 0;
        if (!IsWordCodePoint(CodePointAt(mask, i, length))) {
            i += length;
            continue;
        }
        const int start = i;
        int count = 0;
        while (i < mask.size() && IsWordCodePoint(CodePointAt(mask, i, length))) {
            i += length;
            ++count;
        }
        if (count > kMaxWordLength) MaskRange(mask, start, i);
    }
    return mask;
}

void TMDSpelling::OpenChecker() {
    FChecker.reset();
    if (FLanguage.isEmpty()) return;
    auto it = FCheckers.constFind(FLanguage);
    if (it != FCheckers.constEnd()) {
        FChecker = *it;
        return;
    }
    FChecker = TMDSpellChecker::Shared(FLanguage);
    if (FChecker) FCheckers.insert(FLanguage, FChecker);
    else FLastError = LookupText(SMDSpellOpenError) + FLanguage;
}

bool TMDSpelling::Available() const { return !FLanguage.isEmpty() && FChecker != nullptr; }

bool TMDSpelling::Pending() const {
    return FEnabled && Available() && FQueueIndex < static_cast<int>(FQueue.size());
}

void TMDSpelling::Reset() {
    FQueue.clear();
    FQueueIndex = 0;
    FEntries.clear();
    if (Available()) FLastError.clear();
}

void TMDSpelling::Schedule(const TMDDocument& document) {
    FQueue.clear();
    FQueueIndex = 0;
    if (!FEnabled || !Available()) return;
    const std::uint64_t stamp = ++FScheduleCount;
    const std::int64_t generation = FChecker->Generation();
    auto visit = [&](const TMDBlock& block, const TMDPosition& position) {
        auto it = FEntries.find(block.ID());
        if (it != FEntries.end() && (*it)->Revision != block.Revision()) {
            FEntries.erase(it);
            it = FEntries.end();
        }
        if (it == FEntries.end()) {
            auto entry = std::make_shared<TMDSpellEntry>();
            entry->Revision = block.Revision();
            entry->Mask = MaskedText(block);
            entry->Complete = entry->Mask.trimmed().isEmpty();
            entry->CheckerGeneration = generation;
            it = FEntries.insert(block.ID(), entry);
        }
        (*it)->Seen = stamp;
        if (!(*it)->Complete) FQueue.push_back(position);
    };
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        if (block->Kind() == bkCode || block->Kind() == bkRaw) continue;
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) visit(*table->Cell(c), TMDPosition(i, c, 0));
        } else {
            visit(*block, TMDPosition(i, -1, 0));
        }
    }
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        if ((*it)->Seen == stamp) ++it;
        else it = FEntries.erase(it);
    }
}

void TMDSpelling::SetClock(TMDSpellClock clock) { FClock = clock ? std::move(clock) : TMDSpellClock(NowNs); }

void TMDSpelling::Pump(const TMDDocument& document, int maxChunks) {
    const std::int64_t start = FClock();
    // A little under the budget, so that the step as a whole stays within it.
    const std::int64_t deadline = start + (kPumpBudgetMs - 1) * std::int64_t{1000000};
    int steps = 0;
    while (Pending() && steps < maxChunks) {
        ++steps;
        const TMDPosition p = FQueue[static_cast<size_t>(FQueueIndex)];
        if (document.Count() == 0 || !(document.Clamp(p) == p)) {
            ++FQueueIndex;
            continue;
        }
        const TMDBlock* block = document.TextBlock(p);
        auto it = FEntries.find(block->ID());
        if (it == FEntries.end() || (*it)->Revision != block->Revision()) {
            ++FQueueIndex;
            continue;
        }
        TMDSpellEntry& entry = **it;
        CheckChunk(*block, entry, deadline);
        if (entry.Complete) ++FQueueIndex;
        if (FClock() >= deadline) break;
    }
}

void TMDSpelling::CheckChunk(const TMDBlock& block, TMDSpellEntry& entry, std::int64_t deadlineNs) {
    if (!FChecker) {
        entry.Complete = true;
        return;
    }
    const QString& mask = entry.Mask;
    const int length = static_cast<int>(mask.size());
    const int start = std::clamp(entry.NextOffset, 0, length);
    int end = std::min(length, start + kMaxChunk);
    if (end < length) {
        // Words are not split: the chunk ends after white space when it can.
        int e = end;
        while (e > start && !mask.at(e - 1).isSpace()) --e;
        if (e > start) end = e;
    }
    int stop = end;
    if (!Blank(mask, start, end)) {
        ++FCheckCount;
        const QString text = block.Text();
        try {
            int i = start;
            int previousEnd = -1;
            QString previousWord;
            bool first = true;
            while (i < end) {
                while (i < end && mask.at(i).isSpace()) ++i;
                if (i >= end) break;
                const int segmentStart = i;
                while (i < end && !mask.at(i).isSpace()) ++i;
                const int segmentEnd = i;
                if (!first && FClock() >= deadlineNs) {
                    stop = segmentStart;
                    break;
                }
                first = false;
                if (LooksLikeAddress(QStringView(mask).mid(segmentStart, segmentEnd - segmentStart))) {
                    previousWord.clear();
                    continue;
                }
                int j = segmentStart;
                while (j < segmentEnd) {
                    int cpLength = 0;
                    if (!IsWordCodePoint(CodePointAt(mask, j, cpLength))) {
                        j += cpLength;
                        continue;
                    }
                    const int wordStart = j;
                    bool digits = false;
                    while (j < segmentEnd) {
                        const char32_t cp = CodePointAt(mask, j, cpLength);
                        if (IsWordCodePoint(cp)) {
                            if (QChar::isNumber(cp) || cp == U'_') digits = true;
                            j += cpLength;
                            continue;
                        }
                        // An apostrophe between letters belongs to the word.
                        int nextLength = 0;
                        if (IsApostrophe(cp) && j + 1 < segmentEnd && j > wordStart &&
                            QChar::isLetter(CodePointAt(mask, j + 1, nextLength))) {
                            j += cpLength;
                            continue;
                        }
                        break;
                    }
                    const int wordEnd = j;
                    // Part of a word whose rest is masked is not checked.
                    int around = 0;
                    const bool cutBefore = wordStart > 0 && !text.at(wordStart - 1).isSpace() &&
                                           mask.at(wordStart - 1).isSpace() &&
                                           IsWordCodePoint(CodePointAt(text, PreviousCodePoint(text, wordStart), around));
                    const bool cutAfter = wordEnd < text.size() && !text.at(wordEnd).isSpace() &&
                                          mask.at(wordEnd).isSpace() &&
                                          IsWordCodePoint(CodePointAt(text, wordEnd, around));
                    const QString word = text.mid(wordStart, wordEnd - wordStart);
                    if (cutBefore || cutAfter || digits || word != QStringView(mask).mid(wordStart, wordEnd - wordStart) ||
                        ClampToCodePoint(text, wordStart) != wordStart || ClampToCodePoint(text, wordEnd) != wordEnd) {
                        previousWord.clear();
                        continue;
                    }
                    TMDSpellingIssue issue;
                    issue.BlockID = block.ID();
                    issue.Revision = block.Revision();
                    issue.Language = FLanguage;
                    if (!FChecker->Check(word)) {
                        issue.Offset = wordStart;
                        issue.Count = wordEnd - wordStart;
                        issue.Word = word;
                        issue.Action = CORRECTIVE_ACTION_GET_SUGGESTIONS;
                        entry.Issues.append(issue);
                    } else if (!previousWord.isEmpty() && OnlySpacesOrTabs(text, previousEnd, wordStart) &&
                               word.compare(previousWord, Qt::CaseInsensitive) == 0) {
                        // A repeated word: deleting it takes the space before it along.
                        issue.Offset = previousEnd;
                        issue.Count = wordEnd - previousEnd;
                        issue.Word = text.mid(previousEnd, wordEnd - previousEnd);
                        issue.Action = CORRECTIVE_ACTION_DELETE;
                        entry.Issues.append(issue);
                    }
                    previousWord = word;
                    previousEnd = wordEnd;
                }
            }
        } catch (const std::bad_alloc&) {
            FLastError = CheckErrorText(FLanguage, 0x8007000E);
        } catch (...) {
            FLastError = CheckErrorText(FLanguage, 0x80004005);
        }
    }
    entry.NextOffset = stop;
    entry.Complete = stop >= length;
}

void TMDSpelling::Refresh(TMDSpellEntry& entry) const {
    if (!FChecker) return;
    const std::int64_t generation = FChecker->Generation();
    if (entry.CheckerGeneration == generation) return;
    entry.CheckerGeneration = generation;
    QVector<TMDSpellingIssue> kept;
    kept.reserve(entry.Issues.size());
    for (const TMDSpellingIssue& issue : std::as_const(entry.Issues))
        if (issue.Action != CORRECTIVE_ACTION_GET_SUGGESTIONS || !FChecker->Check(issue.Word)) kept.append(issue);
    entry.Issues = kept;
}

QVector<TMDSpellingIssue> TMDSpelling::Issues(std::int64_t id, std::int64_t revision) const {
    if (!FEnabled) return {};
    auto it = FEntries.constFind(id);
    if (it == FEntries.constEnd() || !(*it)->Complete || (*it)->Revision != revision) return {};
    Refresh(**it);
    return (*it)->Issues;
}

int TMDSpelling::ErrorCount() const {
    if (!FEnabled) return 0;
    int count = 0;
    for (const auto& entry : std::as_const(FEntries)) {
        if (!entry->Complete) continue;
        Refresh(*entry);
        count += static_cast<int>(entry->Issues.size());
    }
    return count;
}

const TMDSpellEntry* TMDSpelling::Entry(std::int64_t id) const {
    auto it = FEntries.constFind(id);
    return it == FEntries.constEnd() ? nullptr : it->get();
}

bool TMDSpelling::IssueAt(const TMDDocument& document, const TMDPosition& p, TMDSpellingIssue& issue) const {
    issue = TMDSpellingIssue();
    if (document.Count() == 0) return false;
    const TMDBlock* block = document.TextBlock(p);
    for (const TMDSpellingIssue& candidate : Issues(block->ID(), block->Revision())) {
        if (candidate.Offset <= p.Offset && p.Offset <= candidate.Offset + candidate.Count) {
            issue = candidate;
            return true;
        }
    }
    return false;
}

bool TMDSpelling::Locate(const TMDDocument& document, const TMDSpellingIssue& issue, TMDPosition& p) const {
    if (!FEnabled || issue.Language != FLanguage) return false;
    auto matches = [&](const TMDBlock& block) {
        if (block.ID() != issue.BlockID || block.Revision() != issue.Revision) return false;
        for (const TMDSpellingIssue& i : Issues(block.ID(), block.Revision()))
            if (i.Offset == issue.Offset && i.Count == issue.Count && i.Word == issue.Word &&
                i.Language == issue.Language)
                return true;
        return false;
    };
    for (int b = 0; b < document.Count(); ++b) {
        const TMDBlock* block = document.Block(b);
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) {
                if (table->Cell(c)->ID() != issue.BlockID) continue;
                if (!matches(*table->Cell(c))) return false;
                p = TMDPosition(b, c, issue.Offset);
                return true;
            }
        } else if (block->ID() == issue.BlockID) {
            if (!matches(*block)) return false;
            p = TMDPosition(b, -1, issue.Offset);
            return true;
        }
    }
    return false;
}

bool TMDSpelling::IssueUsable(const TMDSpellingIssue& issue) const {
    return FEnabled && Available() && issue.Language == FLanguage;
}

QStringList TMDSpelling::Suggestions(const TMDSpellingIssue& issue) const {
    if (!IssueUsable(issue)) return {};
    if (issue.Action == CORRECTIVE_ACTION_DELETE) return {QString()};
    if (issue.Action == CORRECTIVE_ACTION_REPLACE) return {issue.Replacement};
    return FChecker->Suggest(issue.Word, kMaxSuggestions);
}

bool TMDSpelling::Ignore(const TMDSpellingIssue& issue) {
    if (!IssueUsable(issue) || !FChecker->Ignore(issue.Word)) {
        FLastError = LookupText(SMDSpellIgnoreError);
        return false;
    }
    Reset();
    return true;
}

bool TMDSpelling::Add(const TMDSpellingIssue& issue) {
    if (!IssueUsable(issue) || !FChecker->Add(issue.Word)) {
        FLastError = LookupText(SMDSpellAddError);
        return false;
    }
    Reset();
    return true;
}

void TMDSpelling::SetLanguage(const QString& tag) {
    if (tag.compare(FLanguage, Qt::CaseInsensitive) == 0 && !FLanguage.isEmpty()) return;
    QString found;
    for (const QString& language : std::as_const(FLanguages))
        if (language.compare(tag, Qt::CaseInsensitive) == 0) found = language;
    if (found.isEmpty()) throw EArgumentError(LookupText(SMDSpellUnavailable) + tag);
    FLanguage = found;
    FLastError.clear();
    Reset();
    OpenChecker();
}

void TMDSpelling::SetEnabled(bool value) {
    if (FEnabled == value) return;
    FEnabled = value;
    Reset();
}

}  // namespace quenlith
