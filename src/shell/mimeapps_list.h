#pragma once

#include <QString>
#include <QStringList>

namespace quenlith {

// A "mimeapps.list" file as lines, edited in place: only the values that are
// changed are rewritten; every other line, comment and group stays as it was.
class TMimeAppsList {
public:
    explicit TMimeAppsList(const QString& text = QString());

    // The desktop ids listed for MimeType in Group ("Added Associations",
    // "Default Applications"); empty when the key is missing.
    QStringList Entries(const QString& group, const QString& mimeType) const;
    // Appends DesktopId to the key's list when it is not there yet (creating
    // the group and key when missing).
    void Add(const QString& group, const QString& mimeType, const QString& desktopId);
    // Puts DesktopId first in the key's list.
    void MakeFirst(const QString& group, const QString& mimeType, const QString& desktopId);
    // Removes DesktopId from the key's list; a key left empty is removed.
    void Remove(const QString& group, const QString& mimeType, const QString& desktopId);

    QString Text() const;

private:
    struct Location {
        int groupLine = -1;  // the "[Group]" line, -1 when the group is missing
        int keyLine = -1;    // the "type=..." line, -1 when missing
        int endLine = 0;     // first line after the group's last non-blank line
    };
    Location Find(const QString& group, const QString& mimeType) const;
    void SetEntries(const QString& group, const QString& mimeType, const QStringList& entries);

    QStringList FLines;
    bool FFinalNewline = true;
};

}  // namespace quenlith
