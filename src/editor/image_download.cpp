#include "editor/image_download.h"

#include "editor/strings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <mutex>

namespace quenlith {
namespace {

// Neither sends nor keeps cookies.
class TNoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

std::mutex gNetworkLock;
QThread* gThread = nullptr;
QObject* gContext = nullptr;  // lives on gThread; owns the manager and the downloads
bool gNetworkStopped = false;
// Touched on the network thread only.
QNetworkAccessManager* gManager = nullptr;

QNetworkAccessManager* Manager() {
    if (!gManager) {
        gManager = new QNetworkAccessManager(gContext);
        gManager->setCookieJar(new TNoCookieJar(gManager));
        gManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        gManager->setAutoDeleteReplies(false);
        QObject::connect(gContext, &QObject::destroyed, [] { gManager = nullptr; });
    }
    return gManager;
}

bool WebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

class TImageDownload final : public QObject {
public:
    TImageDownload(const QUrl& url, const TMDImageDownloadLimits& limits, TMDDownloadCancelled cancelled,
                   TMDDownloadDone done)
        : QObject(gContext), FUrl(url), FLimits(limits), FCancelled(std::move(cancelled)), FDone(std::move(done)) {}

    void Start() {
        FStart.start();
        FTicker.setInterval(50);
        connect(&FTicker, &QTimer::timeout, this, [this] { Guard([this] { Tick(); }); });
        FTicker.start();
        Send();
    }

    void Deliver(const QByteArray& bytes, const QString& error) {
        if (FDelivered) return;
        FDelivered = true;
        FTicker.stop();
        try {
            FDone(bytes, error);
        } catch (...) {
        }
        deleteLater();
    }

private:
    // One request; redirects are followed here, one hop at a time. Neither
    // cookies nor credentials are ever sent: requests that need them fail.
    void Send() {
        FHopStart.start();
        FActivity.start();
        FSent = false;
        FBytes.clear();
        QNetworkRequest request(FUrl);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (FReply) FReply->deleteLater();
        FReply = Manager()->get(request);
        FReply->setParent(this);
        connect(FReply, &QNetworkReply::requestSent, this, [this] {
            FSent = true;
            FActivity.restart();
        });
        connect(FReply, &QNetworkReply::metaDataChanged, this, [this] { Guard([this] { MetaData(); }); });
        connect(FReply, &QNetworkReply::readyRead, this, [this] { Guard([this] { Data(); }); });
        connect(FReply, &QNetworkReply::downloadProgress, this, [this] { FActivity.restart(); });
        QNetworkReply* reply = FReply;
        connect(FReply, &QNetworkReply::finished, this, [this, reply] {
            if (reply == FReply) Guard([this] { Finished(); });
        });
    }

    // Nothing may unwind into the event loop.
    template <typename F>
    void Guard(F&& f) {
        try {
            f();
        } catch (...) {
            Fail(LookupText(SMDImageEmptyError));
        }
    }

    void Fail(const QString& error) {
        if (FDelivered) return;
        if (FFailure.isEmpty()) FFailure = error;
        if (FReply && FReply->isRunning()) FReply->abort();  // finishes synchronously
        Deliver({}, FFailure);
    }

    void MetaData() {
        FActivity.restart();
        const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) return;
        bool ok = false;
        const qint64 length = FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > kMDMaxImageBytes) Fail(LookupText(SMDImageBytesError));
    }

    void Data() {
        FActivity.restart();
        const qint64 room = kMDMaxImageBytes + 1 - FBytes.size();
        FBytes += FReply->read(room);
        if (FBytes.size() > kMDMaxImageBytes || FReply->bytesAvailable() > 0) Fail(LookupText(SMDImageBytesError));
    }

    // Follows a redirect to an http or https address (never from https to
    // http), without user information, at most MaxRedirects times.
    void Redirect(const QUrl& to) {
        ++FRedirects;
        const bool downgrade = FUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
        if (!to.isValid() || !WebScheme(to) || to.host().isEmpty() || !to.userInfo().isEmpty() || downgrade) {
            Fail(LookupText(SMDImageRedirectError));
            return;
        }
        if (FRedirects > FLimits.MaxRedirects) {
            Fail(LookupText(SMDImageRedirectLimit));
            return;
        }
        FUrl = to;
        Send();
    }

    void Tick() {
        if (FDelivered) return;
        if (FCancelled && FCancelled()) Fail(LookupText(SMDImageTimeout));
        else if (FStart.hasExpired(FLimits.DeadlineMs)) Fail(LookupText(SMDImageTimeout));
        else if (!FSent && FHopStart.hasExpired(FLimits.ConnectTimeoutMs)) Fail(LookupText(SMDImageTimeout));
        else if (FSent && FActivity.hasExpired(FLimits.ResponseTimeoutMs)) Fail(LookupText(SMDImageTimeout));
    }

    void Finished() {
        if (FDelivered) return;
        if (!FFailure.isEmpty()) {
            Deliver({}, FFailure);
            return;
        }
        const QVariant status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant target = FReply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (status.isValid() && status.toInt() >= 300 && status.toInt() <= 399 && target.isValid()) {
            Redirect(FUrl.resolved(target.toUrl()));
            return;
        }
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            Deliver({}, HTTPErrorText(status.toInt()));
            return;
        }
        if (FReply->error() != QNetworkReply::NoError) {
            Deliver({}, FReply->errorString());
            return;
        }
        Data();
        if (!FDelivered) Deliver(FBytes, QString());
    }

    QUrl FUrl;
    TMDImageDownloadLimits FLimits;
    TMDDownloadCancelled FCancelled;
    TMDDownloadDone FDone;
    QNetworkReply* FReply = nullptr;
    QTimer FTicker{this};
    QElapsedTimer FStart;
    QElapsedTimer FHopStart;
    QElapsedTimer FActivity;
    QByteArray FBytes;
    QString FFailure;
    int FRedirects = 0;
    bool FSent = false;
    bool FDelivered = false;
};

}  // namespace

QString HTTPErrorText(int status) {
    QString text = LookupText(SMDHTTPError);
    text.replace(QLatin1String("%d"), QString::number(status));
    return text;
}

void StartImageDownload(const QString& url, const TMDImageDownloadLimits& limits, TMDDownloadCancelled cancelled,
                        TMDDownloadDone done) {
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !WebScheme(parsed) || parsed.host().isEmpty()) {
        done({}, LookupText(SMDImagePathError));
        return;
    }
    // Credentials written into the address are not sent either.
    parsed.setUserInfo(QString());

    std::unique_lock guard(gNetworkLock);
    if (gNetworkStopped || !QCoreApplication::instance()) {
        guard.unlock();
        done({}, LookupText(SMDImageNoNetwork));
        return;
    }
    if (!gThread) {
        gThread = new QThread;
        gThread->setObjectName(QStringLiteral("Quenlith image downloads"));
        gContext = new QObject;
        gContext->moveToThread(gThread);
        QObject::connect(gThread, &QThread::finished, gContext, &QObject::deleteLater);
        gThread->start();
        qAddPostRoutine(StopImageNetwork);
    }
    const bool posted = QMetaObject::invokeMethod(
        gContext,
        [parsed, limits, cancelled, done] {
            TImageDownload* download = nullptr;
            try {
                download = new TImageDownload(parsed, limits, cancelled, done);
                download->Start();
            } catch (...) {
                try {
                    if (download) download->Deliver({}, LookupText(SMDImageNoNetwork));
                    else done({}, LookupText(SMDImageNoNetwork));
                } catch (...) {
                }
            }
        },
        Qt::QueuedConnection);
    guard.unlock();
    if (!posted) done({}, LookupText(SMDImageNoNetwork));
}

void StopImageNetwork() {
    QThread* thread;
    {
        std::lock_guard guard(gNetworkLock);
        gNetworkStopped = true;
        thread = gThread;
        gThread = nullptr;
        gContext = nullptr;
    }
    if (!thread) return;
    thread->quit();
    thread->wait();
    delete thread;
}

}  // namespace quenlith
