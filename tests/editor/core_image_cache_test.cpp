#include "editor/image_cache.h"
#include "editor/strings.h"
#include "image_test_support.h"
#include "markdown/session.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace quenlith {
namespace {

using test::DocumentWithImages;
using test::PNGBytes;
using test::WriteFile;

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Base() const { return FDir.path(); }
    QString Image(const QString& name, int width = 4, int height = 3) {
        return WriteFile(FDir.filePath(name), PNGBytes(width, height));
    }
    QTemporaryDir FDir;
};

TEST_F(ImageCacheTest, SchedulesEveryImageOfBlocksAndCellsOnce) {
    Image(QStringLiteral("a b.png"));
    Image(QStringLiteral("cell.png"), 7, 5);
    auto document = DocumentWithImages(Base(), {QStringLiteral("a%20b.png?x=1#top"), QStringLiteral("./a b.png")});
    auto table = std::make_unique<TMDBlock>(bkTable);
    table->InitTable(1, 2);
    table->Table()->Cell(1)->SetRuns({MakeImageRun(QStringLiteral("cell.png"), QString(), QString())});
    document->Add(std::move(table));

    TMDImageCache cache;
    const std::int64_t before = cache.Generation();
    cache.Schedule(*document);
    EXPECT_TRUE(cache.Pending());
    const TMDImageData queued = cache.Read(QStringLiteral("a b.png"), Base());
    EXPECT_TRUE(queued.Status == imsQueued || queued.Status == imsLoading);
    EXPECT_GT(queued.Revision, before);

    ASSERT_TRUE(cache.WaitUntilDone(10000));
    // Two spellings of one file share one entry.
    const auto& state = static_cast<const TMDImageState&>(*cache.State());
    EXPECT_EQ(state.Count(), 2);
    const TMDImageData a = cache.Read(QStringLiteral("a%20b.png"), Base());
    EXPECT_EQ(a.Status, imsReady) << a.Error.toStdString();
    EXPECT_EQ(a.Key, QDir(Base()).filePath(QStringLiteral("a b.png")));
    const TMDImageData cell = cache.Read(QStringLiteral("cell.png"), Base());
    EXPECT_EQ(cell.Status, imsReady);
    EXPECT_EQ(cell.Width, 7);
    EXPECT_EQ(state.Bytes(), 4 * 3 * 4 + 7 * 5 * 4);
    EXPECT_GE(cache.Generation(), std::max(a.Revision, cell.Revision));

    // Scheduling again changes nothing that is known.
    const std::int64_t generation = cache.Generation();
    cache.Schedule(*document);
    EXPECT_FALSE(cache.Pending());
    EXPECT_EQ(cache.Generation(), generation);
}

TEST_F(ImageCacheTest, RemoteImagesWaitForPermission) {
    TMDImageCache cache;
    const QString url = QStringLiteral("https://example.invalid/a.png");
    auto document = DocumentWithImages(Base(), {url});
    cache.Schedule(*document);
    TMDImageData data = cache.Read(url, Base());
    EXPECT_EQ(data.Status, imsDeferred);
    EXPECT_EQ(data.Error, LookupText(SMDImageDeferred));
    EXPECT_FALSE(cache.Pending());

    cache.SetAllowRemote(true);
    cache.Schedule(*document);
    data = cache.Read(url, Base());
    EXPECT_TRUE(data.Status == imsQueued || data.Status == imsLoading);
    cache.Reset();  // no network in tests; the stopped state drops the result
    EXPECT_FALSE(cache.Pending());
}

TEST_F(ImageCacheTest, TheEntryLimitRefusesThe257thImage) {
    QStringList sources;
    for (int i = 0; i < kMDMaxImageEntries + 1; ++i) sources.append(QStringLiteral("missing-%1.png").arg(i));
    TMDImageCache cache;
    cache.Schedule(*DocumentWithImages(Base(), sources));
    cache.Reset();
    cache.Schedule(*DocumentWithImages(Base(), sources));
    EXPECT_TRUE(cache.LimitReached());
    const TMDImageData last = cache.Read(sources.last(), Base());
    EXPECT_EQ(last.Status, imsMissing);
    EXPECT_EQ(last.Error, LookupText(SMDImageCacheError));
    EXPECT_NE(cache.Read(sources.first(), Base()).Error, LookupText(SMDImageCacheError));
    EXPECT_TRUE(cache.WaitUntilDone(10000));
}

TEST_F(ImageCacheTest, HostResolverAnswersForItsSources) {
    TMDImageCache cache;
    int calls = 0;
    cache.SetOnResolveImage([&](TMDImageCache&, const QString& source, const QString& base, QByteArray& bytes,
                                bool& handled) {
        ++calls;
        EXPECT_EQ(base, Base());
        if (source == QLatin1String("resource:1")) {
            bytes = PNGBytes(6, 6);
            handled = true;
        } else if (source == QLatin1String("resource:big")) {
            bytes = QByteArray(9 * 1024 * 1024, 'x');
            handled = true;
        } else if (source == QLatin1String("resource:throws")) {
            throw std::runtime_error("host failure");
        }
    });
    auto document = DocumentWithImages(Base(), {QStringLiteral("resource:1"), QStringLiteral("resource:big"),
                                                QStringLiteral("resource:throws"), QStringLiteral("resource:1")});
    cache.Schedule(*document);
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    EXPECT_EQ(calls, 3);  // the repeated source is remembered

    const TMDImageData ready = cache.Read(QStringLiteral("resource:1"), Base());
    EXPECT_EQ(ready.Status, imsReady);
    EXPECT_TRUE(ready.Key.startsWith(QLatin1String("data:image/x-host;base64,")));
    const TMDImageData big = cache.Read(QStringLiteral("resource:big"), Base());
    EXPECT_EQ(big.Key, QStringLiteral("invalid:host-image-limit"));
    EXPECT_EQ(big.Error, LookupText(SMDImagePathError));
    EXPECT_EQ(cache.Read(QStringLiteral("resource:throws"), Base()).Key, QStringLiteral("invalid:host-image-error"));
    EXPECT_EQ(cache.ResolvedBytes(), PNGBytes(6, 6).size());
}

// Two 4096 x 4096 images fill the 128 MB pixel budget exactly.
TEST_F(ImageCacheTest, BudgetsOfImagesNoLongerReferencedAreReleased) {
    WriteFile(FDir.filePath(QStringLiteral("big1.png")), test::LargestPNG());
    WriteFile(FDir.filePath(QStringLiteral("big2.png")), test::LargestPNG());
    Image(QStringLiteral("small.png"), 2, 2);
    const QStringList bigOnes{QStringLiteral("big1.png"), QStringLiteral("big2.png")};

    TMDSession session;
    session.Load(DocumentWithImages(Base(), bigOnes));
    TMDImageCache cache;
    cache.Schedule(session.Document());
    ASSERT_TRUE(cache.WaitUntilDone(20000));
    ASSERT_EQ(cache.Read(QStringLiteral("big2.png"), Base()).Status, imsReady);

    // The big images stay in the undo history: nothing can be released.
    session.ReplaceDocument(DocumentWithImages(Base(), {QStringLiteral("small.png")}));
    cache.Schedule(session.Document());
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    TMDImageData small = cache.Read(QStringLiteral("small.png"), Base());
    EXPECT_EQ(small.Status, imsMissing);
    EXPECT_EQ(small.Error, LookupText(SMDImageCacheFull));
    EXPECT_TRUE(cache.LimitReached());
    cache.Retain(session);
    EXPECT_FALSE(cache.LimitReached());
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    EXPECT_EQ(cache.Read(QStringLiteral("small.png"), Base()).Status, imsMissing);
    EXPECT_EQ(cache.Read(QStringLiteral("big1.png"), Base()).Status, imsReady);

    // Typing leaves the history's documents where they are: no new work.
    cache.Schedule(session.Document());
    cache.Retain(session);
    EXPECT_EQ(cache.Read(QStringLiteral("small.png"), Base()).Status, imsMissing);

    // A new document leaves no history behind: the pixels are given back and
    // the refused image loads.
    session.Load(DocumentWithImages(Base(), {QStringLiteral("small.png")}));
    cache.Schedule(session.Document());
    cache.Retain(session);
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    small = cache.Read(QStringLiteral("small.png"), Base());
    EXPECT_EQ(small.Status, imsReady) << small.Error.toStdString();
    EXPECT_EQ(cache.Read(QStringLiteral("big1.png"), Base()).Error, LookupText(SMDImageCacheError));
    const auto& state = static_cast<const TMDImageState&>(*cache.State());
    EXPECT_EQ(state.Bytes(), 2 * 2 * 4);
    EXPECT_EQ(state.Count(), 1);
    EXPECT_FALSE(state.Refusals());
}

TEST_F(ImageCacheTest, HostBytesOfUnreferencedImagesAreReleased) {
    TMDImageCache cache;
    // 5 MiB of host bytes per image: the seventh exceeds 32 MiB.
    const QByteArray payload = PNGBytes(2, 2) + QByteArray(5 * 1024 * 1024, '\0');
    cache.SetOnResolveImage([&](TMDImageCache&, const QString&, const QString&, QByteArray& bytes, bool& handled) {
        bytes = payload;
        handled = true;
    });
    TMDSession session;
    QStringList first;
    for (int i = 0; i < 6; ++i) first.append(QStringLiteral("resource:%1").arg(i));
    session.Load(DocumentWithImages(Base(), first));
    cache.Schedule(session.Document());
    session.Load(DocumentWithImages(Base(), {QStringLiteral("resource:new")}));
    cache.Schedule(session.Document());
    EXPECT_EQ(cache.Read(QStringLiteral("resource:new"), Base()).Key, QStringLiteral("invalid:host-image-limit"));
    cache.Retain(session);
    EXPECT_EQ(cache.ResolvedBytes(), payload.size());
    EXPECT_EQ(cache.ResolvedCount(), 1);
    ASSERT_TRUE(cache.WaitUntilDone(10000));
    EXPECT_EQ(cache.Read(QStringLiteral("resource:new"), Base()).Status, imsReady);
}

TEST_F(ImageCacheTest, AStoppedStateKeepsNothing) {
    auto state = std::make_shared<TMDImageState>();
    const QString key = QDir(Base()).filePath(QStringLiteral("late.png"));
    state->Request(key, false);
    EXPECT_TRUE(state->Pending());
    state->Stop();
    EXPECT_FALSE(state->Pending());
    TMDImageData late;
    late.Status = imsReady;
    late.Width = late.Height = 1;
    late.Pixels = QByteArray(4, '\xff');
    state->Complete(key, late);
    EXPECT_NE(state->Read(key).Status, imsReady);
    EXPECT_EQ(state->Bytes(), 0);
    state->Request(QStringLiteral("/other.png"), false);
    EXPECT_EQ(state->Count(), 1);

    // Loads that end after a reset reach the old state only.
    Image(QStringLiteral("a.png"));
    TMDImageCache cache;
    cache.Schedule(*DocumentWithImages(Base(), {QStringLiteral("a.png")}));
    cache.Pump();
    const IMDImageStatePtr old = cache.State();
    cache.Reset();
    EXPECT_FALSE(cache.Pending());
    for (int i = 0; i < 500 && old->Pending(); ++i) QThread::msleep(10);
    EXPECT_FALSE(old->Pending());
    EXPECT_EQ(cache.Read(QStringLiteral("a.png"), Base()).Error, LookupText(SMDImageCacheError));
}

}  // namespace
}  // namespace quenlith
