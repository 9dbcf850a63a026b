#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace quenlith {

// Timings of the hand-over.
inline constexpr int kFindReceiverMs = 3000;
inline constexpr int kFindReceiverRetryMs = 20;
inline constexpr int kReplyTimeoutMs = 2000;
inline constexpr int kSilentConnectionMs = 2000;

// The running instance's end of the hand-over: a local socket on which each
// connection brings one frame. A frame is read only from a peer of the same
// user, never beyond its declared size, and a connection that stays silent
// for 2 s is dropped. Each frame is answered with one byte: 1 when Accept took
// the paths, otherwise 0.
class TFileOpenReceiver : public QObject {
    Q_OBJECT
public:
    using TAcceptHandler = std::function<bool(const QStringList&)>;

    explicit TFileOpenReceiver(TAcceptHandler accept, QObject* parent = nullptr);
    ~TFileOpenReceiver() override;

    // Listens on SocketPath; a socket left behind by a dead instance is
    // replaced (the caller holds the instance lock).
    bool Listen(const QString& socketPath);

private:
    void AcceptConnection();
    void ReadFrame(QLocalSocket* socket);
    void Reply(QLocalSocket* socket, bool accepted);

    TAcceptHandler FAccept;
    QLocalServer* FServer = nullptr;
};

// A later launch's end: finds the receiver within 3 s, sends the payload of
// the paths and waits at most 2 s for the reply. True only for a reply of 1.
// Raises EArgumentOutOfRange when the payload is too large.
bool SendFilesToRunningInstance(const QStringList& paths, const QString& socketPath);

// Opens "https://" and "mailto:" links (any case) with the desktop's handler;
// any other text is ignored.
bool OpenExternalLink(const QString& link);

}  // namespace quenlith
