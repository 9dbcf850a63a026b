// Search, tag usage, rebuilding the search text and library state.
#include "platform/errors.h"

#include "library_fixture.h"

namespace quenlith {
namespace {

using SearchTest = testing::LibraryTest;
using testing::ExecSql;

TSearchFilter Text(const QString& query) {
    TSearchFilter filter;
    filter.Query = query;
    return filter;
}

QStringList Titles(const QList<TLibraryNode>& nodes) {
    QStringList titles;
    for (const TLibraryNode& n : nodes) titles.append(n.Title);
    return titles;
}

TEST_F(SearchTest, TextMatchesNormalisedTitleAndTextAsOneString) {
    FRepo->CreateDocument(0, QStringLiteral("Greeting"), QStringLiteral("x"), QStringLiteral("hello world"), drPrompt);
    FRepo->CreateDocument(0, QString::fromUtf8("Caf\u00E9 notes"), QStringLiteral("x"), QStringLiteral("menu"), drRule);
    EXPECT_EQ(Titles(FRepo->Search(Text(QStringLiteral("GREETING")))), QStringList{QStringLiteral("Greeting")});
    EXPECT_EQ(Titles(FRepo->Search(Text(QStringLiteral("Hello World")))), QStringList{QStringLiteral("Greeting")});
    EXPECT_TRUE(FRepo->Search(Text(QStringLiteral("hello  world"))).isEmpty());
    EXPECT_EQ(FRepo->Search(Text(QStringLiteral("CAFE") + QChar(0x0301))).size(), 1);
    // Across the end of the title only the line feed joins: a space does not match there.
    EXPECT_EQ(FRepo->Search(Text(QStringLiteral("greeting\nhello"))).size(), 1);
    EXPECT_TRUE(FRepo->Search(Text(QStringLiteral("greeting hello"))).isEmpty());
    EXPECT_EQ(FRepo->Search(Text(QString())).size(), 2);
}

TEST_F(SearchTest, FiltersByTagFolderFavouritesRecentAndTrash) {
    const std::int64_t top = FRepo->CreateFolder(0, QStringLiteral("Top"));
    const std::int64_t sub = FRepo->CreateFolder(top, QStringLiteral("Sub"));
    const std::int64_t a = AddDocument(top, QStringLiteral("a"));
    const std::int64_t b = AddDocument(sub, QStringLiteral("b"));
    const std::int64_t c = AddDocument(0, QStringLiteral("c"));
    const std::int64_t gone = AddDocument(sub, QStringLiteral("gone"));
    FRepo->SetDeleted(nkDocument, gone, true);
    FRepo->SetTags(a, QStringLiteral("Shared"));
    FRepo->SetTags(c, QStringLiteral("shared, other"));

    TSearchFilter tag;
    tag.Tag = QStringLiteral(" #SHARED ");
    EXPECT_EQ(Titles(FRepo->Search(tag)), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    tag.Tag = QStringLiteral("#");
    EXPECT_TRUE(FRepo->Search(tag).isEmpty());
    tag.Tag = QString(101, QLatin1Char('t'));
    EXPECT_QUENLITH_ERROR(FRepo->Search(tag), EArgumentError, "Tag exceeds 100 characters");

    TSearchFilter scope;
    scope.FolderID = top;
    EXPECT_EQ(Titles(FRepo->Search(scope)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    scope.Trash = true;
    EXPECT_EQ(Titles(FRepo->Search(scope)), QStringList{QStringLiteral("gone")});

    TLibraryNode node = FRepo->GetNode(nkDocument, b);
    node.Favorite = true;
    FRepo->SetMetadata(node);
    TSearchFilter favourites;
    favourites.FavoritesOnly = true;
    EXPECT_EQ(Titles(FRepo->Search(favourites)), QStringList{QStringLiteral("b")});

    ExecSql(FFile, QStringLiteral("UPDATE documents SET opened_at='2026-01-01 00:00:00.000' WHERE id IN (%1,%2);"
                                  "UPDATE documents SET opened_at='2026-02-01 00:00:00.000' WHERE id=%3")
                       .arg(a)
                       .arg(c)
                       .arg(b));
    TSearchFilter recent;
    recent.RecentOnly = true;
    EXPECT_EQ(Titles(FRepo->Search(recent)), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(FRepo->Search(recent).first().Tags, QString());
    EXPECT_EQ(FRepo->Search(recent).at(1).Tags, QStringLiteral("other, Shared"));
}

TEST_F(SearchTest, LimitsAreClamped) {
    ExecSql(FFile, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5100) "
                                  "INSERT INTO documents(uid,title,markdown,plain_text,db_revision,sort_order) "
                                  "SELECT 'u'||i,'doc '||i,'','',1,i FROM n"));
    const struct {
        std::int32_t limit;
        qsizetype expected;
    } cases[] = {{0, 1000}, {-3, 1000}, {7, 7}, {5000, 5000}, {10000, 5000}};
    for (const auto& c : cases) {
        TSearchFilter filter;
        filter.Limit = c.limit;
        EXPECT_EQ(FRepo->Search(filter).size(), c.expected) << c.limit;
    }
    // These documents have no search rows: their text is matched in the program.
    TSearchFilter filter = Text(QStringLiteral("DOC 5099"));
    EXPECT_EQ(Titles(FRepo->Search(filter)), QStringList{QStringLiteral("doc 5099")});
}

TEST_F(SearchTest, DroppedSearchTableFallsBackAndIsRecreatedBySave) {
    const std::int64_t d = AddDocument(0, QStringLiteral("Alpha"), drPrompt, QStringLiteral("needle\n"));
    AddDocument(0, QStringLiteral("Beta"), drPrompt, QStringLiteral("hay\n"));
    ExecSql(FFile, QStringLiteral("DROP TABLE document_search"));
    EXPECT_EQ(Titles(FRepo->Search(Text(QStringLiteral("NEEDLE")))), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(SaveText(d, 1, QStringLiteral("needle again\n")).Outcome, lsoSaved);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM document_search")).toLongLong(), 1);
    EXPECT_EQ(Titles(FRepo->Search(Text(QStringLiteral("needle")))), QStringList{QStringLiteral("Alpha")});
    FRepo->RebuildSearch();
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM document_search")).toLongLong(), 2);
    EXPECT_EQ(Query(QStringLiteral("SELECT normalized_text FROM document_search WHERE document_id=%1").arg(d)).toString(),
              QStringLiteral("alpha\nneedle again"));
}

TEST_F(SearchTest, TagUsageCountsLiveDocumentsOnly) {
    const std::int64_t a = AddDocument(0, QStringLiteral("a"));
    const std::int64_t b = AddDocument(0, QStringLiteral("b"));
    const std::int64_t c = AddDocument(0, QStringLiteral("c"));
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("f"));
    FRepo->SetTags(a, QStringLiteral("Zed, Common"));
    FRepo->SetTags(b, QStringLiteral("common"));
    FRepo->SetTags(c, QStringLiteral("trashonly"));
    FRepo->SetDeleted(nkDocument, c, true);
    TLibraryNode folder = FRepo->GetNode(nkFolder, f);
    folder.Tags = QStringLiteral("folderonly");
    FRepo->SetMetadata(folder);

    const QList<TTagUsage> usage = FRepo->GetTagUsage();
    ASSERT_EQ(usage.size(), 2);
    EXPECT_EQ(usage[0].Name, QStringLiteral("Common"));
    EXPECT_EQ(usage[0].Key, QStringLiteral("common"));
    EXPECT_EQ(usage[0].DocumentCount, 2);
    EXPECT_EQ(usage[1].Name, QStringLiteral("Zed"));
    EXPECT_EQ(Titles(FRepo->GetTaggedDocuments(QStringLiteral("COMMON"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(FRepo->GetTaggedDocuments(QStringLiteral("trashonly")).isEmpty());
    EXPECT_EQ(FRepo->GetTaggedDocuments(QString()).size(), 2);
}

TEST_F(SearchTest, StateKeepsOneValuePerKey) {
    EXPECT_EQ(FRepo->GetState(QStringLiteral("workspace")), QString());
    FRepo->SetState(QStringLiteral("workspace"), QStringLiteral("one"));
    FRepo->SetState(QStringLiteral("workspace"), QString());
    EXPECT_EQ(FRepo->GetState(QStringLiteral("workspace")), QString());
    FRepo->SetState(QStringLiteral("workspace"), QString::fromUtf8("two \u00E9"));
    EXPECT_EQ(FRepo->GetState(QStringLiteral("workspace")), QString::fromUtf8("two \u00E9"));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM library_state")).toLongLong(), 1);
}

}  // namespace
}  // namespace quenlith
