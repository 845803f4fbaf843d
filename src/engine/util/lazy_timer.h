#pragma once

// TLazyTimer: a repeating timer that is cheap to restart and to stop.
//
// The run and the FTP component restart their watchdogs (rate tick, idle
// minute, keep-alive, data watch) around every file; a QTimer registers
// and unregisters itself with the event dispatcher each time. This one
// keeps the Qt timer pending instead: start() only moves the due time,
// stop() only forgets it, and a Qt timer that fires before the due time
// sets itself again for the rest. OnTimeout is raised at the due time and
// then every interval, as a started QTimer's timeout would be.

#include <QTimer>

#include <functional>

class TLazyTimer
{
public:
    TLazyTimer();

    std::function<void()> OnTimeout;

    // A new interval applies from the next start(); a running timer is
    // restarted with it, as QTimer does.
    void setInterval(int ms);
    int interval() const { return m_interval; }

    void start();       // (re)starts: first timeout one interval from now
    void start(int ms); // setInterval(ms), then start()
    void stop();
    bool isActive() const { return m_active; }

private:
    void arm(qint64 ms);
    void fired();

    QTimer m_timer;
    int m_interval = 0;
    bool m_active = false;
    qint64 m_due = 0;      // MonotonicMs() of the next timeout
    qint64 m_armedFor = 0; // MonotonicMs() at which the pending Qt timer fires
};
