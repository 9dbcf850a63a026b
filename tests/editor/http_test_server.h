#pragma once

// A small HTTP/1.1 server on the loopback interface for download tests. It
// runs on the test's thread: wait with TMDImageCache::WaitUntilDone, which
// handles this thread's events. Every request is recorded with its headers.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace quenlith::test {

struct THttpRequest {
    QByteArray Path;
    QHash<QByteArray, QByteArray> Headers;  // names in lower case
};

struct THttpResponse {
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    // Send no Content-Length and close the connection after the body.
    bool NoLength = false;
    // Never answer.
    bool Silent = false;
    // Send the body one byte per this many milliseconds (0 = at once).
    int TrickleMs = 0;
};

class THttpTestServer {
public:
    using THandler = std::function<THttpResponse(const THttpRequest&)>;

    THttpTestServer() {
        FServer.listen(QHostAddress::LocalHost);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) Accept(socket);
        });
    }

    void Route(const QByteArray& path, THandler handler) { FRoutes.insert(path, std::move(handler)); }
    QString Url(const QByteArray& path) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()) + QString::fromLatin1(path);
    }
    quint16 Port() const { return FServer.serverPort(); }
    const QList<THttpRequest>& Requests() const { return FRequests; }

private:
    void Accept(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& pending = FPending[socket];
            pending += socket->readAll();
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = pending.left(end);
            pending.clear();
            Answer(socket, Parse(head));
        });
    }

    static THttpRequest Parse(const QByteArray& head) {
        THttpRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return request;
    }

    void Answer(QTcpSocket* socket, const THttpRequest& request) {
        FRequests.append(request);
        THttpResponse response;
        auto it = FRoutes.constFind(request.Path);
        if (it == FRoutes.constEnd()) response.Status = 404;
        else response = (*it)(request);
        if (response.Silent) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + " Status\r\n";
        for (const auto& header : response.Headers) head += header.first + ": " + header.second + "\r\n";
        if (!response.NoLength) head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (response.TrickleMs <= 0) {
            socket->write(response.Body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto body = std::make_shared<QByteArray>(response.Body);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, body] {
            if (!guard || body->isEmpty()) {
                timer->stop();
                return;
            }
            guard->write(body->left(1));
            body->remove(0, 1);
        });
        timer->start(response.TrickleMs);
    }

    QTcpServer FServer;
    QHash<QByteArray, THandler> FRoutes;
    QHash<QTcpSocket*, QByteArray> FPending;
    QList<THttpRequest> FRequests;
};

}  // namespace quenlith::test
