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
    for (const TBlockBinding& source : assembled.Sources) {
        const TLibraryNode block = repository.GetNode(nkDocument, source.BlockID);
        TPreviewSourceRow row;
        row.Number = QString::number(rows.size() + 1);
        row.Name = block.Title;
        row.Role = RoleDisplayName(block.Role);
        row.LinkedFrom = LookupText(source.SourceKind == nkDocument ? SPreviewDocumentSource : SPreviewFolderSource)
                             .arg(source.SourceName);
        rows.append(row);
    }
    TPreviewSourceRow last;
    last.Number = QString::number(rows.size() + 1);
    last.Name = prompt.Title;
    last.Role = RoleDisplayName(prompt.Role);
    last.LinkedFrom = LookupText(SPreviewCurrentPrompt);
    rows.append(last);
    return rows;
}

QString PreviewSummary(const TAssembledPrompt& assembled) {
    return LookupText(SPreviewSummary).arg(assembled.Sources.size()).arg(assembled.Markdown.size());
}

}  // namespace quenlith
