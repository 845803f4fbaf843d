#pragma once

// The end-of-run countdown: announces a hang-up or a shut-down, counts 20
// seconds down and then acts, unless the user confirms at once (OK) or
// cancels. It is not modal and stays on top; closing only hides it.

#include "schedule/end_of_run.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;

class TFinishedForm : public QDialog
{
    Q_OBJECT
public:
    enum Mode { HangUp = 1, ShutDown = 2 };

    struct Actions
    {
        std::function<void()> hangUpAll;       // hang up every dial-up connection
        std::function<void()> closeMainWindow; // before a shut-down from the countdown
        std::function<void()> requestShutdown; // ask the system for an orderly power-off
    };

    TFinishedForm(Mode mode, Actions actions, QWidget *parent = nullptr);

    Mode FinishMode() const { return m_mode; }

    // One tick of the one-second countdown timer and of the half-second
    // blink timer; the timers call them, and tests too.
    void CountdownTick();
    void BlinkTick();
    bool Counting() const { return m_countdownTimer.isActive(); }

private:
    void Confirm();
    void Cancel();
    void Act(bool fromCountdown);

    Mode m_mode;
    Actions m_actions;
    TCountdown m_countdown;
    QLabel *m_title;
    QLabel *m_time;
    QLabel *m_hangUpImage;
    QLabel *m_shutDownImage;
    QLabel *m_flashImage;
    QTimer m_countdownTimer;
    QTimer m_blinkTimer;
};
