// Feeds arbitrary bytes to the clipboard readers (registered text entries and
// PNG images) and arbitrary text to paste detection. Refusals are expected;
// crashes and reads past the data are not.
#include "markdown/clipboard.h"
#include "markdown/paste.h"
#include "platform/errors.h"

#include <QMimeData>

#include <cstdint>

using namespace quenlith;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QMimeData mime;
    mime.setData(kMimeMarkdown, bytes);
    mime.setData(kMimeResourceBase, bytes.left(bytes.size() / 2));
    QString text, base;
    bool fromMarkdown = false;
    ReadTextFrom(mime, text, base, true, fromMarkdown);

    // The bytes as a PNG file, and behind a valid signature and header start.
    QByteArray png = bytes;
    if (!bytes.isEmpty() && (bytes.at(0) & 1))
        png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452") + bytes;
    QMimeData image;
    image.setData(kMimePNG, png);
    QByteArray out;
    try {
        ReadImagePNGFrom(image, out);
    } catch (const EQuenlithError&) {
    }

    const QString pasted = QString::fromUtf8(bytes);
    for (TMDPasteMode mode : {pmAuto, pmMarkdown, pmCode}) {
        TMDPasteMode detected = mode;
        bool keepStyles = false;
        BuildPasteFragment(pasted, mode, detected, (size & 1) == 0, keepStyles);
    }
    QString language;
    DetectCode(pasted, language);
    return 0;
}
