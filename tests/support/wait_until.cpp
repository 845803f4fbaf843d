/*
 * Wraps QTest's event-loop waits, so tests need not include QTest.
 */
#include "support/wait_until.h"

#include <QTest>

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

void spinFor(int ms)
{
    QTest::qWait(ms);
}
