/*
 * Registers and unregisters this executable as the per-user handler of Markdown and library files.
 * It writes a desktop entry, a shared-mime-info package and two icons under the data home, and
 * edits mimeapps.list under the config home. The constructor fixes the absolute executable, data
 * home and config home, and decides whether the system databases are refreshed after each change.
 * RegisterTypes writes each file through WriteFile, which creates the folders and turns any
 * failure into one association error. UnregisterTypes first checks through OwnsDesktopEntry that
 * the entry on disk names this executable before undoing anything.
 */
#include "shell/file_associations.h"

#include "platform/durable_file.h"
#include "platform/errors.h"
#include "shell/mimeapps_list.h"
#include "shell/shell_resources.h"
#include "shell/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quenlith {
namespace {

// The first four paths are relative to the data home and mimeapps.list to the config home;
// RegisterTypes writes and UnregisterTypes removes the same four data files.
const QString kDesktopPath = QStringLiteral("applications/quenlith.desktop");
const QString kMimePackagePath = QStringLiteral("mime/packages/quenlith.xml");
const QString kAppIconPath = QStringLiteral("icons/hicolor/scalable/apps/quenlith.svg");
const QString kLibraryIconPath = QStringLiteral("icons/hicolor/scalable/mimetypes/application-x-quenlith-library.svg");
const QString kMimeAppsPath = QStringLiteral("mimeapps.list");
// Group names of mimeapps.list, passed to TMimeAppsList.
const QString kAdded = QStringLiteral("Added Associations");
const QString kDefaults = QStringLiteral("Default Applications");

// Reverses Desktop Entry escaping: a backslash followed by n, t, r or s becomes newline, tab,
// carriage return or space, and a backslash before any other character yields that character, so
// two backslashes give one. For example, "a" backslash-s "b" gives "a b".
QString unescapeDesktopValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A final backslash with nothing after it is copied unchanged.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        // Consumes the escaped character so the loop does not visit it again.
        const QChar next = value[++i];
        if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else
            text += next;
    }
    return text;
}

// The raw value of Key in the "[Desktop Entry]" group, or a null string.
QString desktopEntryKey(const QString& text, const QString& key) {
    // Each group header resets the flag, so a key of the same name in any other group is ignored.
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 rejects lines that start with '='. The first matching key wins, and its value is
        // returned still escaped.
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return {};
}

// An empty array for a missing file as well as for one that cannot be opened, so callers treat
// both as no prior content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Icon bytes from the compiled-in Qt resources; InitShellResources runs first so the resource
// paths are registered. A missing resource raises EFileError naming it.
QByteArray resource(const QString& name) {
    InitShellResources();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) throw EFileError(LookupText(SIconResourceMissing) + name);
    return file.readAll();
}

QString xmlEscape(const QString& text) { return text.toHtmlEscaped(); }

// Compares absolute paths first, then canonical ones, which resolve symbolic links.
// canonicalFilePath is empty for a missing file, so two missing files can only match by absolute
// path, and an empty argument never matches.
bool sameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()) return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

// Doubles each backslash and turns newline, tab and carriage return into their backslash escapes;
// unescapeDesktopValue reverses this.
QString DesktopEntryValue(const QString& text) {
    QString value;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

// Wraps one argument in double quotes for an Exec line. A backslash goes before each quote,
// backtick, dollar and backslash, and each percent is doubled so it is not read as a field code;
// for example, 100% becomes 100%%. The result still needs DesktopEntryValue, as ExecLine applies.
QString DesktopExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

TQuenlithFileAssociations::TQuenlithFileAssociations(const QString& executable)
    : TQuenlithFileAssociations(executable, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {}

TQuenlithFileAssociations::TQuenlithFileAssociations(const QString& executable, const QString& dataHome,
                                                     const QString& configHome) {
    // A blank executable, one holding a double quote or any character below 0x20, and an empty
    // data or config home all raise EArgumentError.
    bool control = false;
    for (QChar c : executable) control = control || c.unicode() < 0x20;
    if (executable.trimmed().isEmpty() || executable.contains(QLatin1Char('"')) || control || dataHome.isEmpty() ||
        configHome.isEmpty())
        throw EArgumentError(LookupText(SAssociationFailure) + executable);
    // Stored absolute and cleaned, so comparing with the owner key on disk and with the standard
    // locations below does not depend on how the paths were spelled.
    FExecutable = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    FDataHome = QDir::cleanPath(QFileInfo(dataHome).absoluteFilePath());
    FConfigHome = QDir::cleanPath(QFileInfo(configHome).absoluteFilePath());
    // The external database tools run only when both roots equal the user's own standard XDG
    // locations; with other folders nothing outside them is touched.
    FNotify = FDataHome == QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) &&
              FConfigHome == QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// ExecLine is the quoted executable followed by the %F field code, escaped as a value.
// OwnsDesktopEntry compares the stored Exec key with this exact text.
QString TQuenlithFileAssociations::ExecLine() const {
    return DesktopEntryValue(DesktopExecArgument(FExecutable) + QStringLiteral(" %F"));
}

// An unreadable or empty entry counts as not owned. The owner key is unescaped before comparing
// because RegisterTypes wrote it through DesktopEntryValue, while Exec is compared escaped against
// ExecLine. Both must match, so an entry written for another executable path is left alone.
bool TQuenlithFileAssociations::OwnsDesktopEntry() const {
    const QString text = QString::fromUtf8(readFile(FDataHome + QLatin1Char('/') + kDesktopPath));
    if (text.isEmpty()) return false;
    return sameFile(unescapeDesktopValue(desktopEntryKey(text, OwnerKey)), FExecutable) &&
           desktopEntryKey(text, QStringLiteral("Exec")) == ExecLine();
}

void TQuenlithFileAssociations::WriteFile(const QString& root, const QString& relativePath,
                                          const QByteArray& bytes) const {
    const QString path = root + QLatin1Char('/') + relativePath;
    // Every failure, including a folder that cannot be created, is rethrown as the same
    // association error naming only the relative path; the inner EFileError just reaches this
    // catch.
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw EFileError(relativePath);
        WriteFileDurably(path, bytes);
    } catch (const EQuenlithError&) {
        throw EFileError(LookupText(SAssociationFailure) + relativePath);
    }
}

// A missing path, or one that is not a regular file, is skipped silently; only a failed removal of
// an existing file throws.
void TQuenlithFileAssociations::RemoveFile(const QString& root, const QString& relativePath) const {
    const QString path = root + QLatin1Char('/') + relativePath;
    if (QFileInfo(path).isFile() && !QFile::remove(path))
        throw EFileError(LookupText(SAssociationFailure) + relativePath);
}

void TQuenlithFileAssociations::RegisterTypes() {
    // TryExec and the owner key store the plain path escaped as a value, while Exec holds the
    // quoted command line.
    const QString executable = DesktopEntryValue(FExecutable);
    // Both uses of %3 receive the same path. %6 writes OwnerKey as a key with the executable as
    // its value, which OwnsDesktopEntry reads back.
    const QString desktop = QStringLiteral(
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Version=1.0\n"
                                "Name=Quenlith\n"
                                "Comment=%1\n"
                                "Exec=%2\n"
                                "TryExec=%3\n"
                                "Icon=quenlith\n"
                                "Terminal=false\n"
                                "Categories=Office;TextEditor;\n"
                                "MimeType=%4;%5;\n"
                                "%6=%3\n")
                                .arg(DesktopEntryValue(LookupText(SAppDescription)), ExecLine(), executable,
                                     MarkdownMimeType, LibraryMimeType, OwnerKey);
    // The package declares only the library type and its glob. The translated name is HTML-escaped
    // so characters such as < or & stay text inside the XML.
    const QString package = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                "  <mime-type type=\"%1\">\n"
                                "    <comment>%2</comment>\n"
                                "    <icon name=\"application-x-quenlith-library\"/>\n"
                                "    <glob pattern=\"*.qnldb\"/>\n"
                                "  </mime-type>\n"
                                "</mime-info>\n")
                                .arg(LibraryMimeType, xmlEscape(LookupText(SLibraryFileType)));

    // Files are written in this order; an exception from any write stops the rest and leaves the
    // earlier files in place.
    WriteFile(FDataHome, kDesktopPath, desktop.toUtf8());
    WriteFile(FDataHome, kMimePackagePath, package.toUtf8());
    WriteFile(FDataHome, kAppIconPath, resource(QStringLiteral(":/icons/app/quenlith.svg")));
    WriteFile(FDataHome, kLibraryIconPath, resource(QStringLiteral(":/icons/app/library.svg")));

    // A missing list reads as empty text and is created below.
    const QString listPath = FConfigHome + QLatin1Char('/') + kMimeAppsPath;
    const QString before = QString::fromUtf8(readFile(listPath));
    TMimeAppsList list(before);
    list.Add(kAdded, MarkdownMimeType, DesktopFileId);
    list.Add(kAdded, LibraryMimeType, DesktopFileId);
    // The library default is claimed only when the group holds no default for it; the Markdown
    // type is only offered under Added Associations.
    if (list.Entries(kDefaults, LibraryMimeType).isEmpty()) list.Add(kDefaults, LibraryMimeType, DesktopFileId);
    // Written when the text changed, or when the file does not exist yet, even if the edited text
    // equals the empty original.
    if (list.Text() != before || !QFileInfo::exists(listPath)) WriteFile(FConfigHome, kMimeAppsPath, list.Text().toUtf8());

    if (FNotify) NotifyAssociationChanged();
}

void TQuenlithFileAssociations::UnregisterTypes() {
    // Nothing is changed unless the entry on disk belongs to this executable, but the databases
    // are refreshed either way.
    if (OwnsDesktopEntry()) {
        const QString listPath = FConfigHome + QLatin1Char('/') + kMimeAppsPath;
        if (QFileInfo::exists(listPath)) {
            const QString before = QString::fromUtf8(readFile(listPath));
            TMimeAppsList list(before);
            // Only this desktop id is withdrawn, from both groups and for both types.
            for (const QString& type : {MarkdownMimeType, LibraryMimeType}) {
                list.Remove(kAdded, type, DesktopFileId);
                list.Remove(kDefaults, type, DesktopFileId);
            }
            // An absent list is never created here, unlike in RegisterTypes.
            if (list.Text() != before) WriteFile(FConfigHome, kMimeAppsPath, list.Text().toUtf8());
        }
        // The list is cleaned first, so a failed list write throws before any file is deleted.
        RemoveFile(FDataHome, kDesktopPath);
        RemoveFile(FDataHome, kMimePackagePath);
        RemoveFile(FDataHome, kAppIconPath);
        RemoveFile(FDataHome, kLibraryIconPath);
    }
    if (FNotify) NotifyAssociationChanged();
}

// An empty list returns at once, without refreshing the databases.
void TQuenlithFileAssociations::MakeDefaultFor(const QStringList& mimeTypes) {
    if (mimeTypes.isEmpty()) return;
    const QString listPath = FConfigHome + QLatin1Char('/') + kMimeAppsPath;
    const QString before = QString::fromUtf8(readFile(listPath));
    TMimeAppsList list(before);
    for (const QString& type : mimeTypes) {
        // Types other than the two this program handles are skipped.
        if (type != MarkdownMimeType && type != LibraryMimeType) continue;
        list.Add(kAdded, type, DesktopFileId);
        // MakeFirst moves this desktop id to the front of the type's defaults, which RegisterTypes
        // never does to an existing default.
        list.MakeFirst(kDefaults, type, DesktopFileId);
    }
    if (list.Text() != before) WriteFile(FConfigHome, kMimeAppsPath, list.Text().toUtf8());
    if (FNotify) NotifyAssociationChanged();
}

// Runs update-mime-database on the mime folder, then update-desktop-database on the applications
// folder. A step is skipped when its tool is not found on PATH or its folder does not exist.
// Standard error is forwarded and standard output discarded; a tool still running after 30 seconds
// is killed.
void TQuenlithFileAssociations::NotifyAssociationChanged() const {
    const struct {
        const char* program;
        QString folder;
    } steps[] = {{"update-mime-database", FDataHome + QStringLiteral("/mime")},
                 {"update-desktop-database", FDataHome + QStringLiteral("/applications")}};
    for (const auto& step : steps) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(step.program));
        if (program.isEmpty() || !QFileInfo(step.folder).isDir()) continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {step.folder});
        if (!process.waitForFinished(30000)) process.kill();
    }
}

}  // namespace quenlith
