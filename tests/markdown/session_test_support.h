#pragma once

// Builders for the session tests: small documents made directly from the
// model, a session with a hand-driven clock, and short readers of the result.

#include "markdown/model.h"
#include "markdown/session.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace quenlith::testing {

inline std::unique_ptr<TMDBlock> Block(TMDBlockKind kind, const QString& text, int level = 0) {
    auto block = std::make_unique<TMDBlock>(kind);
    if (kind != bkTable) block->SetText(text);
    block->SetListLevel(level);
    return block;
}

inline std::unique_ptr<TMDBlock> Runs(TMDBlockKind kind, const TMDRuns& runs) {
    auto block = std::make_unique<TMDBlock>(kind);
    block->SetRuns(runs);
    return block;
}

inline std::unique_ptr<TMDBlock> Table(int rows, int columns, const QStringList& cells) {
    auto block = std::make_unique<TMDBlock>(bkParagraph);
    block->InitTable(rows, columns);
    for (int i = 0; i < cells.size(); ++i) block->Table()->Cell(i)->SetText(cells.at(i));
    return block;
}

inline TMDRun Link(const QString& text, const QString& url, TMDStyles styles = 0) {
    TMDRun run = MakeRun(text, styles);
    run.IsLink = true;
    run.SetLinkURL(url);
    return run;
}

// A document built from blocks; an owner given by index makes a continuation block.
class DocBuilder {
public:
    DocBuilder& Add(std::unique_ptr<TMDBlock> block, int ownerIndex = -1) {
        if (ownerIndex >= 0) block->SetListOwner(FDoc->Block(ownerIndex)->ID(), FDoc->Block(ownerIndex)->ListLevel());
        FDoc->Add(std::move(block));
        return *this;
    }
    std::unique_ptr<TMDDocument> Take() { return std::move(FDoc); }

private:
    std::unique_ptr<TMDDocument> FDoc = std::make_unique<TMDDocument>(true);
};

// A session whose clock only moves when the test says so.
struct ClockedSession {
    TMDSession session;
    std::int64_t now = 1'000'000'000;
    int changes = 0;

    ClockedSession() {
        session.SetClock([this] { return now; });
        session.SetOnChange([this](TMDSession&) { ++changes; });
    }
    explicit ClockedSession(std::unique_ptr<TMDDocument> doc) : ClockedSession() { session.Load(std::move(doc)); }
    void Wait(int milliseconds) { now += static_cast<std::int64_t>(milliseconds) * 1'000'000; }
    void Caret(int block, int offset) { session.SetSelection({block, offset}, {block, offset}); }
    void Caret(int block, int cell, int offset) { session.SetSelection({block, cell, offset}, {block, cell, offset}); }
    void Select(TMDPosition a, TMDPosition c) { session.SetSelection(a, c); }
    const TMDBlock& B(int i) const { return *session.Document().Block(i); }
    QString T(int i) const { return session.Document().Block(i)->Text(); }
    int Count() const { return session.Document().Count(); }
};

// Checks what must hold between any two commands.
inline void ExpectSessionInvariants(const TMDSession& s) {
    const TMDDocument& doc = s.Document();
    ASSERT_GE(doc.Count(), 1);
    EXPECT_EQ(doc.Clamp(s.Caret()), s.Caret());
    EXPECT_EQ(doc.Clamp(s.Anchor()), s.Anchor());
    for (int i = 0; i < doc.Count(); ++i) {
        const TMDBlock* b = doc.Block(i);
        if (!b->ListMember()) {
            EXPECT_EQ(b->ListLevel(), 0) << "block " << i;
        }
        if (IsListItemKind(b->Kind())) {
            EXPECT_EQ(b->ListOwnerID(), 0) << "block " << i;
        }
        if (b->ListOwnerID() != 0) {
            EXPECT_GE(doc.ListItemIndex(i), 0) << "block " << i;
        }
        EXPECT_EQ(b->Table() != nullptr, b->Kind() == bkTable);
        for (const TMDRun& r : b->Runs()) EXPECT_FALSE(r.Text.isEmpty());
    }
}

}  // namespace quenlith::testing
