#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The pieces of start-up and the file-open hand-over that need no event loop:
// the instance identity and lock, the file kinds, command-line paths, and the
// hand-over payload and frame.
namespace quenlith {

inline constexpr std::uint32_t kFileOpenTag = 0x42524C37;
inline constexpr qsizetype kFileOpenMaxPayloadBytes = 65536;
inline constexpr qsizetype kFileOpenHeaderBytes = 8;
inline constexpr int kFileOpenMaxPaths = 64;

// ---- Instance identity -----------------------------------------------------

// The first 16 lower-case hex digits of SHA-256(UTF-8(Domain + "\" + Account)).
QString InstanceUserKey(const QString& domain, const QString& account);
// "Quenlith-{3A6F0C1D-5B27-4E89-9D14-7C2E8B40F5A6}-" + the key of the current
// user: USERDOMAIN (empty when unset) and the account name of the real user id.
QString InstanceName();
// $XDG_RUNTIME_DIR, or /tmp/quenlith-<uid> created with mode 0700; the latter
// must be a real folder owned by the current user.
QString InstanceFolder();
// Full path of the receiver's local socket.
QString InstanceSocketPath();

// An exclusive flock on <folder>/<name>.lock, held while the object lives.
class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // True when this launch holds the lock (the first instance); false when
    // another process holds it. Raises EFileError when the lock file cannot be
    // opened at all.
    bool Acquire(const QString& lockFileName);
    bool IsFirstInstance() const { return FFirst; }

private:
    int FHandle = -1;
    bool FFirst = false;
};

// ---- File kinds and paths --------------------------------------------------

bool IsMarkdownFileName(const QString& fileName);  // ".md", ".markdown"
bool IsLibraryFileName(const QString& fileName);   // ".qnldb", ".sqlite"

// A path that starts with "/".
bool IsRootedPath(const QString& path);
// Path made absolute against the current folder and cleaned. Raises
// EArgumentError for an empty or blank argument or one holding NUL.
QString FullPath(const QString& path);
// Every argument after the program name, each as a full path.
QStringList CommandLineFiles(const QStringList& arguments);

// ---- Payload and frame -----------------------------------------------------

// The JSON array of the paths (each made full), pure ASCII. Raises
// EArgumentOutOfRange "File-open payload" when (characters + 1) * 2 > 65,536.
QString EncodeFileOpenPayload(const QStringList& paths);
// True with the paths when Text is a JSON array of at most 64 non-empty,
// rooted strings without control characters; otherwise false and no paths.
bool DecodeFileOpenPayload(const QString& text, QStringList& paths);

// Tag, byte length (both little-endian), UTF-16LE text and its NUL.
QByteArray BuildFileOpenFrame(const QString& payload);

// The declared payload length of a frame header, or -1 when the header itself
// is refused (wrong tag, length not even, below 2 or above 65,536).
qsizetype FileOpenFrameLength(const QByteArray& header);
// Checks a whole frame (header and exactly the declared payload bytes) and
// gives the payload text without its NUL.
bool ParseFileOpenFrame(const QByteArray& frame, QString& payload);

}  // namespace quenlith
