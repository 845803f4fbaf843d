#include "sync/report/report.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "lang/string_table.h"
#include "platform/atomic_save.h"

namespace {

// A field must stay on its line: a name or reply carrying CR or LF would
// otherwise start a forged line of its own.
QString OneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

// True when the open file is empty or ends with a line feed. A write cut
// short (power loss, full disk) leaves a partial last line; the next line must
// not be glued onto it.
bool EndsWithLineBreak(QFile &file, qint64 size)
{
    if (size <= 0 || !file.isReadable() || !file.seek(size - 1))
        return true;
    char last = 0;
    return file.getChar(&last) ? last == '\n' : true;
}

} // namespace

QString ReportTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

QString OperationName(int kind)
{
    switch (kind) {
    case ReportMakeDir:
        return Str(STR_MKD);
    case ReportRemoveDir:
        return Str(STR_RMD);
    case ReportUpload:
        return Str(STR_PUT);
    case ReportDelete:
        return Str(STR_DEL);
    case ReportCommand:
        return Str(STR_CMD);
    default:
        return QString();
    }
}

QString ReportLine(const TReportInfo &record)
{
    return QString::number(record.Result) + u',' + OneLine(OperationName(record.Kind)) + u','
        + OneLine(record.StartTime) + u',' + OneLine(record.EndTime) + u','
        + OneLine(record.LocalItem) + u',' + OneLine(record.ServerItem) + u','
        + OneLine(record.Response) + u',';
}

void BeginReportEntry(TReportInfo &record, const QString &file, const QString &localItem,
                      int kind, const QString &serverItem)
{
    // An entry still active here belonged to an operation that never completed;
    // it is dropped unwritten.
    record.FileName = file;
    record.Active = true;
    record.Result = 1;
    record.StartTime = CurrentTimeText();
    record.EndTime.clear();
    record.LocalItem = localItem;
    record.ServerItem = serverItem;
    record.Kind = kind;
    record.Response.clear();
}

bool EndReportEntry(TReportInfo &record, const QString &response, int result)
{
    if (!record.Active)
        return true;
    record.Result = result;
    record.Response = response;
    record.EndTime = CurrentTimeText();
    const bool written = WriteReportLine(record);
    record.Active = false;
    return written;
}

bool WriteReportLine(const TReportInfo &record)
{
    if (!record.Active)
        return true;
    if (record.FileName.isEmpty())
        return false;
    // Reports only grow, so the line is appended with a single write rather than
    // by rewriting the whole file for every job. Unbuffered, so that a write the
    // disk refused is not tried again by every later flush, close and resize.
    // Opened once for the look at the last byte and the append (O_APPEND
    // writes at the end wherever the look left the position).
    QFile file(record.FileName);
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)
        && !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        NoteFileWriteError(record.FileName, file.errorString());
        return false;
    }
    const qint64 before = file.size();
    QByteArray bytes;
    if (!EndsWithLineBreak(file, before))
        bytes = "\r\n";
    bytes += ReportLine(record).toUtf8();
    bytes += "\r\n";
    errno = 0;
    if (file.write(bytes) == bytes.size() && file.flush()) {
        ForgetFileWriteError(record.FileName);
        return true;
    }
    // A short write leaves the device with "Unknown error"; errno has why.
    NoteFileWriteError(record.FileName, errno != 0 ? qt_error_string(errno) : file.errorString());
    // All or nothing: a line that did not fit (full disk) is taken back, and
    // a report this line was to begin is not left behind empty.
    if (existed) {
        file.resize(before);
    } else {
        file.close();
        QFile::remove(record.FileName);
    }
    return false;
}

void CaptureResponse(TReportInfo &record, const QString &chunk)
{
    if (!record.Active || chunk.isEmpty())
        return;
    record.Response.clear();
    // The first line that is not blank. Most chunks are one reply line with
    // its CR LF; the others are walked in place, as this runs for every
    // reply of a transfer.
    const qsizetype firstBreak = chunk.indexOf(u'\n');
    if (firstBreak < 0 || firstBreak == chunk.size() - 1) {
        record.Response = chunk.trimmed();
        return;
    }
    const QStringView text(chunk);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
        if (end < 0)
            end = text.size();
        const QStringView line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            record.Response = line.toString();
            return;
        }
        start = end + 2;
    }
}
