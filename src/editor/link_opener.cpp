#include "editor/link_opener.h"

#include "editor/input_strings.h"
#include "platform/errors.h"

#include <QDesktopServices>

namespace quenlith {

namespace {

TMDUrlOpener& Opener() {
    static TMDUrlOpener opener;
    return opener;
}

bool HasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
    }
    return false;
}

}  // namespace

bool ParseOpenableLink(const QString& address, QUrl& url) {
    url = QUrl();
    const QString text = address.trimmed();
    if (text.isEmpty() || HasControlCharacter(text)) return false;
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (parsed.host().isEmpty()) return false;
    } else if (scheme == QLatin1String("mailto")) {
        if (parsed.path().isEmpty()) return false;
    } else {
        return false;
    }
    url = parsed;
    return true;
}

void SetUrlOpener(TMDUrlOpener opener) { Opener() = std::move(opener); }

void OpenDocumentLink(const QString& address) {
    QUrl url;
    if (!ParseOpenableLink(address, url)) throw EArgumentError(LookupText(SMDLinkSchemeError));
    const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
    if (!opened) throw EInvalidOperation(LookupText(SMDLinkOpenError));
}

}  // namespace quenlith
