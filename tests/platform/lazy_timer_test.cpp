/*
 * Checks that TLazyTimer keeps QTimer timing: it repeats every interval from its start, each
 * restart pushes the timeout back, stop cancels it, and a shorter interval replaces a pending
 * longer one. TTicks records the clock reading at each timeout, so the tests can compare the gaps
 * with the interval.
 */
#include "util/lazy_timer.h"

#include "support/wait_until.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

// The timer must keep a QTimer's timing although it rarely touches the Qt
// timer underneath: restarts push the timeout back, stops cancel it.

namespace {

struct TTicks
{
    TLazyTimer timer;
    QElapsedTimer clock;
    std::vector<qint64> at;
    TTicks()
    {
        clock.start();
        // Each timeout stores the milliseconds since the fixture was built; the last test replaces
        // this handler with a counter of its own.
        timer.OnTimeout = [this] { at.push_back(clock.elapsed()); };
    }
};

} // namespace

TEST(LazyTimer, RepeatsEveryIntervalFromTheStart)
{
    TTicks t;
    t.timer.start(60);
    ASSERT_TRUE(waitUntil([&] { return t.at.size() >= 3; }, 2000));
    EXPECT_GE(t.at[0], 60);
    // The gaps are checked against 59, one below the interval, leaving a millisecond of slack for
    // a clock read in whole milliseconds.
    EXPECT_GE(t.at[1] - t.at[0], 59);
    EXPECT_GE(t.at[2] - t.at[1], 59);
    EXPECT_TRUE(t.timer.isActive());
}

TEST(LazyTimer, ARestartPushesTheTimeoutBack)
{
    TTicks t;
    t.timer.start(100);
    // Restarted every 20 ms for 300 ms: never due meanwhile.
    for (int i = 0; i < 15; ++i) {
        spinFor(20);
        t.timer.start();
    }
    EXPECT_TRUE(t.at.empty());
    const qint64 lastStart = t.clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !t.at.empty(); }, 2000));
    // The wait is measured from the last restart, not the first start, so 300 ms of restarts must
    // be followed by nearly the full 100 ms.
    EXPECT_GE(t.at[0] - lastStart, 99);
}

TEST(LazyTimer, StopCancelsAndStartAgainCountsAfresh)
{
    TTicks t;
    t.timer.start(50);
    spinFor(20);
    t.timer.stop();
    EXPECT_FALSE(t.timer.isActive());
    spinFor(120);
    EXPECT_TRUE(t.at.empty());
    const qint64 started = t.clock.elapsed();
    t.timer.start();
    ASSERT_TRUE(waitUntil([&] { return !t.at.empty(); }, 2000));
    EXPECT_GE(t.at[0] - started, 49);
}

TEST(LazyTimer, AShorterIntervalIsNotHeldUpByThePendingLongerOne)
{
    TTicks t;
    t.timer.start(5000);
    // The second start replaces the 5000 ms interval, so a timeout well under a second shows the
    // longer pending timeout was not kept.
    t.timer.start(30);
    ASSERT_TRUE(waitUntil([&] { return !t.at.empty(); }, 1000));
    EXPECT_LT(t.at[0], 1000);
    EXPECT_EQ(t.timer.interval(), 30);
}

TEST(LazyTimer, AHandlerMayStopOrRestartIt)
{
    TTicks t;
    int calls = 0;
    t.timer.OnTimeout = [&] {
        if (++calls == 2)
            t.timer.stop();
    };
    t.timer.start(20);
    // 200 ms of 20 ms ticks would give about ten calls, so exactly two shows a stop made inside
    // the handler takes effect at once.
    spinFor(200);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(t.timer.isActive());
}
