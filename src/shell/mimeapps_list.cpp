#include "shell/mimeapps_list.h"

namespace quenlith {
namespace {

bool isGroupLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

QString groupName(const QString& line) {
    const QString t = line.trimmed();
    return t.mid(1, t.size() - 2);
}

// The key of a "key=value" line, or an empty string.
QString keyOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('#'))) return {};
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : t.left(eq).trimmed();
}

QStringList valuesOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    QStringList values;
    for (const QString& part : line.mid(eq + 1).split(QLatin1Char(';'))) {
        const QString v = part.trimmed();
        if (!v.isEmpty()) values.append(v);
    }
    return values;
}

}  // namespace

TMimeAppsList::TMimeAppsList(const QString& text) {
    if (text.isEmpty()) return;
    FLines = text.split(QLatin1Char('\n'));
    FFinalNewline = text.endsWith(QLatin1Char('\n'));
    if (FFinalNewline) FLines.removeLast();
}

TMimeAppsList::Location TMimeAppsList::Find(const QString& group, const QString& mimeType) const {
    Location location;
    for (int i = 0; i < FLines.size(); ++i) {
        if (!isGroupLine(FLines[i])) continue;
        if (groupName(FLines[i]) != group) continue;
        location.groupLine = i;
        location.endLine = i + 1;
        for (int j = i + 1; j < FLines.size() && !isGroupLine(FLines[j]); ++j) {
            if (!FLines[j].trimmed().isEmpty()) location.endLine = j + 1;
            if (location.keyLine < 0 && keyOf(FLines[j]) == mimeType) location.keyLine = j;
        }
        break;
    }
    return location;
}

QStringList TMimeAppsList::Entries(const QString& group, const QString& mimeType) const {
    const Location location = Find(group, mimeType);
    return location.keyLine < 0 ? QStringList() : valuesOf(FLines[location.keyLine]);
}

void TMimeAppsList::SetEntries(const QString& group, const QString& mimeType, const QStringList& entries) {
    const Location location = Find(group, mimeType);
    const QString line = mimeType + QLatin1Char('=') + entries.join(QLatin1Char(';')) + QLatin1Char(';');
    if (entries.isEmpty()) {
        if (location.keyLine < 0) return;
        FLines.removeAt(location.keyLine);
        // A group left without keys goes too, with the blank line that set it apart.
        const Location after = Find(group, mimeType);
        if (after.endLine != after.groupLine + 1) return;
        int first = after.groupLine;
        int last = after.groupLine;
        while (last + 1 < FLines.size() && !isGroupLine(FLines[last + 1]) && FLines[last + 1].trimmed().isEmpty())
            ++last;
        if (first > 0 && FLines[first - 1].trimmed().isEmpty()) {
            --first;
            if (last + 1 < FLines.size()) last = after.groupLine;
        } else if (last + 1 >= FLines.size() && last > after.groupLine) {
            // nothing follows: the blank lines after the header go with it
        } else if (last > after.groupLine) {
            --last;  // keep one blank line between the neighbours
        }
        FLines.erase(FLines.begin() + first, FLines.begin() + last + 1);
        return;
    }
    if (location.keyLine >= 0) {
        FLines[location.keyLine] = line;
    } else if (location.groupLine >= 0) {
        FLines.insert(location.endLine, line);
    } else {
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty()) FLines.append(QString());
        FLines.append(QLatin1Char('[') + group + QLatin1Char(']'));
        FLines.append(line);
    }
}

void TMimeAppsList::Add(const QString& group, const QString& mimeType, const QString& desktopId) {
    QStringList entries = Entries(group, mimeType);
    if (entries.contains(desktopId)) return;
    entries.append(desktopId);
    SetEntries(group, mimeType, entries);
}

void TMimeAppsList::MakeFirst(const QString& group, const QString& mimeType, const QString& desktopId) {
    QStringList entries = Entries(group, mimeType);
    if (!entries.isEmpty() && entries.front() == desktopId) return;
    entries.removeAll(desktopId);
    entries.prepend(desktopId);
    SetEntries(group, mimeType, entries);
}

void TMimeAppsList::Remove(const QString& group, const QString& mimeType, const QString& desktopId) {
    QStringList entries = Entries(group, mimeType);
    if (!entries.contains(desktopId)) return;
    entries.removeAll(desktopId);
    SetEntries(group, mimeType, entries);
}

QString TMimeAppsList::Text() const {
    if (FLines.isEmpty()) return {};
    QString text = FLines.join(QLatin1Char('\n'));
    if (FFinalNewline) text += QLatin1Char('\n');
    return text;
}

}  // namespace quenlith
