/*
 * Tests the choice made when a run ends and the countdown that delays it. EndOfRunDecision takes
 * whether a window is still busy, the hang-up, shut-down and close options, and a dial count, and
 * it returns one action. TCountdown gives a label on each tick and reports on its 22nd tick that
 * it is time to act.
 */
#include "lang/lang_fixture.h"
#include "schedule/end_of_run.h"

namespace {

TEST(EndOfRunDecision, TakesOneBranchInPriorityOrder)
{
    using A = TEndOfRunAction;
    struct Case { bool busy; bool hangup, shutdown, close; int dial; A action; const char *why; };
    const Case cases[] = {
        {true, true, true, true, 1, A::Nothing, "a window still busy: the last one decides"},
        {false, false, false, false, 1, A::Nothing, "no option"},
        {false, true, true, false, 1, A::HangUpCountdown, "hang-up wins over shut-down"},
        {false, true, false, true, 0, A::Nothing, "hang-up without a connection blocks quit"},
        {false, true, true, true, 0, A::Nothing, "... and shut-down"},
        {false, false, true, true, 0, A::ShutDownCountdown, "shut-down wins over quit"},
        {false, false, false, true, 0, A::Quit, "quit alone"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EndOfRunDecision(c.busy, {c.hangup, c.shutdown, c.close}, c.dial), c.action) << c.why;
}

class Countdown : public LangTest {};

TEST_F(Countdown, ShowsTwentyDownToZeroThenActsOneTickLater)
{
    TCountdown countdown;
    QStringList labels;
    int ticks = 0;
    // Tick returns true on the tick that acts, so one label is collected for each earlier tick;
    // the limit of 100 stops a countdown that never ends.
    while (!countdown.Tick()) {
        labels << countdown.Label();
        ASSERT_LT(++ticks, 100);
    }
    ASSERT_EQ(labels.size(), 21);
    EXPECT_EQ(labels.first(), QStringLiteral("剩余20秒"));
    EXPECT_EQ(labels.last(), QStringLiteral("剩余0秒"));
    EXPECT_EQ(ticks, 21); // the 22nd tick acts
}

} // namespace
