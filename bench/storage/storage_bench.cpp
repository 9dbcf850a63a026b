// Library storage speed on a library of 20,000 documents (about 40 MB of
// text, with folders and tags): search beside the same instr query run by
// the sqlite3 shell, the node list, saving a 1 MB document and opening an
// existing library. The library is built once per run in a temporary folder.
#include "storage/repository.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace quenlith;

namespace {

constexpr int CDocuments = 20000;
constexpr int CFolders = 200;
constexpr int CTextBytes = 2000;
const QString CNeedle = QStringLiteral("quokkaflux");  // in about one document of 20

struct TBenchLibrary {
    QTemporaryDir Dir;
    QString File;
    std::int64_t BigDocument = 0;
    std::int64_t BigRevision = 1;
};

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::abort();
    }
}

QString RandomText(QRandomGenerator& random, bool withNeedle) {
    static const QStringList words = QStringLiteral(
        "the prompt rule skill context model token answer question code review test build library folder "
        "document write read summarise explain refactor function class module interface error message user "
        "system assistant example output input format markdown table list heading link image performance")
                                         .split(QLatin1Char(' '));
    QString text;
    text.reserve(CTextBytes + 64);
    while (text.size() < CTextBytes) {
        text += words.at(random.bounded(words.size()));
        text += random.bounded(12) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    if (withNeedle) text.insert(text.size() / 2, QStringLiteral(" Quokkaflux "));
    return text;
}

// Builds the rows directly in one transaction (the repository would commit
// each document separately), then lets the repository compute the search text.
TBenchLibrary& Library() {
    static std::unique_ptr<TBenchLibrary> library = [] {
        auto lib = std::make_unique<TBenchLibrary>();
        lib->File = lib->Dir.filePath(QStringLiteral("bench.qnldb"));
        TBrindleRepository repository(lib->File, true);
        repository.Initialize();
        sqlite3* db = nullptr;
        sqlite3_open(lib->File.toUtf8().constData(), &db);
        Exec(db, "BEGIN");
        Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                 "INSERT INTO folders(uid,parent_id,name,sort_order) "
                 "SELECT 'folder-'||i,CASE WHEN i>20 THEN 1+(i%20) END,'Folder '||i,i*1024 FROM n");
        Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40) "
                 "INSERT INTO tags(name,normalized_name) SELECT 'Tag'||i,'tag'||i FROM n");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO documents(uid,folder_id,title,markdown,plain_text,db_revision,role,"
                           "sort_order) VALUES(?1,?2,?3,?4,?4,1,?5,?6)",
                           -1, &insert, nullptr);
        sqlite3_stmt* version = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO document_versions(document_id,db_revision,markdown,plain_text) "
                               "VALUES(last_insert_rowid(),1,?1,?1)", -1, &version, nullptr);
        QRandomGenerator random(42);
        for (int i = 1; i <= CDocuments; ++i) {
            const QByteArray uid = QStringLiteral("doc-%1").arg(i).toUtf8();
            const QByteArray title = QStringLiteral("Document %1").arg(i).toUtf8();
            const QByteArray text = RandomText(random, i % 20 == 7).toUtf8();
            sqlite3_bind_text(insert, 1, uid.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, 1 + i % CFolders);
            sqlite3_bind_text(insert, 3, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, text.constData(), text.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, i % 4);
            sqlite3_bind_int64(insert, 6, static_cast<sqlite3_int64>(i) * 1024);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_bind_text(version, 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            sqlite3_step(version);
            sqlite3_reset(version);
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(version);
        Exec(db, "INSERT INTO document_tags(document_id,tag_id) SELECT id,1+(id%40) FROM documents");
        Exec(db, "INSERT OR IGNORE INTO document_tags(document_id,tag_id) SELECT id,1+(id*7%40) FROM documents");
        Exec(db, "COMMIT");
        sqlite3_close(db);
        repository.RebuildSearch();
        lib->BigDocument = repository.CreateDocument(0, QStringLiteral("Big"), QString(), QString(), drPrompt);
        return lib;
    }();
    return *library;
}

std::unique_ptr<TBrindleRepository> OpenBenchLibrary() {
    auto repository = std::make_unique<TBrindleRepository>(Library().File, false);
    repository->Initialize();
    return repository;
}

void BM_Search(benchmark::State& state) {
    const auto repository = OpenBenchLibrary();
    TSearchFilter filter;
    filter.Query = CNeedle;
    std::size_t found = 0;
    for (auto _ : state) {
        const QList<TLibraryNode> nodes = repository->Search(filter);
        found = static_cast<std::size_t>(nodes.size());
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

// The same statement as the search, with the query as a literal, run by the
// sqlite3 shell; the shell's own timer measures the query without its start-up.
void BM_SearchSqliteShell(benchmark::State& state) {
    Library();
    const QString sql = QStringLiteral(
        "SELECT d.id,d.uid,d.folder_id,d.title,d.comment,d.icon_key,d.sort_order,d.role,d.favorite,d.completed,"
        "d.deleted_at,(SELECT group_concat(name, ', ') FROM (SELECT t.name FROM tags t JOIN document_tags dt ON "
        "dt.tag_id=t.id WHERE dt.document_id=d.id ORDER BY t.normalized_name)) tags_text,d.plain_text,"
        "s.normalized_text FROM documents d LEFT JOIN document_search s ON s.document_id=d.id WHERE "
        "d.deleted_at IS NULL AND (s.document_id IS NULL OR instr(s.normalized_text,'%1')>0) "
        "ORDER BY d.sort_order,d.id;")
                            .arg(CNeedle);
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {Library().File});
        shell.write((QStringLiteral(".output /dev/null\n.timer on\n") + sql + QLatin1Char('\n')).toUtf8());
        shell.closeWriteChannel();
        shell.waitForFinished(-1);
        const QString output = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError());
        const QRegularExpressionMatch match = runTime.match(output);
        if (!match.hasMatch()) {
            state.SkipWithError("no timing from the sqlite3 shell");
            return;
        }
        state.SetIterationTime(match.captured(1).toDouble());
    }
}

void BM_GetNodes(benchmark::State& state) {
    const auto repository = OpenBenchLibrary();
    std::size_t count = 0;
    for (auto _ : state) {
        const QList<TLibraryNode> nodes = repository->GetNodes(false);
        count = static_cast<std::size_t>(nodes.size());
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["nodes"] = static_cast<double>(count);
}

void BM_Save1MB(benchmark::State& state) {
    const auto repository = OpenBenchLibrary();
    TBenchLibrary& library = Library();
    QRandomGenerator random(7);
    QString text;
    while (text.size() < 1024 * 1024) text += RandomText(random, false);
    text.truncate(1024 * 1024);
    for (auto _ : state) {
        TLibrarySaveRequest request;
        request.DocumentID = library.BigDocument;
        request.ExpectedDbRevision = library.BigRevision;
        text[0] = QChar(u'a' + static_cast<char16_t>(library.BigRevision % 26));
        request.Snapshot = TMDDocumentSnapshot(QUuid(), library.BigRevision, text, text, false);
        const TLibrarySaveResult result = repository->Save(request);
        if (result.Outcome != lsoSaved) {
            state.SkipWithError(result.Error.toStdString().c_str());
            return;
        }
        library.BigRevision = result.DbRevision;
    }
}

void BM_Initialize(benchmark::State& state) {
    Library();
    for (auto _ : state) {
        TBrindleRepository repository(Library().File, false);
        repository.Initialize();
        benchmark::DoNotOptimize(repository.HasFTS5());
    }
}

BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSqliteShell)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
