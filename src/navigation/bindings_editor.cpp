#include "navigation/bindings_editor.h"

#include "navigation/strings.h"
#include "platform/errors.h"
#include "storage/strings.h"

#include <QHash>

namespace quenlith {

TBindingsEditor::TBindingsEditor(IAppRepository& repository, const TLibraryNode& node) : FNode(node) {
    if (node.Deleted) throw EInvalidOperation(LookupText(SLibItemUnavailable));
    FDirect = repository.GetBindings(node.Kind, node.ID);
    const QList<TLibraryNode> nodes = repository.GetNodes(false);
    QHash<std::int64_t, QString> folderTitles;
    for (const TLibraryNode& n : nodes)
        if (n.Kind == nkFolder) folderTitles.insert(n.ID, n.Title);
    for (const TLibraryNode& n : nodes) {
        if (n.Kind != nkDocument || n.Role == drPrompt) continue;
        // Folders and documents number separately: only a document is the node itself.
        if (node.Kind == nkDocument && n.ID == node.ID) continue;
        QString owner;
        if (n.ParentID == 0) {
            owner = LookupText(SBindingsSharedBlock);
        } else {
            const QString folder = folderTitles.contains(n.ParentID)
                                       ? folderTitles.value(n.ParentID)
                                       : repository.GetNode(nkFolder, n.ParentID).Title;
            owner = folder + QStringLiteral(" / ");
        }
        FCandidates.append(n);
        FCandidateCaptions.append(owner + n.Title);
    }
    if (IsDocument()) FEffective = repository.EffectiveBindings(node.ID);
}

QStringList TBindingsEditor::CandidateCaptions() const { return FCandidateCaptions; }

QStringList TBindingsEditor::DirectLines() const {
    QStringList lines;
    for (const TBlockBinding& link : FDirect)
        lines.append(link.IncludeChildren ? link.Title + QStringLiteral(" \u21B3") : link.Title);
    return lines;
}

QStringList TBindingsEditor::EffectiveLines() const {
    QStringList lines;
    for (const TBlockBinding& link : FEffective)
        lines.append((link.Enabled ? QStringLiteral("\u2611 ") : QStringLiteral("\u25A1 ")) + link.Title +
                     QStringLiteral(" \u2190 ") + link.SourceName);
    return lines;
}

int TBindingsEditor::MoveUp(int line) {
    if (!ValidLine(line) || line == 0) return -1;
    FDirect.swapItemsAt(line, line - 1);
    return line - 1;
}

int TBindingsEditor::MoveDown(int line) {
    if (!ValidLine(line) || line == FDirect.size() - 1) return -1;
    FDirect.swapItemsAt(line, line + 1);
    return line + 1;
}

bool TBindingsEditor::Remove(int line) {
    if (!ValidLine(line)) return false;
    FDirect.removeAt(line);
    return true;
}

int TBindingsEditor::Add(int candidate) {
    if (candidate < 0 || candidate >= FCandidates.size()) return -1;
    const TLibraryNode& block = FCandidates[candidate];
    for (const TBlockBinding& link : FDirect)
        if (link.BlockID == block.ID) return -1;
    TBlockBinding link;
    link.BlockID = block.ID;
    link.SourceID = FNode.ID;
    link.SourceKind = FNode.Kind;
    link.Title = block.Title;
    link.SourceName = FNode.Title;
    link.Enabled = true;
    link.IncludeChildren = false;
    FDirect.append(link);
    return static_cast<int>(FDirect.size()) - 1;
}

int TBindingsEditor::Exclude(int effectiveLine) {
    if (effectiveLine < 0 || effectiveLine >= FEffective.size()) return -1;
    TBlockBinding link = FEffective[effectiveLine];
    link.Enabled = false;
    link.IncludeChildren = false;
    for (int i = 0; i < FDirect.size(); ++i) {
        if (FDirect[i].BlockID == link.BlockID) {
            FDirect[i] = link;
            return i;
        }
    }
    FDirect.append(link);
    return static_cast<int>(FDirect.size()) - 1;
}

void TBindingsEditor::SetEnabled(int line, bool enabled) {
    if (ValidLine(line)) FDirect[line].Enabled = enabled;
}

void TBindingsEditor::SetIncludeChildren(int line, bool include) {
    if (ValidLine(line)) FDirect[line].IncludeChildren = include;
}

void TBindingsEditor::Save(IAppRepository& repository) const { repository.SetBindings(FNode.Kind, FNode.ID, FDirect); }

}  // namespace quenlith
