#pragma once

// Background diagram builds. A process-wide scheduler runs builds on one
// worker thread, shares work between subscribers of the same key and caches
// results; each editor's service tracks the diagram blocks of its document,
// debounces edits, submits visible blocks first and collects completions
// through its own mailbox.

#include "diagrams/visuals.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlith {

class TMDDocument;

// ---- Provider registry -----------------------------------------------------

// Stores the provider under the format in lower case; an empty provider removes it.
void RegisterVisualProvider(const QString& format, IMDVisualProviderPtr provider);
IMDVisualProviderPtr FindVisualProvider(const QString& format);
// The code block's info string trimmed, up to its first tab, line feed,
// carriage return or space, in lower case.
QString VisualFormat(const QString& info);
// Registers the Mermaid provider under "mermaid".
void RegisterMermaidProvider();

// ---- Tickets and mailboxes -------------------------------------------------

struct TMDVisualTicket {
    QUuid Session;
    std::int64_t BlockID = 0;
    std::int64_t Generation = 0;
    QString Key;
};

struct TMDVisualCompletion {
    TMDVisualTicket Ticket;
    TMDVisualResult Result;
};

class IMDVisualMailbox {
public:
    virtual ~IMDVisualMailbox() = default;
    virtual bool Current(const TMDVisualTicket& ticket) const = 0;
    virtual void Complete(const TMDVisualTicket& ticket, const TMDVisualResult& result) = 0;
};
using IMDVisualMailboxPtr = std::shared_ptr<IMDVisualMailbox>;

struct TMDVisualSubscriber {
    IMDVisualMailboxPtr Mailbox;
    TMDVisualTicket Ticket;
};

// Completed builds of one editor, filled by the worker, drained by the UI.
class TMDVisualMailbox final : public IMDVisualMailbox {
public:
    void Reset(const QUuid& session);
    void Track(const TMDVisualTicket& ticket);
    void Forget(std::int64_t blockID);
    bool Current(const TMDVisualTicket& ticket) const override;
    void Complete(const TMDVisualTicket& ticket, const TMDVisualResult& result) override;
    std::vector<TMDVisualCompletion> Drain();
    void Stop();

private:
    bool CurrentLocked(const TMDVisualTicket& ticket) const;

    mutable std::mutex FLock;
    QUuid FSession;
    QHash<std::int64_t, std::int64_t> FCurrent;
    std::deque<TMDVisualCompletion> FCompleted;
    bool FStopped = false;
};

// ---- Scheduler -------------------------------------------------------------

struct TMDVisualWork {
    TMDVisualRequest Request;
    IMDVisualProviderPtr Provider;
    QString Key;
    std::vector<TMDVisualSubscriber> Subscribers;
};

struct TMDVisualCacheEntry {
    QString Source;
    TMDVisualResult Result;
    std::int64_t Bytes = 0;
    std::uint64_t Used = 0;
};

class TMDVisualScheduler {
public:
    static constexpr int kMaxInflight = 128;
    static constexpr int kMaxCacheEntries = 256;
    static constexpr std::int64_t kMaxCacheBytes = 67108864;

    TMDVisualScheduler() = default;
    ~TMDVisualScheduler();
    TMDVisualScheduler(const TMDVisualScheduler&) = delete;
    TMDVisualScheduler& operator=(const TMDVisualScheduler&) = delete;

    bool Submit(const TMDVisualRequest& request, const IMDVisualProviderPtr& provider, const QString& key,
                const TMDVisualSubscriber& subscriber);
    // Refuses further work, drops the queue and waits for the worker thread.
    void Stop();
    void Clear(const QString& key);
    std::int64_t CacheBytes() const;
    std::int64_t CacheHits() const;
    int CacheCount() const;
    // True while work is queued or running.
    bool Busy() const;

private:
    void Run();
    bool StillWanted(const std::shared_ptr<TMDVisualWork>& work) const;
    void StoreLocked(const QString& key, const TMDVisualRequest& request, const TMDVisualResult& result);

    mutable std::mutex FLock;
    std::deque<std::shared_ptr<TMDVisualWork>> FQueue;
    QHash<QString, std::shared_ptr<TMDVisualWork>> FInflight;
    QHash<QString, TMDVisualCacheEntry> FCache;
    bool FRunning = false;
    bool FStopped = false;
    std::int64_t FBytes = 0;
    std::int64_t FHits = 0;
    std::uint64_t FTick = 0;
    std::mutex FThreadLock;  // guards FThread; never held together with FLock by the worker
    std::thread FThread;
};

// The process-wide scheduler, created on first use. It is stopped (its
// worker joined) when the application object goes away.
std::shared_ptr<TMDVisualScheduler> SharedVisualScheduler();
void StopSharedVisualScheduler();

// ---- Service ---------------------------------------------------------------

struct TMDVisualBlock {
    std::int64_t BlockID = 0;
    std::int64_t Generation = 0;
    QString Key;
    QString Source;
    QString Format;
    QString ProviderVersion;
    bool SourceMode = false;
    bool Submitted = false;
    std::uint64_t Due = 0;
    TMDVisualResult Result;
};

struct TMDVisualReference {
    int Count = 0;
    std::int64_t Bytes = 0;
};

// Milliseconds of a monotonic clock.
using TMDVisualClock = std::function<std::uint64_t()>;

class TMDVisualService {
public:
    static constexpr std::int64_t kMaxSceneBytes = 67108864;
    static constexpr int kSubmissionsPerPump = 8;
    static constexpr std::uint64_t kDebounceMs = 220;

    explicit TMDVisualService(std::shared_ptr<TMDVisualScheduler> scheduler = nullptr, TMDVisualClock clock = nullptr);
    ~TMDVisualService();
    TMDVisualService(const TMDVisualService&) = delete;
    TMDVisualService& operator=(const TMDVisualService&) = delete;

    void Sync(const TMDDocument& document, const QUuid& session, bool inputPending, int firstVisible, int lastVisible);
    bool Pump();
    bool Pending() const;
    void Prioritize(const std::vector<std::int64_t>& blockIDs);
    const TMDVisualBlock* Find(std::int64_t blockID) const;
    void SetSourceMode(std::int64_t blockID, bool sourceMode);
    void Retry(std::int64_t blockID);
    std::int64_t SceneBytes() const { return FSceneBytes; }
    // The block ids in submission priority.
    std::vector<std::int64_t> Order() const;

private:
    void Release(TMDVisualResult& result);
    void Acquire(TMDVisualResult& result);
    void Restart(TMDVisualBlock& block, std::uint64_t due);
    TMDVisualTicket TicketOf(const TMDVisualBlock& block) const;

    QHash<std::int64_t, std::shared_ptr<TMDVisualBlock>> FBlocks;
    std::vector<TMDVisualBlock*> FOrder;
    QHash<std::int64_t, TMDVisualReference> FReferences;
    std::shared_ptr<TMDVisualMailbox> FMailbox;
    QUuid FSession;
    std::int64_t FSequence = 0;
    std::int64_t FSceneBytes = 0;
    bool FPaused = false;
    std::shared_ptr<TMDVisualScheduler> FScheduler;
    TMDVisualClock FClock;
};

// The build key of a source: format | provider version | font | size | label
// width | SHA-256 of the UTF-8 source.
QString VisualBuildKey(const TMDVisualRequest& request, const QString& providerVersion);

}  // namespace quenlith
