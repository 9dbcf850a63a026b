#include "editor/spelling.h"
#include "markdown/model.h"

#include <gtest/gtest.h>

#include <memory>

namespace quenlith {
namespace {

TEST(SpellingTest, ReportsOnlyProse) {
    TMDSpelling spelling;
    ASSERT_TRUE(spelling.Available()) << spelling.LastError().toStdString();
    spelling.SetLanguage(QStringLiteral("en-US"));
    TMDDocument document;
    TMDBlock* block = document.Block(0);
    block->SetRuns({MakeRun(QStringLiteral("Ths is "), 0), MakeRun(QStringLiteral("codde"), StyleBit(msCode)),
                    MakeRun(QStringLiteral(" and {{nmae}}"), 0)});
    spelling.Schedule(document);
    spelling.Pump(document, 4);
    const auto issues = spelling.Issues(block->ID(), block->Revision());
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].Word, QStringLiteral("Ths"));
}

}  // namespace
}  // namespace quenlith
