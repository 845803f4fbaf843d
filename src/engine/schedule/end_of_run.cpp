/*
 * Picks the single end-of-run action from the busy flag and the options, and counts down the
 * dialog's seconds.
 */
#include "schedule/end_of_run.h"

#include "lang/string_table.h"

TEndOfRunAction EndOfRunDecision(bool anyWindowBusy, const TEndOfRunOptions &options, int activeDialConnections)
{
    if (anyWindowBusy)
        return TEndOfRunAction::Nothing; // the last window to finish decides
    if (options.autohangup)
        return activeDialConnections > 0 ? TEndOfRunAction::HangUpCountdown : TEndOfRunAction::Nothing;
    if (options.autoshutdown)
        return TEndOfRunAction::ShutDownCountdown;
    if (options.autoclose)
        return TEndOfRunAction::Quit;
    return TEndOfRunAction::Nothing;
}

bool TCountdown::Tick()
{
    // With 20 remaining, ticks 1 to 21 show 20 down to 0, and tick 22 returns true.
    if (m_remaining < m_elapsed)
        return true;
    m_label = StrFormat(STR_LASTTIMES, {QString::number(m_remaining - m_elapsed)});
    ++m_elapsed;
    return false;
}
