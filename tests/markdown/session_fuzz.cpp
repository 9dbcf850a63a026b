// Drives an editing session with operation sequences decoded from the input
// over a document also decoded from it, and checks the model's invariants
// after every step. Refused commands are fine; crashes and broken invariants
// are not.
#include "markdown/find.h"
#include "markdown/session.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quenlith;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    std::uint8_t Next() { return FPos < FSize ? FData[FPos++] : 0; }
    int Range(int lo, int hi) { return lo + (hi > lo ? Next() % (hi - lo + 1) : 0); }
    bool Flag() { return (Next() & 1) != 0; }

    QString Text() {
        static const char16_t pieces[][4] = {u"a",  u"b",  u" ",  u"\n", u"\t", u"*",  u"-",  u"{{", u"}}",
                                             u"_",  u"1",  u"\r", u"é",  u"\xFFFC", u"\xD83D\xDE00", u"\xD83D", u"#"};
        const int count = Range(0, 6);
        QString out;
        for (int i = 0; i < count; ++i) out += QString::fromUtf16(pieces[Next() % std::size(pieces)]);
        return out;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

[[noreturn]] void Fail(const char* what, int step) {
    std::fprintf(stderr, "invariant broken after step %d: %s\n", step, what);
    std::abort();
}

void CheckRuns(const TMDBlock& block, int step) {
    const TMDRuns& runs = block.Runs();
    for (int i = 0; i < runs.size(); ++i) {
        const TMDRun& run = runs.at(i);
        if (run.Text.isEmpty()) Fail("empty run", step);
        if (run.IsImage && (run.Text != QString(kObjectChar) || HasStyle(run.Styles, msCode)))
            Fail("image run", step);
        if (i > 0 && !run.IsImage && !runs.at(i - 1).IsImage && run.SameFormat(runs.at(i - 1)))
            Fail("unmerged runs", step);
        if (IsPlainRunKind(block.Kind()) && (run.Styles != 0 || run.IsLink || run.IsImage)) Fail("styled plain run", step);
    }
    if (block.Kind() == bkThematicBreak && !IsThematicBreakLine(block.Text())) Fail("rule text", step);
}

void CheckSession(const TMDSession& session, int step) {
    const TMDDocument& doc = session.Document();
    if (doc.Count() < 1) Fail("empty document", step);
    if (!(doc.Clamp(session.Caret()) == session.Caret())) Fail("caret not clamped", step);
    if (!(doc.Clamp(session.Anchor()) == session.Anchor())) Fail("anchor not clamped", step);
    for (int i = 0; i < doc.Count(); ++i) {
        const TMDBlock* b = doc.Block(i);
        if ((b->Table() != nullptr) != (b->Kind() == bkTable)) Fail("table kind", step);
        if (b->Table() && !b->Runs().isEmpty()) Fail("table with runs", step);
        if (!b->ListMember() && b->ListLevel() != 0) Fail("level outside a list", step);
        if (IsListItemKind(b->Kind()) && b->ListOwnerID() != 0) Fail("item with owner", step);
        if (b->ListOwnerID() != 0 && doc.ListItemIndex(i) < 0) Fail("lost owner", step);
        if (b->ListLevel() < 0 || b->ListLevel() > kMaxListLevel) Fail("level range", step);
        if (b->Kind() != bkCode && !b->Info().isEmpty()) Fail("info outside code", step);
        if (const TMDTable* t = b->Table()) {
            for (int c = 0; c < t->CellCount(); ++c) CheckRuns(*t->Cell(c), step);
        } else {
            CheckRuns(*b, step);
        }
    }
}

std::unique_ptr<TMDDocument> MakeDocument(Bytes& in) {
    auto doc = std::make_unique<TMDDocument>(true);
    const int count = in.Range(1, 8);
    for (int i = 0; i < count; ++i) {
        const auto kind = static_cast<TMDBlockKind>(in.Range(0, bkThematicBreak));
        auto block = std::make_unique<TMDBlock>(kind);
        if (kind == bkTable) {
            block->InitTable(in.Range(1, 3), in.Range(1, 3));
            for (int c = 0; c < block->Table()->CellCount(); ++c) block->Table()->Cell(c)->SetText(in.Text());
        } else if (kind != bkThematicBreak) {
            TMDRuns runs;
            const int pieces = in.Range(0, 3);
            for (int p = 0; p < pieces; ++p) {
                if (in.Range(0, 5) == 0) {
                    runs.append(MakeImageRun("i.png", "alt", ""));
                    continue;
                }
                TMDRun run = MakeRun(in.Text(), static_cast<TMDStyles>(in.Range(0, kAllStyles)));
                if (in.Range(0, 3) == 0) {
                    run.IsLink = true;
                    run.SetLinkURL(QStringLiteral("u"));
                }
                runs.append(run);
            }
            block->SetRuns(runs);
        }
        block->SetListLevel(in.Range(0, 9));
        if (!IsListItemKind(kind) && i > 0 && in.Range(0, 2) == 0)
            block->SetListOwner(doc->Block(in.Range(0, i - 1))->ID(), in.Range(0, 9));
        doc->Add(std::move(block));
    }
    return doc;
}

TMDPosition AnyPosition(Bytes& in, const TMDSession& s) {
    const int block = in.Range(-1, s.Document().Count());
    return TMDPosition(block, in.Range(-2, 9), in.Range(-2, 12));
}

void Step(Bytes& in, TMDSession& s, std::int64_t& now) {
    switch (in.Range(0, 44)) {
    case 0: s.SetSelection(AnyPosition(in, s), AnyPosition(in, s)); break;
    case 1: s.MoveCaret(AnyPosition(in, s), in.Flag()); break;
    case 2: s.SelectAll(); break;
    case 3: s.SelectWordAt(AnyPosition(in, s)); break;
    case 4: s.TypeText(in.Text()); break;
    case 5: s.ReplaceSelection(in.Text()); break;
    case 6: s.ReplaceTextRange(AnyPosition(in, s), in.Range(-1, 4), in.Text(), in.Text()); break;
    case 7: {
        const auto matches = FindMatches(s.Document(), in.Text(), static_cast<TMDSearchOptions>(in.Range(0, 3)));
        s.ReplaceMatches(matches, in.Text());
        break;
    }
    case 8: {
        TMDDocument fragment(true);
        const int count = in.Range(0, 3);
        for (int i = 0; i < count; ++i) {
            auto b = std::make_unique<TMDBlock>(static_cast<TMDBlockKind>(in.Range(0, bkThematicBreak)));
            if (!b->Table() && b->Kind() != bkThematicBreak) b->SetText(in.Text());
            b->SetListLevel(in.Range(0, 8));
            fragment.Add(std::move(b));
        }
        s.ReplaceSelectionWithFragment(&fragment, in.Flag());
        break;
    }
    case 9: s.Backspace(in.Flag()); break;
    case 10: s.DeleteForward(in.Flag()); break;
    case 11: s.DeletePreviousWord(); break;
    case 12: s.DeleteNextWord(); break;
    case 13: s.Enter(); break;
    case 14: {
        const QString before = s.Document().PlainText();
        const bool could = s.CanUndo();
        s.Undo();
        s.Redo();
        if (could && s.Document().PlainText() != before) Fail("undo then redo changed the text", -1);
        break;
    }
    case 15: s.Undo(); break;
    case 16: s.Redo(); break;
    case 17: s.SetBlockKind(static_cast<TMDBlockKind>(in.Range(0, bkThematicBreak))); break;
    case 18: s.InsertHorizontalRule(); break;
    case 19: s.ExitCodeBlock(); break;
    case 20: s.InsertListParagraph(); break;
    case 21: s.ChangeListLevel(in.Flag()); break;
    case 22: s.IndentCode(in.Flag()); break;
    case 23: s.SetCodeLanguage(in.Flag() ? QStringLiteral("c++") : in.Text()); break;
    case 24: s.InsertTable(in.Range(0, 3), in.Range(0, 3)); break;
    case 25: s.MoveTableCell(in.Flag()); break;
    case 26: s.InsertTableRow(in.Flag()); break;
    case 27: s.InsertTableColumn(in.Flag()); break;
    case 28: s.DeleteTableRow(); break;
    case 29: s.DeleteTableColumn(); break;
    case 30: s.DeleteTable(); break;
    case 31: s.AlignTableColumn(static_cast<TMDColumnAlignment>(in.Range(0, 3))); break;
    case 32: s.ToggleStyle(static_cast<TMDStyle>(in.Range(0, 2))); break;
    case 33: s.SetLink(in.Text(), in.Text(), in.Text()); break;
    case 34: s.RemoveLink(); break;
    case 35: s.InsertImage(in.Text(), in.Text(), in.Text()); break;
    case 36: s.UpdateImage(in.Text(), in.Text(), in.Text()); break;
    case 37: {
        bool wrapped = false;
        FindNextMatch(s, in.Text(), static_cast<TMDSearchOptions>(in.Range(0, 3)), in.Flag(), wrapped);
        break;
    }
    case 38: ReplaceAllMatches(s, in.Text(), in.Text(), static_cast<TMDSearchOptions>(in.Range(0, 3))); break;
    case 39: ReplaceCurrentMatch(s, in.Text(), in.Text(), 0); break;
    case 40: now += in.Range(0, 255) * 10'000'000LL; break;
    case 41: (void)s.SelectedText(); (void)s.CodeHomePosition(); break;
    case 42: {
        const TMDPosition p = AnyPosition(in, s);
        (void)s.PreviousPosition(p);
        (void)s.NextPosition(p);
        (void)s.PreviousWordPosition(p);
        (void)s.NextWordPosition(p);
        break;
    }
    case 43: s.MapDocumentHistory([](const TMDDocument& d) { return d.Clone(); }); break;
    default: s.ReplaceDocument(s.Document().Clone()); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    TMDSession session;
    std::int64_t now = 0;
    session.SetClock([&now] { return now; });
    session.Load(MakeDocument(in));
    CheckSession(session, 0);
    for (int step = 1; !in.Empty() && step <= 400; ++step) {
        try {
            Step(in, session, now);
        } catch (const EQuenlithError&) {
            // Refused input is an answer, not a failure.
        }
        CheckSession(session, step);
    }
    return 0;
}
