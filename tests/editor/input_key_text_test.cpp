// What key and input-method text may type.
#include "editor/key_text.h"
#include "input_test_support.h"

using namespace quenlith;

TEST(KeyTextTest, ControlCharactersAndCommandKeysTypeNothing) {
    const struct {
        QString text;
        Qt::KeyboardModifiers modifiers;
        QString typed;
    } cases[] = {
        {"a", Qt::NoModifier, "a"},
        {"A", Qt::ShiftModifier, "A"},
        {"\r", Qt::NoModifier, ""},               // Enter
        {QString(QChar(0x02)), Qt::ControlModifier, ""},  // Ctrl+B
        {"b", Qt::ControlModifier, ""},
        {"x", Qt::AltModifier, ""},
        {"x", Qt::MetaModifier, ""},
        {"@", Qt::GroupSwitchModifier, "@"},       // AltGr
        {QString(QChar(0x7F)), Qt::NoModifier, ""},
        {QString("a") + QChar(0x85) + QChar(0x9F) + "b", Qt::NoModifier, "ab"},
        {QString("\t"), Qt::NoModifier, ""},
        {QString(QChar(0xA0)), Qt::NoModifier, QString(QChar(0xA0))},
        {QString(QChar(0xFFFC)), Qt::NoModifier, ""},  // stands for an image
    };
    for (const auto& c : cases) EXPECT_EQ(TypeableKeyText(c.text, c.modifiers), c.typed) << c.text.toStdString();
}

TEST(KeyTextTest, SurrogateHalvesJoinAcrossEvents) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    char16_t pending = 0;
    EXPECT_EQ(JoinSurrogates(smile.left(1), pending), "");
    EXPECT_NE(pending, 0);
    EXPECT_EQ(JoinSurrogates(smile.mid(1), pending), smile);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(JoinSurrogates(smile.mid(1), pending), "");  // a lone low half
    EXPECT_EQ(JoinSurrogates(smile.left(1), pending), "");
    EXPECT_EQ(JoinSurrogates("x", pending), "x");  // drops the waiting half
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(JoinSurrogates(smile + "y", pending), smile + "y");
}
