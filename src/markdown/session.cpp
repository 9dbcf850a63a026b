#include "markdown/session.h"

#include "markdown/editing_strings.h"
#include "platform/errors.h"

#include <QHash>

#include <algorithm>
#include <chrono>

namespace quenlith {

namespace {

bool ContainsAny(const QString& s, std::initializer_list<QChar> chars) {
    for (const QChar c : s)
        for (const QChar x : chars)
            if (c == x) return true;
    return false;
}

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Compares the leaves (block, then cell) of two positions.
int CompareLeaf(int block, int cell, const TMDPosition& p) {
    if (block != p.Block) return block < p.Block ? -1 : 1;
    if (cell != p.Cell) return cell < p.Cell ? -1 : 1;
    return 0;
}

}  // namespace

TMDSession::TMDSession()
    : FDocument(std::make_unique<TMDDocument>(false)), FSessionID(QUuid::createUuid()), FClock(SteadyNanoseconds) {}

TMDSession::~TMDSession() = default;

void TMDSession::SetClock(TMDClock clock) { FClock = clock ? std::move(clock) : TMDClock(SteadyNanoseconds); }

std::int64_t TMDSession::Now() const { return FClock(); }

TMDPosition TMDSession::EndOfBlock(int index) const {
    const TMDBlock* block = BlockAt(index);
    if (const TMDTable* table = block->Table()) {
        const int last = table->CellCount() - 1;
        return TMDPosition(index, last, table->Cell(last)->TextLength());
    }
    return TMDPosition(index, block->TextLength());
}

TMDPosition TMDSession::StartOfBlock(int index) const {
    return BlockAt(index)->Table() ? TMDPosition(index, 0, 0) : TMDPosition(index, 0);
}

// ---- History ---------------------------------------------------------------

std::unique_ptr<TMDState> TMDSession::CaptureState() const {
    auto state = std::make_unique<TMDState>();
    state->Document = FDocument->Clone();
    state->Anchor = FAnchor;
    state->Caret = FCaret;
    state->TypingStyles = FTypingStyles;
    state->StateID = FStateID;
    return state;
}

std::unique_ptr<TMDState> TMDSession::CaptureUndoState(TMDInputKind kind) const {
    const bool joins = [&] {
        if (kind == ikNone || kind != FInputKind) return false;
        if (FUndo.empty() || !FRedo.empty()) return false;
        if (HasSelection()) return false;
        if (FInputStateID != FStateID) return false;
        if (!(FInputCaret == FCaret) || FInputStyles != FTypingStyles) return false;
        const TMDBlock* leaf = LeafAt(FCaret);
        if (leaf->ID() != FInputLeafID || leaf->Revision() != FInputRevision) return false;
        const std::int64_t elapsed = Now() - FInputTicks;
        return elapsed >= 0 && elapsed <= kInputGroupNanoseconds;
    }();
    return joins ? nullptr : CaptureState();
}

void TMDSession::RestoreState(TMDState& state) {
    FDocument = std::move(state.Document);
    FAnchor = state.Anchor;
    FCaret = state.Caret;
    FTypingStyles = state.TypingStyles;
    FStateID = state.StateID;
}

void TMDSession::Commit(std::unique_ptr<TMDState> state, TMDInputKind kind) {
    FDocument->EnsureNotEmpty();
    FDocument->NormalizeLists();
    FCaret = FDocument->Clamp(FCaret);
    FAnchor = FDocument->Clamp(FAnchor);
    if (state) {
        FUndo.push_back(std::move(state));
        if (static_cast<int>(FUndo.size()) > kMaxUndoStates)
            FUndo.erase(FUndo.begin(), FUndo.end() - kMaxUndoStates);
    }
    FRedo.clear();
    FStateID = ++FNextStateID;
    ++FContentVersion;
    FInputKind = kind;
    if (kind != ikNone) {
        FInputCaret = FCaret;
        const TMDBlock* leaf = LeafAt(FCaret);
        FInputLeafID = leaf->ID();
        FInputRevision = leaf->Revision();
        FInputStateID = FStateID;
        FInputStyles = FTypingStyles;
        FInputTicks = Now();
    }
    DoChange();
}

void TMDSession::DoChange() {
    if (FOnChange) FOnChange(*this);
}

bool TMDSession::Modified() const {
    if (FContentProvider) return FContentProvider() != FSavedContent;
    return FStateID != FSavedID;
}

void TMDSession::Undo() {
    BreakInputGroup();
    if (FUndo.empty()) return;
    FRedo.push_back(CaptureState());
    std::unique_ptr<TMDState> state = std::move(FUndo.back());
    FUndo.pop_back();
    RestoreState(*state);
    ++FContentVersion;
    DoChange();
}

void TMDSession::Redo() {
    BreakInputGroup();
    if (FRedo.empty()) return;
    FUndo.push_back(CaptureState());
    std::unique_ptr<TMDState> state = std::move(FRedo.back());
    FRedo.pop_back();
    RestoreState(*state);
    ++FContentVersion;
    DoChange();
}

void TMDSession::Load(std::unique_ptr<TMDDocument> document) {
    if (!document) throw EArgumentError(QStringLiteral("Document"));
    BreakInputGroup();
    document->EnsureNotEmpty();
    document->NormalizeLists();
    FSessionID = QUuid::createUuid();
    FDocument = std::move(document);
    FContentVersion = 0;
    FUndo.clear();
    FRedo.clear();
    FCaret = FAnchor = FDocument->Clamp(TMDPosition(0, 0));
    FTypingStyles = 0;
    FStateID = FSavedID = ++FNextStateID;
    if (FContentProvider) FSavedContent = FContentProvider();
    DoChange();
}

void TMDSession::ReplaceDocument(std::unique_ptr<TMDDocument> document) {
    if (!document) throw EArgumentError(QStringLiteral("Document"));
    document->EnsureNotEmpty();
    document->NormalizeLists();
    auto state = CaptureState();
    FDocument = std::move(document);
    FCaret = FAnchor = EndOfBlock(FDocument->Count() - 1);
    FTypingStyles = LeafAt(FCaret)->StylesAt(FCaret.Offset);
    Commit(std::move(state), ikNone);
}

void TMDSession::MarkSaved() {
    BreakInputGroup();
    FSavedID = FStateID;
    if (FContentProvider) FSavedContent = FContentProvider();
    DoChange();
}

void TMDSession::MarkSavedContent(const QString& content) {
    BreakInputGroup();
    FSavedContent = content;
    DoChange();
}

void TMDSession::AcceptSavedDocument(std::unique_ptr<TMDDocument> document, bool contentChanged) {
    if (!document) throw EArgumentError(QStringLiteral("Document"));
    BreakInputGroup();
    document->EnsureNotEmpty();
    FDocument = std::move(document);
    // The selection stays; it must still name a place in the new document.
    FCaret = FDocument->Clamp(FCaret);
    FAnchor = FDocument->Clamp(FAnchor);
    if (contentChanged) {
        FStateID = ++FNextStateID;
        ++FContentVersion;
    }
    FSavedID = FStateID;
    if (FContentProvider) FSavedContent = FContentProvider();
    DoChange();
}

void TMDSession::VisitDocuments(const TMDDocumentVisitor& visitor) const {
    visitor(*FDocument);
    for (const auto& state : FUndo) visitor(*state->Document);
    for (const auto& state : FRedo) visitor(*state->Document);
}

void TMDSession::MapDocumentHistory(const TMDDocumentMapper& mapper) {
    // Every result is made before anything changes; a refused mapping leaves
    // the session as it was and frees only the documents the mapper made.
    std::vector<std::unique_ptr<TMDDocument>> results;
    results.reserve(1 + FUndo.size() + FRedo.size());
    auto map = [&](const TMDDocument& document) {
        std::unique_ptr<TMDDocument> mapped = mapper(document);
        if (!mapped) throw EArgumentError(QStringLiteral("Mapped document"));
        results.push_back(std::move(mapped));
    };
    map(*FDocument);
    for (const auto& state : FUndo) map(*state->Document);
    for (const auto& state : FRedo) map(*state->Document);

    BreakInputGroup();
    size_t i = 0;
    auto take = [&](std::unique_ptr<TMDDocument>& slot) {
        std::unique_ptr<TMDDocument>& result = results[i++];
        result->EnsureNotEmpty();
        slot = std::move(result);
    };
    take(FDocument);
    for (auto& state : FUndo) take(state->Document);
    for (auto& state : FRedo) take(state->Document);
    FCaret = FDocument->Clamp(FCaret);
    FAnchor = FDocument->Clamp(FAnchor);
    FStateID = ++FNextStateID;
    ++FContentVersion;
    DoChange();
}

// ---- Selection and movement --------------------------------------------------

void TMDSession::SetSelection(const TMDPosition& anchor, const TMDPosition& caret) {
    BreakInputGroup();
    FAnchor = FDocument->Clamp(anchor);
    FCaret = FDocument->Clamp(caret);
    FTypingStyles = LeafAt(FCaret)->StylesAt(FCaret.Offset);
    DoChange();
}

void TMDSession::MoveCaret(const TMDPosition& p, bool extend) { SetSelection(extend ? FAnchor : p, p); }

void TMDSession::SelectAll() { SetSelection(TMDPosition(0, 0), EndOfBlock(FDocument->Count() - 1)); }

void TMDSession::SelectionBounds(TMDPosition& start, TMDPosition& end) const {
    if (FAnchor.Compare(FCaret) <= 0) {
        start = FAnchor;
        end = FCaret;
    } else {
        start = FCaret;
        end = FAnchor;
    }
}

bool TMDSession::SelectionRange(int block, int cell, int& lo, int& hi) const {
    if (!HasSelection() || block < 0 || block >= FDocument->Count()) return false;
    TMDPosition s, e;
    SelectionBounds(s, e);
    if (CompareLeaf(block, cell, s) < 0 || CompareLeaf(block, cell, e) > 0) return false;
    const TMDBlock* b = BlockAt(block);
    const TMDBlock* leaf = b;
    if (const TMDTable* table = b->Table()) {
        if (cell < 0 || cell >= table->CellCount()) return false;
        leaf = table->Cell(cell);
    } else if (cell != -1) {
        return false;
    }
    lo = CompareLeaf(block, cell, s) == 0 ? s.Offset : 0;
    hi = CompareLeaf(block, cell, e) == 0 ? e.Offset : leaf->TextLength();
    return true;
}

bool TMDSession::InlineSelection(TMDPosition& a, TMDPosition& z) const {
    SelectionBounds(a, z);
    if (a.Block != z.Block || a.Cell != z.Cell) return false;
    const TMDBlockKind kind = BlockAt(a.Block)->Kind();
    return kind != bkCode && kind != bkRaw && kind != bkThematicBreak;
}

QString TMDSession::SelectedText() const {
    if (!HasSelection()) return {};
    TMDPosition s, e;
    SelectionBounds(s, e);
    QString out;
    bool first = true;
    int prevBlock = -1, prevRow = -1;
    for (int b = s.Block; b <= e.Block; ++b) {
        const TMDBlock* block = BlockAt(b);
        int lo = 0, hi = 0;
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) {
                if (!SelectionRange(b, c, lo, hi)) continue;
                const int row = c / table->Columns();
                if (!first) out += (prevBlock == b && prevRow == row) ? QLatin1Char('\t') : QLatin1Char('\n');
                out += RunsText(table->Cell(c)->Slice(lo, hi - lo), false);
                first = false;
                prevBlock = b;
                prevRow = row;
            }
            continue;
        }
        if (!SelectionRange(b, -1, lo, hi)) continue;
        if (!first) out += QLatin1Char('\n');
        out += RunsText(block->Slice(lo, hi - lo), false);
        first = false;
        prevBlock = b;
        prevRow = -1;
    }
    return out;
}

TMDPosition TMDSession::PreviousPosition(const TMDPosition& p) const {
    const TMDPosition c = FDocument->Clamp(p);
    if (c.Offset > 0) return TMDPosition(c.Block, c.Cell, PreviousCodePoint(LeafAt(c)->Text(), c.Offset));
    if (c.Cell > 0) {
        const TMDTable* table = BlockAt(c.Block)->Table();
        return TMDPosition(c.Block, c.Cell - 1, table->Cell(c.Cell - 1)->TextLength());
    }
    if (c.Block > 0) return EndOfBlock(c.Block - 1);
    return c;
}

TMDPosition TMDSession::NextPosition(const TMDPosition& p) const {
    const TMDPosition c = FDocument->Clamp(p);
    const TMDBlock* leaf = LeafAt(c);
    if (c.Offset < leaf->TextLength()) return TMDPosition(c.Block, c.Cell, NextCodePoint(leaf->Text(), c.Offset));
    if (c.Cell >= 0 && c.Cell < BlockAt(c.Block)->Table()->CellCount() - 1)
        return TMDPosition(c.Block, c.Cell + 1, 0);
    if (c.Block < FDocument->Count() - 1) return StartOfBlock(c.Block + 1);
    return c;
}

TMDPosition TMDSession::PreviousWordPosition(const TMDPosition& p) const {
    const TMDPosition c = FDocument->Clamp(p);
    if (c.Offset == 0) return PreviousPosition(c);
    return TMDPosition(c.Block, c.Cell, PreviousWordBoundary(LeafAt(c)->Text(), c.Offset));
}

TMDPosition TMDSession::NextWordPosition(const TMDPosition& p) const {
    const TMDPosition c = FDocument->Clamp(p);
    const TMDBlock* leaf = LeafAt(c);
    if (c.Offset >= leaf->TextLength()) return NextPosition(c);
    return TMDPosition(c.Block, c.Cell, NextWordBoundary(leaf->Text(), c.Offset));
}

void TMDSession::SelectWordAt(const TMDPosition& p) {
    const TMDPosition c = FDocument->Clamp(p);
    const QString text = LeafAt(c)->Text();
    const int len = static_cast<int>(text.size());
    if (len == 0) {
        SetSelection(c, c);
        return;
    }
    int index = c.Offset >= len ? PreviousCodePoint(text, len) : c.Offset;
    const int cls = CharClass(text, index);
    int lo = index, hi = NextCodePoint(text, index);
    if (cls != 3) {
        while (lo > 0) {
            const int prev = PreviousCodePoint(text, lo);
            if (CharClass(text, prev) != cls) break;
            lo = prev;
        }
        while (hi < len && CharClass(text, hi) == cls) hi = NextCodePoint(text, hi);
    }
    SetSelection(TMDPosition(c.Block, c.Cell, lo), TMDPosition(c.Block, c.Cell, hi));
}

TMDPosition TMDSession::CodeHomePosition() const {
    const TMDPosition c = FCaret;
    if (c.Cell >= 0 || !IsVerbatimKind(BlockAt(c.Block)->Kind())) return c;
    const QString text = BlockAt(c.Block)->Text();
    const int lineStart = c.Offset > 0 ? static_cast<int>(text.lastIndexOf(QLatin1Char('\n'), c.Offset - 1)) + 1 : 0;
    int first = lineStart;
    while (first < text.size() && (text.at(first) == QLatin1Char(' ') || text.at(first) == QLatin1Char('\t'))) ++first;
    return TMDPosition(c.Block, c.Offset == first ? lineStart : first);
}

int TMDSession::SelectionLastBlock() const {
    TMDPosition s, e;
    SelectionBounds(s, e);
    if (e.Block > s.Block && e.Offset == 0 && e.Cell <= 0) return e.Block - 1;
    return e.Block;
}

// ---- Internal editing steps --------------------------------------------------

void TMDSession::DeleteSelectionContent() {
    if (!HasSelection()) return;
    TMDPosition s, e;
    SelectionBounds(s, e);
    TMDBlock* startBlock = BlockAt(s.Block);
    if (s.Block == e.Block) {
        if (TMDTable* table = startBlock->Table()) {
            for (int c = s.Cell; c <= e.Cell; ++c) {
                TMDBlock* cell = table->Cell(c);
                const int lo = c == s.Cell ? s.Offset : 0;
                const int hi = c == e.Cell ? e.Offset : cell->TextLength();
                if (hi > lo) cell->Replace(lo, hi - lo, {});
            }
        } else {
            startBlock->Replace(s.Offset, e.Offset - s.Offset, {});
        }
        FCaret = FAnchor = s;
        return;
    }
    TMDBlock* endBlock = BlockAt(e.Block);
    if (!startBlock->Table() && !endBlock->Table()) {
        TMDRuns runs = startBlock->Slice(0, s.Offset);
        AppendRunsTo(runs, endBlock->Slice(e.Offset, endBlock->TextLength() - e.Offset));
        startBlock->SetRuns(runs);
        for (int b = e.Block; b > s.Block; --b) FDocument->Delete(b);
        FCaret = FAnchor = s;
        return;
    }

    // At least one end lies in a table: keep the pieces outside the selection.
    std::unique_ptr<TMDBlock> firstPiece;
    if (!(startBlock->Table() && s.Cell == 0 && s.Offset == 0)) {
        firstPiece = startBlock->Clone();
        if (TMDTable* table = firstPiece->Table()) {
            for (int c = s.Cell; c < table->CellCount(); ++c) {
                TMDBlock* cell = table->Cell(c);
                const int lo = c == s.Cell ? s.Offset : 0;
                if (cell->TextLength() > lo) cell->Replace(lo, cell->TextLength() - lo, {});
            }
        } else {
            firstPiece->SetRuns(startBlock->Slice(0, s.Offset));
        }
    }
    std::unique_ptr<TMDBlock> lastPiece;
    const TMDTable* endTable = endBlock->Table();
    const bool endAtTableEnd = endTable && e.Cell == endTable->CellCount() - 1 &&
                               e.Offset >= endTable->Cell(e.Cell)->TextLength();
    if (!endAtTableEnd) {
        lastPiece = endBlock->Clone();
        if (TMDTable* table = lastPiece->Table()) {
            for (int c = 0; c <= e.Cell; ++c) {
                TMDBlock* cell = table->Cell(c);
                const int hi = c == e.Cell ? e.Offset : cell->TextLength();
                if (hi > 0) cell->Replace(0, hi, {});
            }
        } else {
            lastPiece->SetRuns(endBlock->Slice(e.Offset, endBlock->TextLength() - e.Offset));
        }
    }
    if (firstPiece && lastPiece && !firstPiece->Table() && !lastPiece->Table()) {
        firstPiece->SetRuns(AppendRuns(firstPiece->Runs(), lastPiece->Runs()));
        lastPiece.reset();
    }
    const bool hadFirst = firstPiece != nullptr;
    for (int b = e.Block; b >= s.Block; --b) FDocument->Delete(b);
    int at = s.Block;
    if (!firstPiece && !lastPiece) FDocument->Insert(at, std::make_unique<TMDBlock>(bkParagraph));
    if (firstPiece) FDocument->Insert(at++, std::move(firstPiece));
    if (lastPiece) FDocument->Insert(at, std::move(lastPiece));
    FDocument->EnsureNotEmpty();
    FCaret = FAnchor = FDocument->Clamp(hadFirst ? s : TMDPosition(s.Block, -1, 0));
}

void TMDSession::InsertRunsAtCaret(const TMDRuns& runs) {
    FCaret = FDocument->Clamp(FCaret);
    TMDBlock* leaf = LeafAt(FCaret);
    const int before = leaf->TextLength();
    leaf->Replace(FCaret.Offset, 0, runs);
    FCaret.Offset += leaf->TextLength() - before;
    FAnchor = FCaret;
}

void TMDSession::InsertTextAtCaret(const QString& input) {
    if (input.isEmpty()) return;
    const QString text = NormalizeNewlines(input);
    FCaret = FDocument->Clamp(FCaret);
    TMDBlock* leaf = LeafAt(FCaret);
    if (FCaret.Cell < 0 && !IsVerbatimKind(leaf->Kind()) && text.contains(QLatin1Char('\n'))) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        const int offset = FCaret.Offset;
        const int length = leaf->TextLength();
        const TMDRuns after = leaf->Slice(offset, length - offset);
        leaf->Replace(offset, length - offset, MakeRuns(lines.first(), FTypingStyles));
        const bool item = IsListItemKind(leaf->Kind());
        const std::int64_t owner = item ? leaf->ID() : leaf->ListOwnerID();
        const int level = leaf->ListLevel();
        int index = FCaret.Block;
        for (int i = 1; i < lines.size(); ++i) {
            auto paragraph = std::make_unique<TMDBlock>(bkParagraph);
            TMDRuns runs = MakeRuns(lines.at(i), FTypingStyles);
            if (i == lines.size() - 1) AppendRunsTo(runs, after);
            paragraph->SetRuns(runs);
            paragraph->SetListOwner(owner, level);
            FDocument->Insert(++index, std::move(paragraph));
        }
        FCaret = TMDPosition(index, static_cast<int>(lines.last().size()));
    } else {
        TMDRun run = MakeRun(text, FTypingStyles);
        // Typing inside a link extends it; at either edge of the link it does not.
        int start = 0, count = 0;
        const TMDRun at = leaf->RunAt(FCaret.Offset, start, count);
        if (count > 0 && at.IsLink && !at.IsImage && FCaret.Offset > 0) {
            int prevStart = 0, prevCount = 0;
            const TMDRun before = leaf->RunAt(FCaret.Offset - 1, prevStart, prevCount);
            if (prevCount > 0 && before.IsLink && before.SameLink(at)) {
                run.CopyLink(at);
            }
        }
        leaf->Replace(FCaret.Offset, 0, {run});
        FCaret.Offset += static_cast<int>(text.size());
    }
    FAnchor = FCaret;
}

void TMDSession::InsertText(const QString& text, TMDInputKind kind) {
    if (text.isEmpty() && !HasSelection()) return;
    TMDPosition a, z;
    if (HasSelection() && InlineSelection(a, z) && !ContainsAny(text, {QLatin1Char('\n'), QLatin1Char('\r')})) {
        TMDBlock* leaf = LeafAt(a);
        const TMDRuns selected = leaf->Slice(a.Offset, z.Offset - a.Offset);
        int start = 0, count = 0;
        const TMDRun first = leaf->RunAt(a.Offset, start, count);
        bool insideLink = count > 0 && first.IsLink && !first.IsImage;
        for (const TMDRun& run : selected)
            if (!run.IsLink || run.IsImage || !run.SameLink(first)) insideLink = false;
        if (insideLink) {
            auto state = CaptureUndoState(kind);
            TMDRun run = first;
            run.ClearImage();
            run.Text = text;
            run.Styles = FTypingStyles;
            leaf->Replace(a.Offset, z.Offset - a.Offset, {run});
            FCaret = FAnchor = TMDPosition(a.Block, a.Cell, a.Offset + static_cast<int>(text.size()));
            Commit(std::move(state), kind);
            return;
        }
    }
    auto state = CaptureUndoState(kind);
    DeleteSelectionContent();
    InsertTextAtCaret(text);
    Commit(std::move(state), kind);
}

// ---- Text input and replacement ------------------------------------------------

void TMDSession::TypeText(const QString& text) {
    if (text.isEmpty()) return;
    if (ContainsAny(text, {QLatin1Char('\n'), QLatin1Char('\r'), QLatin1Char('\t')})) {
        ReplaceSelection(text);
        return;
    }
    InsertText(text, ikTyping);
}

void TMDSession::ReplaceSelection(const QString& text) {
    BreakInputGroup();
    InsertText(text, ikNone);
}

bool TMDSession::ReplaceTextRange(const TMDPosition& p, int count, const QString& expected,
                                  const QString& replacement) {
    if (count < 1 || !(FDocument->Clamp(p) == p)) return false;
    TMDBlock* leaf = LeafAt(p);
    const QString text = leaf->Text();
    if (static_cast<qsizetype>(p.Offset) + count > text.size()) return false;
    const int end = p.Offset + count;
    if (ClampToCodePoint(text, end) != end) return false;
    if (QStringView(text).mid(p.Offset, count) != expected) return false;
    if (expected == replacement) return false;
    if (ContainsAny(replacement, {QChar(0), QLatin1Char('\n'), QLatin1Char('\r')})) return false;

    const TMDStyles styles = leaf->StylesAt(p.Offset + 1);
    auto state = CaptureState();
    int start = 0, runCount = 0;
    TMDRun run = leaf->RunAt(p.Offset, start, runCount);
    if (run.IsImage) run = TMDRun{};
    run.Text = replacement;
    run.Styles = styles;
    leaf->Replace(p.Offset, count, {run});
    FCaret = FAnchor = TMDPosition(p.Block, p.Cell, p.Offset + static_cast<int>(replacement.size()));
    FTypingStyles = styles;
    Commit(std::move(state), ikNone);
    return true;
}

int TMDSession::ReplaceMatches(const QVector<TMDTextMatch>& matches, const QString& input) {
    const QString replacement = NormalizeNewlines(input);
    if (ContainsAny(replacement, {QChar(0), kObjectChar})) throw EArgumentError(LookupText(SMDReplaceTextError));

    QVector<const TMDTextMatch*> todo;
    bool havePrevious = false;
    TMDPosition previousEnd;
    for (const TMDTextMatch& m : matches) {
        if (!(FDocument->Clamp(m.Position) == m.Position)) return 0;
        if (havePrevious && m.Position.Compare(previousEnd) < 0) return 0;
        const TMDBlock* leaf = LeafAt(m.Position);
        if (leaf->ID() != m.LeafID || leaf->Revision() != m.Revision) return 0;
        if (m.Count <= 0) return 0;
        const QString text = leaf->Text();
        if (static_cast<qsizetype>(m.Position.Offset) + m.Count > text.size()) return 0;
        const int end = m.Position.Offset + m.Count;
        if (ClampToCodePoint(text, end) != end) return 0;
        if (QStringView(text).mid(m.Position.Offset, m.Count) != m.Expected) return 0;
        if (m.Expected.contains(kObjectChar)) return 0;
        previousEnd = TMDPosition(m.Position.Block, m.Position.Cell, end);
        havePrevious = true;
        if (m.Expected != replacement) todo.append(&m);
    }
    if (todo.isEmpty()) return 0;

    auto state = CaptureState();
    for (qsizetype i = todo.size() - 1; i >= 0; --i) {
        const TMDTextMatch& m = *todo.at(i);
        TMDBlock* leaf = LeafAt(m.Position);
        int start = 0, count = 0;
        TMDRun run = leaf->RunAt(m.Position.Offset, start, count);
        bool sameLink = run.IsLink;
        for (const TMDRun& piece : leaf->Slice(m.Position.Offset, m.Count))
            if (!piece.IsLink || !piece.SameLink(run)) sameLink = false;
        if (!sameLink) {
            run.ClearLink();
        }
        run.Text = replacement;
        leaf->Replace(m.Position.Offset, m.Count, {run});
    }
    const TMDTextMatch& first = *todo.first();
    FCaret = FAnchor =
        TMDPosition(first.Position.Block, first.Position.Cell, first.Position.Offset + static_cast<int>(replacement.size()));
    FTypingStyles = LeafAt(FCaret)->StylesAt(FCaret.Offset);
    Commit(std::move(state), ikNone);
    return static_cast<int>(todo.size());
}

void TMDSession::ReplaceSelectionWithFragment(const TMDDocument* fragment, bool forceBlocks) {
    if (!fragment) throw EArgumentError(QStringLiteral("Fragment"));
    if (fragment->Count() == 0) return;

    // List context of the place the fragment goes to.
    TMDPosition s, e;
    SelectionBounds(s, e);
    const TMDBlock* startBlock = BlockAt(s.Block);
    std::int64_t owner = startBlock->ListOwnerID();
    int ownerLevel = startBlock->ListLevel();
    bool allList = s.Cell < 0 && IsListItemKind(startBlock->Kind());
    for (int i = 0; allList && i < fragment->Count(); ++i)
        if (!fragment->Block(i)->ListMember()) allList = false;
    if (!allList && IsListItemKind(startBlock->Kind())) owner = startBlock->ID();
    const int shift = allList ? startBlock->ListLevel() : (owner != 0 ? ownerLevel + 1 : 0);
    if (shift > 0) {
        for (int i = 0; i < fragment->Count(); ++i) {
            const TMDBlock* f = fragment->Block(i);
            if (f->ListMember() && f->ListLevel() + shift > kMaxListLevel)
                throw ERangeError(LookupText(SMDListDepthError));
        }
    }

    auto state = CaptureState();
    if (s.Cell >= 0 || e.Cell >= 0) DeleteSelectionContent();

    const bool oneParagraph = fragment->Count() == 1 && fragment->Block(0)->Kind() == bkParagraph;
    if (FCaret.Cell >= 0) {
        if (oneParagraph) InsertRunsAtCaret(fragment->Block(0)->Runs());
        else InsertTextAtCaret(fragment->PlainText());
    } else if (oneParagraph && !forceBlocks) {
        DeleteSelectionContent();
        InsertRunsAtCaret(fragment->Block(0)->Runs());
    } else {
        SelectionBounds(s, e);
        const TMDBlock* sb = BlockAt(s.Block);
        const TMDBlock* eb = BlockAt(e.Block);
        std::unique_ptr<TMDBlock> head;
        if (s.Offset > 0 || owner == sb->ID()) {
            head = sb->Clone();
            head->SetRuns(sb->Slice(0, s.Offset));
        }
        std::unique_ptr<TMDBlock> tail;
        if (e.Offset < eb->TextLength()) {
            tail = (s.Block == e.Block && head) ? eb->Duplicate() : eb->Clone();
            tail->SetRuns(eb->Slice(e.Offset, eb->TextLength() - e.Offset));
            if (owner != 0 && !allList && IsListItemKind(tail->Kind())) {
                tail->SetKind(bkParagraph);
                tail->SetListOwner(owner, ownerLevel);
            }
        }

        std::vector<std::unique_ptr<TMDBlock>> inserted;
        QHash<std::int64_t, std::int64_t> newIDs;
        for (int i = 0; i < fragment->Count(); ++i) {
            const TMDBlock* f = fragment->Block(i);
            if (i == 0 && head && head->Kind() == bkParagraph && f->Kind() == bkParagraph) {
                head->SetRuns(AppendRuns(head->Runs(), f->Runs()));
                continue;
            }
            std::unique_ptr<TMDBlock> d = f->Duplicate();
            newIDs.insert(f->ID(), d->ID());
            if (f->ListOwnerID() != 0) {
                const std::int64_t mapped = newIDs.value(f->ListOwnerID(), 0);
                d->SetListOwner(mapped, f->ListLevel());
            }
            if (d->ListMember()) {
                d->SetListLevel(f->ListLevel() + shift);
            } else if (owner != 0) {
                d->SetListOwner(owner, ownerLevel);
            }
            inserted.push_back(std::move(d));
        }

        std::vector<std::unique_ptr<TMDBlock>> blocks;
        if (head) blocks.push_back(std::move(head));
        for (auto& b : inserted) blocks.push_back(std::move(b));
        TMDBlock* last = blocks.back().get();
        const int lastIndex = s.Block + static_cast<int>(blocks.size()) - 1;
        // The caret ends after the last inserted block (or the head it merged into).
        const TMDPosition caret = last->Table() ? TMDPosition(lastIndex, last->TextLength() + 1)
                                                : TMDPosition(lastIndex, last->TextLength());
        if (tail) {
            if (last->Kind() == bkParagraph && tail->Kind() == bkParagraph && !last->Table()) {
                last->SetRuns(AppendRuns(last->Runs(), tail->Runs()));
            } else {
                blocks.push_back(std::move(tail));
            }
        }
        for (int b = e.Block; b >= s.Block; --b) FDocument->Delete(b);
        int at = s.Block;
        for (auto& b : blocks) FDocument->Insert(at++, std::move(b));
        FCaret = FAnchor = caret;
    }
    FCaret = FDocument->Clamp(FCaret);
    FAnchor = FCaret;
    FTypingStyles = LeafAt(FCaret)->StylesAt(FCaret.Offset);
    Commit(std::move(state), ikNone);
}

// ---- Deletion and line breaks ------------------------------------------------

void TMDSession::Backspace(bool groupWithPrevious) {
    if (!(groupWithPrevious && FInputKind == ikBackspace)) BreakInputGroup();
    if (HasSelection()) {
        ReplaceSelection(QString());
        return;
    }
    const TMDPosition c = FCaret;
    TMDBlock* block = BlockAt(c.Block);
    if (c.Cell < 0 && c.Offset == 0) {
        if (c.Block > 0 && BlockAt(c.Block - 1)->Table()) {
            const TMDPosition end = EndOfBlock(c.Block - 1);
            SetSelection(end, end);
            return;
        }
        const TMDBlockKind kind = block->Kind();
        if (IsHeadingKind(kind) || IsListItemKind(kind) || kind == bkRaw) {
            if (IsListItemKind(kind) && block->ListLevel() > 0) {
                ChangeListLevel(false);
                return;
            }
            auto state = CaptureState();
            block->SetKind(bkParagraph);
            Commit(std::move(state), ikNone);
            return;
        }
    }
    if (c.Cell >= 0 && c.Offset == 0) {
        const TMDPosition prev = PreviousPosition(c);
        SetSelection(prev, prev);
        return;
    }
    if (c.Block == 0 && c.Offset == 0) return;
    const TMDPosition prev = PreviousPosition(c);
    const bool lineFeed = c.Offset > 0 && LeafAt(c)->Text().at(prev.Offset) == QLatin1Char('\n');
    const TMDInputKind kind = groupWithPrevious && c.Offset > 0 && !lineFeed ? ikBackspace : ikNone;
    auto state = CaptureUndoState(kind);
    FAnchor = prev;
    DeleteSelectionContent();
    Commit(std::move(state), kind);
}

void TMDSession::DeleteForward(bool groupWithPrevious) {
    if (!(groupWithPrevious && FInputKind == ikDelete)) BreakInputGroup();
    const TMDPosition c = FCaret;
    if (!HasSelection()) {
        const TMDBlock* leaf = LeafAt(c);
        const bool atEnd = c.Offset >= leaf->TextLength();
        if (c.Cell < 0 && atEnd && c.Block + 1 < FDocument->Count() && BlockAt(c.Block + 1)->Table()) {
            const TMDPosition start(c.Block + 1, 0, 0);
            SetSelection(start, start);
            return;
        }
        if (c.Cell >= 0 && atEnd) return;
    } else {
        ReplaceSelection(QString());
        return;
    }
    const TMDPosition next = NextPosition(c);
    if (next == c) return;
    const bool sameLeaf = next.Block == c.Block && next.Cell == c.Cell;
    const bool lineFeed = sameLeaf && LeafAt(c)->Text().at(c.Offset) == QLatin1Char('\n');
    const TMDInputKind kind = groupWithPrevious && sameLeaf && !lineFeed ? ikDelete : ikNone;
    auto state = CaptureUndoState(kind);
    FAnchor = next;
    DeleteSelectionContent();
    Commit(std::move(state), kind);
}

void TMDSession::DeletePreviousWord() {
    BreakInputGroup();
    if (HasSelection()) {
        ReplaceSelection(QString());
        return;
    }
    if (FCaret.Offset == 0) {
        Backspace(false);
        return;
    }
    auto state = CaptureState();
    FAnchor = PreviousWordPosition(FCaret);
    DeleteSelectionContent();
    Commit(std::move(state), ikNone);
}

void TMDSession::DeleteNextWord() {
    BreakInputGroup();
    if (HasSelection()) {
        ReplaceSelection(QString());
        return;
    }
    if (FCaret.Offset >= LeafAt(FCaret)->TextLength()) {
        DeleteForward(false);
        return;
    }
    auto state = CaptureState();
    FAnchor = NextWordPosition(FCaret);
    DeleteSelectionContent();
    Commit(std::move(state), ikNone);
}

void TMDSession::Enter() {
    if (FCaret.Cell >= 0) {
        ReplaceSelection(QStringLiteral("\n"));
        return;
    }
    auto state = CaptureState();
    DeleteSelectionContent();
    if (FCaret.Cell >= 0) {
        // The selection started in a table cell: the line break stays in that cell.
        InsertTextAtCaret(QStringLiteral("\n"));
        Commit(std::move(state), ikNone);
        return;
    }
    const int index = FCaret.Block;
    TMDBlock* block = BlockAt(index);
    const TMDBlockKind kind = block->Kind();
    const int length = block->TextLength();

    if (kind == bkThematicBreak ||
        (kind == bkParagraph && FCaret.Offset == length && IsThematicBreakLine(block->Text()))) {
        block->SetKind(bkThematicBreak);
        auto paragraph = std::make_unique<TMDBlock>(bkParagraph);
        paragraph->SetListOwner(block->ListOwnerID(), block->ListLevel());
        FDocument->Insert(index + 1, std::move(paragraph));
        FCaret = FAnchor = TMDPosition(index + 1, 0);
        FTypingStyles = 0;
    } else if (!IsVerbatimKind(kind)) {
        const bool item = IsListItemKind(kind);
        if (item && length == 0) {
            const int level = block->ListLevel();
            if (level > 0) {
                block->SetNumber(1);
                const int end = FDocument->ListSubtreeEnd(index);
                for (int i = index; i < end; ++i) BlockAt(i)->SetListLevel(BlockAt(i)->ListLevel() - 1);
            } else {
                block->SetKind(bkParagraph);
            }
        } else {
            auto fresh = std::make_unique<TMDBlock>(IsHeadingKind(kind) ? bkParagraph : kind);
            fresh->SetListOwner(block->ListOwnerID(), block->ListLevel());
            if (item) {
                fresh->SetListLevel(block->ListLevel());
                const int planned = FDocument->ListPlan()[index].Number;
                if (FCaret.Offset == 0) {
                    fresh->SetNumber(planned);
                    FDocument->Insert(index, std::move(fresh));
                    FCaret = FAnchor = TMDPosition(index + 1, 0);
                    Commit(std::move(state), ikNone);
                    return;
                }
                fresh->SetNumber(kind == bkNumber ? std::min(planned + 1, kMaxNumber) : planned);
            } else if (kind == bkNumber) {
                fresh->SetNumber(std::min(block->Number() + 1, kMaxNumber));
            }
            const int at = item ? FDocument->ListSubtreeEnd(index) : index + 1;
            fresh->SetRuns(block->Slice(FCaret.Offset, length - FCaret.Offset));
            block->Replace(FCaret.Offset, length - FCaret.Offset, {});
            FDocument->Insert(at, std::move(fresh));
            FCaret = FAnchor = TMDPosition(at, 0);
        }
    } else {
        const QString text = block->Text();
        const int lineStart =
            FCaret.Offset > 0 ? static_cast<int>(text.lastIndexOf(QLatin1Char('\n'), FCaret.Offset - 1)) + 1 : 0;
        int indentEnd = lineStart;
        while (indentEnd < FCaret.Offset &&
               (text.at(indentEnd) == QLatin1Char(' ') || text.at(indentEnd) == QLatin1Char('\t')))
            ++indentEnd;
        InsertTextAtCaret(QLatin1Char('\n') + text.mid(lineStart, indentEnd - lineStart));
    }
    Commit(std::move(state), ikNone);
}

}  // namespace quenlith
