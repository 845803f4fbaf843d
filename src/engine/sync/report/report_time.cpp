#include "sync/report/report.h"

#include <limits>

const QString &CurrentTimeText()
{
    // Per thread, so that no lock is needed should another thread ever log.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        text = ReportTimeText(QDateTime::fromSecsSinceEpoch(now));
        second = now;
    }
    return text;
}
