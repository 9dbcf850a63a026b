#include "navigation/properties_rules.h"

#include "navigation/tag_cloud_layout.h"
#include "platform/errors.h"
#include "shell/strings.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenlith {

namespace {

bool Blank(QChar c) { return c.unicode() <= 32; }

QStringList SplitTags(const QString& tags) {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    return tags.split(separators, Qt::SkipEmptyParts);
}

}  // namespace

QStringList GeneralIconCaptions() {
    const TextConstant* captions[] = {&SIconFolder, &SIconDocument, &SIconProject, &SIconRule,     &SIconSkill,
                                      &SIconContext, &SIconStar,    &SIconStarActive, &SIconTag,   &SIconSearch,
                                      &SIconCreate, &SIconDelete,   &SIconRestore, &SIconCopy,     &SIconAssemble,
                                      &SIconSave,   &SIconSettings, &SIconPin,     &SIconClose};
    QStringList result;
    for (const TextConstant* caption : captions) result.append(LookupText(*caption));
    return result;
}

QString RoleIconKey(TDocumentRole role) {
    switch (role) {
        case drRule: return QStringLiteral("rule");
        case drSkill: return QStringLiteral("skill");
        case drContext: return QStringLiteral("context");
        case drPrompt: break;
    }
    return QStringLiteral("document");
}

QString TrimmedName(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && Blank(name.at(first))) ++first;
    while (last > first && Blank(name.at(last - 1))) --last;
    return name.mid(first, last - first);
}

bool NameAcceptable(const QString& name) {
    return !TrimmedName(name).isEmpty() && name.size() <= CMaxTitleLength;
}

QString TagsError(const QString& tags) {
    for (const QString& part : SplitTags(tags)) {
        try {
            NormalizeTagName(part);
        } catch (const EQuenlithError& error) {
            return error.message();
        }
    }
    return QString();
}

std::optional<QString> AddPickedTag(const QString& tags, const QString& key, const QString& name) {
    QString text = tags;
    while (!text.isEmpty() && Blank(text.back())) text.chop(1);
    for (const QString& part : SplitTags(text)) {
        try {
            if (NormalizeText(NormalizeTagName(part)) == key) return std::nullopt;
        } catch (const EQuenlithError&) {
            // A part that is no acceptable tag name cannot hold the tag.
        }
    }
    while (!text.isEmpty() && (text.back() == QLatin1Char(',') || text.back() == QLatin1Char(';'))) {
        text.chop(1);
        while (!text.isEmpty() && Blank(text.back())) text.chop(1);
    }
    if (!text.isEmpty()) text += QStringLiteral(", ");
    return text + name;
}

TPickerPlacement PlaceTagPicker(int clientHeight, int buttonPanelHeight, int editTop, int editBottom, int ppi) {
    const int gap = ScaleFromStandard(8, ppi);
    const int preferBelow = ScaleFromStandard(110, ppi);
    const int maxHeight = ScaleFromStandard(200, ppi);
    const int below = clientHeight - buttonPanelHeight - editBottom - gap;
    const int above = editTop - gap;
    TPickerPlacement placement;
    if (below < preferBelow && below < above) {
        placement.Above = true;
        placement.Height = std::min(maxHeight, above);
        placement.Top = editTop - placement.Height;
    } else {
        placement.Height = std::min(maxHeight, below);
        placement.Top = editBottom;
    }
    placement.Show = placement.Height >= 1;
    return placement;
}

}  // namespace quenlith
