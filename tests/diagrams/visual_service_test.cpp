// The provider registry, the scheduler with its cache and worker thread,
// mailboxes and the per-editor service.
#include "diagram_test_support.h"
#include "diagrams/visual_service.h"
#include "markdown/model.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

using namespace quenlith;
using namespace quenlith::test;
using namespace std::chrono_literals;

namespace {

// A provider for tests: counts and records builds; while the gate is closed
// a build waits, stopping early when cancelled.
class TTestProvider final : public IMDVisualProvider {
public:
    TMDVisualResult Build(const TMDVisualRequest& request, const TMDVisualCancel& cancel) const override {
        ++FBuilds;
        {
            std::lock_guard guard(FLock);
            FSources.push_back(request.Source);
        }
        FRunning = true;
        TMDVisualResult result;
        while (!FOpen.load()) {
            if (cancel && cancel()) {
                FRunning = false;
                ++FCancelled;
                result.Status = vsCancelled;
                return result;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (cancel) cancel();
        result.Status = vsReady;
        result.Scene = TMDVisualSceneBuilder(request.Limits).Seal();
        FRunning = false;
        return result;
    }
    QString Version() const override { return QStringLiteral("test-1"); }

    mutable std::atomic<int> FBuilds{0};
    mutable std::atomic<int> FCancelled{0};
    mutable std::atomic<bool> FRunning{false};
    std::atomic<bool> FOpen{true};
    mutable std::mutex FLock;
    mutable QStringList FSources;
};

struct TFakeClock {
    std::shared_ptr<std::atomic<std::uint64_t>> Now = std::make_shared<std::atomic<std::uint64_t>>(1000);
    TMDVisualClock Function() const {
        auto now = Now;
        return [now] { return now->load(); };
    }
    void Advance(std::uint64_t ms) { *Now += ms; }
};

std::unique_ptr<TMDDocument> DocumentOf(const std::vector<std::pair<QString, QString>>& blocks) {
    auto doc = std::make_unique<TMDDocument>(true);
    for (const auto& [info, text] : blocks) {
        auto block = std::make_unique<TMDBlock>(info.isNull() ? bkParagraph : bkCode);
        if (!info.isNull()) block->SetInfo(info);
        block->SetText(text);
        doc->Add(std::move(block));
    }
    return doc;
}

// Pumps until Done or ten seconds have passed.
template <typename F>
bool PumpUntil(TMDVisualService& service, F done) {
    for (int i = 0; i < 10000; ++i) {
        service.Pump();
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

template <typename F>
bool WaitUntil(F done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class VisualServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMermaidProvider();
        RegisterVisualProvider(QStringLiteral("test"), FProvider);
    }
    void TearDown() override {
        FScheduler->Stop();
        RegisterVisualProvider(QStringLiteral("test"), nullptr);
    }
    TMDVisualStatus StatusOf(const TMDVisualService& s, const TMDDocument& doc, int index) const {
        const TMDVisualBlock* b = s.Find(doc.Block(index)->ID());
        return b ? b->Result.Status : vsNotRequested;
    }

    std::shared_ptr<TTestProvider> FProvider = std::make_shared<TTestProvider>();
    std::shared_ptr<TMDVisualScheduler> FScheduler = std::make_shared<TMDVisualScheduler>();
    TFakeClock FClock;
    QUuid FSession = QUuid::createUuid();
};

}  // namespace

TEST(VisualRegistryTest, FormatsAndProviders) {
    EXPECT_EQ(VisualFormat(QStringLiteral("  Mermaid  extra")), QStringLiteral("mermaid"));
    EXPECT_EQ(VisualFormat(QStringLiteral("mermaid\tx")), QStringLiteral("mermaid"));
    EXPECT_EQ(VisualFormat(QString()), QString());
    RegisterMermaidProvider();
    ASSERT_TRUE(FindVisualProvider(QStringLiteral("MERMAID")));
    EXPECT_EQ(FindVisualProvider(QStringLiteral("mermaid"))->Version(), QStringLiteral("native-mermaid-1"));
    RegisterVisualProvider(QStringLiteral("Other"), FindVisualProvider(QStringLiteral("mermaid")));
    EXPECT_TRUE(FindVisualProvider(QStringLiteral("other")));
    RegisterVisualProvider(QStringLiteral("OTHER"), nullptr);
    EXPECT_FALSE(FindVisualProvider(QStringLiteral("other")));
}

TEST(VisualRegistryTest, BuildKey) {
    const QString key = VisualBuildKey(DefaultVisualRequest(QStringLiteral("mermaid"), QStringLiteral("abc")),
                                       QStringLiteral("native-mermaid-1"));
    EXPECT_EQ(key, QStringLiteral("mermaid|native-mermaid-1|Segoe UI|14|240|"
                                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(VisualServiceTest, EditsWaitForTheDebounceAndThenBuild) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QString(), QStringLiteral("text")}, {QStringLiteral("mermaid"), QStringLiteral("graph TD\nA-->B")}});
    // First sight of a session: due at once.
    service.Sync(*doc, FSession, false, 0, 1);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 1) == vsReady; }));
    EXPECT_GT(service.SceneBytes(), 0);
    EXPECT_FALSE(service.Pending());

    // An edit waits 220 ms.
    doc->Block(1)->SetText(QStringLiteral("graph TD\nA-->C"));
    service.Sync(*doc, FSession, false, 0, 1);
    EXPECT_EQ(StatusOf(service, *doc, 1), vsQueued);
    EXPECT_TRUE(service.Pending());
    FClock.Advance(219);
    service.Pump();
    EXPECT_EQ(StatusOf(service, *doc, 1), vsQueued);
    FClock.Advance(1);
    service.Pump();
    EXPECT_NE(StatusOf(service, *doc, 1), vsQueued);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 1) == vsReady; }));
    // One scene referenced: the old one was released.
    const TMDVisualBlock* block = service.Find(doc->Block(1)->ID());
    EXPECT_EQ(service.SceneBytes(), block->Result.Scene->GetBytes() + block->Result.Model->GetBytes());
}

TEST_F(VisualServiceTest, SupersededSourcesNeverReachTheWorker) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("test"), QStringLiteral("one")}});
    service.Sync(*doc, FSession, false, 0, 0);
    doc->Block(0)->SetText(QStringLiteral("two"));
    service.Sync(*doc, FSession, false, 0, 0);
    FClock.Advance(100);
    doc->Block(0)->SetText(QStringLiteral("three"));
    service.Sync(*doc, FSession, false, 0, 0);
    FClock.Advance(200);
    service.Pump();
    EXPECT_EQ(FProvider->FBuilds.load(), 0);
    FClock.Advance(20);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsReady; }));
    EXPECT_EQ(FProvider->FSources, QStringList{QStringLiteral("three")});
}

TEST_F(VisualServiceTest, InputPendingPausesTheService) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("test"), QStringLiteral("one")}});
    service.Sync(*doc, FSession, true, 0, 0);
    EXPECT_FALSE(service.Pump());
    EXPECT_EQ(service.Find(doc->Block(0)->ID()), nullptr);
    // The session was taken by the paused call: the block waits its 220 ms.
    service.Sync(*doc, FSession, false, 0, 0);
    FClock.Advance(220);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsReady; }));
}

TEST_F(VisualServiceTest, OrderPrioritiesAndSubmissionsPerPump) {
    FProvider->FOpen = false;
    TMDVisualService service(FScheduler, FClock.Function());
    std::vector<std::pair<QString, QString>> blocks;
    for (int i = 0; i < 10; ++i) blocks.emplace_back(QStringLiteral("test"), QStringLiteral("src %1").arg(i));
    auto doc = DocumentOf(blocks);
    service.Sync(*doc, FSession, false, 4, 5);
    std::vector<std::int64_t> expected;
    for (int i : {4, 5, 0, 1, 2, 3, 6, 7, 8, 9}) expected.push_back(doc->Block(i)->ID());
    EXPECT_EQ(service.Order(), expected);
    service.Prioritize({doc->Block(9)->ID(), doc->Block(0)->ID()});
    EXPECT_EQ(service.Order()[0], doc->Block(9)->ID());
    EXPECT_EQ(service.Order()[1], doc->Block(0)->ID());
    service.SetSourceMode(doc->Block(4)->ID(), true);
    service.Pump();
    int building = 0;
    for (int i = 0; i < 10; ++i) building += StatusOf(service, *doc, i) == vsBuilding;
    EXPECT_EQ(building, 8);
    EXPECT_EQ(StatusOf(service, *doc, 4), vsQueued);
    FProvider->FOpen = true;
}

TEST_F(VisualServiceTest, SharedSourcesShareOneBuildOrTheCache) {
    FProvider->FOpen = false;
    TMDVisualService a(FScheduler, FClock.Function());
    TMDVisualService b(FScheduler, FClock.Function());
    auto docA = DocumentOf({{QStringLiteral("test"), QStringLiteral("same")}});
    auto docB = DocumentOf({{QStringLiteral("test"), QStringLiteral("same")}});
    a.Sync(*docA, QUuid::createUuid(), false, 0, 0);
    b.Sync(*docB, QUuid::createUuid(), false, 0, 0);
    a.Pump();
    b.Pump();
    FProvider->FOpen = true;
    ASSERT_TRUE(PumpUntil(a, [&] { return StatusOf(a, *docA, 0) == vsReady; }));
    ASSERT_TRUE(PumpUntil(b, [&] { return StatusOf(b, *docB, 0) == vsReady; }));
    EXPECT_EQ(FProvider->FBuilds.load(), 1);
    // A third editor gets the cached result at once.
    TMDVisualService c(FScheduler, FClock.Function());
    auto docC = DocumentOf({{QStringLiteral("test"), QStringLiteral("same")}});
    c.Sync(*docC, QUuid::createUuid(), false, 0, 0);
    EXPECT_TRUE(c.Pump());
    EXPECT_EQ(StatusOf(c, *docC, 0), vsReady);
    EXPECT_EQ(FScheduler->CacheHits(), 1);
    EXPECT_EQ(FProvider->FBuilds.load(), 1);
}

TEST_F(VisualServiceTest, FailuresAreCachedAndRetryBuildsAgain) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("mermaid"), QStringLiteral("graph TD\nend")}});
    service.Sync(*doc, FSession, false, 0, 0);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsSyntaxError; }));
    const std::int64_t parses = MermaidParseCount();
    TMDVisualService other(FScheduler, FClock.Function());
    other.Sync(*doc, QUuid::createUuid(), false, 0, 0);
    other.Pump();
    EXPECT_EQ(StatusOf(other, *doc, 0), vsSyntaxError);
    EXPECT_EQ(FScheduler->CacheHits(), 1);
    service.Retry(doc->Block(0)->ID());
    EXPECT_EQ(StatusOf(service, *doc, 0), vsQueued);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsSyntaxError; }));
    EXPECT_EQ(MermaidParseCount(), parses + 1);
}

TEST_F(VisualServiceTest, OversizedSourcesAreRefusedAndReleaseTheirScene) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("mermaid"), QStringLiteral("graph TD\nA-->B")}});
    service.Sync(*doc, FSession, false, 0, 0);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsReady; }));
    ASSERT_GT(service.SceneBytes(), 0);

    const int limit = TMDVisualLimits().SourceLength;
    QString source = QStringLiteral("graph TD\nA-->B\n%%");
    source += QString(limit + 1 - source.size(), u'x');
    doc->Block(0)->SetText(source);
    service.Sync(*doc, FSession, false, 0, 0);
    const TMDVisualBlock* block = service.Find(doc->Block(0)->ID());
    EXPECT_EQ(block->Result.Status, vsLimitExceeded);
    EXPECT_EQ(block->Result.Diagnostic.Detail, QStringLiteral("@SourceSize"));
    EXPECT_EQ(block->Result.Diagnostic.Span.Line, 1);
    EXPECT_TRUE(block->Key.startsWith(QStringLiteral("limit:")));
    EXPECT_EQ(service.SceneBytes(), 0);
    const std::int64_t generation = block->Generation;
    service.Retry(block->BlockID);
    EXPECT_EQ(block->Generation, generation);
    FClock.Advance(1000);
    service.Pump();
    EXPECT_EQ(block->Result.Status, vsLimitExceeded);
    EXPECT_FALSE(FScheduler->Busy());

    // Exactly the limit is built, by the service and by the provider alike.
    source.chop(1);
    doc->Block(0)->SetText(source);
    service.Sync(*doc, FSession, false, 0, 0);
    FClock.Advance(220);
    ASSERT_TRUE(PumpUntil(service, [&] { return service.Find(doc->Block(0)->ID())->Result.Status == vsReady; }));
}

TEST_F(VisualServiceTest, NewSessionStartsOver) {
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("test"), QStringLiteral("x")}});
    service.Sync(*doc, FSession, false, 0, 0);
    ASSERT_TRUE(PumpUntil(service, [&] { return StatusOf(service, *doc, 0) == vsReady; }));
    service.Sync(*doc, QUuid::createUuid(), false, 0, 0);
    EXPECT_EQ(StatusOf(service, *doc, 0), vsQueued);
    EXPECT_EQ(service.SceneBytes(), 0);
    // The cache answers the same source at once.
    EXPECT_TRUE(service.Pump());
    EXPECT_EQ(StatusOf(service, *doc, 0), vsReady);
    // Removed blocks are forgotten.
    auto empty = DocumentOf({});
    service.Sync(*empty, QUuid::createUuid(), false, 0, 0);
    EXPECT_EQ(service.Find(doc->Block(0)->ID()), nullptr);
}

TEST_F(VisualServiceTest, BuildsNobodyWaitsForAreCancelled) {
    FProvider->FOpen = false;
    TMDVisualService service(FScheduler, FClock.Function());
    auto doc = DocumentOf({{QStringLiteral("test"), QStringLiteral("slow")}});
    service.Sync(*doc, FSession, false, 0, 0);
    service.Pump();
    ASSERT_TRUE(WaitUntil([&] { return FProvider->FRunning.load(); }));
    auto empty = DocumentOf({});
    service.Sync(*empty, FSession, false, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !FScheduler->Busy(); }));
    EXPECT_EQ(FProvider->FCancelled.load(), 1);
    EXPECT_EQ(FScheduler->CacheCount(), 0);
}

TEST_F(VisualServiceTest, MermaidBuildsStopPromptlyWhenCancelled) {
    QString source = QStringLiteral("graph TD\n");
    for (int i = 0; i < 499; ++i) source += QStringLiteral("n%1[label %1]-->n%2\n").arg(i).arg(i + 1);
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    TMDVisualResult result;
    std::thread worker([&] {
        result = TMDMermaidProvider().Build(PinnedRequest(source), [&] { return cancel.load(); });
        done = true;
    });
    std::this_thread::sleep_for(5ms);
    cancel = true;
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(result.Status == vsCancelled || result.Status == vsLimitExceeded || result.Status == vsReady);
    if (result.Status == vsCancelled) {
        EXPECT_FALSE(result.Scene);
    }
}

TEST_F(VisualServiceTest, InflightLimit) {
    FProvider->FOpen = false;
    auto mailbox = std::make_shared<TMDVisualMailbox>();
    mailbox->Reset(FSession);
    for (int i = 0; i < TMDVisualScheduler::kMaxInflight; ++i) {
        const TMDVisualTicket ticket{FSession, i, 1, QStringLiteral("k%1").arg(i)};
        mailbox->Track(ticket);
        ASSERT_TRUE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), ticket.Key), FProvider, ticket.Key,
                                       {mailbox, ticket}));
    }
    const TMDVisualTicket extra{FSession, 999, 1, QStringLiteral("extra")};
    mailbox->Track(extra);
    EXPECT_FALSE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), extra.Key), FProvider, extra.Key,
                                    {mailbox, extra}));
    // A second subscriber of queued work is always accepted.
    EXPECT_TRUE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), QStringLiteral("k5")), FProvider,
                                   QStringLiteral("k5"), {mailbox, {FSession, 5, 1, QStringLiteral("k5")}}));
    FProvider->FOpen = true;
    ASSERT_TRUE(WaitUntil([&] { return !FScheduler->Busy(); }));
    EXPECT_EQ(mailbox->Drain().size(), static_cast<size_t>(TMDVisualScheduler::kMaxInflight) + 1);
    EXPECT_TRUE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), extra.Key), FProvider, extra.Key,
                                   {mailbox, extra}));
}

TEST_F(VisualServiceTest, StopJoinsTheWorker) {
    FProvider->FOpen = false;
    auto mailbox = std::make_shared<TMDVisualMailbox>();
    mailbox->Reset(FSession);
    const TMDVisualTicket ticket{FSession, 1, 1, QStringLiteral("k")};
    mailbox->Track(ticket);
    ASSERT_TRUE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), QStringLiteral("k")), FProvider,
                                   ticket.Key, {mailbox, ticket}));
    ASSERT_TRUE(WaitUntil([&] { return FProvider->FRunning.load(); }));
    FScheduler->Stop();
    // The build has ended before Stop returned: nothing runs any more.
    EXPECT_FALSE(FProvider->FRunning.load());
    EXPECT_FALSE(FScheduler->Busy());
    EXPECT_FALSE(FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), QStringLiteral("k2")), FProvider,
                                    QStringLiteral("k2"), {mailbox, ticket}));
}

TEST(VisualMailboxTest, TicketsAndCompletions) {
    TMDVisualMailbox mailbox;
    const QUuid session = QUuid::createUuid();
    mailbox.Reset(session);
    const TMDVisualTicket t1{session, 7, 1, QStringLiteral("k")};
    const TMDVisualTicket t2{session, 7, 2, QStringLiteral("k")};
    mailbox.Track(t1);
    EXPECT_TRUE(mailbox.Current(t1));
    mailbox.Track(t2);
    EXPECT_FALSE(mailbox.Current(t1));
    mailbox.Complete(t1, {});
    mailbox.Complete(t2, {});
    EXPECT_EQ(mailbox.Drain().size(), 1u);
    EXPECT_TRUE(mailbox.Drain().empty());
    EXPECT_FALSE(mailbox.Current({QUuid::createUuid(), 7, 2, QStringLiteral("k")}));
    mailbox.Forget(7);
    EXPECT_FALSE(mailbox.Current(t2));
    mailbox.Track(t2);
    mailbox.Stop();
    EXPECT_FALSE(mailbox.Current(t2));
    mailbox.Track(t2);
    EXPECT_FALSE(mailbox.Current(t2));
}

// Several threads submit, track and forget against one scheduler while its
// worker reads the subscriber lists; run under ThreadSanitizer to check the
// locking.
TEST_F(VisualServiceTest, ConcurrentSubmittersAndWorker) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> accepted{0};
    std::vector<std::shared_ptr<TMDVisualMailbox>> mailboxes;
    for (int t = 0; t < kThreads; ++t) {
        mailboxes.push_back(std::make_shared<TMDVisualMailbox>());
        mailboxes.back()->Reset(FSession);
    }
    std::atomic<bool> stopDraining{false};
    std::thread drainer([&] {
        while (!stopDraining.load()) {
            for (auto& m : mailboxes) m->Drain();
            std::this_thread::sleep_for(100us);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            auto& mailbox = mailboxes[static_cast<size_t>(t)];
            for (int i = 0; i < kRounds; ++i) {
                const int block = static_cast<int>(random() % 16);
                const QString key = QStringLiteral("shared-%1").arg(random() % 12);
                const TMDVisualTicket ticket{FSession, block, i, key};
                mailbox->Track(ticket);
                if (FScheduler->Submit(DefaultVisualRequest(QStringLiteral("test"), key), FProvider, key, {mailbox, ticket}))
                    ++accepted;
                if (random() % 3 == 0) mailbox->Forget(block);
                if (random() % 50 == 0) FScheduler->Clear(key);
                (void)FScheduler->CacheBytes();
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(WaitUntil([&] { return !FScheduler->Busy(); }));
    stopDraining = true;
    drainer.join();
    EXPECT_EQ(accepted.load(), kThreads * kRounds);
    EXPECT_LE(FScheduler->CacheCount(), 12);
}
