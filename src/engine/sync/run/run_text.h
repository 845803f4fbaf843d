#pragma once

// The texts a front end shows for the run's numbers and phases, in the
// language of the string table. The run itself hands numbers and enums
// (run_events.h); only views and the command line call these.

#include <QString>

#include "sync/run/run_events.h"

// The first status panel's text of a phase.
QString RunPhaseText(TRunPhase phase);
// The second status panel's text: STR_FILESNEEDUPLOAD with the count and
// the size in K, or "" when nothing is pending.
QString PendingText(const TPendingCount &pending);
// A job's percent column: "42%".
QString PercentText(int percent);
