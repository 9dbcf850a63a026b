#include "platform/errors.h"
#include "shell/file_open.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TEST(InstanceIdentity, KeyIsTheHashPrefixOfDomainAndAccount) {
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("CORP\\alice", QCryptographicHash::Sha256).toHex().left(16));
    EXPECT_EQ(InstanceUserKey(QStringLiteral("CORP"), QStringLiteral("alice")), expected);
    EXPECT_NE(InstanceUserKey(QString(), QStringLiteral("alice")), InstanceUserKey(QString(), QStringLiteral("bob")));
    const QString name = InstanceName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Quenlith-{3A6F0C1D-5B27-4E89-9D14-7C2E8B40F5A6}-")));
    EXPECT_EQ(name.size(), 48 + 16);
}

TEST(InstanceIdentity, LockIsExclusiveUntilReleased) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.lock"));
    auto first = std::make_unique<TInstanceLock>();
    EXPECT_TRUE(first->Acquire(file));
    TInstanceLock second;
    EXPECT_FALSE(second.Acquire(file));
    first.reset();
    EXPECT_TRUE(second.Acquire(file));
    TInstanceLock broken;
    EXPECT_THROW(broken.Acquire(dir.filePath(QStringLiteral("missing/x.lock"))), EFileError);
}

TEST(FileKinds, ExtensionsIgnoreCase) {
    EXPECT_TRUE(IsMarkdownFileName(QStringLiteral("/a/b.MARKDOWN")));
    EXPECT_TRUE(IsMarkdownFileName(QStringLiteral("/a/b.md")));
    EXPECT_FALSE(IsMarkdownFileName(QStringLiteral("/a/b.mdx")));
    EXPECT_TRUE(IsLibraryFileName(QStringLiteral("/a/B.SQLITE")));
    EXPECT_TRUE(IsLibraryFileName(QStringLiteral("x.qnldb")));
    EXPECT_FALSE(IsLibraryFileName(QStringLiteral("--register-file-types")));
}

TEST(CommandLine, FilesBecomeFullPaths) {
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(CommandLineFiles({QStringLiteral("quenlith"), QStringLiteral("a.md"), QStringLiteral("/x/../y.md"),
                                QStringLiteral(":/res.md")}),
              (QStringList{cwd + QStringLiteral("/a.md"), QStringLiteral("/y.md"), cwd + QStringLiteral("/:/res.md")}));
    EXPECT_TRUE(CommandLineFiles({QStringLiteral("quenlith")}).isEmpty());
    EXPECT_THROW(CommandLineFiles({QStringLiteral("quenlith"), QStringLiteral("  ")}), EArgumentError);
    EXPECT_THROW(CommandLineFiles({QStringLiteral("quenlith"), QString()}), EArgumentError);
}

TEST(FileOpenPayload, EncodesAsciiJsonAndRoundTrips) {
    const QStringList paths{QStringLiteral("/tmp/a b.md"), QStringLiteral("/t\u00e9st/\u4e2d\U0001F600.md"),
                            QStringLiteral("/q\"uote\\.md")};
    const QString text = EncodeFileOpenPayload(paths);
    EXPECT_EQ(text, QStringLiteral(R"(["/tmp/a b.md","/t\u00e9st/\u4e2d\ud83d\ude00.md","/q\"uote\\.md"])"));
    QStringList decoded;
    ASSERT_TRUE(DecodeFileOpenPayload(text, decoded));
    EXPECT_EQ(decoded, paths);
    ASSERT_TRUE(DecodeFileOpenPayload(QStringLiteral("[]"), decoded));
    EXPECT_TRUE(decoded.isEmpty());
}

TEST(FileOpenPayload, SenderRefusesOversizedPayload) {
    // [" + path + "] is 4 characters around the path; 32,767 characters fit.
    const QString fits = QLatin1Char('/') + QString(32767 - 4 - 1, QLatin1Char('a'));
    EXPECT_EQ(EncodeFileOpenPayload({fits}).size(), 32767);
    try {
        EncodeFileOpenPayload({fits + QLatin1Char('a')});
        FAIL();
    } catch (const EArgumentOutOfRange& error) {
        EXPECT_EQ(error.message(), QStringLiteral("File-open payload"));
    }
}

TEST(FileOpenPayload, ReceiverRefusesWholePayloads) {
    QString sixtyFive = QStringLiteral("[");
    for (int i = 0; i < 65; ++i) sixtyFive += QStringLiteral("%1\"/f%2.md\"").arg(i ? "," : "").arg(i);
    sixtyFive += QLatin1Char(']');
    const QString tooLong = QStringLiteral("[\"/") + QString(32764, QLatin1Char('a')) + QStringLiteral("\"]");
    const QString refused[] = {
        QStringLiteral("{\"a\":1}"),
        QStringLiteral("\"/x.md\""),
        QStringLiteral("[\"/x.md\""),
        QStringLiteral("[\"/x.md\",\"relative.md\"]"),
        QStringLiteral("[\"/x.md\",\"\"]"),
        QStringLiteral("[\"/x.md\",1]"),
        QStringLiteral("[\"/x.md\",null]"),
        QStringLiteral("[[\"/x.md\"]]"),
        QStringLiteral("[\"/a\\tb.md\"]"),
        QStringLiteral("[\"/a\\u0000b.md\"]"),
        QStringLiteral("[\"/a\\u001fb.md\"]"),
        QStringLiteral("[\":/resource.md\"]"),
        QStringLiteral("[\"C:/x.md\"]"),
        QStringLiteral("[\"/a\\ud800.md\"]"),
        QStringLiteral(""),
        sixtyFive,
        tooLong,
    };
    for (const QString& text : refused) {
        QStringList paths{QStringLiteral("stale")};
        EXPECT_FALSE(DecodeFileOpenPayload(text, paths)) << text.left(80).toStdString();
        EXPECT_TRUE(paths.isEmpty());
    }
    QString sixtyFour = sixtyFive;
    sixtyFour.replace(QStringLiteral(",\"/f64.md\""), QString());
    QStringList paths;
    EXPECT_TRUE(DecodeFileOpenPayload(sixtyFour, paths));
    EXPECT_EQ(paths.size(), 64);
}

QByteArray header(quint32 tag, quint32 length) {
    QByteArray bytes(8, '\0');
    qToLittleEndian(tag, bytes.data());
    qToLittleEndian(length, bytes.data() + 4);
    return bytes;
}

TEST(FileOpenFrame, BuildsAndParsesLittleEndianFrames) {
    const QByteArray frame = BuildFileOpenFrame(QStringLiteral("[\"/a\"]"));
    EXPECT_EQ(frame.left(8), header(0x42524C37, 14));
    EXPECT_EQ(frame.mid(8), QByteArray("[\0\"\0/\0a\0\"\0]\0\0\0", 14));
    QString payload;
    ASSERT_TRUE(ParseFileOpenFrame(frame, payload));
    EXPECT_EQ(payload, QStringLiteral("[\"/a\"]"));

    EXPECT_EQ(FileOpenFrameLength(header(0x42524C37, 65536)), 65536);
    for (const QByteArray& bad : {header(0x42524C38, 14), header(0x42524C37, 0), header(0x42524C37, 1),
                                  header(0x42524C37, 13), header(0x42524C37, 65538), header(0x42524C37, 0xFFFFFFFE),
                                  QByteArray("\x37\x4C\x52", 3)})
        EXPECT_EQ(FileOpenFrameLength(bad), -1);

    QByteArray noNul = header(0x42524C37, 4) + QByteArray("[\0]\0", 4);
    EXPECT_FALSE(ParseFileOpenFrame(noNul, payload));
    QByteArray shortFrame = frame.left(frame.size() - 2);
    EXPECT_FALSE(ParseFileOpenFrame(shortFrame, payload));
    EXPECT_TRUE(ParseFileOpenFrame(header(0x42524C37, 2) + QByteArray(2, '\0'), payload));
    EXPECT_TRUE(payload.isEmpty());
}

}  // namespace
}  // namespace quenlith
