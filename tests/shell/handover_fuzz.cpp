// Feeds arbitrary bytes to the hand-over frame parser and payload decoder, as
// a received frame and as payload text, and checks what an accepted payload
// may contain.
#include "shell/file_open.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkDecoded(const QString& text) {
    QStringList paths;
    if (!quenlith::DecodeFileOpenPayload(text, paths)) {
        check(paths.isEmpty());
        return;
    }
    check(paths.size() <= quenlith::kFileOpenMaxPaths);
    for (const QString& path : paths) {
        check(path.startsWith(QLatin1Char('/')));
        for (QChar c : path) check(c.unicode() >= 0x20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString payload;
    if (quenlith::ParseFileOpenFrame(bytes, payload)) {
        check((payload.size() + 1) * 2 + quenlith::kFileOpenHeaderBytes == bytes.size());
        checkDecoded(payload);
    }
    checkDecoded(QString::fromUtf8(bytes));
    return 0;
}
