#include "diagrams/visual_service.h"

#include "diagrams/mermaid_provider.h"
#include "markdown/model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quenlith {

// ---- Provider registry -----------------------------------------------------

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

QHash<QString, IMDVisualProviderPtr>& Registry() {
    static QHash<QString, IMDVisualProviderPtr> providers;
    return providers;
}

}  // namespace

void RegisterVisualProvider(const QString& format, IMDVisualProviderPtr provider) {
    std::lock_guard guard(RegistryLock());
    if (provider) Registry().insert(format.toLower(), std::move(provider));
    else Registry().remove(format.toLower());
}

IMDVisualProviderPtr FindVisualProvider(const QString& format) {
    std::lock_guard guard(RegistryLock());
    return Registry().value(format.toLower());
}

QString VisualFormat(const QString& info) {
    const QString trimmed = info.trimmed();
    int end = 0;
    while (end < trimmed.size()) {
        const QChar c = trimmed.at(end);
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') break;
        ++end;
    }
    return trimmed.left(end).toLower();
}

void RegisterMermaidProvider() {
    RegisterVisualProvider(QStringLiteral("mermaid"), std::make_shared<TMDMermaidProvider>());
}

QString VisualBuildKey(const TMDVisualRequest& request, const QString& providerVersion) {
    const QByteArray hash = QCryptographicHash::hash(request.Source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return request.Format + u'|' + providerVersion + u'|' + request.FontName + u'|' +
           QString::number(request.FontSize) + u'|' + QString::number(request.LabelWidth) + u'|' +
           QString::fromLatin1(hash);
}

// ---- Mailbox ---------------------------------------------------------------

void TMDVisualMailbox::Reset(const QUuid& session) {
    std::lock_guard guard(FLock);
    FSession = session;
    FCurrent.clear();
    FCompleted.clear();
}

void TMDVisualMailbox::Track(const TMDVisualTicket& ticket) {
    std::lock_guard guard(FLock);
    if (!FStopped) FCurrent.insert(ticket.BlockID, ticket.Generation);
}

void TMDVisualMailbox::Forget(std::int64_t blockID) {
    std::lock_guard guard(FLock);
    FCurrent.remove(blockID);
}

bool TMDVisualMailbox::CurrentLocked(const TMDVisualTicket& ticket) const {
    if (FStopped || ticket.Session != FSession) return false;
    const auto it = FCurrent.constFind(ticket.BlockID);
    return it != FCurrent.constEnd() && *it == ticket.Generation;
}

bool TMDVisualMailbox::Current(const TMDVisualTicket& ticket) const {
    std::lock_guard guard(FLock);
    return CurrentLocked(ticket);
}

void TMDVisualMailbox::Complete(const TMDVisualTicket& ticket, const TMDVisualResult& result) {
    std::lock_guard guard(FLock);
    if (CurrentLocked(ticket)) FCompleted.push_back({ticket, result});
}

std::vector<TMDVisualCompletion> TMDVisualMailbox::Drain() {
    std::lock_guard guard(FLock);
    std::vector<TMDVisualCompletion> out(std::make_move_iterator(FCompleted.begin()),
                                         std::make_move_iterator(FCompleted.end()));
    FCompleted.clear();
    return out;
}

void TMDVisualMailbox::Stop() {
    std::lock_guard guard(FLock);
    FStopped = true;
    FCurrent.clear();
    FCompleted.clear();
}

// ---- Scheduler -------------------------------------------------------------

TMDVisualScheduler::~TMDVisualScheduler() { Stop(); }

bool TMDVisualScheduler::Submit(const TMDVisualRequest& request, const IMDVisualProviderPtr& provider,
                                const QString& key, const TMDVisualSubscriber& subscriber) {
    bool startWorker = false;
    {
        std::lock_guard guard(FLock);
        if (FStopped) return false;
        const auto cached = FCache.find(key);
        if (cached != FCache.end() && cached->Source == request.Source) {
            cached->Used = ++FTick;
            ++FHits;
            // The only place both locks are held: scheduler, then mailbox.
            subscriber.Mailbox->Complete(subscriber.Ticket, cached->Result);
            return true;
        }
        const auto inflight = FInflight.constFind(key);
        if (inflight != FInflight.constEnd()) {
            (*inflight)->Subscribers.push_back(subscriber);
            return true;
        }
        if (FInflight.size() >= kMaxInflight) return false;
        auto work = std::make_shared<TMDVisualWork>();
        work->Request = request;
        work->Provider = provider;
        work->Key = key;
        work->Subscribers.push_back(subscriber);
        FInflight.insert(key, work);
        FQueue.push_back(work);
        if (!FRunning) {
            FRunning = true;
            startWorker = true;
        }
    }
    if (startWorker) {
        std::lock_guard threadGuard(FThreadLock);
        // The previous worker has cleared FRunning and is ending: reap it.
        if (FThread.joinable()) FThread.join();
        bool stopped;
        {
            std::lock_guard guard(FLock);
            stopped = FStopped;
            if (stopped) FRunning = false;
        }
        if (!stopped) FThread = std::thread([this] { Run(); });
    }
    return true;
}

bool TMDVisualScheduler::StillWanted(const std::shared_ptr<TMDVisualWork>& work) const {
    // Submit may add subscribers at any time: read them under the lock.
    std::vector<TMDVisualSubscriber> subscribers;
    {
        std::lock_guard guard(FLock);
        if (FStopped) return false;
        subscribers = work->Subscribers;
    }
    for (const TMDVisualSubscriber& s : subscribers)
        if (s.Mailbox->Current(s.Ticket)) return true;
    return false;
}

void TMDVisualScheduler::Run() {
    for (;;) {
        std::shared_ptr<TMDVisualWork> work;
        {
            std::lock_guard guard(FLock);
            if (FStopped || FQueue.empty()) {
                FRunning = false;
                return;
            }
            work = FQueue.front();
            FQueue.pop_front();
        }
        TMDVisualResult result;
        if (!StillWanted(work)) {
            result.Status = vsCancelled;
            result.Diagnostic.Status = vsCancelled;
        } else {
            const TMDVisualCancel cancel = [this, work] { return !StillWanted(work); };
            try {
                result = work->Provider->Build(work->Request, cancel);
            } catch (...) {
                result = TMDVisualResult();
                result.Status = vsFailed;
                result.Diagnostic.Status = vsFailed;
            }
        }
        std::vector<TMDVisualSubscriber> subscribers;
        {
            std::lock_guard guard(FLock);
            subscribers = work->Subscribers;
            FInflight.remove(work->Key);
            StoreLocked(work->Key, work->Request, result);
        }
        for (const TMDVisualSubscriber& s : subscribers) s.Mailbox->Complete(s.Ticket, result);
    }
}

void TMDVisualScheduler::StoreLocked(const QString& key, const TMDVisualRequest& request, const TMDVisualResult& result) {
    if (result.Status == vsCancelled || FStopped) return;
    std::int64_t size = 2 * static_cast<std::int64_t>(request.Source.size()) + 512;
    if (result.Scene) size += result.Scene->GetBytes();
    if (result.Model) size += result.Model->GetBytes();
    if (size > kMaxCacheBytes) return;
    if (const auto old = FCache.constFind(key); old != FCache.constEnd()) {
        FBytes -= old->Bytes;
        FCache.erase(old);
    }
    while (!FCache.isEmpty() && (FBytes + size > kMaxCacheBytes || FCache.size() >= kMaxCacheEntries)) {
        auto oldest = FCache.begin();
        for (auto it = FCache.begin(); it != FCache.end(); ++it)
            if (it->Used < oldest->Used) oldest = it;
        FBytes -= oldest->Bytes;
        FCache.erase(oldest);
    }
    FCache.insert(key, {request.Source, result, size, ++FTick});
    FBytes += size;
}

void TMDVisualScheduler::Stop() {
    {
        std::lock_guard guard(FLock);
        FStopped = true;
        FQueue.clear();
        FInflight.clear();
    }
    std::lock_guard threadGuard(FThreadLock);
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) FThread.detach();
        else FThread.join();
    }
}

void TMDVisualScheduler::Clear(const QString& key) {
    std::lock_guard guard(FLock);
    const auto it = FCache.constFind(key);
    if (it == FCache.constEnd()) return;
    FBytes -= it->Bytes;
    FCache.erase(it);
}

std::int64_t TMDVisualScheduler::CacheBytes() const {
    std::lock_guard guard(FLock);
    return FBytes;
}

std::int64_t TMDVisualScheduler::CacheHits() const {
    std::lock_guard guard(FLock);
    return FHits;
}

int TMDVisualScheduler::CacheCount() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FCache.size());
}

bool TMDVisualScheduler::Busy() const {
    std::lock_guard guard(FLock);
    return FRunning || !FQueue.empty();
}

namespace {

std::mutex& SharedLock() {
    static std::mutex lock;
    return lock;
}

// Set once the process-wide slot has been destroyed at exit; it is trivially
// destructible, so exit handlers that run after the slot can still read it.
std::atomic<bool> SharedSlotGone{false};

struct TSharedSlot {
    std::shared_ptr<TMDVisualScheduler> Scheduler;
    ~TSharedSlot() { SharedSlotGone = true; }
};

std::shared_ptr<TMDVisualScheduler>& SharedSlot() {
    static TSharedSlot slot;
    return slot.Scheduler;
}

}  // namespace

std::shared_ptr<TMDVisualScheduler> SharedVisualScheduler() {
    std::lock_guard guard(SharedLock());
    std::shared_ptr<TMDVisualScheduler>& slot = SharedSlot();
    if (!slot) {
        slot = std::make_shared<TMDVisualScheduler>();
        // Builds measure text with QtGui: the worker must be gone before
        // the application object is.
        if (QCoreApplication::instance()) qAddPostRoutine(StopSharedVisualScheduler);
    }
    return slot;
}

void StopSharedVisualScheduler() {
    // The slot's own destruction already stopped and joined the worker.
    if (SharedSlotGone) return;
    std::shared_ptr<TMDVisualScheduler> scheduler;
    {
        std::lock_guard guard(SharedLock());
        scheduler = SharedSlot();
    }
    if (scheduler) scheduler->Stop();
}

// ---- Service ---------------------------------------------------------------

namespace {

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

TMDVisualService::TMDVisualService(std::shared_ptr<TMDVisualScheduler> scheduler, TMDVisualClock clock)
    : FMailbox(std::make_shared<TMDVisualMailbox>()),
      FScheduler(std::move(scheduler)),
      FClock(clock ? std::move(clock) : TMDVisualClock(SteadyMilliseconds)) {}

TMDVisualService::~TMDVisualService() {
    FMailbox->Stop();
    for (auto& block : FBlocks) Release(block->Result);
}

TMDVisualTicket TMDVisualService::TicketOf(const TMDVisualBlock& block) const {
    return {FSession, block.BlockID, block.Generation, block.Key};
}

void TMDVisualService::Release(TMDVisualResult& result) {
    if (!result.Scene) return;
    const auto it = FReferences.find(result.Scene->GetID());
    if (it == FReferences.end()) return;
    if (--it->Count <= 0) {
        FSceneBytes -= it->Bytes;
        FReferences.erase(it);
    }
}

void TMDVisualService::Acquire(TMDVisualResult& result) {
    if (!result.Scene) return;
    const std::int64_t id = result.Scene->GetID();
    const auto it = FReferences.find(id);
    if (it != FReferences.end()) {
        ++it->Count;
        return;
    }
    const std::int64_t bytes = result.Scene->GetBytes() + (result.Model ? result.Model->GetBytes() : 0);
    if (FSceneBytes + bytes > kMaxSceneBytes) {
        result.Scene.reset();
        result.Model.reset();
        result.Status = vsLimitExceeded;
        result.Diagnostic = {vsLimitExceeded, {}, QStringLiteral("@Geometry")};
        return;
    }
    FReferences.insert(id, {1, bytes});
    FSceneBytes += bytes;
}

void TMDVisualService::Restart(TMDVisualBlock& block, std::uint64_t due) {
    Release(block.Result);
    block.Result = TMDVisualResult();
    block.Result.Status = vsQueued;
    block.Generation = ++FSequence;
    block.Submitted = false;
    block.Due = due;
    FMailbox->Track(TicketOf(block));
}

void TMDVisualService::Sync(const TMDDocument& document, const QUuid& session, bool inputPending, int firstVisible,
                            int lastVisible) {
    FPaused = inputPending;
    bool sessionChanged = false;
    if (session != FSession) {
        FSession = session;
        FMailbox->Reset(session);
        FOrder.clear();
        FBlocks.clear();
        FReferences.clear();
        FSceneBytes = 0;
        sessionChanged = true;
    }
    if (inputPending) return;
    const int count = document.Count();
    FOrder.clear();
    QSet<std::int64_t> seen;
    const std::uint64_t now = FClock();
    const TMDVisualLimits limits;
    auto visit = [&](int index) {
        const TMDBlock* b = document.Block(index);
        if (b->Kind() != bkCode) return;
        const QString format = VisualFormat(b->Info());
        const IMDVisualProviderPtr provider = FindVisualProvider(format);
        if (!provider) return;
        std::shared_ptr<TMDVisualBlock>& slot = FBlocks[b->ID()];
        if (!slot) {
            slot = std::make_shared<TMDVisualBlock>();
            slot->BlockID = b->ID();
        }
        TMDVisualBlock& block = *slot;
        seen.insert(block.BlockID);
        FOrder.push_back(&block);
        const QString source = b->Text();
        const QString version = provider->Version();
        if (source == block.Source && format == block.Format && version == block.ProviderVersion && !block.Key.isEmpty())
            return;
        const QString key = VisualBuildKey(DefaultVisualRequest(format, source), version);
        if (source.size() > limits.SourceLength) {
            // Never built. The previous scene is released like any replaced result.
            const QString limitKey = QStringLiteral("limit:") + key;
            if (block.Key != limitKey) {
                Release(block.Result);
                block.Generation = ++FSequence;
                FMailbox->Track(TicketOf(block));
            }
            block.Source = source;
            block.Format = format;
            block.ProviderVersion = version;
            block.Key = limitKey;
            block.Submitted = true;
            block.Due = 0;
            block.Result = TMDVisualResult();
            block.Result.Status = vsLimitExceeded;
            block.Result.Diagnostic = {vsLimitExceeded, {0, 0, 1, 1}, QStringLiteral("@SourceSize")};
            return;
        }
        if (key == block.Key && source == block.Source) return;
        block.Source = source;
        block.Format = format;
        block.Key = key;
        block.ProviderVersion = version;
        Restart(block, sessionChanged ? now : now + kDebounceMs);
    };
    if (count > 0) {
        const int first = std::clamp(firstVisible, 0, count - 1);
        const int last = std::clamp(lastVisible, first, count - 1);
        for (int i = first; i <= last; ++i) visit(i);
        for (int i = 0; i < first; ++i) visit(i);
        for (int i = last + 1; i < count; ++i) visit(i);
    }
    for (auto it = FBlocks.begin(); it != FBlocks.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        Release((*it)->Result);
        FMailbox->Forget(it.key());
        it = FBlocks.erase(it);
    }
}

bool TMDVisualService::Pump() {
    if (FPaused) return false;
    const std::uint64_t now = FClock();
    std::shared_ptr<TMDVisualScheduler> scheduler = FScheduler ? FScheduler : SharedVisualScheduler();
    int submitted = 0;
    for (TMDVisualBlock* block : FOrder) {
        if (submitted >= kSubmissionsPerPump) break;
        if (block->SourceMode || block->Result.Status != vsQueued || block->Due > now) continue;
        const IMDVisualProviderPtr provider = FindVisualProvider(block->Format);
        if (!provider) continue;
        ++submitted;
        const TMDVisualRequest request = DefaultVisualRequest(block->Format, block->Source);
        if (scheduler->Submit(request, provider, block->Key, {FMailbox, TicketOf(*block)})) {
            block->Submitted = true;
            // A cached result may already wait in the mailbox; it is taken below.
            block->Result.Status = vsBuilding;
        }
    }
    bool changed = false;
    for (TMDVisualCompletion& c : FMailbox->Drain()) {
        if (!FMailbox->Current(c.Ticket)) continue;
        const auto it = FBlocks.find(c.Ticket.BlockID);
        if (it == FBlocks.end()) continue;
        TMDVisualBlock& block = **it;
        if (block.Generation != c.Ticket.Generation || block.Key != c.Ticket.Key) continue;
        if (c.Result.Status == vsCancelled) {
            block.Result = TMDVisualResult();
            block.Result.Status = vsQueued;
            block.Submitted = false;
            block.Due = 0;
        } else {
            Release(block.Result);
            block.Result = c.Result;
            Acquire(block.Result);
        }
        changed = true;
    }
    return changed;
}

bool TMDVisualService::Pending() const {
    for (const auto& block : FBlocks)
        if (block->Result.Status == vsQueued || block->Result.Status == vsBuilding) return true;
    return false;
}

void TMDVisualService::Prioritize(const std::vector<std::int64_t>& blockIDs) {
    for (auto id = blockIDs.rbegin(); id != blockIDs.rend(); ++id) {
        const auto it = std::find_if(FOrder.begin(), FOrder.end(), [&](TMDVisualBlock* b) { return b->BlockID == *id; });
        if (it == FOrder.end()) continue;
        TMDVisualBlock* block = *it;
        FOrder.erase(it);
        FOrder.insert(FOrder.begin(), block);
    }
}

const TMDVisualBlock* TMDVisualService::Find(std::int64_t blockID) const {
    const auto it = FBlocks.constFind(blockID);
    return it == FBlocks.constEnd() ? nullptr : it->get();
}

void TMDVisualService::SetSourceMode(std::int64_t blockID, bool sourceMode) {
    const auto it = FBlocks.find(blockID);
    if (it != FBlocks.end()) (*it)->SourceMode = sourceMode;
}

void TMDVisualService::Retry(std::int64_t blockID) {
    const auto it = FBlocks.find(blockID);
    if (it == FBlocks.end() || (*it)->Key.startsWith(QStringLiteral("limit:"))) return;
    TMDVisualBlock& block = **it;
    (FScheduler ? FScheduler : SharedVisualScheduler())->Clear(block.Key);
    Restart(block, 0);
}

std::vector<std::int64_t> TMDVisualService::Order() const {
    std::vector<std::int64_t> ids;
    ids.reserve(FOrder.size());
    for (const TMDVisualBlock* b : FOrder) ids.push_back(b->BlockID);
    return ids;
}

}  // namespace quenlith
