#pragma once

// Remote images: downloads on one process-wide network thread through
// QNetworkAccessManager, without cookies or credentials, with connection,
// response and overall time limits, at most 8 MiB, and redirects only to
// http and https.

#include "editor/image_cache.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace quenlith {

// Called once, on the network thread: the bytes on success, else an error.
using TMDDownloadDone = std::function<void(const QByteArray& bytes, const QString& error)>;
// Polled while the download runs; True abandons it.
using TMDDownloadCancelled = std::function<bool()>;

// Starts downloading URL (an http or https address). Done is called exactly
// once, also when the download cannot start.
void StartImageDownload(const QString& url, const TMDImageDownloadLimits& limits, TMDDownloadCancelled cancelled,
                        TMDDownloadDone done);

// Ends the network thread (abandoning running downloads) and waits for it.
// Runs by itself when the application object goes away.
void StopImageNetwork();

// "HTTP %d" with the status code.
QString HTTPErrorText(int status);

}  // namespace quenlith
