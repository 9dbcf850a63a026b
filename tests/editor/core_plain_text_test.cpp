// The plain-text view of a document and its mapping to positions.
#include "editor/plain_text_map.h"
#include "core_view_test_support.h"

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

TEST(PlainTextMapTest, EveryPositionMapsToItsOffsetAndBack) {
    auto doc = Doc("# Title\n\nSee ![logo](x.png) here\n\n| a | bb |\n|---|---|\n| c | d |\n\n- item\n");
    const TMDPlainTextMap map(*doc);
    EXPECT_EQ(map.Text(), doc->PlainText());
    EXPECT_EQ(map.Text(), QStringLiteral("Title\nSee logo here\na\tbb\nc\td\nitem"));
    for (int b = 0; b < doc->Count(); ++b) {
        const TMDBlock* block = doc->Block(b);
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c)
                for (int o = 0; o <= table->Cell(c)->TextLength(); ++o)
                    EXPECT_EQ(map.PositionOf(map.OffsetOf({b, c, o})), TMDPosition(b, c, o)) << b << "/" << c << "/" << o;
            continue;
        }
        for (int o = 0; o <= block->TextLength(); ++o)
            EXPECT_EQ(map.PositionOf(map.OffsetOf({b, o})), TMDPosition(b, o)) << b << "/" << o;
    }
    // Inside the alt text: the image's start; at its end: after the image.
    const int alt = static_cast<int>(map.Text().indexOf(QStringLiteral("logo")));
    EXPECT_EQ(map.PositionOf(alt + 2), TMDPosition(1, 4));
    EXPECT_EQ(map.PositionOf(alt + 4), TMDPosition(1, 5));
    EXPECT_EQ(map.PositionOf(-3), TMDPosition(0, 0));
    EXPECT_EQ(map.PositionOf(100000), TMDPosition(3, 4));
}
