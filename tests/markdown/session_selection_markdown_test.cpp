#include "markdown/codec.h"
#include "markdown/selection_markdown.h"
#include "markdown/session.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace quenlith;

namespace {

QString Copy(const QString& markdown, TMDPosition a, TMDPosition c) {
    TMDSession session;
    session.Load(ReadMarkdown(markdown));
    session.SetSelection(a, c);
    return WriteSelectionMarkdown(session);
}

}  // namespace

TEST(SelectionMarkdown, InlineWholeBlocksAndDocument) {
    EXPECT_EQ(Copy("# Title\n", {0, 0}, {0, 0}), "");
    EXPECT_EQ(Copy("# Title\n\npara\n", {0, 0}, {0, 5}), "# Title\n");
    EXPECT_EQ(Copy("# Title\n\npara\n", {0, 1}, {0, 5}), "itle");
    EXPECT_EQ(Copy("a **b** c\n", {0, 2}, {0, 3}), "**b**");
    EXPECT_EQ(Copy("one\n\ntwo\n", {0, 0}, {1, 3}), "one\n\ntwo\n");
    EXPECT_EQ(Copy("one\n\ntwo\n\nthree\n", {0, 1}, {2, 0}), "ne\n\ntwo\n");
}

TEST(SelectionMarkdown, NumberedItemsKeepTheirPlannedNumbers) {
    EXPECT_EQ(Copy("3. a\n4. b\n5. c\n\nx\n", {1, 0}, {2, 1}), "4. b\n5. c\n");
}

TEST(SelectionMarkdown, TablesContributeTheSelectedCells) {
    const QString table = "| a | b |\n| --- | ---: |\n| c | d |\n\nafter\n";
    EXPECT_EQ(Copy(table, {0, 1, 0}, {1, 2}), "|  | b |\n| --- | ---: |\n| c | d |\n\naf\n");
    EXPECT_EQ(Copy(table, {0, 0, 0}, {0, 1, 1}), "| a | b |\n| --- | ---: |\n");
    EXPECT_EQ(Copy(table, {0, 1, 0}, {0, 3, 0}), "|  | b |\n| --- | ---: |\n| c |  |\n");
    EXPECT_EQ(Copy("x\n\n" + table, {0, 0}, {1, 2, 1}), "x\n\n| a | b |\n| --- | ---: |\n| c |  |\n");
}

TEST(SelectionText, PlainTextOfTheSelection) {
    TMDSession session;
    session.Load(ReadMarkdown("a [link](<u>) ![alt](<i.png>)\n\nnext\n"));
    session.SetSelection({0, 0}, {1, 0});
    EXPECT_EQ(session.SelectedText(), "a link alt\n");
}
