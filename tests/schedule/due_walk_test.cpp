/*
 * Tests TDueWalk. It goes through a list of site names and opens each site that is armed and due
 * this minute, or each armed site whatever its time for RunMarkedSites, and it disarms each due
 * site in its schedule file. The fixture writes the schedule files under the program directory and
 * records what the walk's hooks receive. The connection hook may answer at once or later; a false
 * answer ends the walk with stopped set and leaves the later sites armed. ConnectionNeed decides
 * whether a dial is needed.
 */
#include "lang/lang_fixture.h"
#include "platform/ini_file.h"
#include "schedule/due_walk.h"
#include "settings/site_info.h"

#include <QDir>

namespace {

// Sites under a throw-away program directory, with schedules written the
// way the schedule dialog leaves them.
class DueWalkTest : public LangTest
{
protected:
    // Writes autoupload, begintime, compare and overtime into the site's [options] section. The
    // defaults give an armed site with compare on and an overtime of 5.
    void Arm(const QString &name, const QString &begintime, bool armed = true, int overtime = 5,
             bool compare = true)
    {
        QDir().mkpath(SiteDir());
        WriteFile(SiteDir() + name + ".ini", "[options]\nautoupload=" + QByteArray(armed ? "1" : "0")
                                                 + "\nbegintime=" + begintime.toUtf8() + "\ncompare="
                                                 + (compare ? "1" : "0") + "\novertime="
                                                 + QByteArray::number(overtime) + "\n");
    }
    // Reads the schedule from disk into a fresh TSiteInfo, so the checks see what the walk wrote
    // to the file.
    static TSiteInfo Schedule(const QString &name)
    {
        TSiteInfo s;
        s.LoadSchedule(name);
        return s;
    }

    QStringList opened;
    QList<bool> compares;
    int connectionAsks = 0;
    bool finished = false;
    bool stopped = false;

    // Without connect, ensureConnection stays unset. The marked-sites and idle-time tests use this
    // and still see sites opened, so the walk goes on when no connection hook is set.
    TDueWalkHooks Hooks(std::function<void(std::function<void(bool)>)> connect = nullptr)
    {
        TDueWalkHooks h;
        if (connect)
            h.ensureConnection = [this, connect](TDueWalk &, std::function<void(bool)> done) {
                ++connectionAsks;
                connect(std::move(done));
            };
        h.openSite = [this](TDueWalk &, const QString &name, bool compare) {
            opened << name;
            compares << compare;
        };
        h.finished = [this](TDueWalk &, const QStringList &, bool s) {
            finished = true;
            stopped = s;
        };
        return h;
    }
};

TEST_F(DueWalkTest, StartsEverySiteDueThisMinuteInListOrderAndDisarmsIt)
{
    Arm("alpha", "07:05");
    Arm("beta", "07:05", true, 5, false);
    Arm("gamma", "07:06");
    Arm("delta", "07:05", false);
    Arm("odd", "7:05"); // not two-digit: never equals a minute
    TDueWalk walk(Hooks([](auto done) { done(true); }));
    // Delta is unarmed, gamma is due a minute later and odd never matches, so only alpha and beta
    // open, in list order, each with its own compare flag.
    walk.RunDueSites({"alpha", "beta", "delta", "gamma", "odd"}, ScheduleMinute(7, 5));
    EXPECT_EQ(opened, QStringList({"alpha", "beta"}));
    EXPECT_EQ(compares, QList<bool>({true, false}));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(Schedule("alpha").autoupload);
    EXPECT_FALSE(Schedule("beta").autoupload);
    EXPECT_TRUE(Schedule("gamma").autoupload);
    EXPECT_TRUE(Schedule("odd").autoupload);

    // The next tick of the same minute finds them disarmed.
    opened.clear();
    // A new walk, so only the disarmed files, and not anything left in the first walk, keep these
    // sites from opening again.
    TDueWalk again(Hooks([](auto done) { done(true); }));
    again.RunDueSites({"alpha", "beta", "delta", "gamma"}, "07:05");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DueWalkTest, NoConnectionStopsTheWalkAndLeavesTheRestArmed)
{
    Arm("alpha", "08:00");
    Arm("beta", "08:00");
    TDueWalk walk(Hooks([](auto done) { done(false); }));
    walk.RunDueSites({"alpha", "beta"}, "08:00");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(connectionAsks, 1); // beta is not even looked at
    EXPECT_TRUE(finished);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(Schedule("alpha").autoupload);
    EXPECT_TRUE(Schedule("beta").autoupload);
}

TEST_F(DueWalkTest, WaitsForALateConnectionAnswerWithoutBlocking)
{
    Arm("alpha", "08:00");
    Arm("beta", "08:00");
    std::function<void(bool)> pending;
    // The hook keeps done instead of calling it, as a dial window would. RunDueSites then returns
    // with the walk still running.
    TDueWalk walk(Hooks([&](auto done) { pending = std::move(done); }));
    walk.RunDueSites({"alpha", "beta"}, "08:00");
    EXPECT_TRUE(walk.Running());
    EXPECT_TRUE(opened.isEmpty());
    // A tick while the dial window is up starts no second walk.
    walk.RunDueSites({"alpha", "beta"}, "08:00");
    EXPECT_EQ(connectionAsks, 1);

    // Moved out first because answering for alpha makes the walk ask again for beta, which stores
    // a new callback in pending.
    auto first = std::move(pending);
    first(true);
    EXPECT_EQ(opened, QStringList({"alpha"}));
    ASSERT_TRUE(pending);
    pending(true);
    EXPECT_EQ(opened, QStringList({"alpha", "beta"}));
    EXPECT_FALSE(walk.Running());
    EXPECT_TRUE(finished);
}

TEST_F(DueWalkTest, MarkedSitesStartWhateverTheirTime)
{
    Arm("alpha", "01:00");
    Arm("beta", "23:59", false);
    Arm("gamma", "garbage");
    TDueWalk walk(Hooks());
    walk.RunMarkedSites({"alpha", "beta", "gamma"});
    EXPECT_EQ(opened, QStringList({"alpha", "gamma"}));
}

TEST_F(DueWalkTest, DisarmingWritesAShortIdleTimeAsFive)
{
    Arm("alpha", "09:30", true, 3);
    EXPECT_EQ(Schedule("alpha").overtime, 3); // used as 3 until the next save
    TDueWalk walk(Hooks());
    walk.RunDueSites({"alpha"}, "09:30");
    // The save that disarms the site raises an overtime below 5 to 5.
    EXPECT_EQ(Schedule("alpha").overtime, 5);
    EXPECT_FALSE(Schedule("alpha").autoupload);
}

TEST(ConnectionNeed, DialsOnlyWhenNoDialConnectionIsUpAndDialUpIsChosen)
{
    struct Case { int active; bool usedial; TConnectionNeed need; };
    // A dial is needed only with no active dial connection and dial-up chosen; one or two active
    // connections mean proceed.
    for (const Case c : {Case{0, false, TConnectionNeed::Proceed}, Case{0, true, TConnectionNeed::Dial},
                         Case{1, true, TConnectionNeed::Proceed}, Case{2, false, TConnectionNeed::Proceed}})
        EXPECT_EQ(ConnectionNeed(c.active, c.usedial), c.need) << c.active << " " << c.usedial;
}

} // namespace
