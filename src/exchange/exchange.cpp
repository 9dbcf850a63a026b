#include "exchange/exchange.h"

#include "markdown/images.h"
#include "markdown/session.h"

namespace quenlith {
namespace {

bool RewriteBlock(TMDBlock& block, const TReferenceMap& map) {
    TMDRuns runs = block.Runs();
    bool changed = false;
    for (TMDRun& run : runs) {
        // A linked image carries both a source and a destination; each is a
        // reference of its own kind.
        if (run.IsImage) {
            const QString mapped = map(run.ImageSource(), true);
            if (mapped != run.ImageSource()) {
                run.SetImageSource(mapped);
                changed = true;
            }
        }
        if (run.IsLink) {
            const QString mapped = map(run.LinkURL(), false);
            if (mapped != run.LinkURL()) {
                run.SetLinkURL(mapped);
                changed = true;
            }
        }
    }
    if (changed) block.SetRuns(runs);
    return changed;
}

// Cuts Text to at most MaxUnits UTF-16 units and MaxBytes bytes of UTF-8,
// never inside a surrogate pair.
QString CutOnCodePoint(const QString& text, qsizetype maxUnits, qsizetype maxBytes) {
    qsizetype units = 0;
    qsizetype bytes = 0;
    while (units < text.size()) {
        const QChar c = text.at(units);
        const bool pair = c.isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const qsizetype size = pair ? 4 : (c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3);
        if (units + width > maxUnits || bytes + size > maxBytes) break;
        units += width;
        bytes += size;
    }
    return text.left(units);
}

bool IsURLSafe(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool RewriteReferences(TMDDocument& document, const TReferenceMap& map) {
    bool changed = false;
    for (int i = 0; i < document.Count(); ++i) {
        TMDBlock* block = document.Block(i);
        if (block->Kind() == bkCode || block->Kind() == bkRaw) continue;
        if (TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) changed = RewriteBlock(*table->Cell(c), map) || changed;
        } else {
            changed = RewriteBlock(*block, map) || changed;
        }
    }
    return changed;
}

QString SafeFileName(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (u < 32 || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' || u == '>' || u == '?' ||
            u == '\\' || u == '|')
            c = QLatin1Char('_');
    }
    result = CutOnCodePoint(result.trimmed(), 80, 120);
    while (!result.isEmpty() && (result.back() == QLatin1Char(' ') || result.back() == QLatin1Char('.')))
        result.chop(1);
    if (result.isEmpty()) return QStringLiteral("document");
    const QString stem = result.section(QLatin1Char('.'), 0, 0).toUpper();
    const bool device = stem == QLatin1String("CON") || stem == QLatin1String("PRN") ||
                        stem == QLatin1String("AUX") || stem == QLatin1String("NUL");
    const bool port = stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
                      stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
    if (device || port) result.prepend(QLatin1Char('_'));
    return result;
}

QString MimeTypeForFile(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString extension = dot > slash ? fileName.mid(dot).toLower() : QString();
    if (extension == QLatin1String(".png")) return QStringLiteral("image/png");
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (extension == QLatin1String(".webp")) return QStringLiteral("image/webp");
    if (extension == QLatin1String(".svg")) return QStringLiteral("image/svg+xml");
    if (extension == QLatin1String(".pdf")) return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

void VisitReferences(const TMDDocument& document, const TReferenceVisitor& visit) {
    auto runsOf = [&visit](const TMDBlock& block) {
        for (const TMDRun& run : block.Runs()) {
            if (run.IsImage) visit(run.ImageSource(), true);
            if (run.IsLink) visit(run.LinkURL(), false);
        }
    };
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        if (block->Kind() == bkCode || block->Kind() == bkRaw) continue;
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) runsOf(*table->Cell(c));
        } else {
            runsOf(*block);
        }
    }
}

bool HasEmbeddedPNG(const TMDSession& session) {
    bool found = false;
    session.VisitDocuments([&found](const TMDDocument& document) {
        if (found) return;
        VisitReferences(document, [&found](const QString& reference, bool) {
            if (IsPNGDataURI(reference)) found = true;
        });
    });
    return found;
}

QString EncodeURLComponent(const QString& text) {
    QString out;
    out.reserve(text.size());
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (IsURLSafe(c)) {
            out += QChar(c);
        } else if (c == ' ') {
            out += QStringLiteral("%20");
        } else {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            const QByteArray utf8 = text.mid(i, pair ? 2 : 1).toUtf8();
            if (pair) ++i;
            for (const char byte : utf8) {
                const auto b = static_cast<unsigned char>(byte);
                out += QLatin1Char('%');
                out += QLatin1Char(hex[b >> 4]);
                out += QLatin1Char(hex[b & 15]);
            }
        }
    }
    return out;
}

bool IsLibraryReference(const QString& reference) {
    return reference.startsWith(QLatin1String(kLibraryPrefix), Qt::CaseInsensitive);
}

}  // namespace quenlith
