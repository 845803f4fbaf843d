/*
 * Tests how TDirWatch handles its parameters, activation, failures and destruction through the
 * DirWatchTest fixture, which counts OnChange calls and collects invalid reasons and messages. A
 * parameter changed while the monitor is active re-arms it at once. Armed stays false until the
 * worker has the new watch in place, and a change already handed to the event loop for the old
 * watch is dropped. Failures reach OnInvalid once per arming with the FailureText wording.
 * WatchBudget replaces inotify_add_watch through SetAddWatchFunction to run out of watches on
 * demand.
 */
#include "dir_watch_fixture.h"

#include "lang/string_table.h"

#include <QRegularExpression>

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <memory>

// Parameters, activation, failures and the end of a monitor.

TEST_F(DirWatchTest, DefaultsAreFileNamesWithTheSubtreeInactive)
{
    // Defaults of a fresh monitor: file names only, subtree on, inactive, and no directory.
    EXPECT_EQ(watch->Filters(), TMonitorFilters(moFilename));
    EXPECT_TRUE(watch->SubTree());
    EXPECT_FALSE(watch->Active());
    EXPECT_FALSE(watch->ShowDesignMsg());
    EXPECT_EQ(watch->Directory(), QString());
    EXPECT_FALSE(watch->Armed());
}

TEST_F(DirWatchTest, ChangingTheDirectoryWhileActiveWatchesTheNewOne)
{
    const QString other = tmp.path() + QStringLiteral("/other");
    MakeDirs(other);
    Start(root);
    watch->SetDirectory(other + QLatin1Char('/')); // as local paths are kept
    EXPECT_FALSE(watch->Armed()) << "re-armed at once, not yet in place";
    ASSERT_TRUE(WaitArmed());
    Write(Path("old-dir.htm"));
    // The old directory must no longer report after the switch.
    EXPECT_TRUE(StaysQuiet());
    Write(other + QStringLiteral("/new-dir.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, ReactivationArmsWithTheLatestParameters)
{
    const QString other = tmp.path() + QStringLiteral("/other");
    MakeDirs(other + QStringLiteral("/sub"));
    Start(root);
    // Parameters changed while inactive are only stored; nothing is armed until SetActive(true).
    watch->SetActive(false);
    watch->SetDirectory(other);
    watch->SetSubTree(false);
    EXPECT_FALSE(watch->Armed());
    Write(Path("while-off.htm"));
    Write(other + QStringLiteral("/while-off.htm"));
    EXPECT_TRUE(StaysQuiet());

    watch->SetActive(true);
    ASSERT_TRUE(WaitArmed());
    // After reactivation, the old root and a subdirectory of the new one (subtree now off) must
    // both stay quiet.
    Write(Path("first-dir.htm"));
    Write(other + QStringLiteral("/sub/not-in-subtree.htm"));
    EXPECT_TRUE(StaysQuiet());
    Write(other + QStringLiteral("/watched.htm"));
    EXPECT_TRUE(ChangeReported());
}

// The owner switches the monitor off around deletions of its own; they
// must not come back as a change when it is switched on again.
TEST_F(DirWatchTest, ChangesMadeWhileSwitchedOffAreNotReported)
{
    Write(Path("a.htm"));
    Write(Path("b.htm"));
    Start(root);
    watch->SetActive(false);
    ASSERT_TRUE(QFile::remove(Path("a.htm")));
    watch->SetActive(true);
    ASSERT_TRUE(WaitArmed());
    // The deletion made while the monitor was off must not surface once it is armed again.
    EXPECT_TRUE(StaysQuiet());
    ASSERT_TRUE(QFile::remove(Path("b.htm")));
    EXPECT_TRUE(ChangeReported());
}

// The worker has handed the change over, but the event loop has not run
// it when the parameters change: it belongs to the old watch.
TEST_F(DirWatchTest, ChangeOnItsWayIsDroppedByNewParameters)
{
    const QString other = tmp.path() + QStringLiteral("/other");
    MakeDirs(other);
    // Runs twice. The first pass leaves the monitor inactive, so the second pass's Start arms it
    // again on root before changing its directory.
    for (const bool switchOff : {true, false}) {
        SCOPED_TRACE(switchOff ? "switched off" : "directory changed");
        Start(root);
        Write(Path(switchOff ? "a.htm" : "b.htm"));
        // No event loop runs while waiting, so the change the worker hands over stays undispatched
        // until the parameters change.
        ASSERT_TRUE(WaitWithoutEvents([&] { return watch->EventWaiting(); }));
        if (switchOff)
            watch->SetActive(false);
        else
            watch->SetDirectory(other);
        // StaysQuiet runs the event loop; the pending change must be thrown away, not delivered.
        EXPECT_TRUE(StaysQuiet());
    }
    // The second pass left the monitor re-arming on the other directory.
    ASSERT_TRUE(WaitArmed());
    Write(other + QStringLiteral("/c.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, HandlerMaySwitchTheMonitorOff)
{
    // The handler switches the monitor off from inside its own OnChange call.
    watch->OnChange = [this](TDirWatch *sender) {
        ++changes;
        sender->SetActive(false);
    };
    Start(root);
    Write(Path("a.htm"));
    EXPECT_TRUE(ChangeReported());
    EXPECT_FALSE(watch->Active());
    Write(Path("b.htm"));
    EXPECT_TRUE(StaysQuiet());
}

TEST_F(DirWatchTest, EmptyFilterSetIsRefusedWithTheMessage)
{
    Start(root, moFilename | moSize);
    // An empty set is refused with one message; the old filters and the armed watch stay as they
    // were.
    watch->SetFilters({});
    EXPECT_EQ(messages, QStringList{Str(STR_NOFILTER)});
    EXPECT_EQ(watch->Filters(), moFilename | moSize);
    EXPECT_TRUE(watch->Armed()) << "the watch goes on as it was";
    watch->SetFilters(moFilename | moSize);
    // Setting the set already in use neither re-arms the monitor nor adds a message.
    EXPECT_TRUE(watch->Armed()) << "the same set changes nothing";
    EXPECT_EQ(messages.size(), 1);
    Write(Path("still-watched.htm"));
    EXPECT_TRUE(ChangeReported());
}

TEST_F(DirWatchTest, WithoutHandlersTheDesignMessagesReportEvents)
{
    // Without OnChange and OnInvalid handlers but with ShowDesignMsg on, events reach OnMessage as
    // fixed texts.
    watch->OnChange = nullptr;
    watch->OnInvalid = nullptr;
    watch->SetShowDesignMsg(true);
    Start(root);
    Write(Path("a.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, WaitMs));
    EXPECT_EQ(messages.first(), Str(STR_CHANGESIGNALLED));
    // Waits out any further change messages, so that after clearing only the invalid message is
    // expected.
    Settle();
    messages.clear();
    watch->SetDirectory(tmp.path() + QStringLiteral("/missing"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, WaitMs));
    EXPECT_EQ(messages, QStringList{Str(STR_INVALIDSIGNALLED)});
}

TEST_F(DirWatchTest, MissingDirectoryIsInvalidOncePerArming)
{
    const QString missing = tmp.path() + QStringLiteral("/missing");
    watch->SetDirectory(missing);
    watch->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return invalids.size() == 1; }, WaitMs));
    // The failure text names the directory, filled into STR_WATCHFAILED.
    EXPECT_EQ(invalids.first(), StrFormat(STR_WATCHFAILED, {missing}));
    EXPECT_FALSE(watch->Armed());

    MakeDirs(missing); // the monitor waits for new parameters, not for the directory
    Write(missing + QStringLiteral("/a.htm"));
    EXPECT_TRUE(StaysQuiet());
    EXPECT_EQ(invalids.size(), 1);

    // Any new parameter arms the monitor again, and now the directory exists.
    watch->SetSubTree(false);
    ASSERT_TRUE(WaitArmed());
    Write(missing + QStringLiteral("/b.htm"));
    EXPECT_TRUE(ChangeReported());
    EXPECT_EQ(invalids.size(), 1);
}

TEST_F(DirWatchTest, FileOrEmptyNameIsInvalid)
{
    Write(Path("plain.txt"));
    // A plain file counts as invalid, as does an empty name below, whose text gets an empty
    // directory.
    watch->SetDirectory(Path("plain.txt"));
    watch->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return invalids.size() == 1; }, WaitMs));
    watch->SetDirectory(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return invalids.size() == 2; }, WaitMs));
    EXPECT_EQ(invalids.last(), StrFormat(STR_WATCHFAILED, {QString()}));
}

namespace {

// inotify_add_watch with a per-user limit of its own.
struct WatchBudget
{
    // The counter is shared, so the function held by the monitor and the test see the same count,
    // and a later store changes the budget in place.
    std::shared_ptr<std::atomic<int>> left = std::make_shared<std::atomic<int>>(0);
    TAddWatchFunction Function() const
    {
        return [left = left](int fd, const char *path, uint32_t mask) {
            // fetch_sub returns the value before the decrement. With 3 left, three calls go
            // through and the fourth sees 0, failing with ENOSPC the way inotify does at its watch
            // limit.
            if (left->fetch_sub(1) <= 0) {
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        };
    }
};

// The text names the limit and gives a sysctl line that raises it.
void ExpectWatchLimitText(const QString &text, const QString &directory)
{
    EXPECT_TRUE(text.contains(directory)) << text.toStdString();
    // Captures the value the text proposes to set.
    static const QRegularExpression sysctl(QStringLiteral("sysctl fs\\.inotify\\.max_user_watches=(\\d+)"));
    const auto match = sysctl.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    // Only when the proc file can be read must the text quote the present limit and propose a
    // higher one; otherwise only the sysctl line is checked.
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (limitFile.open(QIODevice::ReadOnly)) {
        const qint64 present = limitFile.readAll().trimmed().toLongLong();
        EXPECT_TRUE(text.contains(QStringLiteral("fs.inotify.max_user_watches = %1").arg(present)));
        EXPECT_GT(match.captured(1).toLongLong(), present);
    }
}

} // namespace

TEST_F(DirWatchTest, WatchLimitWhileArmingIsInvalidWithTheWayToRaiseIt)
{
    for (const char *dir : {"a", "b", "c", "d"})
        MakeDirs(Path(QString::fromLatin1(dir)));
    WatchBudget budget;
    budget.left->store(3); // root and two of the four subdirectories
    watch->SetAddWatchFunction(budget.Function());
    watch->SetDirectory(root);
    watch->SetActive(true);
    // Arming stops at the fourth watch with one invalid report, and the monitor is not armed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return invalids.size() == 1; }, WaitMs));
    ExpectWatchLimitText(invalids.first(), root);
    EXPECT_FALSE(watch->Armed());
    Write(Path("a/not-watched.htm"));
    EXPECT_TRUE(StaysQuiet());

    // Once the limit is raised, switching the monitor on again works.
    budget.left->store(100);
    // With the budget raised, switching off and on again arms the whole tree.
    watch->SetActive(false);
    watch->SetActive(true);
    ASSERT_TRUE(WaitArmed());
    Write(Path("d/watched.htm"));
    EXPECT_TRUE(ChangeReported());
    EXPECT_EQ(invalids.size(), 1);
}

TEST_F(DirWatchTest, WatchLimitReachedByANewDirectoryReportsItThenStops)
{
    MakeDirs(Path("a"));
    WatchBudget budget;
    budget.left->store(2); // exactly root and a
    watch->SetAddWatchFunction(budget.Function());
    Start(root, moFilename);
    // b and b/c need two more watches than the budget allows.
    MakeDirs(Path("b/c"));
    Write(Path("b/c/f.htm"));
    // The change is still reported before the invalid report that follows.
    EXPECT_TRUE(ChangeReported());
    ASSERT_TRUE(QTest::qWaitFor([&] { return invalids.size() == 1; }, WaitMs));
    ExpectWatchLimitText(invalids.first(), root);
    EXPECT_FALSE(watch->Armed());
    // Once stopped, even the directory a, which had its own watch, must stay quiet.
    Settle();
    Write(Path("a/after.htm"));
    EXPECT_TRUE(StaysQuiet());
}

TEST_F(DirWatchTest, DestroyingAnArmedMonitorEndsItsThread)
{
    Start(root);
    watch.reset();
    Write(Path("after.htm"));
    EXPECT_TRUE(StaysQuiet());
}

TEST_F(DirWatchTest, DestroyingAMonitorStillArmingEndsItsThread)
{
    // Gives arming four hundred directories to walk, and reset follows SetActive at once.
    for (int i = 0; i < 200; ++i)
        MakeDirs(Path(QStringLiteral("d%1/e").arg(i)));
    watch->SetDirectory(root);
    watch->SetActive(true);
    watch.reset();
    // No handler may run for a monitor that has already been destroyed.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(invalids.isEmpty());
}

TEST_F(DirWatchTest, HandlerMayDestroyTheMonitor)
{
    watch->OnChange = [this](TDirWatch *) {
        ++changes;
        // The handler destroys its own monitor while inside OnChange.
        watch.reset();
    };
    Start(root);
    Write(Path("a.htm"));
    EXPECT_TRUE(ChangeReported());
    EXPECT_EQ(watch.get(), nullptr);
    Write(Path("b.htm"));
    EXPECT_TRUE(StaysQuiet());
}

// A second monitor's handler destroys the first, whose worker has seen the
// same change and is settling it or waiting for its own handler to run.
TEST_F(DirWatchTest, DestroyingAMonitorWithAChangeOnItsWayDropsIt)
{
    Start(root);
    auto second = MakeWatch();
    int secondChanges = 0;
    // The second monitor's handler destroys the first one, which is watching the same directory.
    second->OnChange = [&](TDirWatch *) {
        ++secondChanges;
        watch.reset();
    };
    second->SetDirectory(root);
    second->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->Armed(); }, WaitMs));
    Write(Path("a.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondChanges == 1; }, WaitMs));
    EXPECT_EQ(watch.get(), nullptr);
    EXPECT_TRUE(StaysQuiet()) << "nothing comes from a destroyed monitor";
}
