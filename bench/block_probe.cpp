/*
 * Loop and customEvent hand one event back and forth through m_outstanding and m_postedNs;
 * m_longestNs is touched only on the object's thread.
 */
#include "block_probe.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>

namespace {

const QEvent::Type ProbeEventType = QEvent::Type(QEvent::User + 417);

} // namespace

TBlockProbe::TBlockProbe()
{
    m_clock.start();
    m_thread = std::thread([this] { Loop(); });
}

TBlockProbe::~TBlockProbe()
{
    m_stop = true;
    m_thread.join();
    // An event posted but not yet delivered is dropped here, so none reaches the destroyed object.
    QCoreApplication::removePostedEvents(this, ProbeEventType);
}

void TBlockProbe::Loop()
{
    while (!m_stop) {
        // exchange sets the flag and returns its old value, so a new event is posted only after
        // customEvent has cleared it.
        if (!m_outstanding.exchange(true)) {
            m_postedNs = m_clock.nsecsElapsed();
            QCoreApplication::postEvent(this, new QEvent(ProbeEventType));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TBlockProbe::customEvent(QEvent *event)
{
    if (event->type() != ProbeEventType)
        return;
    m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_postedNs.load());
    m_outstanding = false;
}

void TBlockProbe::Reset()
{
    m_longestNs = 0;
    // A delay that began before the step is the step's from now on.
    if (m_outstanding)
        m_postedNs = m_clock.nsecsElapsed();
}

double TBlockProbe::LongestMs() const
{
    qint64 longest = m_longestNs;
    if (m_outstanding)
        longest = std::max(longest, m_clock.nsecsElapsed() - m_postedNs.load());
    return longest / 1e6;
}
