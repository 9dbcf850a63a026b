// Start of the main window with the last library restored: a library of
// 10,000 documents in 200 folders, a workspace of three pinned tabs and an
// active document, and expanded folders. One iteration is the time from the
// window's construction to the end of its first paint. The library and the
// settings file are built once per run in a temporary folder. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "app/main_window.h"
#include "storage/repository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace quenlith;

namespace {

constexpr int CDocuments = 10000;
constexpr int CFolders = 200;

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::abort();
    }
}

struct TBenchSetup {
    QTemporaryDir Dir;
    QString Library;
    QString Settings;
};

// Rows are written directly in one transaction; each document holds about
// 1.5 KB of Markdown with headings and a list.
TBenchSetup& Setup() {
    static std::unique_ptr<TBenchSetup> setup = [] {
        auto s = std::make_unique<TBenchSetup>();
        s->Library = s->Dir.filePath(QStringLiteral("startup.qnldb"));
        s->Settings = s->Dir.filePath(QStringLiteral("settings.json"));
        TBrindleRepository repository(s->Library, true);
        repository.Initialize();
        sqlite3* db = nullptr;
        sqlite3_open(s->Library.toUtf8().constData(), &db);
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
        QString body;
        for (int i = 0; i < 12; ++i)
            body += QStringLiteral("## Section %1\n\nWrite the answer as a short list of steps, then explain "
                                   "each step in one sentence.\n\n- first item\n- second item\n\n")
                        .arg(i);
        const QByteArray text = body.toUtf8();
        for (int i = 1; i <= CDocuments; ++i) {
            const QByteArray uid = QStringLiteral("doc-%1").arg(i).toUtf8();
            const QByteArray title = QStringLiteral("Document %1").arg(i).toUtf8();
            sqlite3_bind_text(insert, 1, uid.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, 1 + i % CFolders);
            sqlite3_bind_text(insert, 3, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, text.constData(), text.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, i % 4);
            sqlite3_bind_int64(insert, 6, static_cast<sqlite3_int64>(i) * 1024);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "INSERT INTO document_tags(document_id,tag_id) SELECT id,1+(id%40) FROM documents");
        Exec(db, "COMMIT");
        sqlite3_close(db);
        repository.RebuildSearch();
        repository.SetState(QStringLiteral("workspace"),
                            QStringLiteral("{\"version\":1,\"lastFolder\":3,\"pinned\":[11,12,13],\"active\":14}"));
        repository.SetState(QStringLiteral("expandedFolders"), QStringLiteral("[1,2,3,4,5,21,41]"));
        QFile settings(s->Settings);
        settings.open(QIODevice::WriteOnly);
        settings.write(QStringLiteral("{\"version\":1,\"lastLibrary\":\"%1\",\"left\":0,\"top\":0,\"width\":1280,"
                                      "\"height\":800}")
                           .arg(s->Library)
                           .toUtf8());
        return s;
    }();
    return *setup;
}

// Notes the end of the window's first paint.
class TPaintProbe : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) Painted = true;
        return QObject::eventFilter(object, event);
    }
};

void BM_StartWithLastLibrary(benchmark::State& state) {
    TBenchSetup& setup = Setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<TBrindleMainForm>(setup.Settings, true);
        TPaintProbe probe;
        window->installEventFilter(&probe);
        window->show();
        while (!probe.Painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (window->LibraryFileName() != setup.Library) state.SkipWithError("the last library was not reopened");
        state.PauseTiming();
        window->removeEventFilter(&probe);
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartWithLastLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
