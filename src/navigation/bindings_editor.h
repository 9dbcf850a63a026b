#pragma once

// The working copy behind the linked-context dialog: the direct links of one
// folder or document, the documents that can be linked, and for a document
// the effective links it had when the dialog opened. Every edit changes only
// the working copy; Save replaces the owner's links in the library at once.

#include "storage/types.h"

#include <QList>
#include <QStringList>

namespace quenlith {

class TBindingsEditor {
public:
    // Reads the owner's direct links, the candidates and, for a document, its
    // effective links. Raises EInvalidOperation "Item is unavailable" for a
    // node in the Trash, whose links cannot be stored.
    TBindingsEditor(IAppRepository& repository, const TLibraryNode& node);

    const TLibraryNode& Node() const { return FNode; }
    bool IsDocument() const { return FNode.Kind == nkDocument; }
    const QList<TBlockBinding>& Direct() const { return FDirect; }
    const QList<TBlockBinding>& Effective() const { return FEffective; }
    const QList<TLibraryNode>& Candidates() const { return FCandidates; }

    // "Folder / Title", or "Shared block / Title" at the library root.
    QStringList CandidateCaptions() const;
    // The block's title, with " ↳" when the link applies to subfolders.
    QStringList DirectLines() const;
    // "☑ " or "□ ", the block's title, " ← " and the owner that supplies it.
    QStringList EffectiveLines() const;

    // Each returns the direct line to select afterwards, or -1 when nothing
    // changed (Remove: -1 always; true when a line was removed).
    int MoveUp(int line);
    int MoveDown(int line);
    bool Remove(int line);
    int Add(int candidate);
    int Exclude(int effectiveLine);
    void SetEnabled(int line, bool enabled);
    void SetIncludeChildren(int line, bool include);

    // Replaces the owner's links with the working copy, in its order.
    void Save(IAppRepository& repository) const;

private:
    bool ValidLine(int line) const { return line >= 0 && line < FDirect.size(); }

    TLibraryNode FNode;
    QList<TBlockBinding> FDirect;
    QList<TBlockBinding> FEffective;
    QList<TLibraryNode> FCandidates;
    QStringList FCandidateCaptions;
};

}  // namespace quenlith
