/*
 * Runs one thread's event loop on poll(2). Each processEvents turn sends posted events and builds
 * a pollfd array: the wake eventfd sits at index 0, followed by one entry per Watch in m_watches
 * order. It then waits no longer than the nearest timer, fires due timers, and finally tells the
 * notifiers collected in m_ready. The register methods fill the flat tables the turn reads. wakeUp
 * and interrupt reach a waiting loop through atomic flags and the eventfd.
 */
#include "platform/poll_event_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

// Steady clock, so due times do not move when the wall clock is set.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 NsPerMs = 1000000;
constexpr short ReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short WriteReady = POLLOUT | POLLERR;
constexpr short ExceptionReady = POLLPRI;
// Indexed by QSocketNotifier::Type (read, write, exception), the same order as Watch::Notifiers.
constexpr short Wanted[3] = {POLLIN, POLLOUT, POLLPRI};
constexpr short Ready[3] = {ReadReady, WriteReady, ExceptionReady};

} // namespace

TPollEventDispatcher::TPollEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
{
    // The counter is only a doorbell: writes add to it, and one read in processEvents empties it.
    // EFD_NONBLOCK keeps that read from stalling the loop.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        qFatal("TPollEventDispatcher: no eventfd (%s)", strerror(errno));
}

TPollEventDispatcher::~TPollEventDispatcher()
{
    ::close(m_wakeFd);
}

// --- The turn ----------------------------------------------------------------

bool TPollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // Recorded so that wakeUp can skip the eventfd write for posts made from this thread.
    m_thread.store(QThread::currentThreadId(), std::memory_order_relaxed);
    m_interrupted.store(false, std::memory_order_relaxed);
    Q_EMIT awake();
    // Cleared before the posted events go: any posted while they are sent
    // sets it again and keeps this turn from waiting.
    m_woken.store(false, std::memory_order_release);
    QCoreApplication::sendPostedEvents();

    const bool withTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !m_woken.load(std::memory_order_acquire)
                         && !m_interrupted.load(std::memory_order_relaxed);
    if (canWait)
        Q_EMIT aboutToBlock();
    // Checked after aboutToBlock, whose handlers may call interrupt(); the turn then ends without
    // polling or firing anything.
    if (m_interrupted.load(std::memory_order_relaxed))
        return false;

    m_pollfds.clear();
    // Slot 0 is always the wake descriptor, so slot i above 0 belongs to m_watches[i - 1]. With
    // ExcludeSocketNotifiers, only slot 0 is polled.
    m_pollfds.push_back({m_wakeFd, POLLIN, 0});
    if (withNotifiers) {
        for (const Watch &watch : m_watches) {
            short events = 0;
            for (int type = 0; type < 3; ++type) {
                if (watch.Notifiers[type])
                    events |= Wanted[type];
            }
            m_pollfds.push_back({watch.Fd, events, 0});
        }
    }
    // Looked at again because aboutToBlock handlers may have posted events. A zero timeout then
    // only samples readiness.
    const bool mayWait = canWait && !m_woken.load(std::memory_order_acquire);
    const int timeout = mayWait ? pollTimeout(withTimers) : 0;
    const int ready = ::poll(m_pollfds.data(), nfds_t(m_pollfds.size()), timeout);
    // A signal or failure ends the turn with nothing fired; the next turn rebuilds the array.
    if (ready < 0) {
        if (errno != EINTR && errno != EAGAIN)
            qWarning("TPollEventDispatcher: poll failed (%s)", strerror(errno));
        return false;
    }

    bool any = false;
    // Draining the counter lets the next poll block again; a wake alone counts as activity.
    if (m_pollfds[0].revents & POLLIN) {
        eventfd_t value;
        ::eventfd_read(m_wakeFd, &value);
        any = true;
    }
    // Which notifiers are due, in the order of the table; told after the
    // timers, as Qt's own loop does.
    m_ready.clear();
    std::vector<QSocketNotifier *> invalid;
    for (size_t i = 1; i < m_pollfds.size(); ++i) {
        const short revents = m_pollfds[i].revents;
        if (!revents)
            continue;
        const Watch &watch = m_watches[i - 1];
        for (int type = 0; type < 3; ++type) {
            QSocketNotifier *notifier = watch.Notifiers[type];
            if (!notifier)
                continue;
            // POLLNVAL marks a closed descriptor; its notifiers are not told this turn.
            if (revents & POLLNVAL)
                invalid.push_back(notifier);
            else if (revents & Ready[type])
                m_ready.push_back(notifier);
        }
    }
    for (QSocketNotifier *notifier : invalid) {
        // A descriptor closed under its notifier would wake every turn.
        qWarning("TPollEventDispatcher: socket notifier on invalid descriptor %d, disabling",
                 int(notifier->socket()));
        notifier->setEnabled(false);
    }
    if (withTimers && activateTimers())
        any = true;
    if (activateNotifiers())
        any = true;
    return any;
}

int TPollEventDispatcher::pollTimeout(bool withTimers) const
{
    // -1 lets poll wait with no limit.
    if (!withTimers || m_timers.empty())
        return -1;
    qint64 first = m_timers.front().Due;
    for (const Timer &timer : m_timers)
        first = std::min(first, timer.Due);
    const qint64 left = first - nowNs();
    if (left <= 0)
        return 0;
    // Rounded up: waking before the timer is due would only wait again.
    const qint64 ms = (left + NsPerMs - 1) / NsPerMs;
    // For example, 2.3 ms left becomes (2300000 + 999999) / 1000000 = 3 ms. The one-day cap keeps
    // the result within int.
    return int(std::min<qint64>(ms, 24 * 3600 * 1000));
}

bool TPollEventDispatcher::activateTimers()
{
    if (m_timers.empty())
        return false;
    const qint64 now = nowNs();
    // (due, id) of the timers due now; held here, as a handler may run a
    // turn of its own.
    std::vector<std::pair<qint64, int>> due;
    for (const Timer &timer : m_timers) {
        // Firing skips a timer whose handler is still running further up the stack, so a nested
        // turn does not re-enter it.
        if (timer.Due <= now && !timer.Firing)
            due.emplace_back(timer.Due, timer.Id);
    }
    if (due.empty())
        return false;
    // Earliest due first; among equal due times, table order is kept.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[when, id] : due) {
        Timer *timer = findTimer(id);
        // Looked up again by id, because an earlier handler may have killed this timer or grown
        // m_timers.
        if (!timer || timer->Firing || timer->Due > now)
            continue;
        // With a 10 ms interval due at 100 ms, now 105 gives a next due of 110. If now is 125, 110
        // has passed, so the next due is 135.
        const qint64 interval = timer->Interval * NsPerMs;
        timer->Due += interval;
        if (timer->Due < now)
            timer->Due = now + interval;
        timer->Firing = true;
        QObject *object = timer->Object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // Fetched once more, since the handler may have killed the timer.
        if (Timer *again = findTimer(id))
            again->Firing = false;
    }
    return true;
}

bool TPollEventDispatcher::activateNotifiers()
{
    bool any = false;
    // Front to back; unregistering a notifier takes it out of the list.
    while (!m_ready.empty()) {
        QSocketNotifier *notifier = m_ready.front();
        // Removed before sending, so a handler that unregisters notifiers finds the list already
        // consistent.
        m_ready.erase(m_ready.begin());
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        any = true;
    }
    return any;
}

// --- Socket notifiers ----------------------------------------------------------

void TPollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    // Negative descriptors and unknown types are ignored rather than polled.
    if (fd < 0 || type < 0 || type > 2)
        return;
    // One Watch per descriptor: notifiers on the same fd share a pollfd entry, and a second
    // notifier of the same type replaces the first.
    auto it = std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch &w) { return w.Fd == fd; });
    if (it == m_watches.end()) {
        m_watches.push_back(Watch{});
        it = m_watches.end() - 1;
        it->Fd = fd;
    }
    it->Notifiers[type] = notifier;
}

void TPollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    // By the notifier, not its descriptor: it may have been given another.
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        bool found = false;
        for (QSocketNotifier *&slot : it->Notifiers) {
            if (slot == notifier) {
                slot = nullptr;
                found = true;
            }
        }
        if (!found)
            continue;
        // A Watch with no notifiers left is dropped so its fd stops being polled. The break
        // follows because erase invalidated the iterator.
        if (!it->Notifiers[0] && !it->Notifiers[1] && !it->Notifiers[2])
            m_watches.erase(it);
        break;
    }
    // Also dropped from this turn's ready list, so a notifier unregistered by an earlier handler
    // is not sent SockAct.
    m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), notifier), m_ready.end());
}

// --- Timers ------------------------------------------------------------------

TPollEventDispatcher::Timer *TPollEventDispatcher::findTimer(int timerId)
{
    for (Timer &timer : m_timers) {
        if (timer.Id == timerId)
            return &timer;
    }
    return nullptr;
}

void TPollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    // Ids of zero or less, negative intervals and a null object are ignored.
    if (timerId <= 0 || interval < 0 || !object)
        return;
    Timer timer;
    timer.Id = timerId;
    timer.Interval = interval;
    timer.Type = timerType;
    timer.Object = object;
    timer.Due = nowNs() + interval * NsPerMs;
    m_timers.push_back(timer);
}

bool TPollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer &t) { return t.Id == timerId; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool TPollEventDispatcher::unregisterTimers(QObject *object)
{
    const auto before = m_timers.size();
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer &t) { return t.Object == object; }),
                   m_timers.end());
    return m_timers.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> TPollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> list;
    for (const Timer &timer : m_timers) {
        if (timer.Object == object)
            list.append(TimerInfo(timer.Id, int(timer.Interval), timer.Type));
    }
    return list;
}

int TPollEventDispatcher::remainingTime(int timerId)
{
    const Timer *timer = findTimer(timerId);
    if (!timer)
        return -1;
    const qint64 left = timer->Due - nowNs();
    // Rounded up like pollTimeout: 0.4 ms left reports 1, and an overdue timer reports 0.
    return left <= 0 ? 0 : int((left + NsPerMs - 1) / NsPerMs);
}

// --- Waking ------------------------------------------------------------------

void TPollEventDispatcher::wakeUp()
{
    m_woken.store(true, std::memory_order_release);
    // The loop's own thread is not waiting while it posts: the flag is
    // enough, and it is looked at before every wait. Another thread may
    // find the loop waiting.
    if (QThread::currentThreadId() != m_thread.load(std::memory_order_relaxed))
        ::eventfd_write(m_wakeFd, 1);
}

void TPollEventDispatcher::interrupt()
{
    // Set before waking, so the turn that wakes returns instead of waiting again.
    m_interrupted.store(true, std::memory_order_relaxed);
    wakeUp();
}
