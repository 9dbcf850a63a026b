#include "navigation/assembled_preview.h"

#include "navigation/strings.h"

namespace quenlith {

TAssembledPrompt AssembleWithOpenTabs(IAppRepository& app, ILibraryRepository& library, std::int64_t documentID,
                                      IOpenTabTexts* tabs) {
    return AssemblePrompt(app, documentID, [&](std::int64_t id) {
        TMDDocumentSnapshot snapshot;
        if (tabs && tabs->OpenTabSnapshot(id, snapshot)) return snapshot;
        const TLibraryDocument stored = library.LoadDocument(id);
        return TMDDocumentSnapshot(QUuid(), 0, stored.Markdown, stored.PlainText, false);
    });
}

QList<TPreviewSourceRow> PreviewSourceRows(const TLibraryNode& prompt, const TAssembledPrompt& assembled,
                                           IAppRepository& repository) {
    QList<TPreviewSourceRow> rows;
    auto sourceRow = [&](const TBlockBinding& source) {
        const TLibraryNode block = repository.GetNode(nkDocument, source.BlockID);
        TPreviewSourceRow row;
        row.Name = block.Title;
        row.Role = RoleDisplayName(block.Role);
        row.LinkedFrom = LookupText(source.SourceKind == nkDocument ? SPreviewDocumentSource : SPreviewFolderSource)
                             .arg(source.SourceName);
        return row;
    };
    for (const TBlockBinding& source : assembled.Sources) {
        TPreviewSourceRow row = sourceRow(source);
        row.Number = QString::number(rows.size() + 1);
        rows.append(row);
    }
    TPreviewSourceRow last;
    last.Number = QString::number(rows.size() + 1);
    last.Name = prompt.Title;
    last.Role = RoleDisplayName(prompt.Role);
    last.LinkedFrom = LookupText(SPreviewCurrentPrompt);
    rows.append(last);
    // Links to blocks in the Trash are left out of the text: listed after it,
    // without a place in the order, their names marked as in the Trash.
    for (const TBlockBinding& source : assembled.Skipped) {
        TPreviewSourceRow row = sourceRow(source);
        row.Name = source.Title;
        rows.append(row);
    }
    return rows;
}

QString PreviewSummary(const TAssembledPrompt& assembled) {
    return LookupText(SPreviewSummary).arg(assembled.Sources.size()).arg(assembled.Markdown.size());
}

}  // namespace quenlith
