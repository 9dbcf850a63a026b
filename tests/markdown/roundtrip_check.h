#pragma once

// Compares two documents the way the reader/writer contract promises: same
// blocks, runs, styles, links, images, list structure, table alignments and
// empty paragraphs. Returns an empty string when they agree, else where they
// first differ.

#include "markdown/codec.h"

#include <QHash>
#include <QString>

namespace quenlith::roundtrip {

inline QString DescribeRuns(const TMDRuns& runs) {
    QString out;
    for (const TMDRun& r : runs) {
        out += QStringLiteral("[%1|s%2%3%4]")
                   .arg(r.Text)
                   .arg(r.Styles)
                   .arg(r.IsLink ? QStringLiteral("|link:") + r.LinkURL() + QLatin1Char(' ') + r.LinkTitle() : QString())
                   .arg(r.IsImage ? QStringLiteral("|img:") + r.ImageSource() + QLatin1Char(' ') + r.ImageAlt() +
                                        QLatin1Char(' ') + r.ImageTitle()
                                  : QString());
    }
    return out;
}

inline QString CompareDocuments(const TMDDocument& a, const TMDDocument& b) {
    if (a.Count() != b.Count()) return QStringLiteral("block count %1 vs %2").arg(a.Count()).arg(b.Count());
    const auto planA = a.ListPlan();
    const auto planB = b.ListPlan();
    QHash<std::int64_t, int> indexA, indexB;
    for (int i = 0; i < a.Count(); ++i) indexA.insert(a.Block(i)->ID(), i);
    for (int i = 0; i < b.Count(); ++i) indexB.insert(b.Block(i)->ID(), i);
    for (int i = 0; i < a.Count(); ++i) {
        const TMDBlock* x = a.Block(i);
        const TMDBlock* y = b.Block(i);
        const QString where = QStringLiteral("block %1: ").arg(i);
        if (x->Kind() != y->Kind()) return where + QStringLiteral("kind %1 vs %2").arg(x->Kind()).arg(y->Kind());
        if (x->Runs() != y->Runs()) return where + DescribeRuns(x->Runs()) + QStringLiteral(" vs ") + DescribeRuns(y->Runs());
        if (x->ListLevel() != y->ListLevel()) return where + QStringLiteral("level");
        if (indexA.value(x->ListOwnerID(), -1) != indexB.value(y->ListOwnerID(), -1)) return where + QStringLiteral("owner");
        if (x->Info() != y->Info()) return where + QStringLiteral("info");
        if (x->EmptyCodeLine() != y->EmptyCodeLine()) return where + QStringLiteral("empty code line");
        if (planA[i].Level != planB[i].Level || planA[i].ParentIndex != planB[i].ParentIndex)
            return where + QStringLiteral("list plan");
        if (x->Kind() == bkNumber && planA[i].Number != planB[i].Number) return where + QStringLiteral("number");
        if (x->Table()) {
            const TMDTable* s = x->Table();
            const TMDTable* t = y->Table();
            if (s->Rows() != t->Rows() || s->Columns() != t->Columns()) return where + QStringLiteral("table shape");
            for (int c = 0; c < s->Columns(); ++c)
                if (s->Alignment(c) != t->Alignment(c)) return where + QStringLiteral("alignment");
            for (int c = 0; c < s->CellCount(); ++c)
                if (s->Cell(c)->Runs() != t->Cell(c)->Runs())
                    return where + QStringLiteral("cell %1: ").arg(c) + DescribeRuns(s->Cell(c)->Runs()) +
                           QStringLiteral(" vs ") + DescribeRuns(t->Cell(c)->Runs());
        }
    }
    return {};
}

// Checks the whole contract for one text: reading what the writer wrote
// gives the same document, writing is stable, and the text handed over in
// pieces or as UTF-8 is the same text.
inline QString CheckRoundTrip(const QString& text) {
    const auto first = ReadMarkdown(text);
    const QString written = WriteMarkdown(*first);
    QString pieces;
    WriteMarkdownTo(*first, [&pieces](QStringView piece) { pieces += piece; });
    if (pieces != written)
        return QStringLiteral("pieces differ\n--- whole:\n") + written + QStringLiteral("\n--- pieces:\n") + pieces;
    if (WriteMarkdownBytes(*first) != written.toUtf8()) return QStringLiteral("UTF-8 bytes differ\n--- whole:\n") + written;
    const auto second = ReadMarkdown(written);
    const QString diff = CompareDocuments(*first, *second);
    if (!diff.isEmpty()) return diff + QStringLiteral("\n--- written:\n") + written;
    const QString rewritten = WriteMarkdown(*second);
    if (rewritten != written)
        return QStringLiteral("unstable writing\n--- first:\n") + written + QStringLiteral("\n--- second:\n") + rewritten;
    return {};
}

}  // namespace quenlith::roundtrip
