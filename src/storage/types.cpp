#include "storage/types.h"

#include "platform/errors.h"
#include "storage/strings.h"

#include <QSet>
#include <QUuid>

namespace quenlith {

namespace {

// Trims every character with code 32 or below at both ends.
QString TrimControl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32) ++first;
    while (last > first && text.at(last - 1).unicode() <= 32) --last;
    return text.mid(first, last - first);
}

}  // namespace

QString NewUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QString NormalizeText(const QString& text) {
    if (text.isEmpty()) return QString();
    return text.normalized(QString::NormalizationForm_C).toLower();
}

QString NormalizeTagName(const QString& name) {
    QString result = TrimControl(name);
    while (result.startsWith(QLatin1Char('#'))) result = TrimControl(result.mid(1));
    if (result.size() > CMaxTagLength) throw EArgumentError(LookupText(SLibTagTooLong));
    return result;
}

void ValidateTitle(const QString& title) {
    if (TrimControl(title).isEmpty() || title.size() > CMaxTitleLength)
        throw EArgumentError(LookupText(SLibNameLength));
    // A title is shown, listed and exported on one line.
    for (const QChar c : title)
        if (c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            throw EArgumentError(LookupText(SLibNameLineBreak));
}

QString UniqueChildTitle(const QList<TLibraryNode>& nodes, std::int64_t parentID, const QString& base) {
    QSet<QString> taken;
    for (const TLibraryNode& node : nodes)
        if (!node.Deleted && node.ParentID == parentID) taken.insert(node.Title.toCaseFolded());
    QString candidate = base;
    for (int counter = 1; taken.contains(candidate.toCaseFolded()); ++counter)
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(counter);
    return candidate;
}

QString RoleDisplayName(TDocumentRole role) {
    switch (role) {
        case drPrompt: return LookupText(SLibRolePrompt);
        case drRule: return LookupText(SLibRoleRule);
        case drSkill: return LookupText(SLibRoleSkill);
        case drContext: return LookupText(SLibRoleContext);
    }
    return QString();
}

QString FolderColorDisplayName(int color) {
    static constexpr const TextConstant* names[CFolderColorCount] = {
        &SLibColorDefault, &SLibColorRed, &SLibColorOrange, &SLibColorYellow,
        &SLibColorGreen,   &SLibColorBlue,  &SLibColorPurple, &SLibColorPink};
    if (color < 0 || color >= CFolderColorCount) return QString();
    return LookupText(*names[color]);
}

}  // namespace quenlith
