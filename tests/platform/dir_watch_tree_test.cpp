#include "dir_watch_fixture.h"

#include <atomic>
#include <thread>

// Following a subtree as it changes under the watch.

namespace {

class DirWatchSubTreeTest : public DirWatchTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

TEST_P(DirWatchSubTreeTest, FileInASubdirectoryCountsOnlyWithTheSubtree)
{
    const bool subTree = GetParam();
    MakeDirs(Path("sub/deeper"));
    Start(root, moFilename, subTree);
    Write(Path("sub/deeper/page.htm"));
    if (subTree) {
        EXPECT_TRUE(ChangeReported());
    } else {
        EXPECT_TRUE(StaysQuiet());
        Write(Path("top.htm")); // the directory itself is watched all the same
        EXPECT_TRUE(ChangeReported());
    }
}

INSTANTIATE_TEST_SUITE_P(SubTree, DirWatchSubTreeTest, ::testing::Bool());

// "mkdir -p a/b && echo > a/b/f" is over before a watch on a/b can exist:
// only walking the new directory finds f.
TEST_F(DirWatchTest, DirectoryCreatedWithContentIsReportedAndWatched)
{
    Start(root, moFilename);
    MakeDirs(Path("a/b"));
    Write(Path("a/b/f.htm"));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("a/b/g.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, RenamedDirectoryIsFollowedUnderItsNewName)
{
    MakeDirs(Path("old/inner"));
    Start(root, moFilename | moDirName);
    ASSERT_TRUE(QDir().rename(Path("old"), Path("new")));
    EXPECT_TRUE(ChangeReported());
    Settle();
    // A directory created inside must be watched by its new path.
    MakeDirs(Path("new/inner/fresh"));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("new/inner/fresh/f.htm"));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("new/inner/g.htm"));
    EXPECT_TRUE(ChangeReported());
}

// The new directory's event still names the old parent when the worker
// reads it, whenever the rename is quicker than the worker.
TEST_F(DirWatchTest, DirectoryCreatedJustBeforeItsParentIsRenamedIsWatched)
{
    MakeDirs(Path("old"));
    Start(root, moFilename | moDirName);
    MakeDirs(Path("old/fresh"));
    ASSERT_TRUE(QDir().rename(Path("old"), Path("new")));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("new/fresh/f.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, DirectoryMovedOutOfTheTreeIsNoLongerWatched)
{
    MakeDirs(Path("leaving/sub"));
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    MakeDirs(elsewhere);
    Start(root, moFilename | moDirName);
    ASSERT_TRUE(QDir().rename(Path("leaving"), elsewhere + QStringLiteral("/left")));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(elsewhere + QStringLiteral("/left/sub/f.htm"));
    Write(elsewhere + QStringLiteral("/left/f.htm"));
    EXPECT_TRUE(StaysQuiet());
}

TEST_F(DirWatchTest, DirectoryMovedIntoTheTreeIsReportedAndWatched)
{
    const QString outside = tmp.path() + QStringLiteral("/outside");
    MakeDirs(outside + QStringLiteral("/in/sub"));
    Write(outside + QStringLiteral("/in/sub/f.htm"));
    Start(root, moFilename); // a directory arriving is no file name: its content is
    ASSERT_TRUE(QDir().rename(outside + QStringLiteral("/in"), Path("in")));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("in/sub/g.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, RemovedAndRecreatedDirectoryIsWatchedAgain)
{
    MakeDirs(Path("img"));
    Write(Path("img/a.gif"));
    Start(root, moFilename | moDirName);
    ASSERT_TRUE(QDir(Path("img")).removeRecursively());
    EXPECT_TRUE(ChangeReported());
    Settle();
    MakeDirs(Path("img"));
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(Path("img/b.gif"));
    EXPECT_TRUE(ChangeReported());
}

// The local scan follows links to directories, so the monitor does too;
// a link back up the tree is watched once and walked once.
TEST_F(DirWatchTest, LinkedDirectoriesAreFollowed)
{
    const QString shared = tmp.path() + QStringLiteral("/shared");
    MakeDirs(shared + QStringLiteral("/css"));
    ASSERT_TRUE(QFile::link(shared, Path("shared")));
    ASSERT_TRUE(QFile::link(root, Path("loop")));
    Start(root, moFilename);
    Write(shared + QStringLiteral("/css/a.css"));
    EXPECT_TRUE(ChangeReported());
    Settle();

    const QString later = tmp.path() + QStringLiteral("/later");
    MakeDirs(later);
    ASSERT_TRUE(QFile::link(later, Path("later"))); // a new name in the tree
    EXPECT_TRUE(ChangeReported());
    Settle();
    Write(later + QStringLiteral("/b.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, WatchedDirectoryMayBeALink)
{
    MakeDirs(Path("sub"));
    const QString link = tmp.path() + QStringLiteral("/site-link");
    ASSERT_TRUE(QFile::link(root, link));
    Start(link, moFilename);
    Write(Path("sub/a.htm"));
    EXPECT_TRUE(ChangeReported());
}

namespace {

// A thousand files in ten new directories.
void WriteBurst(const QString &root)
{
    for (int d = 0; d < 10; ++d) {
        const QString dir = root + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < 100; ++f) {
            QFile file(dir + QStringLiteral("/f%1.htm").arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write("content");
        }
    }
}

} // namespace

// While the handler has not run, the worker waits and the kernel queues:
// files written in one go on the monitor's thread come as one change, two
// at most.
TEST_F(DirWatchTest, BurstOfFilesGivesFewChanges)
{
    Start(root, moFilename | moDirName | moSize | moLastWrite);
    WriteBurst(root);
    EXPECT_TRUE(ChangeReported());
    Settle();
    EXPECT_LE(changes, 2);
    EXPECT_EQ(QDir(Path("d9")).entryList(QDir::Files).size(), 100);
    EXPECT_TRUE(invalids.isEmpty());
}

// Written by another thread while handlers can run: the quiet period joins
// the events into a change per burst (or per second of a longer one).
TEST_F(DirWatchTest, BurstFromAnotherThreadGivesFewChanges)
{
    Start(root, moFilename | moDirName | moSize | moLastWrite);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        WriteBurst(root);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    writer.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes >= 1; }, WaitMs));
    Settle();
    EXPECT_LE(changes, 4);
    EXPECT_TRUE(invalids.isEmpty());
}

// The kernel drops events beyond fs.inotify.max_queued_events while the
// worker waits for a handler; a directory created then is only found by
// arming again.
TEST_F(DirWatchTest, LostEventQueueArmsTheWatchAgain)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queued = limitFile.readAll().trimmed().toInt();
    if (queued <= 0 || queued > 100000)
        GTEST_SKIP() << "max_queued_events is " << queued;
    Start(root, moFilename | moSize);
    Write(Path("first.htm"));
    ASSERT_TRUE(WaitWithoutEvents([&] { return watch->EventWaiting(); }));
    for (int f = 0; f <= queued; ++f)
        Write(Path(QStringLiteral("f%1.htm").arg(f)));
    MakeDirs(Path("late")); // its event is lost with the queue
    EXPECT_TRUE(ChangeReported(2)) << "the first write, then the lost queue";
    ASSERT_TRUE(WaitArmed());
    Settle();
    const int before = changes;
    Write(Path("late/f.htm"));
    EXPECT_TRUE(ChangeReported());
    EXPECT_LE(before, 4);
}

TEST_F(DirWatchTest, WatchedDirectoryRemovedReportsTheChangeThenInvalid)
{
    Start(root, moFilename);
    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(ChangeReported());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !invalids.isEmpty(); }, WaitMs));
    EXPECT_FALSE(watch->Armed());
}
