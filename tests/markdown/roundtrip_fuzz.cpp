// Fuzz target: any bytes, read as Markdown, must round-trip through the
// writer and must never crash the reader (plain and fragment mode).
#include "roundtrip_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = quenlith::roundtrip::CheckRoundTrip(text);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "round trip failed: %s\n--- input:\n%s\n", problem.toUtf8().constData(),
                     text.toUtf8().constData());
        std::abort();
    }
    bool pathsFound = false;
    quenlith::ReadMarkdownFragment(text, pathsFound);
    return 0;
}
