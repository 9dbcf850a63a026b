#include "markdown/paths.h"

#include <algorithm>

namespace quenlith {
namespace {

bool StartsWithCI(const QString& s, const char* prefix) {
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// The text after the last "/" or "\" (the whole text without one).
QString LastSegment(const QString& s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (IsSeparator(s.at(i))) return s.mid(i + 1);
    return s;
}

bool IsQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// Length of the drive prefix ("C:\", "\\?\C:/", ...) or 0.
int DrivePrefixLength(const QString& s) {
    int i = 0;
    if (s.startsWith(QLatin1String("\\\\?\\")) || s.startsWith(QLatin1String("\\\\.\\"))) i = 4;
    if (i + 2 < s.size() && IsAsciiLetter(s.at(i)) && s.at(i + 1) == QLatin1Char(':') && IsSeparator(s.at(i + 2)))
        return i + 3;
    return 0;
}

bool EnclosedIn(const QString& s, const QString& marker) {
    return s.size() >= 2 * marker.size() && s.startsWith(marker) && s.endsWith(marker);
}

bool HasForbiddenPathChars(const QString& s, int driveColon) {
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            return true;
        if (c == QLatin1Char(':') && i != driveColon) return true;
    }
    return false;
}

bool IsTokenChar(QChar c) {
    if (c.isSpace() || c.unicode() < 32 || c.unicode() == 127) return false;
    switch (c.unicode()) {
    case '"': case ',': case ';': case '<': case '>': case '`': case '|':
        return false;
    default:
        return true;
    }
}

QChar ClosingBracket(QChar open) {
    switch (open.unicode()) {
    case '(': return QLatin1Char(')');
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    default: return QChar();
    }
}

// Trims a token's edges: trailing punctuation, enclosing brackets, equal
// emphasis runs and unpaired closing brackets. Start/length index the text.
void TrimToken(const QString& text, int& start, int& length) {
    bool changed = true;
    while (changed && length > 0) {
        changed = false;
        while (length > 0) {
            const QChar c = text.at(start + length - 1);
            if (c == QLatin1Char('!') || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(':') ||
                c == QLatin1Char(';') || c == QLatin1Char('?')) {
                --length;
                changed = true;
            } else {
                break;
            }
        }
        if (length >= 2) {
            const QChar close = ClosingBracket(text.at(start));
            if (!close.isNull() && text.at(start + length - 1) == close) {
                ++start;
                length -= 2;
                changed = true;
                continue;
            }
        }
        for (QChar m : {QLatin1Char('*'), QLatin1Char('_'), QLatin1Char('~')}) {
            int lead = 0, trail = 0;
            while (lead < length && text.at(start + lead) == m) ++lead;
            while (trail < length - lead && text.at(start + length - 1 - trail) == m) ++trail;
            const int n = std::min(lead, trail);
            if (n > 0 && lead < length) {
                start += n;
                length -= 2 * n;
                changed = true;
            }
        }
        if (length > 0) {
            const QChar last = text.at(start + length - 1);
            QChar open;
            if (last == QLatin1Char(')')) open = QLatin1Char('(');
            else if (last == QLatin1Char(']')) open = QLatin1Char('[');
            else if (last == QLatin1Char('}')) open = QLatin1Char('{');
            if (!open.isNull()) {
                int balance = 0;
                for (int i = start; i < start + length; ++i) {
                    if (text.at(i) == open) ++balance;
                    else if (text.at(i) == last) --balance;
                }
                if (balance < 0) {
                    --length;
                    changed = true;
                }
            }
        }
    }
}

}  // namespace

bool IsWebAddress(const QString& text) {
    for (const char* scheme : {"http:", "https:", "ftp:"}) {
        if (StartsWithCI(text, scheme)) {
            const int n = static_cast<int>(qstrlen(scheme));
            return n < text.size() && IsSeparator(text.at(n));
        }
    }
    if (StartsWithCI(text, "www.")) {
        for (int i = 4; i < text.size(); ++i)
            if (IsSeparator(text.at(i))) return true;
        return false;
    }
    return text.startsWith(QLatin1String("//")) && text.size() > 2;
}

bool IsLikelyPath(const QString& input) {
    for (QChar c : input)
        if (c.unicode() < 32 || c.unicode() == 127) return false;
    QString s = input.trimmed();
    bool quoted = false;
    if (s.size() >= 2 && IsQuote(s.at(0)) && s.back() == s.at(0)) {
        s = s.mid(1, s.size() - 2);
        quoted = true;
    }
    if (s.isEmpty() || s.startsWith(QLatin1Char('`'))) return false;
    if (s.startsWith(QLatin1String("{{")) && s.endsWith(QLatin1String("}}"))) return false;
    if ((s.startsWith(QLatin1Char('[')) || s.startsWith(QLatin1String("!["))) &&
        (s.contains(QLatin1String("](")) || s.contains(QLatin1String("]["))))
        return false;
    if (EnclosedIn(s, QStringLiteral("*")) || EnclosedIn(s, QStringLiteral("_")) || EnclosedIn(s, QStringLiteral("~~")))
        return false;
    if (StartsWithCI(s, "file://")) return s.size() > 8;

    const int drive = DrivePrefixLength(s);
    if (drive == 0 && s.contains(QLatin1String("://"))) return false;
    const int driveColon = drive > 0 ? drive - 2 : -1;

    bool windowsStyle = drive > 0 || s.startsWith(QLatin1String("\\\\")) || s.startsWith(QLatin1String(".\\")) ||
                        s.startsWith(QLatin1String("..\\"));
    if (!windowsStyle && s.startsWith(QLatin1Char('\\')) && s.size() > 1) {
        const QChar next = s.at(1);
        const bool wordAfter = next.isLetterOrNumber();
        const bool dotLater = s.indexOf(QLatin1Char('.'), 2) >= 0;
        windowsStyle = !(wordAfter && !dotLater);
        if (!windowsStyle) return false;
    }
    if (windowsStyle) return !HasForbiddenPathChars(s, driveColon);

    if (s.startsWith(QLatin1Char('/')) && !s.startsWith(QLatin1String("//"))) return s.size() > 1;
    if (s.startsWith(QLatin1String("./")) || s.startsWith(QLatin1String("../")) || s.startsWith(QLatin1String("~/")))
        return s.lastIndexOf(QLatin1Char('/')) < s.size() - 1;

    int sep = -1;
    for (int i = 0; i < s.size(); ++i)
        if (IsSeparator(s.at(i))) {
            sep = i;
            break;
        }
    if (sep <= 0) return false;
    if (!quoted) {
        for (int i = 0; i < sep; ++i)
            if (s.at(i).isSpace()) return false;
    }
    if (s.at(sep) == QLatin1Char('/')) {
        const QString segment = LastSegment(s);
        const int dot = static_cast<int>(segment.lastIndexOf(QLatin1Char('.')));
        if (dot < 0 || dot == segment.size() - 1) return false;
        bool letter = false;
        for (int i = dot + 1; i < segment.size(); ++i)
            if (segment.at(i).isLetter()) letter = true;
        if (!letter) return false;
    }
    return !HasForbiddenPathChars(s, -1);
}

bool IsSinglePath(const QString& text) {
    if (!IsLikelyPath(text)) return false;
    const QString s = text.trimmed();
    if (!s.isEmpty() && IsQuote(s.at(0))) return true;
    const QString segment = LastSegment(s);
    int lastSpace = -1;
    for (int i = 0; i < segment.size(); ++i)
        if (segment.at(i).isSpace()) lastSpace = i;
    if (lastSpace < 0) return true;
    // White space must belong to the file name, not follow it: an extension
    // has to come after the last space.
    for (int i = lastSpace + 1; i + 1 < segment.size(); ++i)
        if (segment.at(i) == QLatin1Char('.') && segment.at(i + 1).isLetter()) return true;
    return false;
}

QVector<TMDPathSpan> FindPathSpans(const QString& text) {
    QVector<TMDPathSpan> spans;
    const int len = static_cast<int>(text.size());

    // Tries the token [start, start+length) and appends a span when it (or a
    // path starting inside it) is recognised.
    auto tryToken = [&](int start, int length) {
        TrimToken(text, start, length);
        if (length <= 0) return;
        const QString token = text.mid(start, length);
        if (IsWebAddress(token)) {
            spans.append({start + 1, length, true});
            return;
        }
        if (IsLikelyPath(token)) {
            spans.append({start + 1, length, false});
            return;
        }
        // A path may start inside the token. Long tokens of brackets would
        // make this quadratic, so only the first few candidates are tried.
        int attempts = 0;
        for (int i = start; i < start + length && attempts < 64; ++i) {
            const QChar c = text.at(i);
            int from = -1;
            if (c == QLatin1Char('(') || c == QLatin1Char(':') || c == QLatin1Char('=') || c == QLatin1Char('[') ||
                c == QLatin1Char('{')) {
                from = i + 1;
            } else if (i > start && IsAsciiLetter(c) && i + 2 < start + length && text.at(i + 1) == QLatin1Char(':') &&
                       IsSeparator(text.at(i + 2))) {
                from = i;
            } else if (i > start && c == QLatin1Char('\\') && i + 1 < start + length && text.at(i + 1) == QLatin1Char('\\')) {
                from = i;
            } else if (i > start && c == QLatin1Char('/')) {
                from = i;
            }
            if (from < 0 || from >= start + length) continue;
            ++attempts;
            int s2 = from, l2 = start + length - from;
            TrimToken(text, s2, l2);
            if (l2 > 0 && IsLikelyPath(text.mid(s2, l2))) {
                spans.append({s2 + 1, l2, false});
                return;
            }
        }
    };

    auto scanPlain = [&](int from, int to, bool quotes, auto& self) -> void {
        int i = from;
        while (i < to) {
            const QChar c = text.at(i);
            if (quotes && (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QChar(0x00AB))) {
                const QChar close = c == QChar(0x00AB) ? QChar(0x00BB) : c;
                int j = i + 1;
                while (j < to && text.at(j) != close && text.at(j) != QLatin1Char('\n')) ++j;
                if (j < to && text.at(j) == close) {
                    const QString inner = text.mid(i + 1, j - i - 1);
                    if (IsLikelyPath(QLatin1Char('"') + inner + QLatin1Char('"'))) {
                        spans.append({i + 1, j - i + 1, false});
                    } else {
                        self(i + 1, j, false, self);
                    }
                    i = j + 1;
                    continue;
                }
            }
            if (!IsTokenChar(c)) {
                ++i;
                continue;
            }
            int j = i;
            while (j < to && IsTokenChar(text.at(j))) ++j;
            if (c == QLatin1Char('\'')) {
                // A token starting with a single quote is skipped by one character.
                ++i;
                continue;
            }
            tryToken(i, j - i);
            i = j;
        }
    };
    scanPlain(0, len, true, scanPlain);
    std::sort(spans.begin(), spans.end(), [](const TMDPathSpan& a, const TMDPathSpan& b) { return a.Start < b.Start; });
    return spans;
}

}  // namespace quenlith
