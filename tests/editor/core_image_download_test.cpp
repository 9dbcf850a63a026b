#include "editor/image_cache.h"
#include "editor/image_download.h"
#include "editor/strings.h"
#include "http_test_server.h"
#include "image_test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

using test::DocumentWithImages;
using test::PNGBytes;
using test::THttpRequest;
using test::THttpResponse;
using test::THttpTestServer;

THttpResponse PNGResponse(const THttpRequest& = {}) {
    THttpResponse r;
    r.Headers = {{"Content-Type", "image/png"}, {"Set-Cookie", "session=secret; Path=/"}};
    r.Body = PNGBytes(8, 6);
    return r;
}

THttpResponse Redirect(const QByteArray& location) {
    THttpResponse r;
    r.Status = 302;
    r.Headers = {{"Location", location}, {"Set-Cookie", "tracking=1; Path=/"}};
    return r;
}

class ImageDownloadTest : public ::testing::Test {
protected:
    // Loads the addresses through a cache that may download, and returns the
    // entry of each.
    QList<TMDImageData> Load(const QStringList& urls, const TMDImageDownloadLimits& limits = {}) {
        TMDImageCache cache;
        cache.SetDownloadLimits(limits);
        cache.Reset();
        cache.SetAllowRemote(true);
        cache.Schedule(*DocumentWithImages(QString(), urls));
        EXPECT_TRUE(cache.WaitUntilDone(20000));
        QList<TMDImageData> result;
        for (const QString& url : urls) result.append(cache.Read(url, QString()));
        return result;
    }
    TMDImageData LoadOne(const QString& url, const TMDImageDownloadLimits& limits = {}) {
        return Load({url}, limits).value(0);
    }
    THttpTestServer FServer;
};

TEST_F(ImageDownloadTest, DownloadsWithoutCookiesOrCredentials) {
    FServer.Route("/a.png", PNGResponse);
    FServer.Route("/start", [](const THttpRequest&) { return Redirect("/a.png"); });
    FServer.Route("/private.png", [](const THttpRequest& request) {
        if (request.Headers.contains("authorization")) return PNGResponse();
        THttpResponse r;
        r.Status = 401;
        r.Headers = {{"WWW-Authenticate", "Basic realm=\"images\""}};
        return r;
    });
    const QString credentials =
        QStringLiteral("http://user:password@127.0.0.1:%1/private.png").arg(FServer.Port());
    const QList<TMDImageData> first = Load({FServer.Url("/start")});
    const QList<TMDImageData> second = Load({FServer.Url("/a.png"), credentials});

    EXPECT_EQ(first[0].Status, imsReady) << first[0].Error.toStdString();
    EXPECT_EQ(first[0].Width, 8);
    EXPECT_EQ(second[0].Status, imsReady);
    EXPECT_EQ(second[1].Status, imsMissing);
    EXPECT_EQ(second[1].Error, HTTPErrorText(401));
    EXPECT_EQ(HTTPErrorText(401), QStringLiteral("HTTP 401"));
    ASSERT_GE(FServer.Requests().size(), 4);
    for (const THttpRequest& request : FServer.Requests()) {
        EXPECT_FALSE(request.Headers.contains("cookie")) << request.Path.toStdString();
        EXPECT_FALSE(request.Headers.contains("authorization")) << request.Path.toStdString();
    }
}

TEST_F(ImageDownloadTest, StatusAndSizeLimits) {
    FServer.Route("/announced", [](const THttpRequest&) {
        THttpResponse r;
        r.Headers = {{"Content-Length", QByteArray::number(kMDMaxImageBytes + 1)}};
        r.NoLength = true;
        return r;
    });
    FServer.Route("/endless", [](const THttpRequest&) {
        THttpResponse r;
        r.Body = QByteArray(kMDMaxImageBytes + 4096, 'x');
        r.NoLength = true;
        return r;
    });
    FServer.Route("/empty", [](const THttpRequest&) { return THttpResponse(); });
    const QList<TMDImageData> results =
        Load({FServer.Url("/missing.png"), FServer.Url("/announced"), FServer.Url("/endless"), FServer.Url("/empty")});
    EXPECT_EQ(results[0].Error, QStringLiteral("HTTP 404"));
    EXPECT_EQ(results[1].Error, LookupText(SMDImageBytesError));
    EXPECT_EQ(results[2].Error, LookupText(SMDImageBytesError));
    EXPECT_EQ(results[3].Error, LookupText(SMDImageEmptyError));
    for (const TMDImageData& data : results) EXPECT_EQ(data.Status, imsMissing);
}

TEST_F(ImageDownloadTest, RedirectsOnlyToWebAddressesAndAtMostFive) {
    QTemporaryDir dir;
    const QString local = test::WriteFile(dir.filePath(QStringLiteral("local.png")), PNGBytes(3, 3));
    FServer.Route("/to-file", [&](const THttpRequest&) { return Redirect("file://" + local.toUtf8()); });
    FServer.Route("/to-ftp", [](const THttpRequest&) { return Redirect("ftp://127.0.0.1/a.png"); });
    FServer.Route("/to-data", [](const THttpRequest&) {
        return Redirect("data:image/png;base64," + PNGBytes(3, 3).toBase64());
    });
    FServer.Route("/a.png", PNGResponse);
    for (int i = 0; i < 6; ++i) {
        const QByteArray next = i == 5 ? QByteArray("/a.png") : "/hop" + QByteArray::number(i + 1);
        FServer.Route("/hop" + QByteArray::number(i), [next](const THttpRequest&) { return Redirect(next); });
    }
    const QList<TMDImageData> results = Load({FServer.Url("/to-file"), FServer.Url("/to-ftp"),
                                              FServer.Url("/to-data"), FServer.Url("/hop1"), FServer.Url("/hop0")});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].Status, imsMissing) << i;
        EXPECT_EQ(results[i].Error, LookupText(SMDImageRedirectError)) << i;
    }
    EXPECT_EQ(results[3].Status, imsReady) << results[3].Error.toStdString();  // five redirects
    EXPECT_EQ(results[4].Status, imsMissing);                                   // six
    EXPECT_EQ(results[4].Error, LookupText(SMDImageRedirectLimit));
}

TEST_F(ImageDownloadTest, SilentAndSlowServersRunOutOfTime) {
    FServer.Route("/silent", [](const THttpRequest&) {
        THttpResponse r;
        r.Silent = true;
        return r;
    });
    // Every byte arrives well within the response timeout; only the overall
    // deadline ends it.
    FServer.Route("/trickle", [](const THttpRequest&) {
        THttpResponse r = PNGResponse();
        r.TrickleMs = 50;
        return r;
    });
    TMDImageDownloadLimits limits;
    limits.ResponseTimeoutMs = 400;
    limits.DeadlineMs = 1200;
    QElapsedTimer timer;
    timer.start();
    const QList<TMDImageData> results = Load({FServer.Url("/silent"), FServer.Url("/trickle")}, limits);
    EXPECT_LT(timer.elapsed(), 15000);
    for (const TMDImageData& data : results) {
        EXPECT_EQ(data.Status, imsMissing);
        EXPECT_EQ(data.Error, LookupText(SMDImageTimeout));
    }
}

}  // namespace
}  // namespace quenlith
