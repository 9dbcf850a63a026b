#pragma once

// The rules of the document and folder properties dialogs: the icon choice,
// the role's proposed icon, name and tag validation, adding a tag picked in
// the tag cloud to the tags text, and where the tag picker opens.

#include "storage/types.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// The captions of the 19 general icons, in the order of their keys.
QStringList GeneralIconCaptions();
// The icon a role proposes: "document", "rule", "skill" or "context".
QString RoleIconKey(TDocumentRole role);

// The name as stored: white space and control characters trimmed at both ends.
QString TrimmedName(const QString& name);
// 1 to 240 characters after trimming, at most 240 as typed.
bool NameAcceptable(const QString& name);
// The first error of the tags text (split at "," and ";", each part cleaned
// as a tag name), or an empty text when every part is acceptable.
QString TagsError(const QString& tags);
// The tags text with a picked tag added after ", "; nothing when a part of
// the text already names the tag (in any letter case, with or without "#").
std::optional<QString> AddPickedTag(const QString& tags, const QString& key, const QString& name);

// Where the tag picker opens next to the tags edit (client coordinates).
struct TPickerPlacement {
    bool Show = false;
    bool Above = false;
    int Top = 0;
    int Height = 0;
};
TPickerPlacement PlaceTagPicker(int clientHeight, int buttonPanelHeight, int editTop, int editBottom, int ppi);

}  // namespace quenlith
