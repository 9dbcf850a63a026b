// Linked context blocks of folders and documents, and their inheritance.
#include "platform/errors.h"
#include "storage/repository.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QSet>

namespace quenlith {

namespace {

constexpr qsizetype CMaxBindings = 1000;

const char* BindingTable(TNodeKind kind) { return kind == nkFolder ? "folder_bindings" : "document_bindings"; }
const char* BindingOwnerColumn(TNodeKind kind) { return kind == nkFolder ? "folder_id" : "document_id"; }

}  // namespace

QList<TBlockBinding> TBrindleRepository::GetBindings(TNodeKind kind, std::int64_t id) {
    auto connection = OpenReader();
    return ReadBindingsOn(*connection, kind, id);
}

QList<TBlockBinding> TBrindleRepository::ReadBindingsOn(TSqliteConnection& connection, TNodeKind kind,
                                                        std::int64_t id) {
    const TLibraryNode owner = ReadNodeOn(connection, kind, id);
    TSqliteStatement query(connection,
                           QStringLiteral("SELECT b.block_id,b.sort_order,b.enabled,%1,d.title,d.deleted_at FROM %2 b "
                                          "JOIN documents d ON d.id=b.block_id WHERE b.%3=:id "
                                          "ORDER BY b.sort_order,b.block_id")
                               .arg(QLatin1String(kind == nkFolder ? "b.include_children" : "0 include_children"),
                                    QLatin1String(BindingTable(kind)), QLatin1String(BindingOwnerColumn(kind))));
    query.Bind(":id", id);
    QList<TBlockBinding> bindings;
    while (query.Step()) {
        TBlockBinding binding;
        binding.BlockID = query.Int(0);
        binding.Position = static_cast<std::int32_t>(query.Int(1));
        binding.Enabled = query.Int(2) != 0;
        binding.IncludeChildren = query.Int(3) != 0;
        binding.Title = query.Text(4);
        binding.InTrash = !query.IsNull(5);
        if (binding.InTrash) binding.Title += LookupText(SLibInTrashSuffix);
        binding.SourceID = id;
        binding.SourceKind = kind;
        binding.SourceName = owner.Title;
        bindings.append(binding);
    }
    return bindings;
}

void TBrindleRepository::SetBindings(TNodeKind kind, std::int64_t id, const QList<TBlockBinding>& bindings) {
    if (bindings.size() > CMaxBindings) throw EArgumentError(LookupText(SLibTooManyBlocks));
    auto connection = OpenWriter();
    TSqliteTransaction transaction(*connection);
    const QLatin1String table(BindingTable(kind));
    const QLatin1String owner(BindingOwnerColumn(kind));
    TSqliteStatement exists(*connection, QStringLiteral("SELECT count(*) FROM %1 WHERE id=:id AND deleted_at IS NULL")
                                             .arg(QLatin1String(kind == nkFolder ? "folders" : "documents")));
    exists.Bind(":id", id);
    if (!exists.Step() || exists.Int(0) != 1) throw EDatabaseError(LookupText(SLibBindingOwnerUnavailable));
    TSqliteStatement clear(*connection, QStringLiteral("DELETE FROM %1 WHERE %2=:id").arg(table, owner));
    clear.Bind(":id", id).Execute();

    const bool folder = kind == nkFolder;
    TSqliteStatement insert(*connection,
                            QStringLiteral("INSERT INTO %1(%2,block_id,sort_order,enabled%3) VALUES(:owner,:block,"
                                           ":position,:enabled%4)")
                                .arg(table, owner, QLatin1String(folder ? ",include_children" : ""),
                                     QLatin1String(folder ? ",:children" : "")));
    TSqliteStatement isBlock(*connection, "SELECT count(*) FROM documents WHERE id=:id AND role<>0");
    QSet<std::int64_t> seen;
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        const TBlockBinding& binding = bindings.at(i);
        if (seen.contains(binding.BlockID)) throw EArgumentError(LookupText(SLibBlockLinkedTwice));
        seen.insert(binding.BlockID);
        if (!folder && binding.BlockID == id) throw EArgumentError(LookupText(SLibSelfLink));
        isBlock.Reset();
        isBlock.Bind(":id", binding.BlockID);
        if (!isBlock.Step() || isBlock.Int(0) != 1) throw EArgumentError(LookupText(SLibBlockRole));
        insert.Reset();
        insert.Bind(":owner", id)
            .Bind(":block", binding.BlockID)
            .Bind(":position", static_cast<std::int64_t>(i))
            .Bind(":enabled", binding.Enabled ? 1 : 0);
        if (folder) insert.Bind(":children", binding.IncludeChildren ? 1 : 0);
        insert.Execute();
    }
    transaction.Commit();
}

QList<TBlockBinding> TBrindleRepository::EffectiveBindings(std::int64_t documentID) {
    // One connection for every read: a prompt with a deep folder chain is
    // assembled often (the preview, the protocol server's prompt list).
    auto connection = OpenReader();
    const TLibraryNode document = ReadNodeOn(*connection, nkDocument, documentID);
    if (document.Deleted) throw EDatabaseError(LookupText(SLibDocumentInTrash));

    // The folder chain: the document's own folder first, the root-most last.
    QList<std::int64_t> chain;
    QSet<std::int64_t> visited;
    for (std::int64_t folder = document.ParentID; folder != 0;
         folder = ReadNodeOn(*connection, nkFolder, folder).ParentID) {
        if (visited.contains(folder)) throw EDatabaseError(LookupText(SLibParentCycle));
        visited.insert(folder);
        chain.append(folder);
    }

    // A nearer link replaces an inherited one of the same block and moves to the end.
    QList<TBlockBinding> result;
    auto add = [&](const TBlockBinding& binding) {
        if (binding.BlockID == documentID) return;
        result.removeIf([&](const TBlockBinding& other) { return other.BlockID == binding.BlockID; });
        result.append(binding);
    };
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const bool ownFolder = i == 0;
        for (const TBlockBinding& binding : ReadBindingsOn(*connection, nkFolder, chain.at(i)))
            if (ownFolder || binding.IncludeChildren) add(binding);
    }
    for (const TBlockBinding& binding : ReadBindingsOn(*connection, nkDocument, documentID)) add(binding);
    return result;
}

}  // namespace quenlith
