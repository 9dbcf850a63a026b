// Linked context blocks, their inheritance and prompt assembly.
#include "platform/errors.h"
#include "storage/assembler.h"

#include <QHash>

#include "library_fixture.h"

namespace quenlith {
namespace {

using testing::ExecSql;

TBlockBinding Link(std::int64_t block, bool enabled = true, bool children = false) {
    TBlockBinding b;
    b.BlockID = block;
    b.Enabled = enabled;
    b.IncludeChildren = children;
    return b;
}

class BindingTest : public testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FA = FRepo->CreateFolder(0, QStringLiteral("A"));
        FB = FRepo->CreateFolder(FA, QStringLiteral("B"));
        FR1 = AddDocument(0, QStringLiteral("R1"), drRule, QStringLiteral("rule one\n"));
        FR2 = AddDocument(0, QStringLiteral("R2"), drSkill, QStringLiteral("rule two\n"));
        FC1 = AddDocument(0, QStringLiteral("C1"), drContext, QStringLiteral("context\n"));
        FD = AddDocument(FB, QStringLiteral("D"), drPrompt, QStringLiteral("prompt D\n"));
        FInA = AddDocument(FA, QStringLiteral("InA"), drPrompt, QStringLiteral("prompt A\n"));
        FRepo->SetBindings(nkFolder, FA, {Link(FR1, true, true), Link(FC1, true, false)});
        FRepo->SetBindings(nkFolder, FB, {Link(FR2)});
    }

    QList<std::int64_t> Effective(std::int64_t document) {
        QList<std::int64_t> ids;
        for (const TBlockBinding& b : FRepo->EffectiveBindings(document)) ids.append(b.BlockID);
        return ids;
    }

    TAssembledPrompt Assemble(std::int64_t document, QHash<std::int64_t, TMDDocumentSnapshot> live = {}) {
        return AssemblePrompt(*FRepo, document, [&](std::int64_t id) {
            if (live.contains(id)) return live.value(id);
            const TLibraryDocument doc = FRepo->LoadDocument(id);
            return TMDDocumentSnapshot(QUuid(), 0, doc.Markdown, doc.PlainText, false);
        });
    }

    std::int64_t FA = 0, FB = 0, FR1 = 0, FR2 = 0, FC1 = 0, FD = 0, FInA = 0;
};

TEST_F(BindingTest, GetBindingsListsStoredOrderWithOwnerAndTrashMark) {
    FRepo->SetDeleted(nkDocument, FC1, true);
    const QList<TBlockBinding> links = FRepo->GetBindings(nkFolder, FA);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].BlockID, FR1);
    EXPECT_EQ(links[0].Position, 0);
    EXPECT_TRUE(links[0].IncludeChildren);
    EXPECT_EQ(links[0].SourceID, FA);
    EXPECT_EQ(links[0].SourceKind, nkFolder);
    EXPECT_EQ(links[0].SourceName, QStringLiteral("A"));
    EXPECT_EQ(links[0].Title, QStringLiteral("R1"));
    EXPECT_EQ(links[1].Position, 1);
    EXPECT_EQ(links[1].Title, QStringLiteral("C1 [in Trash]"));
    EXPECT_QUENLITH_ERROR(FRepo->GetBindings(nkFolder, 999), EDatabaseError, "Library item not found");
}

TEST_F(BindingTest, InheritanceAndOverrides) {
    EXPECT_EQ(Effective(FD), (QList<std::int64_t>{FR1, FR2}));
    EXPECT_EQ(Effective(FInA), (QList<std::int64_t>{FR1, FC1}));

    FRepo->SetBindings(nkDocument, FD, {Link(FR1, false)});
    const QList<TBlockBinding> effective = FRepo->EffectiveBindings(FD);
    ASSERT_EQ(effective.size(), 2);
    EXPECT_EQ(effective[0].BlockID, FR2);
    EXPECT_EQ(effective[1].BlockID, FR1);
    EXPECT_FALSE(effective[1].Enabled);
    EXPECT_EQ(effective[1].SourceKind, nkDocument);
    EXPECT_EQ(effective[1].SourceName, QStringLiteral("D"));
    const TAssembledPrompt assembled = Assemble(FD);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("rule two\n\n\nprompt D\n"));
    ASSERT_EQ(assembled.Sources.size(), 1);
    EXPECT_EQ(assembled.Sources[0].BlockID, FR2);

    // A folder link to a block document is skipped when that block itself is assembled.
    const std::int64_t ruleInB = AddDocument(FB, QStringLiteral("RB"), drRule, QStringLiteral("rb\n"));
    FRepo->SetBindings(nkFolder, FB, {Link(FR2), Link(ruleInB)});
    EXPECT_EQ(Effective(ruleInB), (QList<std::int64_t>{FR1, FR2}));
    EXPECT_EQ(Effective(FD), (QList<std::int64_t>{FR2, ruleInB, FR1}));

    FRepo->SetDeleted(nkDocument, FInA, true);
    EXPECT_QUENLITH_ERROR(FRepo->EffectiveBindings(FInA), EDatabaseError, "Document is in Trash");
    EXPECT_QUENLITH_ERROR(FRepo->EffectiveBindings(4242), EDatabaseError, "Library item not found");
    ExecSql(FFile, QStringLiteral("UPDATE folders SET parent_id=%1 WHERE id=%2").arg(FB).arg(FA));
    EXPECT_QUENLITH_ERROR(FRepo->EffectiveBindings(FD), EDatabaseError, "Parent folder cycle");
}

TEST_F(BindingTest, AssemblyJoinsTextsAndUsesLiveSnapshots) {
    const std::int64_t lone = AddDocument(0, QStringLiteral("Lone"), drPrompt, QStringLiteral("alone"));
    EXPECT_EQ(Assemble(lone).Markdown, QStringLiteral("alone"));
    const std::int64_t one = AddDocument(0, QStringLiteral("One"), drPrompt, QStringLiteral("P"));
    const std::int64_t block = AddDocument(0, QStringLiteral("Block"), drRule, QStringLiteral("B"));
    const std::int64_t empty = AddDocument(0, QStringLiteral("Empty"), drRule, QString());
    FRepo->SetBindings(nkDocument, one, {Link(empty), Link(block)});
    const TAssembledPrompt assembled = Assemble(one);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("B\n\nP"));
    EXPECT_EQ(assembled.Sources.size(), 2);  // the empty block is listed too

    QHash<std::int64_t, TMDDocumentSnapshot> live;
    live.insert(block, TMDDocumentSnapshot(QUuid(), 3, QStringLiteral("live B"), QString(), false));
    EXPECT_EQ(Assemble(one, live).Markdown, QStringLiteral("live B\n\nP"));
    live.insert(block, TMDDocumentSnapshot(QUuid(), 3, QStringLiteral("x"), QString(), true));
    EXPECT_QUENLITH_ERROR(Assemble(one, live), EInvalidOperation, "Finish typing in the linked block first");
    live.clear();
    live.insert(one, TMDDocumentSnapshot(QUuid(), 3, QStringLiteral("x"), QString(), true));
    EXPECT_QUENLITH_ERROR(Assemble(one, live), EInvalidOperation, "Finish typing in the prompt first");
}

TEST_F(BindingTest, BlocksInTheTrashAreSkippedAndReported) {
    const std::int64_t prompt = AddDocument(0, QStringLiteral("Prompt"), drPrompt, QStringLiteral("P"));
    const std::int64_t kept = AddDocument(0, QStringLiteral("Kept"), drRule, QStringLiteral("K"));
    const std::int64_t trashed = AddDocument(0, QStringLiteral("Gone"), drRule, QStringLiteral("G"));
    const std::int64_t off = AddDocument(0, QStringLiteral("Off"), drRule, QStringLiteral("O"));
    FRepo->SetBindings(nkDocument, prompt, {Link(trashed), Link(kept), Link(off, false)});
    FRepo->SetDeleted(nkDocument, trashed, true);
    FRepo->SetDeleted(nkDocument, off, true);
    // The snapshot of a block in the Trash cannot be had; it is never asked for.
    const TAssembledPrompt assembled = Assemble(prompt);
    EXPECT_EQ(assembled.Markdown, QStringLiteral("K\n\nP"));
    ASSERT_EQ(assembled.Sources.size(), 1);
    EXPECT_EQ(assembled.Sources[0].BlockID, kept);
    // A disabled link contributes nothing, in the Trash or not.
    ASSERT_EQ(assembled.Skipped.size(), 1);
    EXPECT_EQ(assembled.Skipped[0].BlockID, trashed);
    EXPECT_EQ(assembled.Skipped[0].Title, QStringLiteral("Gone [in Trash]"));
    EXPECT_TRUE(assembled.Skipped[0].InTrash);
}

TEST_F(BindingTest, SetBindingsValidatesAndKeepsOldLinksOnError) {
    const std::int64_t prompt = AddDocument(0, QStringLiteral("P"));
    const std::int64_t rule = AddDocument(0, QStringLiteral("Rule"), drRule);
    const struct {
        TNodeKind kind;
        std::int64_t owner;
        QList<TBlockBinding> links;
        const char* message;
        bool argument;
    } refusals[] = {
        {nkFolder, FA, {Link(FR2), Link(FR2)}, "A block cannot be linked twice in the same profile", true},
        {nkDocument, rule, {Link(rule)}, "A document cannot link to itself", true},
        {nkFolder, FA, {Link(FR2), Link(prompt)}, "Only rule, skill and context documents can be linked", true},
        {nkFolder, FA, {Link(9999)}, "Only rule, skill and context documents can be linked", true},
        {nkFolder, 9999, {Link(FR2)}, "The owner of the linked blocks is unavailable", false},
    };
    for (const auto& r : refusals) {
        if (r.argument) EXPECT_QUENLITH_ERROR(FRepo->SetBindings(r.kind, r.owner, r.links), EArgumentError, r.message);
        else EXPECT_QUENLITH_ERROR(FRepo->SetBindings(r.kind, r.owner, r.links), EDatabaseError, r.message);
    }
    EXPECT_EQ(FRepo->GetBindings(nkFolder, FA).size(), 2);
    EXPECT_EQ(FRepo->GetBindings(nkFolder, FA)[0].BlockID, FR1);

    // A block in the Trash may still be linked; at most 1000 links per owner.
    FRepo->SetDeleted(nkDocument, FR2, true);
    FRepo->SetBindings(nkDocument, prompt, {Link(FR2)});
    ExecSql(FFile, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
                                  "INSERT INTO documents(uid,title,markdown,plain_text,db_revision,role) "
                                  "SELECT 'blk-'||i,'block '||i,'','',1,1 FROM n"));
    const std::int64_t first = Query(QStringLiteral("SELECT min(id) FROM documents WHERE uid LIKE 'blk-%'")).toLongLong();
    QList<TBlockBinding> many;
    for (int i = 0; i < 1000; ++i) many.append(Link(first + i));
    FRepo->SetBindings(nkDocument, prompt, many);
    EXPECT_EQ(FRepo->GetBindings(nkDocument, prompt).size(), 1000);
    many.append(Link(FR1));
    // Refused before the file is opened: even an unusable library gives the same message.
    TBrindleRepository nowhere(Path(QStringLiteral("none/none.qnldb")), false);
    EXPECT_QUENLITH_ERROR(nowhere.SetBindings(nkDocument, prompt, many), EArgumentError, "Too many linked blocks");
    FRepo->SetDeleted(nkDocument, prompt, true);
    EXPECT_QUENLITH_ERROR(FRepo->SetBindings(nkDocument, prompt, {}), EDatabaseError,
                          "The owner of the linked blocks is unavailable");
}

}  // namespace
}  // namespace quenlith
