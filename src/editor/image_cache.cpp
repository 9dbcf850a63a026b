#include "editor/image_cache.h"

#include "editor/image_download.h"
#include "editor/image_loader.h"
#include "editor/strings.h"
#include "markdown/images.h"
#include "markdown/model.h"
#include "markdown/session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace quenlith {
namespace {

std::atomic<std::int64_t> gImageGeneration{0};

// Reading and decoding run on a pool of two threads shared by every cache.
std::mutex gPoolLock;
QThreadPool* gPool = nullptr;
bool gPoolStopped = false;

void StopImagePool() {
    QThreadPool* pool;
    {
        std::lock_guard guard(gPoolLock);
        pool = gPool;
        gPool = nullptr;
        gPoolStopped = true;
    }
    if (!pool) return;
    pool->clear();
    pool->waitForDone();
    delete pool;
}

void StopImageWorkers() {
    StopImageNetwork();
    StopImagePool();
}

// After the application object went away the task is dropped: the process
// is ending.
void RunOnImagePool(std::function<void()> task) {
    std::lock_guard guard(gPoolLock);
    if (gPoolStopped) return;
    if (!gPool) {
        gPool = new QThreadPool;
        gPool->setMaxThreadCount(kMDMaxImageLoads);
        gPool->setExpiryTimeout(10000);
        // The workers must be gone before the application object is.
        if (QCoreApplication::instance()) qAddPostRoutine(StopImageWorkers);
    }
    gPool->start(std::move(task));
}

TMDImageData MissingEntry(const QString& key, const QString& error) {
    TMDImageData data;
    data.Key = key;
    data.Status = imsMissing;
    data.Error = error;
    return data;
}

// Every image run of a block, and of every cell of a table, in order.
template <typename F>
void ForEachImageRun(const TMDDocument& document, F&& f) {
    auto visitBlock = [&](const TMDBlock& block) {
        for (const TMDRun& run : block.Runs())
            if (run.IsImage) f(run);
    };
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) visitBlock(*table->Cell(c));
        } else {
            visitBlock(*block);
        }
    }
}

}  // namespace

std::int64_t NextImageGeneration() { return gImageGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

QImage TMDImageData::ToImage() const {
    if (Status != imsReady || Width <= 0 || Height <= 0) return {};
    const std::int64_t bytes = std::int64_t{Width} * Height * 4;
    if (bytes != Pixels.size()) return {};
    // The image keeps its own reference to the pixel bytes.
    auto* holder = new QByteArray(Pixels);
    return QImage(reinterpret_cast<const uchar*>(holder->constData()), Width, Height, Width * 4,
                  QImage::Format_ARGB32_Premultiplied, [](void* p) { delete static_cast<QByteArray*>(p); }, holder);
}

// ---- State -------------------------------------------------------------------

TMDImageState::TMDImageState(const TMDImageDownloadLimits& limits) : FLimits(limits) {}

std::int64_t TMDImageState::NextGenerationLocked() {
    FGeneration = NextImageGeneration();
    return FGeneration;
}

void TMDImageState::Request(const QString& key, bool remoteAllowed) {
    std::lock_guard guard(FLock);
    if (FStopped) return;
    const bool remote = IsRemoteImageKey(key);
    auto it = FData.find(key);
    if (it != FData.end()) {
        if (!(it->Status == imsDeferred && remoteAllowed)) return;
    } else if (FData.size() >= kMDMaxImageEntries) {
        FLimitReached = true;
        FEntryLimitHit = true;
        return;
    }
    TMDImageData data;
    data.Key = key;
    if (remote && !remoteAllowed) {
        data.Status = imsDeferred;
        data.Error = LookupText(SMDImageDeferred);
    } else {
        data.Status = imsQueued;
        FQueue.push_back(key);
    }
    data.Revision = NextGenerationLocked();
    FData.insert(key, data);
}

TMDImageData TMDImageState::Read(const QString& key) const {
    std::lock_guard guard(FLock);
    auto it = FData.constFind(key);
    if (it != FData.constEnd()) return *it;
    return MissingEntry(key, LookupText(SMDImageCacheError));
}

void TMDImageState::Pump() {
    std::unique_lock guard(FLock);
    while (!FStopped && FActive < kMDMaxImageLoads && !FQueue.empty()) {
        const QString key = FQueue.front();
        FQueue.pop_front();
        auto it = FData.find(key);
        if (it == FData.end() || it->Status != imsQueued) continue;
        it->Status = imsLoading;
        ++FActive;
        guard.unlock();
        try {
            StartLoad(key);
        } catch (...) {
            Complete(key, MissingEntry(key, LookupText(SMDImageCacheError)));
        }
        guard.lock();
    }
}

void TMDImageState::StartLoad(const QString& key) {
    std::shared_ptr<TMDImageState> self = shared_from_this();
    if (IsRemoteImageKey(key)) {
        StartImageDownload(
            key, FLimits, [self] { return self->Stopped(); },
            [self, key](const QByteArray& bytes, const QString& error) {
                if (!error.isEmpty() || self->Stopped()) {
                    self->Complete(key, MissingEntry(key, error));
                    return;
                }
                RunOnImagePool([self, key, bytes] {
                    TMDImageData data = MissingEntry(key, QString());
                    try {
                        if (!self->Stopped()) DecodeImageBytes(bytes, data);
                    } catch (...) {
                        data = MissingEntry(key, LookupText(SMDImageEmptyError));
                    }
                    self->Complete(key, data);
                });
            });
        return;
    }
    RunOnImagePool([self, key] {
        TMDImageData data = MissingEntry(key, QString());
        try {
            if (!self->Stopped()) data = LoadLocalImage(key);
        } catch (...) {
            data = MissingEntry(key, LookupText(SMDImageEmptyError));
        }
        self->Complete(key, data);
    });
}

void TMDImageState::Complete(const QString& key, const TMDImageData& data) {
    std::lock_guard guard(FLock);
    if (FActive > 0) --FActive;
    if (FStopped) return;
    auto it = FData.find(key);
    // An entry released while it loaded is not brought back.
    if (it == FData.end()) return;
    TMDImageData entry = data;
    entry.Key = key;
    if (entry.Status == imsLoading || entry.Status == imsQueued || entry.Status == imsDeferred)
        entry.Status = imsMissing;
    // A replaced entry gives its pixels back first.
    if (it->Status == imsReady) FBytes -= it->Pixels.size();
    FRefused.remove(key);
    const std::int64_t size = entry.Status == imsReady ? entry.Pixels.size() : 0;
    if (size > 0 && FBytes + size > kMDMaxImageCacheBytes) {
        entry.Pixels = QByteArray();
        entry.Width = 0;
        entry.Height = 0;
        entry.Status = imsMissing;
        entry.Error = LookupText(SMDImageCacheFull);
        FRefused.insert(key);
        FLimitReached = true;
    } else if (entry.Status == imsReady) {
        FBytes += size;
    } else {
        entry.Pixels = QByteArray();
    }
    entry.Revision = NextGenerationLocked();
    *it = entry;
}

void TMDImageState::Stop() {
    std::lock_guard guard(FLock);
    FStopped = true;
    for (const QString& key : FQueue) {
        auto it = FData.find(key);
        if (it != FData.end() && it->Status == imsQueued) it->Status = imsMissing;
    }
    FQueue.clear();
}

std::int64_t TMDImageState::Generation() const {
    std::lock_guard guard(FLock);
    return FGeneration;
}

bool TMDImageState::Pending() const {
    std::lock_guard guard(FLock);
    return FActive > 0 || !FQueue.empty();
}

bool TMDImageState::Stopped() const {
    std::lock_guard guard(FLock);
    return FStopped;
}

int TMDImageState::Count() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FData.size());
}

std::int64_t TMDImageState::Bytes() const {
    std::lock_guard guard(FLock);
    return FBytes;
}

bool TMDImageState::LimitReached() const {
    std::lock_guard guard(FLock);
    return FLimitReached;
}

bool TMDImageState::Refusals() const {
    std::lock_guard guard(FLock);
    return FEntryLimitHit || !FRefused.isEmpty();
}

bool TMDImageState::ReleaseUnreferenced(const QSet<QString>& keep) {
    std::lock_guard guard(FLock);
    FLimitReached = false;
    if (FStopped) return false;
    bool freed = false;
    for (auto it = FData.begin(); it != FData.end();) {
        if (keep.contains(it.key()) || it->Status == imsLoading) {
            ++it;
            continue;
        }
        if (it->Status == imsReady) FBytes -= it->Pixels.size();
        FRefused.remove(it.key());
        it = FData.erase(it);
        freed = true;
    }
    if (freed) {
        std::erase_if(FQueue, [&](const QString& key) { return !FData.contains(key); });
        for (const QString& key : std::as_const(FRefused)) FData.remove(key);
        FRefused.clear();
        FEntryLimitHit = false;
        NextGenerationLocked();
    }
    return freed;
}

// ---- Facade ------------------------------------------------------------------

TMDImageCache::TMDImageCache() : FState(std::make_shared<TMDImageState>(TMDImageDownloadLimits{})) {}

TMDImageCache::~TMDImageCache() { FState->Stop(); }

TMDImageState& TMDImageCache::StateObject() const { return static_cast<TMDImageState&>(*FState); }

void TMDImageCache::Reset() {
    FState->Stop();
    FState = std::make_shared<TMDImageState>(FLimits);
    FResolved.clear();
    FResolvedBytes = 0;
    FResolveLimitReached = false;
    FHostRefusals = false;
    FRetainSignature = 0;
}

QString TMDImageCache::SourceKey(const QString& source, const QString& baseDirectory) const {
    // Every keystroke schedules the document's images again: their keys are
    // remembered per base directory instead of resolved each time.
    if (baseDirectory != FSourceKeysBase || FSourceKeys.size() >= 4096) {
        FSourceKeys.clear();
        FSourceKeysBase = baseDirectory;
    }
    auto it = FSourceKeys.constFind(source);
    if (it != FSourceKeys.constEnd()) return *it;
    const QString key = ResolveImageSource(source, baseDirectory);
    FSourceKeys.insert(source, key);
    return key;
}

QString TMDImageCache::MappedKey(const QString& source, const QString& baseDirectory) {
    const QString key = SourceKey(source, baseDirectory);
    auto it = FResolved.constFind(key);
    if (it != FResolved.constEnd()) return it->Key;
    if (!FOnResolveImage) return key;
    if (FResolved.size() >= kMDMaxResolvedKeys) {
        FResolveLimitReached = FHostRefusals = true;
        return key;
    }
    TResolvedKey mapped{key, 0};
    try {
        QByteArray bytes;
        bool handled = false;
        FOnResolveImage(*this, source, baseDirectory, bytes, handled);
        if (handled) {
            const std::int64_t size = bytes.size();
            if (size <= kMDMaxImageBytes && FResolvedBytes + size <= kMDMaxResolvedBytes) {
                mapped.Key = QStringLiteral("data:image/x-host;base64,") + QString::fromLatin1(bytes.toBase64());
                mapped.Bytes = size;
                FResolvedBytes += size;
            } else {
                mapped.Key = QStringLiteral("invalid:host-image-limit");
                if (size <= kMDMaxImageBytes) FResolveLimitReached = FHostRefusals = true;
            }
        }
    } catch (...) {
        mapped.Key = QStringLiteral("invalid:host-image-error");
        mapped.Bytes = 0;
    }
    FResolved.insert(key, mapped);
    return mapped.Key;
}

void TMDImageCache::Schedule(const TMDDocument& document) {
    const QString base = document.BaseDirectory();
    ForEachImageRun(document,
                    [&](const TMDRun& run) { FState->Request(MappedKey(run.ImageSource(), base), FAllowRemote); });
}

void TMDImageCache::Pump() { FState->Pump(); }

TMDImageData TMDImageCache::Read(const QString& source, const QString& baseDirectory) const {
    QString key = SourceKey(source, baseDirectory);
    auto it = FResolved.constFind(key);
    if (it != FResolved.constEnd()) key = it->Key;
    return FState->Read(key);
}

std::int64_t TMDImageCache::Generation() const { return FState->Generation(); }

bool TMDImageCache::Pending() const { return FState->Pending(); }

bool TMDImageCache::LimitReached() const { return FResolveLimitReached || StateObject().LimitReached(); }

void TMDImageCache::Retain(const TMDSession& session) {
    // Which documents the session holds, by identity: only a document that
    // left can make room.
    std::uint64_t signature = 1469598103934665603ull;
    session.VisitDocuments([&](const TMDDocument& document) {
        signature = (signature ^ reinterpret_cast<std::uintptr_t>(&document)) * 1099511628211ull;
    });
    const bool waiting = FHostRefusals || StateObject().Refusals();
    if (!LimitReached() && !(waiting && signature != FRetainSignature)) return;
    FRetainSignature = signature;
    QSet<QString> sources;  // resolved keys before the host's mapping
    session.VisitDocuments([&](const TMDDocument& document) {
        const QString base = document.BaseDirectory();
        ForEachImageRun(document, [&](const TMDRun& run) { sources.insert(SourceKey(run.ImageSource(), base)); });
    });
    QSet<QString> keep;
    bool freed = false;
    for (auto it = FResolved.begin(); it != FResolved.end();) {
        if (sources.contains(it.key())) {
            keep.insert(it->Key);
            ++it;
        } else {
            FResolvedBytes -= it->Bytes;
            it = FResolved.erase(it);
            freed = true;
        }
    }
    for (const QString& source : std::as_const(sources))
        if (!FResolved.contains(source)) keep.insert(source);
    if (StateObject().ReleaseUnreferenced(keep)) freed = true;
    FResolveLimitReached = false;
    if (!freed) return;
    // Host images refused for want of room are asked for again.
    for (auto it = FResolved.begin(); it != FResolved.end();) {
        if (it->Key == QLatin1String("invalid:host-image-limit")) it = FResolved.erase(it);
        else ++it;
    }
    FHostRefusals = false;
    Schedule(session.Document());
}

bool TMDImageCache::WaitUntilDone(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    const bool eventThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    for (;;) {
        Pump();
        if (!Pending()) return true;
        if (deadline.hasExpired()) return false;
        if (eventThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

}  // namespace quenlith
