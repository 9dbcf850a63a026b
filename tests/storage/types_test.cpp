#include "platform/errors.h"
#include "storage/library_types.h"
#include "storage/types.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

namespace quenlith {
namespace {

TEST(StorageTextRoutines, NewUIDIsLowerCaseGuidWithoutBraces) {
    const QString a = NewUID();
    const QString b = NewUID();
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a.toLower());
    EXPECT_FALSE(a.contains(QLatin1Char('{')));
    EXPECT_EQ(a.count(QLatin1Char('-')), 4);
}

TEST(StorageTextRoutines, NormalizeTextComposesAndLowers) {
    EXPECT_EQ(NormalizeText(QString()), QString());
    const QString precomposed = QString::fromUtf8("Caf\u00E9");
    const QString decomposed = QStringLiteral("CAFE") + QChar(0x0301);
    EXPECT_EQ(NormalizeText(precomposed), NormalizeText(decomposed));
    EXPECT_EQ(NormalizeText(QString::fromUtf8("\u00C4")), NormalizeText(QStringLiteral("a") + QChar(0x0308)));
    // No folding beyond case: sharp s and double s stay apart, punctuation stays.
    EXPECT_NE(NormalizeText(QString::fromUtf8("stra\u00DFe")), NormalizeText(QStringLiteral("strasse")));
    EXPECT_EQ(NormalizeText(QStringLiteral("A, b!")), QStringLiteral("a, b!"));
}

TEST(StorageTextRoutines, NormalizeTagName) {
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("  ##  ideas"), QStringLiteral("ideas")},
        {QStringLiteral("#"), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("\t#Alpha \n"), QStringLiteral("Alpha")},
        {QStringLiteral("a#b"), QStringLiteral("a#b")},
        {QString(100, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeTagName(c.input), c.expected) << c.input.toStdString();
    EXPECT_QUENLITH_ERROR(NormalizeTagName(QString(101, QLatin1Char('x'))), EArgumentError,
                          "Tag exceeds 100 characters");
}

TEST(StorageTextRoutines, ValidateTitle) {
    EXPECT_NO_THROW(ValidateTitle(QString(240, QLatin1Char('t'))));
    EXPECT_NO_THROW(ValidateTitle(QStringLiteral(" a ")));
    for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("\t\n"),
                               QString(241, QLatin1Char('t')), QString(240, QLatin1Char('t')) + QLatin1Char(' ')})
        EXPECT_QUENLITH_ERROR(ValidateTitle(bad), EArgumentError, "Name must contain 1 to 240 characters");
    // A title is one line: no line feed, carriage return or NUL anywhere.
    for (const QString& bad : {QStringLiteral("two\nlines"), QStringLiteral("a\rb"), QStringLiteral("a") + QChar(0) + "b",
                               QStringLiteral("trailing\n")})
        EXPECT_QUENLITH_ERROR(ValidateTitle(bad), EArgumentError, "Name must be one line without NUL characters");
    EXPECT_NO_THROW(ValidateTitle(QStringLiteral("tab\tinside")));
}

TEST(StorageTextRoutines, UniqueChildTitle) {
    auto node = [](std::int64_t parent, const QString& title, bool deleted = false, TNodeKind kind = nkFolder) {
        TLibraryNode n;
        n.Kind = kind;
        n.ParentID = parent;
        n.Title = title;
        n.Deleted = deleted;
        return n;
    };
    const QList<TLibraryNode> nodes = {node(0, QStringLiteral("New Folder")),
                                       node(0, QStringLiteral("new folder (1)"), false, nkDocument),
                                       node(3, QStringLiteral("New Folder (2)")),
                                       node(0, QStringLiteral("New Prompt"), true)};
    EXPECT_EQ(UniqueChildTitle(nodes, 0, QStringLiteral("New Folder")), QStringLiteral("New Folder (2)"));
    EXPECT_EQ(UniqueChildTitle(nodes, 0, QStringLiteral("New Prompt")), QStringLiteral("New Prompt"));
    EXPECT_EQ(UniqueChildTitle(nodes, 3, QStringLiteral("New Folder")), QStringLiteral("New Folder"));
}

TEST(StorageTextRoutines, DisplayNames) {
    EXPECT_EQ(RoleDisplayName(drContext), QStringLiteral("Context"));
    EXPECT_EQ(FolderColorDisplayName(1), QStringLiteral("Red"));
    EXPECT_EQ(FolderColorDisplayName(7), QStringLiteral("Pink"));
    EXPECT_EQ(FolderColorDisplayName(8), QString());
}

}  // namespace
}  // namespace quenlith
