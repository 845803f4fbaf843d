#pragma once

// What happens when the last transfer window's session has ended: hang up,
// shut down or quit, as the three global options say, and the countdown
// that announces a hang-up or a shut-down.

#include <QString>

enum class TEndOfRunAction {
    Nothing,           // a window is still busy, or no option applies
    HangUpCountdown,   // show the countdown, then hang up
    ShutDownCountdown, // show the countdown, then close the program and power off
    Quit,              // close the main window
};

struct TEndOfRunOptions
{
    bool autohangup = false;
    bool autoshutdown = false;
    bool autoclose = false;
};

// One branch only, in this priority: hang-up (and only with a dial-up
// connection up: without one nothing happens at all, whatever the other
// two say), shut-down, quit.
TEndOfRunAction EndOfRunDecision(bool anyWindowBusy, const TEndOfRunOptions &options, int activeDialConnections);

// The 20-second countdown of the end-of-run dialog, one Tick() a second.
// It shows 20, 19, ..., 0; the tick after the one that showed 0 acts.
class TCountdown
{
public:
    static constexpr int Seconds = 20;

    // True once the countdown is over and the action is due (the caller
    // stops the timer and acts); otherwise Label() has the new text.
    bool Tick();
    // The countdown label's text after the last tick ("%d seconds left").
    const QString &Label() const { return m_label; }
    int Remaining() const { return m_remaining; }
    int Elapsed() const { return m_elapsed; }

private:
    int m_remaining = Seconds;
    int m_elapsed = 0;
    QString m_label;
};
