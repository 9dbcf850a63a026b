#pragma once

#include <QString>
#include <QStringList>

namespace quenlith {

// Registers the program for the current user as a handler of Markdown files
// and of its library files, the freedesktop.org way, and removes that
// registration again. Under the data home it writes the desktop entry
// "applications/quenlith.desktop", the shared-mime-info package
// "mime/packages/quenlith.xml" and the icons under "icons/hicolor"; in the
// config home's "mimeapps.list" it offers Quenlith for both types and makes it
// the library type's default only when none is set. The Markdown default is
// never claimed. Unregistering removes only what this executable owns.
class TQuenlithFileAssociations {
public:
    static inline const QString DesktopFileId = QStringLiteral("quenlith.desktop");
    static inline const QString MarkdownMimeType = QStringLiteral("text/markdown");
    static inline const QString LibraryMimeType = QStringLiteral("application/x-quenlith-library");
    static inline const QString OwnerKey = QStringLiteral("X-Quenlith-OwnerExecutable");

    // The current user's XDG data and config homes.
    explicit TQuenlithFileAssociations(const QString& executable);
    // Explicit roots, as tests use; the desktop databases are refreshed only
    // when these are the user's own XDG folders.
    TQuenlithFileAssociations(const QString& executable, const QString& dataHome, const QString& configHome);

    void RegisterTypes();
    void UnregisterTypes();
    // Makes Quenlith the default application of the given types (the types
    // the user ticked in the default-apps dialog).
    void MakeDefaultFor(const QStringList& mimeTypes);

    const QString& Executable() const { return FExecutable; }
    // The "Exec" value of the desktop entry: the quoted executable and %F.
    QString ExecLine() const;
    // True when the desktop entry names this executable as owner and command.
    bool OwnsDesktopEntry() const;

private:
    QString RelativeTo(const QString& root, const QString& path) const;
    void WriteFile(const QString& root, const QString& relativePath, const QByteArray& bytes) const;
    void RemoveFile(const QString& root, const QString& relativePath) const;
    void NotifyAssociationChanged() const;

    QString FExecutable;
    QString FDataHome;
    QString FConfigHome;
    bool FNotify = false;
};

// Desktop Entry escaping: a value ("\\", "\n", "\t", "\r") and one quoted
// argument of an Exec line.
QString DesktopEntryValue(const QString& text);
QString DesktopExecArgument(const QString& argument);

}  // namespace quenlith
