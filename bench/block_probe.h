#pragma once

// How long the GUI thread's event loop could not run.
//
// A helper thread posts a time-stamped event to an object on the GUI thread
// and waits until it has been delivered before it posts the next, about
// once a millisecond. The delay between posting and delivery is how long
// the loop was kept from running; the longest delay since Reset is the
// longest block. Only one event is ever outstanding, so a block of seconds
// leaves no backlog behind that would count again.

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <thread>

class TBlockProbe : public QObject
{
public:
    TBlockProbe();
    ~TBlockProbe() override;

    // Forgets the longest block so far (call on the GUI thread).
    void Reset();
    // The longest delay since Reset, in milliseconds; a delay still under
    // way counts too.
    double LongestMs() const;

protected:
    void customEvent(QEvent *event) override;

private:
    void Loop();

    QElapsedTimer m_clock;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_outstanding { false };
    std::atomic<qint64> m_postedNs { 0 };
    qint64 m_longestNs = 0;
    std::thread m_thread;
};
