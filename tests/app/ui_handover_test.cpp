#include "shell/file_open.h"
#include "app/main_window.h"
#include "shell/shell_open.h"
#include "test_support.h"
#include "ui_test_app.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quenlith {
namespace {

using test::PumpUntil;

QByteArray header(quint32 tag, quint32 length) {
    QByteArray bytes(8, '\0');
    qToLittleEndian(tag, bytes.data());
    qToLittleEndian(length, bytes.data() + 4);
    return bytes;
}

QByteArray utf16(const QString& text, bool withNul = true) {
    QByteArray bytes;
    for (QChar c : text) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        bytes.append(unit, 2);
    }
    if (withNul) bytes.append(2, '\0');
    return bytes;
}

class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        socketPath = dir.filePath(QStringLiteral("receiver"));
        receiver = std::make_unique<TFileOpenReceiver>([this](const QStringList& paths) {
            received.append(paths);
            ++accepts;
            return acceptAnswer;
        });
        ASSERT_TRUE(receiver->Listen(socketPath));
    }

    // Sends raw bytes and returns the reply byte, -1 when the connection ended
    // without one, -2 when nothing happened within the wait.
    int exchange(const QByteArray& bytes, int waitMs = 1500) {
        QLocalSocket client;
        client.connectToServer(socketPath);
        if (!client.waitForConnected(1000)) return -3;
        client.write(bytes);
        client.flush();
        bool ended = false;
        QObject::connect(&client, &QLocalSocket::disconnected, [&] { ended = true; });
        PumpUntil([&] { return client.bytesAvailable() > 0 || ended; }, waitMs);
        if (client.bytesAvailable() > 0) return client.read(1).at(0);
        return ended ? -1 : -2;
    }

    QTemporaryDir dir;
    QString socketPath;
    std::unique_ptr<TFileOpenReceiver> receiver;
    QList<QStringList> received;
    int accepts = 0;
    bool acceptAnswer = true;
};

TEST_F(ReceiverTest, AcceptsAWellFormedFrame) {
    EXPECT_EQ(exchange(BuildFileOpenFrame(QStringLiteral("[\"/a.md\",\"/b c.qnldb\"]"))), 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], (QStringList{QStringLiteral("/a.md"), QStringLiteral("/b c.qnldb")}));
    EXPECT_EQ(exchange(BuildFileOpenFrame(QStringLiteral("[]"))), 1);
    EXPECT_EQ(received.size(), 2);
    EXPECT_TRUE(received[1].isEmpty());
    acceptAnswer = false;
    EXPECT_EQ(exchange(BuildFileOpenFrame(QStringLiteral("[\"/a.md\"]"))), 0);
}

TEST_F(ReceiverTest, RefusesBadFramesAndPayloads) {
    QString sixtyFive = QStringLiteral("[");
    for (int i = 0; i < 65; ++i) sixtyFive += QStringLiteral("%1\"/f%2.md\"").arg(i ? "," : "").arg(i);
    sixtyFive += QLatin1Char(']');
    const QByteArray good = utf16(QStringLiteral("[\"/a.md\"]"));
    const QByteArray cases[] = {
        header(0x42524C38, good.size()) + good,                          // wrong tag
        header(0x42524C37, good.size() - 1) + good,                      // odd size
        header(0x42524C37, 0),                                           // empty
        header(0x42524C37, 65538) + QByteArray(65538, 'a'),              // over the limit
        header(0x42524C37, 0x7FFFFFFE),                                  // absurd size, nothing sent
        header(0x42524C37, good.size() - 2) + good.left(good.size() - 2),  // not NUL-terminated
        BuildFileOpenFrame(sixtyFive),
        BuildFileOpenFrame(QStringLiteral("[\"relative.md\"]")),
        BuildFileOpenFrame(QStringLiteral("[\":/res.md\"]")),
        BuildFileOpenFrame(QStringLiteral("[\"/a\\tb.md\"]")),
        BuildFileOpenFrame(QStringLiteral("[\"/a\tb.md\"]")),
        BuildFileOpenFrame(QStringLiteral("[\"/a.md\",2]")),
        BuildFileOpenFrame(QStringLiteral("{\"a\":\"/a.md\"}")),
        BuildFileOpenFrame(QStringLiteral("not json")),
        header(0x42524C37, 6) + utf16(QStringLiteral("[]"), false) + QByteArray(2, 'x'),
    };
    for (const QByteArray& frame : cases) EXPECT_EQ(exchange(frame), 0) << frame.left(12).toHex().constData();
    EXPECT_EQ(accepts, 0);
}

TEST_F(ReceiverTest, ShortFramesAndSilentPeersAreDropped) {
    // A header that promises more than is sent: the receiver waits, then drops
    // the connection after its silence limit without answering.
    const QByteArray good = BuildFileOpenFrame(QStringLiteral("[\"/a.md\"]"));
    EXPECT_EQ(exchange(good.left(good.size() - 4), 3500), -1);
    EXPECT_EQ(exchange(QByteArray("\x37\x4C", 2), 3500), -1);
    EXPECT_EQ(accepts, 0);
    // The receiver still serves the next launch.
    EXPECT_EQ(exchange(good), 1);
}

TEST_F(ReceiverTest, FramesMayArriveInPieces) {
    const QByteArray frame = BuildFileOpenFrame(QStringLiteral("[\"/piece.md\"]"));
    QLocalSocket client;
    client.connectToServer(socketPath);
    ASSERT_TRUE(client.waitForConnected(1000));
    for (char byte : frame) {
        client.write(&byte, 1);
        client.flush();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(PumpUntil([&] { return client.bytesAvailable() > 0; }, 2000));
    EXPECT_EQ(client.read(1).at(0), 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], QStringList{QStringLiteral("/piece.md")});
}

TEST_F(ReceiverTest, SenderFindsTheReceiverAndReadsTheReply) {
    std::atomic<int> result{-1};
    std::thread sender([&] {
        result = SendFilesToRunningInstance({QStringLiteral("/x/one.md"), QStringLiteral("/x/two.qnldb")}, socketPath)
                     ? 1
                     : 0;
    });
    PumpUntil([&] { return result >= 0; }, 5000);
    sender.join();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], (QStringList{QStringLiteral("/x/one.md"), QStringLiteral("/x/two.qnldb")}));

    // No receiver at all: the sender gives up after its search time.
    EXPECT_FALSE(SendFilesToRunningInstance({}, dir.filePath(QStringLiteral("nobody"))));
}

// A main window whose openings are recorded instead of performed.
class RecordingForm : public TBrindleMainForm {
public:
    using TBrindleMainForm::TBrindleMainForm;
    QStringList opened;
    QList<qint64> times;
    QElapsedTimer clock;

protected:
    void OpenExternalFile(const QString& path) override { record(QStringLiteral("md:") + path); }
    void OpenLibrary(const QString& path, bool createNew) override {
        record((createNew ? QStringLiteral("new:") : QStringLiteral("lib:")) + path);
    }

private:
    void record(const QString& what) {
        opened.append(what);
        times.append(clock.elapsed());
    }
};

TEST(MainWindowQueue, OpensOnePathPerTickInOrder) {
    test::App();
    QTemporaryDir dir;
    RecordingForm form(dir.filePath(QStringLiteral("settings.json")), false);
    form.clock.start();
    form.OpenFiles({QStringLiteral("/d/one.md"), QStringLiteral("/d/two.TXT"), QStringLiteral("/d/three.SQLITE"),
                    QStringLiteral("/d/four.Markdown")});
    EXPECT_EQ(form.QueuedFiles().size(), 4);
    ASSERT_TRUE(PumpUntil([&] { return form.opened.size() == 3; }, 3000));
    EXPECT_EQ(form.opened, (QStringList{QStringLiteral("md:/d/one.md"), QStringLiteral("lib:/d/three.SQLITE"),
                                        QStringLiteral("md:/d/four.Markdown")}));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Unsupported file type: /d/two.TXT"));
    // Two ticks at least lie between the first and the last opening.
    EXPECT_GE(form.times[2] - form.times[0], 2 * TBrindleMainForm::HousekeepingIntervalMs - 20);
    form.OpenFiles({});
    EXPECT_TRUE(form.QueuedFiles().isEmpty());
}

TEST(MainWindowQueue, HandOverQueuesFilesAndClosingRefusesThem) {
    test::App();
    QTemporaryDir dir;
    RecordingForm form(dir.filePath(QStringLiteral("settings.json")), false);
    form.clock.start();
    const QString socketPath = dir.filePath(QStringLiteral("s"));
    ASSERT_TRUE(form.EnableShellOpen(socketPath));

    auto send = [&](const QStringList& paths) {
        std::atomic<int> result{-1};
        std::thread sender([&] { result = SendFilesToRunningInstance(paths, socketPath) ? 1 : 0; });
        PumpUntil([&] { return result >= 0; }, 5000);
        sender.join();
        return result.load();
    };
    EXPECT_EQ(send({QStringLiteral("/h/a.md")}), 1);
    ASSERT_TRUE(PumpUntil([&] { return form.opened.size() == 1; }, 2000));
    EXPECT_EQ(form.opened[0], QStringLiteral("md:/h/a.md"));

    form.close();
    EXPECT_TRUE(form.IsClosing());
    EXPECT_EQ(send({QStringLiteral("/h/b.md")}), 0);
    form.OpenFiles({QStringLiteral("/h/c.md")});
    EXPECT_TRUE(form.QueuedFiles().isEmpty());
}

// ---- Two real processes -------------------------------------------------------

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        socketPath = runtime.filePath(InstanceName());
    }
    void TearDown() override {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
            delete p;
        }
    }
    QProcess* launch(const QStringList& args) {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(QUENLITH_BINARY_DIR "/src/app/quenlith"), args);
        processes.append(p);
        return p;
    }
    bool waitForListener() {
        return PumpUntil([&] { return QFileInfo::exists(socketPath); }, 10000);
    }

    QTemporaryDir runtime;
    QTemporaryDir config;
    QProcessEnvironment env;
    QString socketPath;
    QList<QProcess*> processes;
};

TEST_F(TwoInstances, SecondLaunchHandsOverAndExits) {
    test::App();
    QProcess* first = launch({});
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(waitForListener());

    QProcess* second = launch({QStringLiteral("notes.md"), QStringLiteral("/tmp/other.qnldb")});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    QProcess* third = launch({});
    ASSERT_TRUE(third->waitForFinished(10000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // 65 paths are refused: the launch does not end successfully but stops at
    // its warning.
    QStringList many;
    for (int i = 0; i < 65; ++i) many.append(QStringLiteral("/tmp/f%1.md").arg(i));
    QProcess* refused = launch(many);
    EXPECT_FALSE(refused->waitForFinished(1500) && refused->exitCode() == 0);

    // Once the first instance is gone, a new launch becomes the running one.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(5000));
    refused->kill();
    refused->waitForFinished(3000);
    QProcess* next = launch({});
    EXPECT_FALSE(next->waitForFinished(1500));
    EXPECT_EQ(next->state(), QProcess::Running);
}

}  // namespace
}  // namespace quenlith

#include "app/startup.h"

namespace quenlith {
namespace {

TEST(StartupArguments, SwitchesAndLibraryArgumentsAreRecognisedExactly) {
    int exitCode = -1;
    EXPECT_FALSE(HandleFileTypeSwitch({QStringLiteral("quenlith")}, exitCode));
    EXPECT_FALSE(HandleFileTypeSwitch({QStringLiteral("quenlith"), QStringLiteral("--REGISTER-FILE-TYPES")}, exitCode));
    EXPECT_FALSE(HandleFileTypeSwitch(
        {QStringLiteral("quenlith"), QStringLiteral("--register-file-types"), QStringLiteral("a.md")}, exitCode));
    EXPECT_FALSE(HandleFileTypeSwitch({QStringLiteral("quenlith"), QStringLiteral("-register-file-types")}, exitCode));

    EXPECT_TRUE(RestoreLibraryAtStart({QStringLiteral("quenlith")}));
    EXPECT_TRUE(RestoreLibraryAtStart({QStringLiteral("quenlith"), QStringLiteral("notes.md")}));
    EXPECT_FALSE(RestoreLibraryAtStart({QStringLiteral("quenlith"), QStringLiteral("a.md"), QStringLiteral("B.SQLITE")}));
    EXPECT_FALSE(RestoreLibraryAtStart({QStringLiteral("quenlith"), QStringLiteral("lib.qnldb")}));
}

}  // namespace
}  // namespace quenlith
