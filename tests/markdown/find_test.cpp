#include "markdown/find.h"
#include "platform/errors.h"
#include "session_test_support.h"

using namespace quenlith;
using namespace quenlith::testing;

namespace {

std::unique_ptr<TMDDocument> OneParagraph(const QString& text) {
    return DocBuilder().Add(Block(bkParagraph, text)).Take();
}

QVector<int> Offsets(const QVector<TMDTextMatch>& matches) {
    QVector<int> out;
    for (const auto& m : matches) out.append(m.Position.Offset);
    return out;
}

}  // namespace

TEST(FindMatches, MatchesDoNotOverlap) {
    EXPECT_EQ(Offsets(FindMatches(*OneParagraph("aaa"), "a", 0)), (QVector<int>{0, 1, 2}));
    EXPECT_EQ(Offsets(FindMatches(*OneParagraph("aaa"), "aa", 0)), (QVector<int>{0}));
    EXPECT_TRUE(FindMatches(*OneParagraph("aaa"), "", 0).isEmpty());
}

TEST(FindMatches, WholeWordsAndCase) {
    const TMDSearchOptions whole = SearchOptionBit(soWholeWord);
    struct Case {
        const char* text;
        const char* query;
        TMDSearchOptions options;
        int count;
    } cases[] = {
        {"a cat.", "cat", whole, 1},
        {"cats", "cat", whole, 0},
        {"my_cat", "cat", whole, 0},
        {"Cat", "cat", SearchOptionBit(soMatchCase), 0},
        {"Cat", "cat", 0, 1},
        {"STRASSE", "strasse", 0, 1},
        {"stra\xC3\x9F" "e", "strasse", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMatches(*OneParagraph(QString::fromUtf8(c.text)), QString::fromUtf8(c.query), c.options).size(),
                  c.count)
            << c.text << " / " << c.query;
    }
}

TEST(FindMatches, SearchesCellsCodeAndSoftBreaksButNotAcrossBlocksOrImages) {
    auto doc = DocBuilder()
                   .Add(Block(bkParagraph, "one\ntwo"))
                   .Add(Table(1, 2, {"x", "two"}))
                   .Add(Block(bkCode, "two"))
                   .Add(Runs(bkParagraph, {MakeImageRun("i.png", "two", "")}))
                   .Take();
    const auto matches = FindMatches(*doc, "two", 0);
    ASSERT_EQ(matches.size(), 3);
    EXPECT_EQ(matches[1].Position, TMDPosition(1, 1, 0));
    EXPECT_EQ(matches[1].LeafID, doc->Block(1)->Table()->Cell(1)->ID());
    EXPECT_EQ(FindMatches(*doc, "one\r\ntwo", 0).size(), 1);
    EXPECT_TRUE(FindMatches(*doc, "two\nx", 0).isEmpty());
    EXPECT_TRUE(FindMatches(*doc, QString(kObjectChar), 0).isEmpty());
}

TEST(FindNext, WrapsAndSelects) {
    ClockedSession s(OneParagraph("cat dog cat"));
    bool wrapped = false;
    s.Caret(0, 11);
    ASSERT_TRUE(FindNextMatch(s.session, "cat", 0, false, wrapped));
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 0));
    EXPECT_EQ(s.session.Caret(), TMDPosition(0, 3));
    ASSERT_TRUE(FindNextMatch(s.session, "cat", 0, false, wrapped));
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 8));
    ASSERT_TRUE(FindNextMatch(s.session, "cat", 0, true, wrapped));
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(s.session.Anchor(), TMDPosition(0, 0));
    ASSERT_TRUE(FindNextMatch(s.session, "cat", 0, true, wrapped));
    EXPECT_TRUE(wrapped);
    EXPECT_FALSE(FindNextMatch(s.session, "cow", 0, true, wrapped));
}

TEST(Replace, CurrentMatchAndAllInOneStep) {
    ClockedSession s(DocBuilder().Add(Block(bkParagraph, "cat cat")).Add(Table(1, 1, {"cat"})).Take());
    s.Select({0, 0}, {0, 2});
    EXPECT_FALSE(ReplaceCurrentMatch(s.session, "cat", "dog", 0));
    s.Select({0, 0}, {0, 3});
    EXPECT_TRUE(ReplaceCurrentMatch(s.session, "cat", "dog", 0));
    EXPECT_EQ(s.T(0), "dog cat");
    const int steps = s.session.UndoCount();
    EXPECT_EQ(ReplaceAllMatches(s.session, "CAT", "dog", 0), 2);
    EXPECT_EQ(s.session.UndoCount(), steps + 1);
    EXPECT_EQ(s.B(1).Table()->Cell(0)->Text(), "dog");
    EXPECT_EQ(ReplaceAllMatches(s.session, "dog", "dog", 0), 0);
    EXPECT_THROW(ReplaceAllMatches(s.session, "dog", QString(QChar(0)), 0), EArgumentError);
}

TEST(Replace, KeepsALinkOnlyWhenTheWholeMatchIsInIt) {
    ClockedSession s(DocBuilder().Add(Runs(bkParagraph, {Link("abc", "u"), MakeRun("d", 0)})).Take());
    EXPECT_EQ(ReplaceAllMatches(s.session, "b", "X", 0), 1);
    EXPECT_TRUE(s.B(0).Runs()[0].IsLink);
    EXPECT_EQ(s.B(0).Runs()[0].Text, "aXc");
    EXPECT_EQ(ReplaceAllMatches(s.session, "cd", "Y", 0), 1);
    EXPECT_FALSE(s.B(0).Runs().last().IsLink);
}
