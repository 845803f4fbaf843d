#pragma once

// TPollEventDispatcher: a lean event dispatcher for one thread, on poll(2).
//
// The command line's loop spends most of its turns on two sockets and a
// handful of timers. Qt's own UNIX dispatcher walks its notifier and timer
// tables on every turn and wakes itself through an eventfd whenever an event
// is posted, even from its own thread while it is not waiting, which costs
// an extra turn and two system calls per posted call. This one keeps short
// flat tables and writes its eventfd only for posts from other threads.
//
// What it keeps of Qt's behaviour, turn by turn: posted events are sent
// first; the loop waits only when none are left and no timer is due; then
// due timers fire (each at most once per turn, none registered during the
// turn), then the socket notifiers whose descriptors are ready, in the order
// they were registered. Notifications are level-triggered: a notifier still
// enabled with its condition still true fires again next turn. A notifier
// disabled or deleted, or a timer killed, before its turn comes is skipped.
// Read notifiers fire on POLLIN, POLLHUP and POLLERR; write notifiers on
// POLLOUT and POLLERR; exception notifiers on POLLPRI.
//
// Timers keep Qt's catch-up rule: a timer that fires late is next due one
// interval after the time it was due, or one interval from now when that
// time has already passed. Coarse and very coarse timers are kept as
// precise ones.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <vector>

#include <poll.h>

class TPollEventDispatcher final : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit TPollEventDispatcher(QObject *parent = nullptr);
    ~TPollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct Watch {
        int Fd = -1;
        QSocketNotifier *Notifiers[3] = {nullptr, nullptr, nullptr}; // read, write, exception
    };
    struct Timer {
        int Id = 0;
        qint64 Interval = 0; // ms
        Qt::TimerType Type = Qt::CoarseTimer;
        QObject *Object = nullptr;
        qint64 Due = 0;      // ns on the monotonic clock
        bool Firing = false; // its event is being sent
    };

    int pollTimeout(bool withTimers) const; // ms; -1 for no limit
    bool activateTimers();
    bool activateNotifiers();
    Timer *findTimer(int timerId);

    int m_wakeFd = -1;
    std::atomic<Qt::HANDLE> m_thread{nullptr}; // the loop's, once it has turned
    std::atomic<bool> m_woken{false};
    std::atomic<bool> m_interrupted{false};
    std::vector<Watch> m_watches;
    std::vector<Timer> m_timers;
    std::vector<struct pollfd> m_pollfds;
    // The notifiers found ready this turn, still to be told; unregistering
    // one takes it out.
    std::vector<QSocketNotifier *> m_ready;
};
