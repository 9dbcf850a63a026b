#pragma once

// The images a document shows inline. The cache turns every image source of
// a document into a key, lets the host answer for sources it owns (library
// resources), and loads everything else in the background: data URIs, local
// files and, once the user allowed it, http and https addresses. Files are
// read and images decoded on a pool of two threads; downloads run on one
// network thread. Results are stored per key in a shared state that the
// editor pumps from its image timer; the layout reads entries, the renderer
// draws ready pixels.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quenlith {

class TMDDocument;
class TMDSession;

enum TMDImageStatus : std::uint8_t { imsQueued, imsLoading, imsReady, imsMissing, imsDeferred };

// One image entry, copied out of the cache under its lock.
struct TMDImageData {
    QString Key;
    // Why the image is not shown; empty when ready.
    QString Error;
    TMDImageStatus Status = imsMissing;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Generation number at which the entry last changed.
    std::int64_t Revision = 0;
    // Width x Height x 4 bytes, rows top-down, premultiplied B, G, R, A
    // (QImage::Format_ARGB32_Premultiplied on a little-endian machine).
    // Shared, not copied, between the copies of an entry.
    QByteArray Pixels;

    // The pixels as an image that shares them; a null image unless the entry
    // is ready with consistent pixels.
    QImage ToImage() const;
};

class TMDImageCache;

// The host's resolver: called with the source exactly as written and the
// document's base directory; sets Handled and fills Bytes (the encoded image)
// when it answers for the source.
using TMDResolveImageEvent = std::function<void(TMDImageCache& sender, const QString& source,
                                                const QString& baseDirectory, QByteArray& bytes, bool& handled)>;

// Limits of downloads. The defaults are the program's; tests shorten them.
struct TMDImageDownloadLimits {
    // From the start (or a redirect) until the request went out.
    int ConnectTimeoutMs = 4000;
    // Longest silence while waiting for the response or its data.
    int ResponseTimeoutMs = 10000;
    // Whole download, redirects included.
    int DeadlineMs = 30000;
    int MaxRedirects = 5;
};

constexpr int kMDMaxImageEntries = 256;
constexpr std::int64_t kMDMaxImageBytes = 8 * 1024 * 1024;
constexpr std::int64_t kMDMaxImageCacheBytes = 128 * 1024 * 1024;
constexpr std::int64_t kMDMaxImagePixels = 16 * 1024 * 1024;
constexpr std::int64_t kMDMaxResolvedBytes = 32 * 1024 * 1024;
constexpr int kMDMaxResolvedKeys = 256;
constexpr int kMDMaxImageLoads = 2;
// Data URIs are accepted only when shorter than this many characters.
constexpr std::int64_t kMDMaxDataURIChars = 16777217;

// The next number of the process-wide image generation counter.
std::int64_t NextImageGeneration();

// ---- Shared state ------------------------------------------------------------

// The state behind one cache. Loads hold a reference to it, so a load that
// ends after the cache was reset or freed completes into a stopped state
// harmlessly.
class IMDImageState {
public:
    virtual ~IMDImageState() = default;
    virtual void Request(const QString& key, bool remoteAllowed) = 0;
    virtual TMDImageData Read(const QString& key) const = 0;
    virtual void Pump() = 0;
    virtual void Stop() = 0;
    virtual std::int64_t Generation() const = 0;
    virtual bool Pending() const = 0;
    virtual void Complete(const QString& key, const TMDImageData& data) = 0;
};
using IMDImageStatePtr = std::shared_ptr<IMDImageState>;

class TMDImageState final : public IMDImageState, public std::enable_shared_from_this<TMDImageState> {
public:
    explicit TMDImageState(const TMDImageDownloadLimits& limits = {});

    // Queues a new key (fewer than 256 entries) or a deferred remote key that
    // may now be downloaded; other requests are ignored.
    void Request(const QString& key, bool remoteAllowed) override;
    // A copy of the entry; an unknown key reads as missing with the
    // cache-limit error.
    TMDImageData Read(const QString& key) const override;
    // Starts queued loads, at most two at a time.
    void Pump() override;
    // Stores a finished load; a stopped state keeps nothing.
    void Complete(const QString& key, const TMDImageData& data) override;
    // No more requests, loads or completions; the queue is dropped and
    // running downloads are abandoned.
    void Stop() override;
    std::int64_t Generation() const override;
    // Loads running or keys queued.
    bool Pending() const override;

    bool Stopped() const;
    int Count() const;
    std::int64_t Bytes() const;
    // True when a request was refused for the entry limit or pixels were
    // dropped for the byte budget since the last ReleaseUnreferenced.
    bool LimitReached() const;
    // True while images refused for a limit wait for room.
    bool Refusals() const;
    // Removes the entries (and their pixels) whose keys are not in Keep,
    // except loads still running. When that freed anything, entries that
    // had been refused for the byte budget are removed as well, so that the
    // next request loads them again. Returns whether anything was freed.
    bool ReleaseUnreferenced(const QSet<QString>& keep);

private:
    void StartLoad(const QString& key);
    std::int64_t NextGenerationLocked();

    mutable std::mutex FLock;
    QHash<QString, TMDImageData> FData;
    std::deque<QString> FQueue;
    int FActive = 0;
    std::int64_t FBytes = 0;
    std::int64_t FGeneration = 0;
    bool FStopped = false;
    bool FLimitReached = false;
    // A new key was refused for the entry limit.
    bool FEntryLimitHit = false;
    // Keys whose pixels were dropped for the byte budget.
    QSet<QString> FRefused;
    TMDImageDownloadLimits FLimits;
};

// ---- Cache facade (user-interface thread) ------------------------------------

class TMDImageCache {
public:
    TMDImageCache();
    ~TMDImageCache();
    TMDImageCache(const TMDImageCache&) = delete;
    TMDImageCache& operator=(const TMDImageCache&) = delete;

    // Stops the current state and starts an empty one; forgets what the host
    // resolved.
    void Reset();
    // Requests every image of the document (blocks and table cells, in
    // document order).
    void Schedule(const TMDDocument& document);
    // Starts queued loads.
    void Pump();
    // The entry of an image source as written in a document.
    TMDImageData Read(const QString& source, const QString& baseDirectory) const;
    // Changes whenever any entry changes.
    std::int64_t Generation() const;
    // A load is running or queued.
    bool Pending() const;

    bool AllowRemote() const { return FAllowRemote; }
    void SetAllowRemote(bool value) { FAllowRemote = value; }
    const TMDResolveImageEvent& OnResolveImage() const { return FOnResolveImage; }
    void SetOnResolveImage(TMDResolveImageEvent handler) { FOnResolveImage = std::move(handler); }

    // Releases the budgets (entries, decoded bytes, host bytes) held by
    // images that no document of the session references any more: neither
    // the current document nor any document of its undo and redo history.
    // It does the work only when a limit refused an image since the last
    // call, or when refused images wait and the session's documents changed
    // since then; otherwise it costs a walk over the history's document
    // list. Then it visits those documents, frees what is unreferenced and,
    // when that freed anything, schedules the current document again, so
    // that refused images that fit now are loaded. The editor calls it after
    // scheduling and when results arrive.
    void Retain(const TMDSession& session);
    // True when a limit (entries, decoded bytes, host keys or host bytes)
    // refused an image since the last Retain.
    bool LimitReached() const;

    // Pumps until nothing is pending or TimeoutMs passed, handling the
    // calling thread's events meanwhile. For callers without an event loop
    // (command line, tests). Returns True when nothing is pending.
    bool WaitUntilDone(int timeoutMs);

    const IMDImageStatePtr& State() const { return FState; }
    std::int64_t ResolvedBytes() const { return FResolvedBytes; }
    int ResolvedCount() const { return static_cast<int>(FResolved.size()); }
    // Download limits of the states made from now on (a test seam).
    void SetDownloadLimits(const TMDImageDownloadLimits& limits) { FLimits = limits; }

private:
    struct TResolvedKey {
        QString Key;
        std::int64_t Bytes = 0;
    };
    QString MappedKey(const QString& source, const QString& baseDirectory);
    // ResolveImageSource, remembered for the sources seen lately.
    QString SourceKey(const QString& source, const QString& baseDirectory) const;
    TMDImageState& StateObject() const;

    IMDImageStatePtr FState;
    bool FAllowRemote = false;
    QHash<QString, TResolvedKey> FResolved;
    std::int64_t FResolvedBytes = 0;
    bool FResolveLimitReached = false;
    // Host images wait for room in the host byte budget.
    bool FHostRefusals = false;
    // The session's documents when Retain last did its work.
    std::uint64_t FRetainSignature = 0;
    TMDResolveImageEvent FOnResolveImage;
    TMDImageDownloadLimits FLimits;
    mutable QHash<QString, QString> FSourceKeys;
    mutable QString FSourceKeysBase;
};

}  // namespace quenlith
