// Loading, saving with the revision check, view state and versions.
#include "platform/errors.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "library_fixture.h"

namespace quenlith {
namespace {

using DocumentTest = testing::LibraryTest;

TEST_F(DocumentTest, LoadReturnsStoredFields) {
    const std::int64_t f = FRepo->CreateFolder(0, QStringLiteral("F"));
    const std::int64_t d = FRepo->CreateDocument(f, QStringLiteral("T"), QString(), QString(), drPrompt);
    const TLibraryDocument doc = FRepo->LoadDocument(d);
    EXPECT_EQ(doc.ID, d);
    EXPECT_EQ(doc.FolderID, f);
    EXPECT_EQ(doc.DbRevision, 1);
    EXPECT_EQ(doc.Title, QStringLiteral("T"));
    EXPECT_EQ(doc.Markdown, QString());
    EXPECT_EQ(doc.ViewState, QString());
    // Empty texts are stored as empty texts, never as NULL.
    EXPECT_EQ(Query(QStringLiteral("SELECT typeof(markdown) FROM documents")).toString(), QStringLiteral("text"));
    EXPECT_QUENLITH_ERROR(FRepo->LoadDocument(99), EDatabaseError, "Document not found or in Trash");
}

TEST_F(DocumentTest, SavesAdvanceRevisionAndKeepEveryVersion) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"), drPrompt, QStringLiteral("one\n"));
    for (int i = 1; i <= 3; ++i) {
        const TLibrarySaveResult r = SaveText(d, i, QStringLiteral("text %1\n").arg(i + 1));
        EXPECT_EQ(r.Outcome, lsoSaved);
        EXPECT_EQ(r.DbRevision, i + 1);
        EXPECT_EQ(r.Error, QString());
        EXPECT_EQ(r.Request.DocumentID, d);
    }
    const TLibraryDocument doc = FRepo->LoadDocument(d);
    EXPECT_EQ(doc.DbRevision, 4);
    EXPECT_EQ(doc.Markdown, QStringLiteral("text 4\n"));
    EXPECT_EQ(doc.ViewState, QStringLiteral("{\"v\":1}"));
    EXPECT_EQ(FRepo->VersionCount(d), 4);
    QList<std::int64_t> revisions;
    for (const TDocumentVersion& v : FRepo->GetVersions(d)) {
        revisions.append(v.Revision);
        EXPECT_TRUE(v.Markdown.isEmpty());
        EXPECT_EQ(v.SavedAt.size(), 19);
    }
    EXPECT_EQ(revisions, (QList<std::int64_t>{4, 3, 2, 1}));
    const TDocumentVersion v2 = FRepo->ReadVersion(d, 2);
    EXPECT_EQ(v2.Revision, 2);
    EXPECT_EQ(v2.Markdown, QStringLiteral("text 2\n"));
    EXPECT_EQ(v2.PlainText, QStringLiteral("text 2"));
    EXPECT_QUENLITH_ERROR(FRepo->ReadVersion(d, 5), EDatabaseError, "History version not found");
    EXPECT_TRUE(FRepo->GetVersions(999).isEmpty());
    EXPECT_EQ(FRepo->SearchText(d), QStringLiteral("text 4"));
    EXPECT_EQ(FRepo->Search(TSearchFilter{QStringLiteral("text 4"), {}, 0, false, false, false, 0}).size(), 1);
}

TEST_F(DocumentTest, StaleOrDeletedSavesConflict) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    EXPECT_EQ(SaveText(d, 1, QStringLiteral("a")).Outcome, lsoSaved);
    const TLibrarySaveResult stale = SaveText(d, 1, QStringLiteral("b"));
    EXPECT_EQ(stale.Outcome, lsoConflict);
    EXPECT_EQ(stale.DbRevision, 0);
    EXPECT_EQ(stale.Error, QStringLiteral("Document changed by another instance or deleted"));
    EXPECT_EQ(FRepo->LoadDocument(d).Markdown, QStringLiteral("a"));

    FRepo->SetDeleted(nkDocument, d, true);
    EXPECT_EQ(SaveText(d, 2, QStringLiteral("c")).Outcome, lsoConflict);
    EXPECT_QUENLITH_ERROR(FRepo->SearchText(d), EDatabaseError, "Document not found or in Trash");
    FRepo->SetDeleted(nkDocument, d, false);
    EXPECT_EQ(SaveText(d, 2, QStringLiteral("c")).DbRevision, 3);
    EXPECT_EQ(SaveText(404, 1, QStringLiteral("x")).Outcome, lsoConflict);
}

TEST_F(DocumentTest, FailuresChangeNothing) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"), drPrompt, QStringLiteral("orig\n"));
    const TLibrarySaveResult injected = SaveText(d, 1, QStringLiteral("new\n"), true);
    EXPECT_EQ(injected.Outcome, lsoFailed);
    EXPECT_EQ(injected.Error, QStringLiteral("Test failure before COMMIT"));
    EXPECT_EQ(injected.DbRevision, 0);
    const TLibrarySaveResult pending = SaveText(d, 1, QStringLiteral("new\n"), false, true);
    EXPECT_EQ(pending.Outcome, lsoFailed);
    EXPECT_EQ(pending.Error, QStringLiteral("Finish the current text input first"));
    EXPECT_EQ(FRepo->LoadDocument(d).DbRevision, 1);
    EXPECT_EQ(FRepo->LoadDocument(d).Markdown, QStringLiteral("orig\n"));
    EXPECT_EQ(FRepo->VersionCount(d), 1);
    EXPECT_EQ(Query(QStringLiteral("SELECT plain_text FROM document_search")).toString(), QStringLiteral("orig"));

    // An unusable file: the save reports the failure instead of raising.
    TBrindleRepository gone(Path(QStringLiteral("nowhere/missing.qnldb")), false);
    TLibrarySaveRequest request;
    request.DocumentID = 1;
    request.ExpectedDbRevision = 1;
    const TLibrarySaveResult failed = gone.Save(request);
    EXPECT_EQ(failed.Outcome, lsoFailed);
    EXPECT_FALSE(failed.Error.isEmpty());
}

TEST_F(DocumentTest, SaveViewTouchesOnlyTheViewState) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    FRepo->SetDeleted(nkDocument, d, true);
    const QString modified = Query(QStringLiteral("SELECT modified_at FROM documents")).toString();
    FRepo->SaveView(d, QStringLiteral("{\"caret\":3}"));
    FRepo->SaveView(555, QStringLiteral("x"));
    EXPECT_EQ(Query(QStringLiteral("SELECT view_state FROM documents")).toString(), QStringLiteral("{\"caret\":3}"));
    EXPECT_EQ(Query(QStringLiteral("SELECT db_revision FROM documents")).toLongLong(), 1);
    EXPECT_EQ(Query(QStringLiteral("SELECT modified_at FROM documents")).toString(), modified);
}

TEST_F(DocumentTest, ConcurrentSavesFromThreadsNeverLoseAnUpdate) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    constexpr int threads = 4;
    constexpr int rounds = 15;
    std::atomic<int> saved{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            TBrindleRepository repo(FFile, false);  // own object, as another tab would have
            for (int i = 0; i < rounds; ++i) {
                const std::int64_t expected = repo.LoadDocument(d).DbRevision;
                TLibrarySaveRequest request;
                request.DocumentID = d;
                request.ExpectedDbRevision = expected;
                request.Snapshot.FMarkdown = QStringLiteral("t%1 r%2").arg(t).arg(i);
                const TLibrarySaveResult r = repo.Save(request);
                if (r.Outcome == lsoSaved) ++saved;
                if (r.Outcome == lsoFailed) ++failed;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GE(saved.load(), rounds);
    const std::int64_t revision = FRepo->LoadDocument(d).DbRevision;
    EXPECT_EQ(revision, 1 + saved.load());
    EXPECT_EQ(FRepo->VersionCount(d), revision);
    EXPECT_EQ(Query(QStringLiteral("SELECT max(db_revision) FROM document_versions")).toLongLong(), revision);
}

TEST_F(DocumentTest, SaveWaitsForAnotherWriterInsteadOfFailing) {
    const std::int64_t d = AddDocument(0, QStringLiteral("D"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(FFile.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    QElapsedTimer timer;
    timer.start();
    const TLibrarySaveResult result = SaveText(d, 1, QStringLiteral("after the lock\n"));
    const qint64 waited = timer.elapsed();
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(result.Outcome, lsoSaved) << result.Error.toStdString();
    EXPECT_GE(waited, 500);
}

}  // namespace
}  // namespace quenlith
