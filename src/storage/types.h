#pragma once

// Library records exchanged between the storage and the rest of the program,
// the application-side repository interface and the text routines every
// storage operation shares.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace quenlith {

// Ordinals are stored in the library file and never change.
enum class TNodeKind : std::uint8_t { nkFolder = 0, nkDocument = 1 };
using enum TNodeKind;

enum class TDocumentRole : std::uint8_t { drPrompt = 0, drRule = 1, drSkill = 2, drContext = 3 };
using enum TDocumentRole;

inline constexpr int CFolderColorCount = 8;  // 0 Default .. 7 Pink
inline constexpr int CMaxTitleLength = 240;
inline constexpr int CMaxTagLength = 100;
inline constexpr int CMaxCommentLength = 16000;
inline constexpr int CMaxIconKeyLength = 64;
inline constexpr qsizetype CMaxResourceSize = 8388608;

// One folder or document as the navigation sees it. Folders and documents
// have separate id spaces; 0 as ParentID is the root.
struct TLibraryNode {
    TNodeKind Kind = nkFolder;
    std::int64_t ID = 0;
    std::int64_t ParentID = 0;
    std::int64_t SortOrder = 0;
    QString UID;
    QString Title;
    QString Comment;
    QString IconKey;
    QString Tags;  // display names joined with ", " when read; "," or ";" separated when written
    TDocumentRole Role = drPrompt;
    std::int32_t FolderColor = 0;
    bool Favorite = false;
    bool Completed = false;
    bool Deleted = false;
};

struct TTagUsage {
    QString Name;  // first stored spelling
    QString Key;   // NormalizeText of the cleaned name
    std::int64_t DocumentCount = 0;
};

struct TResourceData {
    QString ID;
    QString MimeType;
    QString Name;
    QByteArray Data;
};

struct TDocumentVersion {
    std::int64_t Revision = 0;
    QString SavedAt;   // "YYYY-MM-DD HH:MM:SS", UTC
    QString Markdown;  // empty in version lists
    QString PlainText;
};

struct TSearchFilter {
    QString Query;
    QString Tag;
    std::int64_t FolderID = 0;
    bool FavoritesOnly = false;
    bool RecentOnly = false;
    bool Trash = false;
    std::int32_t Limit = 0;  // < 1 means 1000, above 5000 is cut to 5000
};

struct TBlockBinding {
    std::int64_t BlockID = 0;
    std::int64_t SourceID = 0;
    TNodeKind SourceKind = nkFolder;
    std::int32_t Position = 0;
    bool Enabled = true;
    bool IncludeChildren = false;
    QString Title;       // the block's title, with " [in Trash]" when deleted
    QString SourceName;  // the owner's title
    bool InTrash = false;  // the block is in the Trash
};

// The repository as the user interface, dialogs and commands use it. Every
// operation opens its own connection, so any thread may call any operation.
class IAppRepository {
public:
    virtual ~IAppRepository() = default;

    virtual QString GetFileName() const = 0;
    // Whether the library was opened for reading only (its file or folder may
    // not be written): every write operation then raises "The library is
    // read-only" before it touches the file.
    virtual bool IsReadOnly() const = 0;
    virtual QList<TLibraryNode> GetNodes(bool trash) = 0;
    virtual TLibraryNode GetNode(TNodeKind kind, std::int64_t id) = 0;
    virtual std::int64_t CreateFolder(std::int64_t parentID, const QString& title) = 0;
    virtual std::int64_t CreateDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                        const QString& plainText, TDocumentRole role) = 0;
    virtual void Rename(TNodeKind kind, std::int64_t id, const QString& title) = 0;
    virtual void SetMetadata(const TLibraryNode& node) = 0;
    virtual void Move(TNodeKind kind, std::int64_t id, std::int64_t parentID, std::int64_t beforeID) = 0;
    virtual void SetDeleted(TNodeKind kind, std::int64_t id, bool deleted) = 0;
    virtual void SetTags(std::int64_t documentID, const QString& tags) = 0;
    virtual QList<TLibraryNode> Search(const TSearchFilter& filter) = 0;
    virtual QList<TTagUsage> GetTagUsage() = 0;
    virtual QList<TLibraryNode> GetTaggedDocuments(const QString& tag) = 0;
    virtual void TouchDocument(std::int64_t documentID) = 0;
    virtual void RebuildSearch() = 0;
    virtual QString GetState(const QString& key) = 0;
    virtual void SetState(const QString& key, const QString& value) = 0;
    virtual QList<TBlockBinding> GetBindings(TNodeKind kind, std::int64_t id) = 0;
    virtual void SetBindings(TNodeKind kind, std::int64_t id, const QList<TBlockBinding>& bindings) = 0;
    virtual QList<TBlockBinding> EffectiveBindings(std::int64_t documentID) = 0;
    virtual QList<TDocumentVersion> GetVersions(std::int64_t documentID) = 0;
    virtual TDocumentVersion ReadVersion(std::int64_t documentID, std::int64_t revision) = 0;
    virtual void StoreResources(const QList<TResourceData>& resources) = 0;
    virtual std::int64_t ImportDocument(std::int64_t folderID, const QString& title, const QString& markdown,
                                        const QString& plainText, const QList<TResourceData>& resources) = 0;
    virtual TResourceData GetResource(const QString& id) = 0;
    virtual void Backup(const QString& destination) = 0;
    virtual bool HasFTS5() const = 0;
};

// ---- Shared text routines ---------------------------------------------------

// A fresh identifier: 36 lower-case characters of a random GUID, no braces.
QString NewUID();
// The comparison form of a text: Unicode NFC, then locale-independent lower case.
QString NormalizeText(const QString& text);
// The display form of a tag name: trimmed, leading "#" removed. Raises
// EArgumentError when longer than 100 characters. May return "".
QString NormalizeTagName(const QString& name);
// Raises EArgumentError unless the title has 1 to 240 characters with
// something other than white space or control characters, all on one line
// (no line feed, carriage return or NUL).
void ValidateTitle(const QString& title);
// Base, or Base + " (n)" with the smallest n >= 1 that no live sibling under
// ParentID uses (ignoring case).
QString UniqueChildTitle(const QList<TLibraryNode>& nodes, std::int64_t parentID, const QString& base);

// Display names of roles and folder colours, in the current interface language.
QString RoleDisplayName(TDocumentRole role);
QString FolderColorDisplayName(int color);

}  // namespace quenlith
