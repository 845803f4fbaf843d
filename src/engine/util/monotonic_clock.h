#pragma once

#include <QElapsedTimer>

// Milliseconds on one monotonic clock shared by the whole program, for
// due times that are compared rather than shown.
inline qint64 MonotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
