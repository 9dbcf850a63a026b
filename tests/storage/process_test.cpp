// The library through the real qnl and through several processes at once.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>

#include "library_fixture.h"

namespace quenlith {
namespace {

using Json = nlohmann::ordered_json;
using testing::QuerySql;

const QString CQnl = QStringLiteral(QUENLITH_BINARY_DIR "/src/cli/qnl");

struct QnlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    Json json() const { return Json::parse(out.constData(), out.constData() + out.size()); }
};

void StartQnl(QProcess& process, const QString& library, const QStringList& args,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process.setProcessEnvironment(environment);
    QStringList all;
    if (!library.isEmpty()) all << QStringLiteral("-l") << library;
    process.start(CQnl, all + args);
}

QnlRun Finish(QProcess& process, const QByteArray& input = QByteArray()) {
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return QnlRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput(), process.readAllStandardError()};
}

class QnlProcessTest : public testing::LibraryTest {
protected:
    QnlRun Qnl(const QStringList& args, const QByteArray& input = QByteArray()) {
        QProcess process;
        StartQnl(process, FFile, args);
        return Finish(process, input);
    }
    QString WriteText(const QString& name, const QByteArray& bytes) {
        const QString path = Path(name);
        testing::WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(QnlProcessTest, AssemblePrintsExactlyTheAssembledMarkdown) {
    const QString rule = WriteText(QStringLiteral("rule.md"), "# Rule\n\nBe brief\n");
    const QString prompt = WriteText(QStringLiteral("prompt.md"), "\xEF\xBB\xBFSummarise the text\n");
    EXPECT_EQ(Qnl({QStringLiteral("mkdir"), QStringLiteral("0"), QStringLiteral("Team")}).out, "{\"id\":1}\n");
    EXPECT_EQ(Qnl({QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("Style"), QStringLiteral("--role"),
                   QStringLiteral("rule"), rule})
                  .out,
              "{\"id\":1}\n");
    EXPECT_EQ(Qnl({QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("Ask"), prompt}).out, "{\"id\":2}\n");
    EXPECT_EQ(Qnl({QStringLiteral("bind"), QStringLiteral("folder"), QStringLiteral("1"), QStringLiteral("-")},
                  "[{\"blockId\":1,\"enabled\":true,\"includeChildren\":false}]")
                  .exitCode,
              0);
    const QnlRun assembled = Qnl({QStringLiteral("assemble"), QStringLiteral("2")});
    EXPECT_EQ(assembled.exitCode, 0);
    EXPECT_EQ(assembled.out, "# Rule\n\nBe brief\n\n\nSummarise the text\n");
    EXPECT_EQ(Qnl({QStringLiteral("cat"), QStringLiteral("2")}).out, "Summarise the text\n");

    const Json effective = Qnl({QStringLiteral("effective"), QStringLiteral("2")}).json();
    ASSERT_EQ(effective.size(), 1u);
    EXPECT_EQ(effective[0].dump(), "{\"blockId\":1,\"sourceId\":1,\"sourceKind\":\"folder\",\"position\":0,"
                                   "\"enabled\":true,\"includeChildren\":false,\"title\":\"Style\","
                                   "\"sourceName\":\"Team\"}");

    // The rule in the Trash: the prompt still assembles, and --json names the block left out.
    ASSERT_EQ(Qnl({QStringLiteral("trash"), QStringLiteral("document"), QStringLiteral("1")}).exitCode, 0);
    const QnlRun withoutRule = Qnl({QStringLiteral("assemble"), QStringLiteral("2")});
    EXPECT_EQ(withoutRule.exitCode, 0);
    EXPECT_EQ(withoutRule.out, "Summarise the text\n");
    const Json report = Qnl({QStringLiteral("assemble"), QStringLiteral("2"), QStringLiteral("--json")}).json();
    EXPECT_EQ(report["markdown"], "Summarise the text\n");
    EXPECT_TRUE(report["sources"].empty());
    ASSERT_EQ(report["skipped"].size(), 1u);
    EXPECT_EQ(report["skipped"][0]["blockId"], 1);
    EXPECT_EQ(report["skipped"][0]["title"], "Style [in Trash]");
    ASSERT_EQ(Qnl({QStringLiteral("restore"), QStringLiteral("document"), QStringLiteral("1")}).exitCode, 0);
    const Json node = Qnl({QStringLiteral("node"), QStringLiteral("document"), QStringLiteral("1")}).json();
    EXPECT_EQ(node["role"], "rule");
    EXPECT_EQ(node["parentId"], 1);
    const Json load = Qnl({QStringLiteral("load"), QStringLiteral("2")}).json();
    EXPECT_EQ(load["plainText"], "Summarise the text");
    EXPECT_EQ(load["dbRevision"], 1);
}

TEST_F(QnlProcessTest, ErrorsUsageAndConflictsHaveTheirExitCodes) {
    AddDocument(0, QStringLiteral("D"));
    const QString text = WriteText(QStringLiteral("t.md"), "new text\n");
    const QnlRun missing = Qnl({QStringLiteral("node"), QStringLiteral("folder"), QStringLiteral("5")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "qnl: Library item not found\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(Qnl({QStringLiteral("node"), QStringLiteral("shelf"), QStringLiteral("5")}).exitCode, 2);
    EXPECT_EQ(Qnl({QStringLiteral("mkdir"), QStringLiteral("0")}).exitCode, 2);

    const QnlRun saved = Qnl({QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("1"), text});
    EXPECT_EQ(saved.exitCode, 0);
    EXPECT_EQ(saved.out, "{\"outcome\":\"saved\",\"dbRevision\":2,\"error\":\"\"}\n");
    const QnlRun conflict = Qnl({QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("1"), text});
    EXPECT_EQ(conflict.exitCode, 3);
    EXPECT_EQ(conflict.out, "{\"outcome\":\"conflict\",\"dbRevision\":0,\"error\":\"Document changed by another "
                            "instance or deleted\"}\n");
    const QnlRun injected = Qnl({QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("2"), text,
                                 QStringLiteral("--fail-before-commit")});
    EXPECT_EQ(injected.exitCode, 1);
    EXPECT_EQ(injected.json()["outcome"], "failed");
    EXPECT_EQ(injected.err, "qnl: Test failure before COMMIT\n");
    const QString bad = WriteText(QStringLiteral("bad.md"), "\xFF\xFE bad");
    EXPECT_EQ(Qnl({QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("2"), bad}).exitCode, 1);
    EXPECT_EQ(FRepo->LoadDocument(1).DbRevision, 2);

    const QnlRun unavailable =
        Qnl({QStringLiteral("-l"), Path(QStringLiteral("none.qnldb")), QStringLiteral("info")});
    EXPECT_NE(unavailable.exitCode, 0);
}

TEST_F(QnlProcessTest, EveryLibraryCommandReachesItsOperation) {
    const QString file = WriteText(QStringLiteral("doc.md"), "Body *text*\n");
    const QString png = WriteText(QStringLiteral("img.png"), QByteArray("\x89PNG\r\n\x1a\nbytes", 12));
    const QString meta = WriteText(QStringLiteral("meta.json"),
                                   "{\"kind\":\"document\",\"id\":1,\"title\":\"Renamed\",\"iconKey\":\"star\","
                                   "\"role\":\"context\",\"favorite\":true,\"tags\":\"x; y\"}");
    const QString copy = Path(QStringLiteral("copy/backup.qnldb"));
    const QString out = Path(QStringLiteral("out.bin"));
    const struct {
        QStringList args;
        const char* out;  // nullptr: not checked
    } steps[] = {
        {{QStringLiteral("init")}, nullptr},
        {{QStringLiteral("mkdir"), QStringLiteral("0"), QStringLiteral("F")}, "{\"id\":1}\n"},
        {{QStringLiteral("mkdir"), QStringLiteral("0"), QStringLiteral("G")}, "{\"id\":2}\n"},
        {{QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("Doc"), QStringLiteral("--raw"), file}, "{\"id\":1}\n"},
        {{QStringLiteral("cat"), QStringLiteral("1")}, "Body *text*\n"},
        {{QStringLiteral("rename"), QStringLiteral("folder"), QStringLiteral("2"), QStringLiteral("H")}, ""},
        {{QStringLiteral("meta"), meta}, ""},
        {{QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("#y, z")}, ""},
        {{QStringLiteral("tags")}, "[{\"name\":\"y\",\"key\":\"y\",\"documentCount\":1},"
                                    "{\"name\":\"z\",\"key\":\"z\",\"documentCount\":1}]\n"},
        {{QStringLiteral("move"), QStringLiteral("document"), QStringLiteral("1"), QStringLiteral("2"),
          QStringLiteral("0")}, ""},
        {{QStringLiteral("items")}, "[{\"nodeId\":-1,\"parentId\":0,\"documentId\":0,\"title\":\"F\"},"
                                     "{\"nodeId\":-2,\"parentId\":0,\"documentId\":0,\"title\":\"H\"},"
                                     "{\"nodeId\":1,\"parentId\":-2,\"documentId\":1,\"title\":\"Renamed\"}]\n"},
        {{QStringLiteral("touch"), QStringLiteral("1")}, ""},
        {{QStringLiteral("view"), QStringLiteral("1"), QStringLiteral("{\"top\":4}")}, ""},
        {{QStringLiteral("state"), QStringLiteral("set"), QStringLiteral("expandedFolders"), QStringLiteral("[2]")}, ""},
        {{QStringLiteral("state"), QStringLiteral("get"), QStringLiteral("expandedFolders")}, "[2]"},
        {{QStringLiteral("reindex")}, ""},
        {{QStringLiteral("put-resource"), QStringLiteral("r1"), png, QStringLiteral("--mime"),
          QStringLiteral("image/png"), QStringLiteral("--name"), QStringLiteral("img.png")}, ""},
        {{QStringLiteral("resource"), QStringLiteral("r1"), QStringLiteral("-o"), out},
         "{\"id\":\"r1\",\"mimeType\":\"image/png\",\"name\":\"img.png\",\"size\":12}\n"},
        {{QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("1"), file, QStringLiteral("--view"),
          QStringLiteral("v2")}, "{\"outcome\":\"saved\",\"dbRevision\":2,\"error\":\"\"}\n"},
        {{QStringLiteral("bind"), QStringLiteral("folder"), QStringLiteral("1"), QStringLiteral("-")}, ""},
        {{QStringLiteral("trash"), QStringLiteral("folder"), QStringLiteral("2")}, ""},
        {{QStringLiteral("restore"), QStringLiteral("document"), QStringLiteral("1")}, nullptr},
        {{QStringLiteral("restore"), QStringLiteral("folder"), QStringLiteral("2")}, ""},
        {{QStringLiteral("backup"), copy}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args.join(QLatin1Char(' ')).toStdString());
        const QnlRun run = Qnl(step.args, step.args.contains(QStringLiteral("bind"))
                                              ? QByteArray("[{\"blockId\":1,\"includeChildren\":true}]")
                                              : QByteArray());
        if (step.args == QStringList{QStringLiteral("restore"), QStringLiteral("document"), QStringLiteral("1")}) {
            EXPECT_EQ(run.err, "qnl: Folder is unavailable\n");
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        if (step.out) {
            EXPECT_EQ(run.out.toStdString(), step.out);
        }
    }
    const Json node = Qnl({QStringLiteral("node"), QStringLiteral("document"), QStringLiteral("1")}).json();
    std::string keys;
    for (const auto& item : node.items()) keys += item.key() + " ";
    EXPECT_EQ(keys, "kind id parentId sortOrder uid title comment iconKey tags role folderColor favorite completed "
                    "deleted ");
    EXPECT_EQ(node["title"], "Renamed");
    EXPECT_EQ(node["role"], "context");
    EXPECT_EQ(node["iconKey"], "star");
    EXPECT_EQ(node["favorite"], true);
    EXPECT_EQ(node["tags"], "y, z");
    EXPECT_EQ(node["parentId"], 2);
    EXPECT_EQ(Qnl({QStringLiteral("search"), QStringLiteral("--recent"), QStringLiteral("--favorites"),
                   QStringLiteral("--tag"), QStringLiteral("Y"), QStringLiteral("--folder"), QStringLiteral("2"),
                   QStringLiteral("--query"), QStringLiteral("TEXT"), QStringLiteral("--limit"), QStringLiteral("5")})
                  .json()
                  .size(),
              1u);
    EXPECT_EQ(Qnl({QStringLiteral("tagged"), QStringLiteral("z")}).json().size(), 1u);
    EXPECT_EQ(Qnl({QStringLiteral("nodes"), QStringLiteral("--trash")}).out, "[]\n");
    EXPECT_EQ(Qnl({QStringLiteral("nodes")}).json().size(), 3u);
    const Json bindings = Qnl({QStringLiteral("bindings"), QStringLiteral("folder"), QStringLiteral("1")}).json();
    EXPECT_EQ(bindings[0]["title"], "Renamed");
    EXPECT_EQ(bindings[0]["includeChildren"], true);
    EXPECT_EQ(Qnl({QStringLiteral("versions"), QStringLiteral("1")}).json()[0]["revision"], 2);
    const Json version = Qnl({QStringLiteral("version"), QStringLiteral("1"), QStringLiteral("1")}).json();
    EXPECT_EQ(version["markdown"], "Body *text*\n");
    EXPECT_EQ(version["plainText"], "Body text");
    EXPECT_EQ(Qnl({QStringLiteral("load"), QStringLiteral("1")}).json()["viewState"], "v2");
    EXPECT_EQ(testing::ReadFileBytes(out), testing::ReadFileBytes(png));
    const Json info = Qnl({QStringLiteral("-l"), copy, QStringLiteral("info")}).json();
    EXPECT_EQ(info.dump(), Json({{"fileName", copy.toStdString()}, {"applicationId", 1112689730},
                                 {"userVersion", 5}, {"fts5", true}, {"readOnly", false}})
                               .dump());
}

TEST_F(QnlProcessTest, WithoutLibraryOptionTheSettingsLastLibraryIsUsed) {
    const QString config = Path(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/BrindleLib")));
    testing::WriteFileBytes(config + QStringLiteral("/BrindleLib/settings.json"),
                            Json{{"version", 1}, {"lastLibrary", FFile.toStdString()}}.dump().c_str());
    AddDocument(0, QStringLiteral("From settings"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    QProcess process;
    StartQnl(process, QString(), {QStringLiteral("search"), QStringLiteral("--query"), QStringLiteral("settings")},
             environment);
    const QnlRun run = Finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.json()[0]["title"], "From settings");
}

TEST_F(QnlProcessTest, TwoProcessesSavingTheSameRevisionGiveOneSaveAndOneConflict) {
    const std::int64_t d = AddDocument(0, QStringLiteral("Shared"));
    const QString first = WriteText(QStringLiteral("first.md"), QByteArray(200000, 'f') + "\n");
    const QString second = WriteText(QStringLiteral("second.md"), QByteArray(200000, 's') + "\n");
    constexpr int rounds = 5;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const QString expected = QString::number(round);
        QProcess a;
        QProcess b;
        StartQnl(a, FFile, {QStringLiteral("save"), QString::number(d), expected, first});
        StartQnl(b, FFile, {QStringLiteral("save"), QString::number(d), expected, second});
        const QnlRun ra = Finish(a);
        const QnlRun rb = Finish(b);
        const std::string outcomes = ra.json()["outcome"].get<std::string>() + "+" +
                                     rb.json()["outcome"].get<std::string>();
        EXPECT_TRUE(outcomes == "saved+conflict" || outcomes == "conflict+saved") << outcomes;
        EXPECT_EQ(ra.exitCode + rb.exitCode, 3);
        const QnlRun& winner = ra.exitCode == 0 ? ra : rb;
        EXPECT_EQ(winner.json()["dbRevision"], round + 1);
        // The stored text is the winner's, whole.
        const QString stored = FRepo->LoadDocument(d).Markdown;
        EXPECT_EQ(stored.front(), ra.exitCode == 0 ? QLatin1Char('f') : QLatin1Char('s'));
        EXPECT_EQ(stored.count(stored.front()), 200000);
    }
    EXPECT_EQ(FRepo->LoadDocument(d).DbRevision, rounds + 1);
    EXPECT_EQ(FRepo->VersionCount(d), rounds + 1);
}

TEST_F(QnlProcessTest, AWriterKilledMidSaveLeavesAConsistentFile) {
    const std::int64_t d = AddDocument(0, QStringLiteral("Big"));
    AddDocument(0, QStringLiteral("Other"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess writer;
        writer.start(QStringLiteral(QUENLITH_SAVE_LOOP), {FFile, QString::number(d), QStringLiteral("1000000")});
        ASSERT_TRUE(writer.waitForStarted());
        // Let it finish a few saves, then kill it at a random moment of the next ones.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.count('\n') < 2 && timer.elapsed() < 30000) {
            writer.waitForReadyRead(100);
            out += writer.readAllStandardOutput();
        }
        ASSERT_GE(out.count('\n'), 2) << writer.readAllStandardError().toStdString();
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        writer.waitForFinished();

        TBrindleRepository reopened(FFile, false);
        reopened.Initialize();
        EXPECT_EQ(QuerySql(FFile, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(QuerySql(FFile, QStringLiteral("SELECT count(*) FROM documents d WHERE NOT EXISTS(SELECT 1 FROM "
                                                 "document_versions v WHERE v.document_id=d.id AND "
                                                 "v.db_revision=d.db_revision) OR EXISTS(SELECT 1 FROM "
                                                 "document_versions v WHERE v.document_id=d.id AND "
                                                 "v.db_revision>d.db_revision)"))
                      .toLongLong(),
                  0);
        const TLibraryDocument doc = reopened.LoadDocument(d);
        EXPECT_EQ(reopened.VersionCount(d), doc.DbRevision);
        EXPECT_EQ(reopened.ReadVersion(d, doc.DbRevision).Markdown, doc.Markdown);
        EXPECT_EQ(reopened.SearchText(d), doc.PlainText);
        EXPECT_EQ(SaveText(d, doc.DbRevision, QStringLiteral("after\n")).Outcome, lsoSaved);
    }
}

}  // namespace
}  // namespace quenlith
