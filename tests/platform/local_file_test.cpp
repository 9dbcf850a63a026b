#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quenlith;

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

}  // namespace

TEST(LocalFile, ReadsRegularFilesUpToTheLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.md");
    Write(path, "12345");
    TLocalRead read = ReadLocalFile(path, 5, false);
    EXPECT_EQ(read.Status, lrsRead);
    EXPECT_EQ(read.Bytes, "12345");
    EXPECT_EQ(ReadLocalFile(path, 4, false).Status, lrsTooLarge);
    read = ReadLocalFile(dir.filePath("empty"), 5, false);
    EXPECT_EQ(read.Status, lrsMissing);
    Write(dir.filePath("empty"), "");
    read = ReadLocalFile(dir.filePath("empty"), 0, false);
    EXPECT_EQ(read.Status, lrsRead);
    EXPECT_TRUE(read.Bytes.isEmpty());
}

TEST(LocalFile, RefusesLinksFifosSocketsAndFoldersWithoutBlocking) {
    QTemporaryDir dir;
    Write(dir.filePath("real"), "x");
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    EXPECT_EQ(ReadLocalFile(dir.filePath("link"), 10, false).Status, lrsLink);
    EXPECT_EQ(ReadLocalFile(dir.filePath("link"), 10, true).Status, lrsRead);

    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    EXPECT_EQ(ReadLocalFile(dir.filePath("fifo"), 10, true).Status, lrsNotRegular);
    EXPECT_EQ(ReadLocalFile(dir.path(), 10, true).Status, lrsNotRegular);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.filePath("sock"));
    if (static_cast<size_t>(socketPath.size()) < sizeof(address.sun_path)) {
        std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(ReadLocalFile(dir.filePath("sock"), 10, true).Status, lrsNotRegular);
    }
    ::close(fd);
}

TEST(LocalFile, SameFileMeansSameInodeOrSamePath) {
    QTemporaryDir dir;
    Write(dir.filePath("a"), "x");
    ASSERT_TRUE(QFile::link(dir.filePath("a"), dir.filePath("b")));
    EXPECT_TRUE(IsSameFile(dir.filePath("a"), dir.filePath("b")));
    EXPECT_TRUE(IsSameFile(dir.filePath("a"), dir.filePath("sub/../a")));
    EXPECT_FALSE(IsSameFile(dir.filePath("a"), dir.filePath("A")));
    EXPECT_TRUE(IsSameFile(dir.filePath("new"), dir.filePath("./new")));
    EXPECT_FALSE(IsSameFile(dir.filePath("new"), dir.filePath("New")));
}

TEST(ReplaceFile, KeepsModeAndWritesThroughLinks) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.md");
    Write(real, "old");
    ::chmod(QFile::encodeName(real).constData(), 0640);
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.md")));

    EXPECT_EQ(ReplaceFileDurably(dir.filePath("link.md"), "new"), real);
    EXPECT_EQ(Read(real), "new");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.md")).isSymLink());
    EXPECT_EQ(ModeOf(real), 0640u);

    ReplaceFileDurably(dir.filePath("fresh.md"), "made");
    EXPECT_EQ(Read(dir.filePath("fresh.md")), "made");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir.filePath("fresh.md")), 0666u & ~mask);
    // Only the targets are left: no temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST(ReplaceFile, LongNamesLeaveRoomForTheTemporaryFile) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QString(250, QLatin1Char('n')) + ".md");
    ReplaceFileDurably(name, "x");
    EXPECT_EQ(Read(name), "x");
    try {
        ReplaceFileDurably(dir.filePath("missing/x.md"), "x");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const EFileError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
}

namespace {

// A bound Unix socket at Path; -1 when the path is too long for one.
int BindSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsRegular(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

template <typename Write>
QString RefusalOf(Write write) {
    try {
        write();
    } catch (const EFileError& error) {
        return error.message();
    }
    return QStringLiteral("<written>");
}

}  // namespace

TEST(ReplaceFile, WritesOnlyOverRegularFiles) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socket = dir.filePath("sock");
    const int socketFd = BindSocket(socket);
    ASSERT_GE(socketFd, 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // /dev/null stands in for any device; it is reached through links only, so
    // a fault here cannot replace the real node.
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("device-link")));
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("fifo-link")));

    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {{"fifo", fifo},
                          {"socket", socket},
                          {"folder", dir.filePath("folder")},
                          {"link to a device", dir.filePath("device-link")},
                          {"link to a fifo", dir.filePath("fifo-link")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RefusalOf([&] { ReplaceFileDurably(c.path, "x"); }).contains("not a regular file"));
    }
    for (const QString& path : {fifo, socket, dir.filePath("folder")})
        EXPECT_TRUE(RefusalOf([&] { WriteFileDurably(path, "x"); }).contains("not a regular file")) << path.toStdString();

    // Each node is what it was, and no temporary file was left.
    EXPECT_FALSE(IsRegular(fifo));
    EXPECT_FALSE(IsRegular(socket));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath("device-link")).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 4);
    ::close(socketFd);
}

TEST(ReplaceFile, CanRefuseLinksAndExistingFiles) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.md");
    Write(real, "old");
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.md")));
    const TReplaceOptions noLinks{false, true};
    const TReplaceOptions noOverwrite{true, false};

    EXPECT_TRUE(RefusalOf([&] { ReplaceFileDurably(dir.filePath("link.md"), "new", noLinks); }).contains("symbolic link"));
    EXPECT_TRUE(RefusalOf([&] { ReplaceFileDurably(real, "new", noOverwrite); }).contains("already exists"));
    EXPECT_TRUE(RefusalOf([&] { ReplaceFileDurably(dir.filePath("link.md"), "new", noOverwrite); }).contains("already exists"));
    EXPECT_EQ(Read(real), "old");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.md")).isSymLink());

    EXPECT_EQ(ReplaceFileDurably(real, "new", noLinks), real);
    EXPECT_EQ(Read(real), "new");
    ReplaceFileDurably(dir.filePath("fresh.md"), "made", noOverwrite);
    EXPECT_EQ(Read(dir.filePath("fresh.md")), "made");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}
