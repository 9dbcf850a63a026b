// The Markdown writer: one canonical form that the reader reads back into
// the same document.

#include "markdown/codec.h"
#include "platform/durable_file.h"

#include <algorithm>

namespace quenlith {
namespace {

// White space the writer puts into the text as it is (a line feed is always
// written as an entity).
bool IsEdgeSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

void AppendSpaceEntities(QString& out, const QString& text) {
    for (QChar c : text) out += c == QLatin1Char('\t') ? QLatin1String("&#9;") : QLatin1String("&#32;");
}

bool NeedsEscape(QChar c) {
    switch (c.unicode()) {
    case '!': case '#': case '&': case ')': case '*': case '+': case '-': case '.': case '<': case '=':
    case '>': case '[': case '\\': case ']': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

int LongestRun(const QString& s, QChar c) {
    int longest = 0, current = 0;
    for (QChar ch : s) {
        current = ch == c ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

// Plain text escaped so that the reader gives it back unchanged.
void AppendEscaped(QString& out, const QString& text) {
    const bool mayHavePlaceholder = text.contains(QLatin1Char('{'));
    int from = 0, first = 0, after = 0;
    int nextFirst = -1, nextAfter = -1;
    auto findNext = [&]() {
        if (mayHavePlaceholder && FindPlaceholder(text, from, first, after)) {
            nextFirst = first;
            nextAfter = after;
        } else {
            nextFirst = nextAfter = -1;
        }
    };
    findNext();
    const int n = static_cast<int>(text.size());
    const QChar* data = text.constData();
    int plainStart = 0;  // characters copied as they are are appended in one go
    auto flushPlain = [&](int upTo) {
        if (upTo > plainStart) out.append(data + plainStart, upTo - plainStart);
    };
    for (int i = 0; i < n; ++i) {
        if (i == nextFirst) {
            flushPlain(i);
            out.append(data + nextFirst, nextAfter - nextFirst);
            i = nextAfter - 1;
            plainStart = nextAfter;
            findNext();
            continue;
        }
        const QChar c = data[i];
        if (c == QLatin1Char('\n')) {
            flushPlain(i);
            out += QLatin1String("&#10;");
            plainStart = i + 1;
        } else if (NeedsEscape(c)) {
            flushPlain(i);
            out += QLatin1Char('\\');
            out += c;
            plainStart = i + 1;
        } else if (c == QLatin1Char('{') && i + 1 < n && data[i + 1] == QLatin1Char('{')) {
            // "{{" that is no placeholder here would be taken for one by the
            // reader when the rest of the line happens to close it.
            flushPlain(i);
            out += QLatin1String("\\{");
            plainStart = i + 1;
        }
    }
    flushPlain(n);
}

QString CodeSpan(const QString& text) {
    const QString ticks(LongestRun(text, QLatin1Char('`')) + 1, QLatin1Char('`'));
    bool allSpaces = true;
    for (QChar c : text)
        if (c != QLatin1Char(' ')) allSpaces = false;
    const bool pad = text.startsWith(QLatin1Char('`')) || text.endsWith(QLatin1Char('`')) ||
                     (text.startsWith(QLatin1Char(' ')) && text.endsWith(QLatin1Char(' ')) && !allSpaces);
    QString out = ticks;
    if (pad) out += QLatin1Char(' ');
    out += text;
    if (pad) out += QLatin1Char(' ');
    out += ticks;
    return out;
}

// Backticks are escaped too: on one written line, a backtick in a
// destination could otherwise pair with a later code span.
void AppendDestination(QString& out, const QString& url) {
    out += QLatin1Char('<');
    for (QChar c : url) {
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\\') ||
            c == QLatin1Char('|') || c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('>');
}

void AppendTitle(QString& out, const QString& title) {
    if (title.isEmpty()) return;
    out += QLatin1String(" \"");
    for (QChar c : title) {
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\\') ||
            c == QLatin1Char('|') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

void AppendInline(QString& out, const TMDRuns& runs);

QString ImageSyntax(const TMDRun& run) {
    QString image = QStringLiteral("![");
    AppendEscaped(image, run.ImageAlt);
    image += QLatin1String("](");
    AppendDestination(image, run.ImageSource);
    AppendTitle(image, run.ImageTitle);
    image += QLatin1Char(')');
    return image;
}

// Inline Markdown of a run list with emphasis. Markers are kept as a
// stack so that a style that goes on stays open around the next one, and
// white space at the edge of a styled stretch stays outside its markers (the
// reader needs a non-space character after an opener and before a closer).
void AppendEmphasized(QString& out, const TMDRuns& runs) {
    enum PieceKind { pkText, pkSpace, pkCode, pkImage, pkLink };
    struct Piece {
        QString text;
        TMDStyles styles;
        PieceKind kind;
        TMDRuns label;  // a link's label runs, without the link
        QString url, title;
    };
    constexpr TMDStyles kEmphasis = StyleBit(msBold) | StyleBit(msItalic);
    std::vector<Piece> pieces;
    for (int r = 0; r < runs.size(); ++r) {
        const TMDRun& run = runs.at(r);
        if (run.IsLink) {
            int end = r;
            Piece link{QString(), kEmphasis, pkLink, LinkLabel(runs, r, end), run.LinkURL, run.LinkTitle};
            for (const TMDRun& inner : link.label) link.styles &= inner.Styles;
            pieces.push_back(std::move(link));
            r = end - 1;
            continue;
        }
        if (run.IsImage) {
            pieces.push_back({ImageSyntax(run), static_cast<TMDStyles>(run.Styles & kEmphasis), pkImage, {}, {}, {}});
            continue;
        }
        if (HasStyle(run.Styles, msCode)) {
            const TMDStyles withoutCode = run.Styles & static_cast<TMDStyles>(~StyleBit(msCode));
            const QStringList lines = run.Text.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0) pieces.push_back({QStringLiteral("\n"), withoutCode, pkText, {}, {}, {}});
                if (!lines.at(i).isEmpty()) pieces.push_back({lines.at(i), run.Styles, pkCode, {}, {}, {}});
            }
            continue;
        }
        const int n = static_cast<int>(run.Text.size());
        int lead = 0;
        while (lead < n && IsEdgeSpace(run.Text.at(lead))) ++lead;
        int trail = n;
        while (trail > lead && IsEdgeSpace(run.Text.at(trail - 1))) --trail;
        if (lead > 0) pieces.push_back({run.Text.left(lead), run.Styles, pkSpace, {}, {}, {}});
        if (trail > lead) pieces.push_back({run.Text.mid(lead, trail - lead), run.Styles, pkText, {}, {}, {}});
        if (trail < n) pieces.push_back({run.Text.mid(trail), run.Styles, pkSpace, {}, {}, {}});
    }

    // A link takes over the emphasis its whole label shares only where a
    // neighbour goes on with it; otherwise the label carries its own markers.
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        if (piece.kind != pkLink) continue;
        TMDStyles around = 0;
        if (i > 0) around |= pieces[i - 1].styles;
        if (i + 1 < pieces.size() && pieces[i + 1].kind != pkLink) around |= pieces[i + 1].styles;
        piece.styles &= static_cast<TMDStyles>(around & kEmphasis);
        for (TMDRun& inner : piece.label) inner.Styles &= static_cast<TMDStyles>(~piece.styles);
        piece.text = QStringLiteral("[");
        AppendInline(piece.text, piece.label);
        piece.text += QLatin1String("](");
        AppendDestination(piece.text, piece.url);
        AppendTitle(piece.text, piece.title);
        piece.text += QLatin1Char(')');
    }

    // The emphasis of the next piece that is not edge white space.
    std::vector<TMDStyles> nextStyles(pieces.size() + 1, 0);
    for (int i = static_cast<int>(pieces.size()) - 1; i >= 0; --i)
        nextStyles[i] = pieces[i].kind == pkSpace ? nextStyles[i + 1] : static_cast<TMDStyles>(pieces[i].styles & kEmphasis);

    QVector<TMDStyle> stack;
    auto openSet = [&]() {
        TMDStyles set = 0;
        for (TMDStyle st : stack) set |= StyleBit(st);
        return set;
    };
    auto closeTo = [&](TMDStyles keep) {
        while (!stack.isEmpty() && (openSet() & ~keep) != 0) {
            out += stack.last() == msBold ? QLatin1String("**") : QLatin1String("*");
            stack.removeLast();
        }
    };
    // The styles still open after closing down to Keep: markers close from
    // the top, so one that must close takes every marker above it along.
    auto KeptOpen = [&](TMDStyles keep) {
        TMDStyles kept = 0;
        for (TMDStyle st : stack) {
            if (!HasStyle(keep, st)) break;
            kept |= StyleBit(st);
        }
        return kept;
    };
    int pendingCode = -1;  // adjacent code pieces are written as one span
    QString codeText;
    auto flushCode = [&]() {
        if (pendingCode < 0) return;
        out += CodeSpan(codeText);
        codeText.clear();
        pendingCode = -1;
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const TMDStyles want = piece.styles & kEmphasis;
        if (piece.kind == pkSpace) {
            flushCode();
            // Plain white space when its emphasis is already open and goes
            // on after it; otherwise written as entities inside markers.
            if ((want & ~nextStyles[i + 1]) == 0 && KeptOpen(want) == want) {
                closeTo(want);
                out += piece.text;
                continue;
            }
        }
        if (piece.kind == pkCode && pendingCode >= 0 && openSet() == want) {
            codeText += piece.text;
            continue;
        }
        flushCode();
        closeTo(want);
        for (TMDStyle st : {msBold, msItalic}) {
            if (HasStyle(want, st) && !stack.contains(st)) {
                out += st == msBold ? QLatin1String("**") : QLatin1String("*");
                stack.append(st);
            }
        }
        switch (piece.kind) {
        case pkCode:
            pendingCode = static_cast<int>(i);
            codeText = piece.text;
            break;
        case pkImage:
        case pkLink: out += piece.text; break;
        case pkSpace: AppendSpaceEntities(out, piece.text); break;
        case pkText: AppendEscaped(out, piece.text); break;
        }
    }
    flushCode();
    closeTo(0);
}

void AppendInline(QString& out, const TMDRuns& runs) { AppendEmphasized(out, runs); }

// Replaces spaces and tabs at both ends by entities (the reader trims there).
QString ProtectEdges(const QString& text) {
    const int n = static_cast<int>(text.size());
    int lead = 0;
    while (lead < n && (text.at(lead) == QLatin1Char(' ') || text.at(lead) == QLatin1Char('\t'))) ++lead;
    int trail = n;
    while (trail > lead && (text.at(trail - 1) == QLatin1Char(' ') || text.at(trail - 1) == QLatin1Char('\t')))
        --trail;
    if (lead == 0 && trail == n) return text;
    auto entity = [](QChar c) { return c == QLatin1Char(' ') ? QStringLiteral("&#32;") : QStringLiteral("&#9;"); };
    QString out;
    for (int i = 0; i < lead; ++i) out += entity(text.at(i));
    out += QStringView(text).mid(lead, trail - lead);
    for (int i = trail; i < n; ++i) out += entity(text.at(i));
    return out;
}

// Inline text of a paragraph, heading or list item, protected so that the
// reader does not take its start for indented code.
QString BlockInlineText(const TMDRuns& runs) {
    QString text;
    AppendInline(text, runs);
    if (text.startsWith(QLatin1String("    "))) text.replace(0, 1, QStringLiteral("&#32;"));
    else if (text.startsWith(QLatin1Char('\t'))) text.replace(0, 1, QStringLiteral("&#9;"));
    return text;
}

QString CellText(const TMDRuns& runs) {
    TMDRuns cell = runs;
    for (TMDRun& run : cell)
        if (HasStyle(run.Styles, msCode)) run.Text.replace(QLatin1String("|"), QLatin1String("\\|"));
    QString text;
    AppendInline(text, cell);
    return ProtectEdges(text);
}

QString WriteCode(const TMDBlock& block) {
    const QString text = block.Text();
    QString fence;
    if (block.Info().contains(QLatin1Char('`')))
        fence = QString(std::max(3, LongestRun(text, QLatin1Char('~')) + 1), QLatin1Char('~'));
    else
        fence = QString(std::max(3, LongestRun(text, QLatin1Char('`')) + 1), QLatin1Char('`'));
    QString out = fence + block.Info() + QLatin1Char('\n');
    if (!text.isEmpty()) out += text + QLatin1Char('\n');
    else if (block.EmptyCodeLine()) out += QLatin1Char('\n');
    out += fence;
    return out;
}

QString WriteTable(const TMDTable& table) {
    QString out;
    for (int r = 0; r < table.Rows(); ++r) {
        if (r > 0) out += QLatin1Char('\n');
        out += QLatin1Char('|');
        for (int c = 0; c < table.Columns(); ++c) {
            out += QLatin1Char(' ');
            out += CellText(table.Cell(table.Index(r, c))->Runs());
            out += QLatin1String(" |");
        }
        if (r == 0) {
            out += QLatin1String("\n|");
            for (int c = 0; c < table.Columns(); ++c) {
                switch (table.Alignment(c)) {
                case caLeft: out += QLatin1String(" :---"); break;
                case caCenter: out += QLatin1String(" :---:"); break;
                case caRight: out += QLatin1String(" ---:"); break;
                case caDefault: out += QLatin1String(" ---"); break;
                }
                out += QLatin1String(" |");
            }
        }
    }
    return out;
}

QString WriteBlock(const TMDBlock& block, const TMDListInfo& info) {
    QString text;
    switch (block.Kind()) {
    case bkCode: text = WriteCode(block); break;
    case bkRaw: text = block.Text(); break;
    case bkTable: text = WriteTable(*block.Table()); break;
    case bkThematicBreak: text = QStringLiteral("---"); break;
    case bkBullet:
        text = QString(info.IndentColumns, QLatin1Char(' ')) + QLatin1String("- ") + BlockInlineText(block.Runs());
        break;
    case bkNumber:
        text = QString(info.IndentColumns, QLatin1Char(' ')) + QString::number(info.Number) + QLatin1String(". ") +
               BlockInlineText(block.Runs());
        break;
    case bkParagraph:
        // Any leading white space of a paragraph is protected: after a list
        // (even several blocks later) an indented line would continue it.
        text = BlockInlineText(block.Runs());
        if (text.startsWith(QLatin1Char(' '))) text.replace(0, 1, QStringLiteral("&#32;"));
        break;
    default: {
        // Headings: the reader trims heading text, so edge white space is
        // written as entities.
        QString inline_;
        AppendInline(inline_, block.Runs());
        text = QString(HeadingLevel(block.Kind()), QLatin1Char('#')) + QLatin1Char(' ') + ProtectEdges(inline_);
        break;
    }
    }
    if (block.ListOwnerID() != 0 && info.IndentColumns > 0) {
        const QString indent(info.IndentColumns, QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        text.prepend(indent);
    }
    return text;
}

}  // namespace

QString WriteInlineMarkdown(const TMDRuns& runs) {
    QString out;
    AppendInline(out, runs);
    return out;
}

QString WriteMarkdown(const TMDDocument& document) {
    const int count = document.Count();
    if (count == 0) return QString();
    if (count == 1) {
        const TMDBlock* only = document.Block(0);
        if (only->Kind() == bkParagraph && only->Runs().isEmpty() && only->ListOwnerID() == 0) return QString();
    }
    const std::vector<TMDListInfo> plan = document.ListPlan();
    QString out;
    for (int i = 0; i < count; ++i) {
        const TMDBlock* block = document.Block(i);
        if (i > 0) {
            const bool bothItems = IsListItemKind(block->Kind()) && IsListItemKind(document.Block(i - 1)->Kind());
            out += bothItems ? QLatin1String("\n") : QLatin1String("\n\n");
        }
        out += WriteBlock(*block, plan[i]);
    }
    if (!out.isEmpty()) out += QLatin1Char('\n');
    return out;
}

void WriteMarkdownFile(const QString& fileName, const TMDDocument& document) {
    WriteFileDurably(fileName, WriteMarkdown(document).toUtf8());
}

}  // namespace quenlith
