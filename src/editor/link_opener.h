#pragma once

// Opening the links of documents. Only http, https and mailto addresses are
// opened, and only in the form they parse to: the address is trimmed, parsed
// strictly, its parsed scheme checked (http and https need a host), and no
// control character may appear in it. What is opened is that parsed URL.

#include <QString>
#include <QUrl>

#include <functional>

namespace quenlith {

// The parsed URL of an openable address; False for anything else.
bool ParseOpenableLink(const QString& address, QUrl& url);

// Hands a URL to the desktop; False when it could not.
using TMDUrlOpener = std::function<bool(const QUrl& url)>;
// Replaces the desktop opener for the whole program (tests); empty restores it.
void SetUrlOpener(TMDUrlOpener opener);

// Raises EArgumentError ("Only http, https and mailto links can be opened.
// ...") for an address that is not openable and EInvalidOperation ("Could
// not open the link") when the desktop refuses it.
void OpenDocumentLink(const QString& address);

}  // namespace quenlith
