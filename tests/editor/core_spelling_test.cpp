#include "editor/spell_checker.h"
#include "editor/spelling.h"
#include "editor/strings.h"
#include "markdown/model.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quenlith {
namespace {

void WriteText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Dictionaries: the installed en_US, a tiny UTF-8 one and a tiny Latin-1
// one; personal word lists in a folder of the test's own.
class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        const QString dictionaries = FDir.filePath(QStringLiteral("dictionaries"));
        QDir().mkpath(dictionaries);
        for (const char* ext : {".aff", ".dic"})
            ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/hunspell/en_US") + QLatin1String(ext),
                                    dictionaries + QStringLiteral("/en_US") + QLatin1String(ext)));
        WriteText(dictionaries + QStringLiteral("/xx_TEST.aff"), "SET UTF-8\nTRY abcdefghijklmnopqrstuvwxyz\n");
        WriteText(dictionaries + QStringLiteral("/xx_TEST.dic"), "3\nalpha\nbeta\ngamma\n");
        WriteText(dictionaries + QStringLiteral("/yy_LATIN.aff"), "SET ISO8859-1\nTRY aefc\xe9\n");
        WriteText(dictionaries + QStringLiteral("/yy_LATIN.dic"), "2\ncaf\xe9\nthe\n");
        WriteText(dictionaries + QStringLiteral("/zz_NOAFF.dic"), "1\nword\n");
        FPersonal = FDir.filePath(QStringLiteral("config/BrindleLib"));
        SetSpellPaths({dictionaries, FPersonal});
    }
    void TearDown() override { SetSpellPaths({QStringLiteral("/nonexistent"), FDir.filePath(QStringLiteral("none"))}); }

    static TMDBlock* AddParagraph(TMDDocument& document, const TMDRuns& runs, TMDBlockKind kind = bkParagraph) {
        auto block = std::make_unique<TMDBlock>(kind);
        block->SetRuns(runs);
        return document.Add(std::move(block));
    }
    static TMDBlock* AddParagraph(TMDDocument& document, const QString& text) {
        return AddParagraph(document, {MakeRun(text, 0)});
    }
    static void CheckAll(TMDSpelling& spelling, const TMDDocument& document) {
        // A frozen clock: every step does all it may, however busy the machine.
        spelling.SetClock([] { return std::int64_t{0}; });
        spelling.Schedule(document);
        for (int i = 0; i < 1000 && spelling.Pending(); ++i) spelling.Pump(document, 4);
        ASSERT_FALSE(spelling.Pending());
    }
    static QStringList Words(const TMDSpelling& spelling, const TMDBlock& block) {
        QStringList words;
        for (const TMDSpellingIssue& issue : spelling.Issues(block.ID(), block.Revision())) words.append(issue.Word);
        return words;
    }

    QTemporaryDir FDir;
    QString FPersonal;
};

TEST_F(SpellingTest, MasksEverythingThatIsNotProse) {
    struct Case {
        TMDBlockKind kind;
        TMDRuns runs;
        QString expected;
    };
    const QString longWord(257, QLatin1Char('x'));
    const QString words256(256, QLatin1Char('y'));
    const Case cases[] = {
        {bkParagraph,
         {MakeRun(QStringLiteral("Ths is "), 0), MakeRun(QStringLiteral("codde"), StyleBit(msCode)),
          MakeRun(QStringLiteral(" and {{nmae}}"), 0)},
         QStringLiteral("Ths is       and         ")},
        {bkParagraph, {MakeRun(QStringLiteral("a {{open\nb }} c {{x}}{{y"), 0)},
         QStringLiteral("a       \nb }} c         ")},
        {bkParagraph, {MakeRun(QStringLiteral("see "), 0), MakeImageRun(QStringLiteral("a.png"), QString(), QString())},
         QStringLiteral("see  ")},
        {bkCode, {MakeRun(QStringLiteral("int x;\r\nreturn"), 0)}, QStringLiteral("      \r\n      ")},
        {bkParagraph, {MakeRun(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 0)}, QStringLiteral("a b")},
        {bkParagraph, {MakeRun(longWord + QStringLiteral(" ok ") + words256, 0)},
         QString(257, QLatin1Char(' ')) + QStringLiteral(" ok ") + words256},
    };
    for (const Case& c : cases) {
        TMDBlock block(c.kind);
        block.SetRuns(c.runs);
        const QString mask = TMDSpelling::MaskedText(block);
        EXPECT_EQ(mask.size(), block.Text().size());
        EXPECT_EQ(mask, c.expected) << block.Text().left(40).toStdString();
    }
}

TEST_F(SpellingTest, ChecksParagraphsAndCellsButNotCode) {
    TMDSpelling spelling;
    ASSERT_TRUE(spelling.Available()) << spelling.LastError().toStdString();
    spelling.SetLanguage(QStringLiteral("EN-us"));
    EXPECT_EQ(spelling.Language(), QStringLiteral("en-US"));
    EXPECT_EQ(spelling.Languages(), QStringList({QStringLiteral("en-US"), QStringLiteral("xx-TEST"),
                                                 QStringLiteral("yy-LATIN")}));
    TMDDocument document(true);
    TMDBlock* prose = AddParagraph(document, {MakeRun(QStringLiteral("Ths is "), 0),
                                              MakeRun(QStringLiteral("codde"), StyleBit(msCode)),
                                              MakeRun(QStringLiteral(" and {{nmae}}"), 0)});
    TMDBlock* onlyCode = AddParagraph(document, {MakeRun(QStringLiteral("codde"), StyleBit(msCode))});
    TMDBlock* code = AddParagraph(document, {MakeRun(QStringLiteral("wrongg"), 0)}, bkCode);
    TMDBlock* heading = AddParagraph(document, {MakeRun(QStringLiteral("Helo world, visit https://exampel.com/pth "
                                                                       "or mail someone@exampel.com; it's 2nd"),
                                                        0)},
                                     bkHeading2);
    auto table = std::make_unique<TMDBlock>(bkTable);
    table->InitTable(1, 2);
    table->Table()->Cell(1)->SetText(QStringLiteral("cel textt"));
    TMDBlock* cell = table->Table()->Cell(1);
    document.Add(std::move(table));

    spelling.Schedule(document);
    // An entry of nothing but inline code is complete without a check.
    ASSERT_NE(spelling.Entry(onlyCode->ID()), nullptr);
    EXPECT_TRUE(spelling.Entry(onlyCode->ID())->Complete);
    EXPECT_EQ(spelling.Entry(code->ID()), nullptr);
    EXPECT_TRUE(spelling.Issues(prose->ID(), prose->Revision()).isEmpty());  // not checked yet
    CheckAll(spelling, document);
    EXPECT_EQ(spelling.CheckCount(), 3);

    EXPECT_EQ(Words(spelling, *prose), QStringList{QStringLiteral("Ths")});
    EXPECT_EQ(Words(spelling, *heading), QStringList{QStringLiteral("Helo")});
    EXPECT_EQ(Words(spelling, *cell), QStringList({QStringLiteral("cel"), QStringLiteral("textt")}));
    EXPECT_EQ(spelling.ErrorCount(), 4);

    const TMDSpellingIssue issue = spelling.Issues(prose->ID(), prose->Revision()).value(0);
    EXPECT_EQ(issue.Offset, 0);
    EXPECT_EQ(issue.Count, 3);
    EXPECT_EQ(issue.Language, QStringLiteral("en-US"));
    EXPECT_EQ(issue.Action, CORRECTIVE_ACTION_GET_SUGGESTIONS);
    EXPECT_EQ(spelling.Suggestions(issue).size(), TMDSpelling::kMaxSuggestions);
    const QStringList suggestions = spelling.Suggestions(spelling.Issues(cell->ID(), cell->Revision()).value(1));
    EXPECT_EQ(suggestions.value(0), QStringLiteral("text"));
    EXPECT_LE(suggestions.size(), TMDSpelling::kMaxSuggestions);

    TMDSpellingIssue found;
    EXPECT_TRUE(spelling.IssueAt(document, TMDPosition(0, -1, 3), found));
    EXPECT_EQ(found.Word, QStringLiteral("Ths"));
    EXPECT_FALSE(spelling.IssueAt(document, TMDPosition(0, -1, 5), found));
    EXPECT_EQ(found.Word, QString());
    TMDPosition p;
    EXPECT_TRUE(spelling.Locate(document, spelling.Issues(cell->ID(), cell->Revision()).value(1), p));
    EXPECT_EQ(p, TMDPosition(4, 1, 4));
}

TEST_F(SpellingTest, LongParagraphsAreCheckedInChunksCutAtWhiteSpace) {
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    QString text;
    while (text.size() < 10000) text += QStringLiteral("a fine sentence with wrd in it. ");
    text += QString(300, QLatin1Char('q')) + QStringLiteral(" end");
    TMDBlock* block = document.Block(0);
    block->SetText(text);
    spelling.SetClock([] { return std::int64_t{0}; });
    spelling.Schedule(document);
    std::vector<int> ends;
    while (spelling.Pending()) {
        spelling.Pump(document, 1);
        ends.push_back(spelling.Entry(block->ID())->NextOffset);
    }
    ASSERT_GE(ends.size(), 3u);
    int previous = 0;
    for (int end : ends) {
        EXPECT_LE(end - previous, TMDSpelling::kMaxChunk);
        if (end < text.size()) {
            EXPECT_TRUE(text.at(end - 1).isSpace()) << end;
        }
        previous = end;
    }
    EXPECT_EQ(ends.back(), text.size());
    const QStringList words = Words(spelling, *block);
    EXPECT_EQ(words.size(), text.count(QStringLiteral("wrd")));
    EXPECT_EQ(words.count(QStringLiteral("wrd")), words.size());  // the 300 q's are never reported
}

TEST_F(SpellingTest, OnlyChangedBlocksAreCheckedAgain) {
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    document.Block(0)->SetText(QStringLiteral("Frist paragraph."));
    TMDBlock* second = AddParagraph(document, QStringLiteral("Secnd paragraph."));
    CheckAll(spelling, document);
    EXPECT_EQ(spelling.CheckCount(), 2);
    EXPECT_EQ(Words(spelling, *second), QStringList{QStringLiteral("Secnd")});

    second->SetText(QStringLiteral("Secnd paragrap."));
    spelling.Schedule(document);
    // Underlines of the old revision are gone until the new one is checked.
    EXPECT_TRUE(spelling.Issues(second->ID(), second->Revision()).isEmpty());
    EXPECT_EQ(spelling.ErrorCount(), 1);
    CheckAll(spelling, document);
    EXPECT_EQ(spelling.CheckCount(), 3);
    EXPECT_EQ(Words(spelling, *second), QStringList({QStringLiteral("Secnd"), QStringLiteral("paragrap")}));

    spelling.SetEnabled(false);
    EXPECT_TRUE(spelling.Issues(second->ID(), second->Revision()).isEmpty());
    EXPECT_EQ(spelling.ErrorCount(), 0);
    spelling.Schedule(document);
    EXPECT_FALSE(spelling.Pending());
    spelling.SetEnabled(true);
    CheckAll(spelling, document);
    EXPECT_EQ(spelling.CheckCount(), 5);
    EXPECT_EQ(spelling.ErrorCount(), 3);
}

TEST_F(SpellingTest, AStepEndsWhenItsTimeIsUp) {
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    for (int i = 0; i < 6; ++i) AddParagraph(document, QStringLiteral("one two three four five six seven eight"));
    // Each reading of the clock advances it by 4 ms: the step began at 4 and
    // stops before the first word it would start at 14 ms or later, here
    // inside the first paragraph.
    std::int64_t now = 0;
    spelling.SetClock([&] { return now += 4000000; });
    spelling.Schedule(document);
    spelling.Pump(document, 4);
    const TMDSpellEntry* first = spelling.Entry(document.Block(1)->ID());
    EXPECT_FALSE(first->Complete);
    EXPECT_EQ(first->NextOffset, 14);  // after "one two three "
    EXPECT_EQ(spelling.Entry(document.Block(2)->ID())->NextOffset, 0);
    spelling.SetClock(nullptr);
    for (int i = 0; i < 100 && spelling.Pending(); ++i) spelling.Pump(document, 4);
    EXPECT_EQ(spelling.ErrorCount(), 0);
}

TEST_F(SpellingTest, LanguagesAndTheirDictionaries) {
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    try {
        spelling.SetLanguage(QStringLiteral("de-DE"));
        ADD_FAILURE() << "an unknown language was accepted";
    } catch (const EArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Spelling dictionary is unavailable: de-DE"));
    }
    EXPECT_EQ(spelling.Language(), QStringLiteral("en-US"));

    TMDDocument document;
    document.Block(0)->SetText(QStringLiteral("alpha delta the caf\u00E9 cafe"));
    spelling.SetLanguage(QStringLiteral("xx-test"));
    EXPECT_FALSE(spelling.Pending());  // a new language starts from scratch
    CheckAll(spelling, document);
    EXPECT_EQ(Words(spelling, *document.Block(0)),
              QStringList({QStringLiteral("delta"), QStringLiteral("the"), QStringLiteral("caf\u00E9"),
                           QStringLiteral("cafe")}));
    spelling.SetLanguage(QStringLiteral("yy-LATIN"));
    CheckAll(spelling, document);
    EXPECT_EQ(Words(spelling, *document.Block(0)),
              QStringList({QStringLiteral("alpha"), QStringLiteral("delta"), QStringLiteral("cafe")}));
    const TMDSpellingIssue cafe = spelling.Issues(document.Block(0)->ID(), document.Block(0)->Revision()).value(2);
    EXPECT_TRUE(spelling.Suggestions(cafe).contains(QStringLiteral("caf\u00E9")));
    EXPECT_TRUE(spelling.LastError().isEmpty());
}

TEST_F(SpellingTest, RepeatedWordsOfferDeletion) {
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    TMDBlock* block = document.Block(0);
    block->SetText(QStringLiteral("Read the the book. The end, end of it"));
    CheckAll(spelling, document);
    const auto issues = spelling.Issues(block->ID(), block->Revision());
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Action, CORRECTIVE_ACTION_DELETE);
    EXPECT_EQ(issues[0].Word, QStringLiteral(" the"));
    EXPECT_EQ(issues[0].Offset, 8);
    EXPECT_EQ(spelling.Suggestions(issues[0]), QStringList{QString()});
}

TEST_F(SpellingTest, IgnoreHoldsInEveryEditorAndAddPersists) {
    TMDSpelling first;
    TMDSpelling second;
    first.SetLanguage(QStringLiteral("en-US"));
    second.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    TMDBlock* block = document.Block(0);
    block->SetText(QStringLiteral("Quenlith keeps promptz"));
    CheckAll(first, document);
    CheckAll(second, document);
    ASSERT_EQ(Words(second, *block), QStringList({QStringLiteral("Quenlith"), QStringLiteral("promptz")}));
    const auto issues = first.Issues(block->ID(), block->Revision());

    EXPECT_TRUE(first.Ignore(issues[1]));
    EXPECT_FALSE(first.Pending());  // everything is checked again once scheduled
    EXPECT_EQ(Words(second, *block), QStringList{QStringLiteral("Quenlith")});
    EXPECT_EQ(second.ErrorCount(), 1);

    EXPECT_TRUE(first.Add(issues[0]));
    EXPECT_TRUE(Words(second, *block).isEmpty());
    auto personalList = [&] {
        QFile list(FPersonal + QStringLiteral("/dictionary-en-US.txt"));
        return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray("(unreadable)");
    };
    EXPECT_EQ(personalList(), QByteArray("Quenlith\n"));

    // A new process (here: the shared checkers forgotten) loads the list.
    TMDSpellChecker::DropShared();
    TMDSpelling later;
    later.SetLanguage(QStringLiteral("en-US"));
    CheckAll(later, document);
    EXPECT_EQ(Words(later, *block), QStringList{QStringLiteral("promptz")});
    EXPECT_TRUE(later.Add(later.Issues(block->ID(), block->Revision()).value(0)));
    EXPECT_EQ(personalList(), QByteArray("Quenlith\npromptz\n"));

    // An issue of another language or from a stale menu is refused.
    TMDSpellingIssue foreign = issues[0];
    foreign.Language = QStringLiteral("xx-TEST");
    EXPECT_FALSE(later.Ignore(foreign));
    EXPECT_EQ(later.LastError(), LookupText(SMDSpellIgnoreError));
}

TEST_F(SpellingTest, AddReportsAListThatCannotBeWritten) {
    // The folder of the word list cannot be made: a file stands in its way.
    WriteText(FDir.filePath(QStringLiteral("blocker")), "x");
    SetSpellPaths({FDir.filePath(QStringLiteral("dictionaries")), FDir.filePath(QStringLiteral("blocker/BrindleLib"))});
    TMDSpelling spelling;
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    TMDBlock* block = document.Block(0);
    block->SetText(QStringLiteral("Wordzz"));
    CheckAll(spelling, document);
    const TMDSpellingIssue issue = spelling.Issues(block->ID(), block->Revision()).value(0);
    EXPECT_FALSE(spelling.Add(issue));
    EXPECT_EQ(spelling.LastError(), QStringLiteral("Could not add the word to the personal dictionary"));
    CheckAll(spelling, document);
    EXPECT_EQ(Words(spelling, *block), QStringList{QStringLiteral("Wordzz")});
}

TEST_F(SpellingTest, WithoutDictionariesTheServiceIsUnavailable) {
    SetSpellPaths({FDir.filePath(QStringLiteral("empty")), FPersonal});
    TMDSpelling spelling;
    EXPECT_FALSE(spelling.Available());
    EXPECT_EQ(spelling.LastError(), QStringLiteral("No spelling dictionaries are installed."));
    TMDDocument document;
    document.Block(0)->SetText(QStringLiteral("Ths"));
    spelling.Schedule(document);
    EXPECT_FALSE(spelling.Pending());
    spelling.Pump(document, 4);
    EXPECT_EQ(spelling.ErrorCount(), 0);
}

}  // namespace
}  // namespace quenlith
