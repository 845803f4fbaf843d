/*
 * Implements the QTimer-backed dial timer: a single-shot QTimer whose timeout calls the callback
 * stored by the latest Start.
 */
#include "dial_timer.h"

TQtDialTimer::TQtDialTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_fire)
            m_fire();
    });
}

void TQtDialTimer::Start(int ms, std::function<void()> fire)
{
    // Replacing m_fire before restarting drops any earlier callback.
    m_fire = std::move(fire);
    m_timer.start(ms);
}
