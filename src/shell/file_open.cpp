/*
 * Derives a per-user instance name and folder, holds the single-instance lock, and classifies and
 * normalises command-line file paths. It also encodes the paths that a later launch hands to the
 * running one. EncodeFileOpenPayload turns the paths into a JSON array and BuildFileOpenFrame
 * wraps it as tagged UTF-16LE. On the receiving side, FileOpenFrameLength checks a header so the
 * reader knows how many bytes follow, ParseFileOpenFrame checks the whole frame, and
 * DecodeFileOpenPayload validates the paths. Each step applies the same (characters + 1) * 2 byte
 * bound, so an encoded payload always yields a frame the header check accepts.
 */
#include "shell/file_open.h"

#include "platform/errors.h"
#include "shell/strings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {
namespace {

using Json = nlohmann::json;

// Uses the re-entrant getpwuid_r for the real user id; sysconf can report no limit, and 16384
// bytes is used then.
QString accountName() {
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    passwd entry{};
    passwd* result = nullptr;
    // Success needs a zero return and a non-null result; an absent entry returns zero with a null
    // result.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    // An account without a password entry still gets a key of its own.
    return QString::number(uid);
}

bool hasExtension(const QString& fileName, std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions)
        if (fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

// Hashes the UTF-8 of domain, a backslash and account, and keeps the first 16 hex characters,
// which toHex gives in lower case. With an empty domain the hashed text still begins with the
// backslash.
QString InstanceUserKey(const QString& domain, const QString& account) {
    const QByteArray input = (domain + QLatin1Char('\\') + account).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().left(16));
}

// A fixed prefix plus the user key, so each account and domain gets its own name.
QString InstanceName() {
    return QStringLiteral("Quenlith-{3A6F0C1D-5B27-4E89-9D14-7C2E8B40F5A6}-") +
           InstanceUserKey(qEnvironmentVariable("USERDOMAIN"), accountName());
}

// A set XDG runtime folder is returned as it is, without the checks below.
QString InstanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime;
    const QString folder = QStringLiteral("/tmp/quenlith-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is accepted because an earlier launch may have created the folder; it is then checked
    // like a new one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EFileError(LookupText(SInstanceLockFailed) + folder + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test.
    struct stat info{};
    // Another account could have created the folder first: refuse it rather
    // than talk through a socket it controls.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0)
        throw EFileError(LookupText(SInstanceFolderUnsafe) + folder);
    return folder;
}

QString InstanceSocketPath() { return InstanceFolder() + QLatin1Char('/') + InstanceName(); }

// Closing the descriptor releases the flock, so the lock lasts as long as the object.
TInstanceLock::~TInstanceLock() {
    if (FHandle >= 0) ::close(FHandle);
}

// The file is opened once and kept, so a later call only retries the lock. O_NOFOLLOW refuses a
// symbolic link at the lock path, and O_CLOEXEC keeps child processes from inheriting the
// descriptor.
bool TInstanceLock::Acquire(const QString& lockFileName) {
    if (FHandle < 0) {
        FHandle = ::open(QFile::encodeName(lockFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (FHandle < 0)
            throw EFileError(LookupText(SInstanceLockFailed) + lockFileName + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(errno)));
    }
    // LOCK_NB makes a held lock fail at once instead of waiting; a call interrupted by a signal is
    // retried.
    int rc;
    do {
        rc = ::flock(FHandle, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        FFirst = true;
        return true;
    }
    // EWOULDBLOCK means another process holds the lock, and FFirst keeps its value. Any other
    // error throws.
    if (errno == EWOULDBLOCK) return false;
    throw EFileError(LookupText(SInstanceLockFailed) + lockFileName + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
}

// Only the suffix is tested, case-insensitively, so "NOTES.MD" counts.
bool IsMarkdownFileName(const QString& fileName) { return hasExtension(fileName, {".md", ".markdown"}); }

bool IsLibraryFileName(const QString& fileName) { return hasExtension(fileName, {".qnldb", ".sqlite"}); }

bool IsRootedPath(const QString& path) { return path.startsWith(QLatin1Char('/')); }

// cleanPath removes "." and ".." segments and doubled slashes without touching the disk, so the
// file need not exist. For example, "a/../b.md" in /home/u becomes /home/u/b.md.
QString FullPath(const QString& path) {
    if (path.trimmed().isEmpty() || path.contains(QChar(u'\0')))
        throw EArgumentError(LookupText(SInvalidCommandLinePath) + path);
    // Made absolute by hand: Qt would take ":/x" for an absolute resource path.
    const QString absolute = IsRootedPath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    return QDir::cleanPath(absolute);
}

// Index 0, the program name, is skipped; one bad argument throws and no list is returned.
QStringList CommandLineFiles(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) files.append(FullPath(arguments[i]));
    return files;
}

// Each path is made full first. dump with ensure_ascii escapes every non-ASCII character, and the
// replace handler substitutes invalid UTF-8 instead of throwing.
QString EncodeFileOpenPayload(const QStringList& paths) {
    Json array = Json::array();
    for (const QString& path : paths) array.push_back(FullPath(path).toStdString());
    const QString text = QString::fromStdString(array.dump(-1, ' ', true, Json::error_handler_t::replace));
    // (characters + 1) * 2 is the frame's payload byte length including the NUL. For example,
    // 32767 characters give 65536 bytes and pass, while 32768 do not.
    if ((text.size() + 1) * 2 > kFileOpenMaxPayloadBytes) throw EArgumentOutOfRange(LookupText(SFileOpenPayload));
    return text;
}

bool DecodeFileOpenPayload(const QString& text, QStringList& paths) {
    paths.clear();
    // The same bound as encoding, checked before any parsing.
    if ((text.size() + 1) * 2 > kFileOpenMaxPayloadBytes) return false;
    const QByteArray utf8 = text.toUtf8();
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    const Json array = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (array.is_discarded() || !array.is_array() || array.size() > kFileOpenMaxPaths) return false;
    QStringList result;
    for (const Json& element : array) {
        if (!element.is_string()) return false;
        const QString path = QString::fromStdString(element.get<std::string>());
        // Paths are not cleaned again. Any element failing a check refuses the whole array, and
        // paths stays empty because it is only assigned after every element passed.
        if (path.isEmpty() || !IsRootedPath(path)) return false;
        for (QChar c : path)
            if (c.unicode() < 0x20) return false;
        result.append(path);
    }
    paths = std::move(result);
    return true;
}

// The frame is a 4-byte tag, a 4-byte byte length, each UTF-16 code unit little-endian, and a
// closing zero unit. For example, the payload "[]" gives length 6 and a 14-byte frame.
QByteArray BuildFileOpenFrame(const QString& payload) {
    const quint32 length = static_cast<quint32>((payload.size() + 1) * 2);
    QByteArray frame(kFileOpenHeaderBytes, '\0');
    qToLittleEndian<quint32>(kFileOpenTag, frame.data());
    qToLittleEndian<quint32>(length, frame.data() + 4);
    for (QChar c : payload) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        frame.append(unit, 2);
    }
    // The terminating zero unit, counted in the length.
    frame.append(2, '\0');
    return frame;
}

// Reads only the first 8 bytes, so a reader can check the header before the payload arrives. A
// length below 2 cannot hold the NUL, and an odd one is not whole UTF-16 units.
qsizetype FileOpenFrameLength(const QByteArray& header) {
    if (header.size() < kFileOpenHeaderBytes) return -1;
    if (qFromLittleEndian<quint32>(header.constData()) != kFileOpenTag) return -1;
    const quint32 length = qFromLittleEndian<quint32>(header.constData() + 4);
    if (length <= 1 || length > kFileOpenMaxPayloadBytes || length % 2 != 0) return -1;
    return static_cast<qsizetype>(length);
}

bool ParseFileOpenFrame(const QByteArray& frame, QString& payload) {
    payload.clear();
    const qsizetype length = FileOpenFrameLength(frame);
    if (length < 0 || frame.size() != kFileOpenHeaderBytes + length) return false;
    const char* data = frame.constData() + kFileOpenHeaderBytes;
    const qsizetype characters = length / 2;
    // The last code unit must be zero; characters is at least 1 because the length is at least 2.
    if (qFromLittleEndian<quint16>(data + (characters - 1) * 2) != 0) return false;
    // The text excludes the NUL, so a frame holding only the NUL gives an empty payload.
    QString text(characters - 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < characters - 1; ++i) text[i] = QChar(qFromLittleEndian<quint16>(data + i * 2));
    payload = std::move(text);
    return true;
}

}  // namespace quenlith
