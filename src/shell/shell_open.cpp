#include "shell/shell_open.h"

#include "shell/file_open.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>

namespace quenlith {
namespace {

const char* const kBufferProperty = "quenlithFrame";

// True when the process at the other end runs as the current user.
bool peerIsSameUser(const QLocalSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) return false;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof(credentials) && credentials.uid == ::getuid();
}

}  // namespace

TFileOpenReceiver::TFileOpenReceiver(TAcceptHandler accept, QObject* parent)
    : QObject(parent), FAccept(std::move(accept)), FServer(new QLocalServer(this)) {
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TFileOpenReceiver::AcceptConnection);
}

TFileOpenReceiver::~TFileOpenReceiver() { FServer->close(); }

bool TFileOpenReceiver::Listen(const QString& socketPath) {
    QLocalServer::removeServer(socketPath);
    return FServer->listen(socketPath);
}

void TFileOpenReceiver::AcceptConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* silence = new QTimer(socket);
        silence->setSingleShot(true);
        silence->setInterval(kSilentConnectionMs);
        connect(silence, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, silence] {
            silence->start();
            ReadFrame(socket);
        });
        silence->start();
        if (socket->bytesAvailable() > 0) ReadFrame(socket);
    }
}

void TFileOpenReceiver::ReadFrame(QLocalSocket* socket) {
    if (socket->property("quenlithDone").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray frame = socket->property(kBufferProperty).toByteArray();
    // Never read past the header until it is complete, nor past the declared
    // payload afterwards.
    qsizetype wanted = kFileOpenHeaderBytes;
    if (frame.size() >= kFileOpenHeaderBytes) wanted += FileOpenFrameLength(frame);
    frame.append(socket->read(wanted - frame.size()));
    if (frame.size() >= kFileOpenHeaderBytes) {
        const qsizetype length = FileOpenFrameLength(frame);
        if (length < 0) {
            Reply(socket, false);
            return;
        }
        if (frame.size() < kFileOpenHeaderBytes + length) frame.append(socket->read(kFileOpenHeaderBytes + length - frame.size()));
        if (frame.size() == kFileOpenHeaderBytes + length) {
            QString payload;
            QStringList paths;
            const bool accepted =
                ParseFileOpenFrame(frame, payload) && DecodeFileOpenPayload(payload, paths) && FAccept(paths);
            Reply(socket, accepted);
            return;
        }
    }
    socket->setProperty(kBufferProperty, frame);
}

void TFileOpenReceiver::Reply(QLocalSocket* socket, bool accepted) {
    socket->setProperty("quenlithDone", true);
    socket->setProperty(kBufferProperty, QVariant());
    if (auto* silence = socket->findChild<QTimer*>()) silence->start();
    const char reply = accepted ? 1 : 0;
    socket->write(&reply, 1);
    socket->flush();
    socket->disconnectFromServer();
}

bool SendFilesToRunningInstance(const QStringList& paths, const QString& socketPath) {
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(kFindReceiverRetryMs)) break;
        socket.abort();
        if (clock.elapsed() >= kFindReceiverMs) return false;
        QThread::msleep(kFindReceiverRetryMs);
    }
    const QByteArray frame = BuildFileOpenFrame(EncodeFileOpenPayload(paths));
    QDeadlineTimer deadline(kReplyTimeoutMs);
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    char reply = 0;
    return socket.read(&reply, 1) == 1 && reply == 1;
}

bool OpenExternalLink(const QString& link) {
    if (!link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
        !link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return false;
    return QDesktopServices::openUrl(QUrl(link));
}

}  // namespace quenlith
