// The view state's JSON text: written compactly, read back strictly.
#include "editor/view_state.h"

#include <gtest/gtest.h>

using namespace quenlith;

TEST(ViewStateTest, JsonIsCompactAndReadsBackEveryField) {
    TMDViewState s;
    s.Anchor = {3, 1, 7};
    s.Caret = {4, -1, 2};
    s.ZoomPercent = 130;
    s.ScrollY = 120.5f;
    s.CaretTrailing = true;
    const QString json = s.ToJSON();
    EXPECT_EQ(json, QStringLiteral("{\"version\":1,\"anchor\":{\"block\":3,\"cell\":1,\"offset\":7},\"caret\":{\"block\":4,"
                                   "\"cell\":-1,\"offset\":2},\"zoom\":130,\"scrollY\":120.5,\"trailing\":true}"));
    TMDViewState back;
    ASSERT_TRUE(TMDViewState::TryFromJSON(json, back));
    EXPECT_EQ(back, s);
}

TEST(ViewStateTest, IncompleteMistypedOrOutOfRangeTextsAreRefused) {
    const QString good = TMDViewState().ToJSON();
    const char* bad[] = {
        "{\"version\":1}",
        "not json",
        "[1]",
        "{\"version\":2,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":0},"
        "\"zoom\":100,\"scrollY\":0,\"trailing\":false}",
        "{\"version\":1.0,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":"
        "0},\"zoom\":100,\"scrollY\":0,\"trailing\":false}",
        // Numbers that would wrap in 32 bits.
        "{\"version\":1,\"anchor\":{\"block\":4294967297,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,"
        "\"offset\":0},\"zoom\":100,\"scrollY\":0,\"trailing\":false}",
        "{\"version\":1,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":0},"
        "\"zoom\":-2147483649,\"scrollY\":0,\"trailing\":false}",
        "{\"version\":1,\"anchor\":{\"block\":0,\"cell\":-2,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":0},"
        "\"zoom\":100,\"scrollY\":0,\"trailing\":false}",
        "{\"version\":1,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":1.5},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":"
        "0},\"zoom\":100,\"scrollY\":0,\"trailing\":false}",
        // A scroll position beyond a 32-bit float.
        "{\"version\":1,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":0},"
        "\"zoom\":100,\"scrollY\":1e300,\"trailing\":false}",
        "{\"version\":1,\"anchor\":{\"block\":0,\"cell\":-1,\"offset\":0},\"caret\":{\"block\":0,\"cell\":-1,\"offset\":0},"
        "\"zoom\":100,\"scrollY\":0,\"trailing\":0}",
    };
    for (const char* text : bad) {
        TMDViewState s;
        s.ZoomPercent = 77;
        EXPECT_FALSE(TMDViewState::TryFromJSON(QString::fromUtf8(text), s)) << text;
        EXPECT_EQ(s.FormatVersion, 0) << text;
    }
    TMDViewState s;
    EXPECT_TRUE(TMDViewState::TryFromJSON(good, s));
}
