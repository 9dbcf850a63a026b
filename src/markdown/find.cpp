#include "markdown/find.h"

#include "markdown/session.h"

namespace quenlith {

namespace {

TMDPosition MatchEnd(const TMDTextMatch& m) {
    return TMDPosition(m.Position.Block, m.Position.Cell, m.Position.Offset + m.Count);
}

void FindInLeaf(const TMDBlock& leaf, int block, int cell, const QString& query, TMDSearchOptions options,
                QVector<TMDTextMatch>& out) {
    const QString text = leaf.Text();
    const int length = static_cast<int>(text.size());
    const int count = static_cast<int>(query.size());
    if (count > length) return;
    const bool matchCase = (options & SearchOptionBit(soMatchCase)) != 0;
    const bool wholeWord = (options & SearchOptionBit(soWholeWord)) != 0;
    const QChar first = query.at(0);
    // A cheap test of the first unit before the full comparison; surrogates
    // fold as whole code points, so they skip the shortcut.
    const bool quickFirst = !first.isSurrogate();
    const QChar firstFolded = first.toCaseFolded();
    const QStringView view(text);
    int offset = 0;
    while (offset + count <= length) {
        bool match = false;
        const QChar c = text.at(offset);
        const bool candidate = !quickFirst || (matchCase ? c == first : c.toCaseFolded() == firstFolded);
        if (candidate) {
            const QStringView piece = view.mid(offset, count);
            match = matchCase ? piece == query : piece.compare(query, Qt::CaseInsensitive) == 0;
            const int end = offset + count;
            if (match && ClampToCodePoint(text, end) != end) match = false;
            if (match && wholeWord) {
                if (offset > 0 && CharClass(text, offset - 1) == 1) match = false;
                if (end < length && CharClass(text, end) == 1) match = false;
            }
        }
        if (match) {
            TMDTextMatch m;
            m.Position = TMDPosition(block, cell, offset);
            m.Count = count;
            m.Expected = text.mid(offset, count);
            m.LeafID = leaf.ID();
            m.Revision = leaf.Revision();
            out.append(m);
            offset += count;
        } else {
            offset = NextCodePoint(text, offset);
        }
    }
}

}  // namespace

QVector<TMDTextMatch> FindMatches(const TMDDocument& document, const QString& input, TMDSearchOptions options) {
    QVector<TMDTextMatch> out;
    const QString query = NormalizeNewlines(input);
    if (query.isEmpty() || query.contains(QChar(0)) || query.contains(kObjectChar)) return out;
    for (int b = 0; b < document.Count(); ++b) {
        const TMDBlock* block = document.Block(b);
        if (const TMDTable* table = block->Table()) {
            for (int c = 0; c < table->CellCount(); ++c) FindInLeaf(*table->Cell(c), b, c, query, options, out);
        } else {
            FindInLeaf(*block, b, -1, query, options, out);
        }
    }
    return out;
}

bool FindNextMatch(TMDSession& session, const QString& query, TMDSearchOptions options, bool backwards,
                   bool& wrapped) {
    wrapped = false;
    const QVector<TMDTextMatch> matches = FindMatches(session.Document(), query, options);
    if (matches.isEmpty()) return false;
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    const TMDTextMatch* chosen = nullptr;
    if (!backwards) {
        for (const TMDTextMatch& m : matches)
            if (m.Position.Compare(e) >= 0) {
                chosen = &m;
                break;
            }
        if (!chosen) {
            chosen = &matches.first();
            wrapped = true;
        }
    } else {
        for (qsizetype i = matches.size() - 1; i >= 0; --i)
            if (MatchEnd(matches.at(i)).Compare(s) <= 0) {
                chosen = &matches.at(i);
                break;
            }
        if (!chosen) {
            chosen = &matches.last();
            wrapped = true;
        }
    }
    session.SetSelection(chosen->Position, MatchEnd(*chosen));
    return true;
}

bool ReplaceCurrentMatch(TMDSession& session, const QString& query, const QString& replacement,
                         TMDSearchOptions options) {
    if (!session.HasSelection()) return false;
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    for (const TMDTextMatch& m : FindMatches(session.Document(), query, options))
        if (m.Position == s && MatchEnd(m) == e) return session.ReplaceMatches({m}, replacement) > 0;
    return false;
}

int ReplaceAllMatches(TMDSession& session, const QString& query, const QString& replacement,
                      TMDSearchOptions options) {
    return session.ReplaceMatches(FindMatches(session.Document(), query, options), replacement);
}

}  // namespace quenlith
