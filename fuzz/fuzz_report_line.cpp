// Report lines. Input: "local\0server\0reply chunk\0kind". An entry is begun,
// the reply captured and the entry ended into a report file; whatever the
// names and the server's reply hold, exactly one line must be added, and the
// line must start with the result and the operation name.

#include "fuzz_support.h"

#include "sync/report/report.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> parts = FuzzSplit(data, size, '\0');
    while (parts.size() < 4)
        parts << QByteArray();
    const QString local = QString::fromUtf8(parts[0]);
    const QString server = QString::fromUtf8(parts[1]);
    const QString chunk = QString::fromUtf8(parts[2]);
    const int kind = parts[3].isEmpty() ? 0 : parts[3].at(0) % 7;

    const QString file = FuzzDirectory() + QStringLiteral("site.rpt");
    QFile::remove(file);
    TReportInfo record;
    BeginReportEntry(record, file, local, kind, server);
    CaptureResponse(record, chunk);
    FUZZ_CHECK(!record.Response.contains(QLatin1String("\r\n")), record.Response);
    const QString line = ReportLine(record);
    FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')), line);
    FUZZ_CHECK(line.startsWith(QStringLiteral("1,") + OperationName(kind) + QLatin1Char(',')), line);
    FUZZ_CHECK(EndReportEntry(record, record.Response, 0), file);
    FUZZ_CHECK(!record.Active, file);

    QFile in(file);
    FUZZ_CHECK(in.open(QIODevice::ReadOnly), file);
    const QByteArray bytes = in.readAll();
    FUZZ_CHECK(bytes.endsWith("\r\n"), QString::fromUtf8(bytes));
    const QByteArray body = bytes.chopped(2);
    FUZZ_CHECK(!body.contains('\n') && !body.contains('\r'),
               QStringLiteral("a report entry made more than one line: ") + QString::fromUtf8(bytes));
    FUZZ_CHECK(body.startsWith("0,"), QString::fromUtf8(bytes));
    return 0;
}
