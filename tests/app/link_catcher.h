#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace quenlith::test {

// Receives the URLs QDesktopServices would hand to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

}  // namespace quenlith::test
