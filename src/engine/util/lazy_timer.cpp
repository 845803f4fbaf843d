#include "util/lazy_timer.h"

#include <QElapsedTimer>

namespace {

// Milliseconds on one monotonic clock, for due times.
qint64 MonotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

TLazyTimer::TLazyTimer()
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early, which would only cost a
    // second wake-up for the rest of the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fired(); });
}

void TLazyTimer::setInterval(int ms)
{
    m_interval = qMax(0, ms);
    if (m_active)
        start();
}

void TLazyTimer::start(int ms)
{
    m_interval = qMax(0, ms);
    start();
}

void TLazyTimer::start()
{
    m_active = true;
    m_due = MonotonicMs() + m_interval;
    // A pending timer that fires before the due time re-arms itself then;
    // one that would fire too late is set again now.
    if (!m_timer.isActive() || m_armedFor > m_due)
        arm(m_interval);
}

void TLazyTimer::stop()
{
    m_active = false;
}

void TLazyTimer::arm(qint64 ms)
{
    m_armedFor = MonotonicMs() + ms;
    m_timer.start(int(ms));
}

void TLazyTimer::fired()
{
    if (!m_active)
        return;
    const qint64 t = MonotonicMs();
    if (m_due > t) {
        arm(m_due - t);
        return;
    }
    m_due = t + m_interval;
    arm(m_interval);
    if (OnTimeout)
        OnTimeout();
}
