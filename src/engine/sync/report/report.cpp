#include "sync/report/report.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lang/string_table.h"
#include "platform/atomic_save.h"
#include "util/byte_writer.h"
#include "util/line_scan.h"

namespace {

// The most bytes PutReportLine writes for record.
qsizetype ReportLineRoom(const TReportInfo &record, const QString &operation)
{
    // The result, seven commas and CR LF besides the texts.
    return TByteWriter::DecimalRoom + 9 + TByteWriter::Utf8Room(operation)
           + TByteWriter::Utf8Room(record.StartTime) + TByteWriter::Utf8Room(record.EndTime)
           + TByteWriter::Utf8Room(record.LocalItem) + TByteWriter::Utf8Room(record.ServerItem)
           + TByteWriter::Utf8Room(record.Response);
}

// The line with its CR LF. A field must stay on its line: a name or reply
// carrying CR or LF would otherwise start a forged line of its own.
void PutReportLine(TByteWriter &out, const TReportInfo &record, const QString &operation)
{
    out.Room(ReportLineRoom(record, operation));
    out.PutDecimal(record.Result);
    for (const QString *field : {&operation, &record.StartTime, &record.EndTime, &record.LocalItem,
                                 &record.ServerItem, &record.Response}) {
        out.Put(',');
        out.PutUtf8OneLine(*field);
    }
    out.Put(',');
    out.Put("\r\n", 2);
}

// Empties text, keeping its buffer when no one else holds it: the reply
// captured for the next operation is written into it.
void ClearKeepingBuffer(QString &text)
{
    if (text.isDetached())
        text.resize(0);
    else
        text.clear();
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
    const QString operation = OperationName(record.Kind);
    TByteWriter out(ReportLineRoom(record, operation));
    PutReportLine(out, record, operation);
    const QByteArray line = out.Take();
    return QString::fromUtf8(line.constData(), line.size() - 2);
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
    ClearKeepingBuffer(record.Response);
}

void FinishReportEntry(TReportInfo &record, const QString &response, int result)
{
    if (!record.Active)
        return;
    record.Result = result;
    record.Response = response;
    record.EndTime = CurrentTimeText();
}

bool EndReportEntry(TReportInfo &record, const QString &response, int result)
{
    if (!record.Active)
        return true;
    FinishReportEntry(record, response, result);
    const bool written = WriteReportLine(record);
    record.Active = false;
    return written;
}

namespace {

// The report file a run appends to, kept open between its lines: opening,
// looking at the last byte and closing again cost ten system calls per line,
// where one stat of the name and one write are enough. The stat proves the
// name still leads to the file behind the descriptor, at the size the last
// write left: a report removed, replaced, truncated or written by another
// program in between is opened afresh, exactly as a line of its own would
// have found it. The size alone is known without it, but only the name
// tells a report that was removed (the viewer's clear command deletes it,
// from this or another process) or replaced.
struct TOpenReport {
    QString Name;    // as the records name it
    QByteArray Path; // the same, encoded for the system calls
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    qint64 Size = 0;
    bool EndsWithBreak = true;
    TByteWriter Line; // the line being written, its room kept for the next

    void Close()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        Name.clear();
        Path.clear();
    }

    bool Current(const QString &name) const
    {
        if (Fd < 0 || name != Name)
            return false;
        struct stat st;
        return ::stat(Path.constData(), &st) == 0 && st.st_dev == Device && st.st_ino == Inode
               && qint64(st.st_size) == Size;
    }
};

TOpenReport &OpenReport()
{
    static TOpenReport report;
    return report;
}

// True when fd's file is empty or ends with a line feed. A write cut short
// (power loss, full disk) leaves a partial last line; the next line must not
// be glued onto it.
bool EndsWithLineBreak(int fd, qint64 size)
{
    if (size <= 0)
        return true;
    char last = 0;
    return ::pread(fd, &last, 1, size - 1) == 1 ? last == '\n' : true;
}

// Opens path (name, encoded) for appending into the kept report; false
// with errno set.
bool OpenForAppend(TOpenReport &report, const QString &name, const QByteArray &path, bool &created)
{
    report.Close();
    int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        created = fd >= 0;
    } else if (fd < 0 && errno == EACCES) {
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC); // no look at the last byte
    }
    struct stat st;
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    report.Name = name;
    report.Path = path;
    report.Fd = fd;
    report.Device = st.st_dev;
    report.Inode = st.st_ino;
    report.Size = qint64(st.st_size);
    report.EndsWithBreak = EndsWithLineBreak(fd, report.Size);
    return true;
}

} // namespace

void CloseReportFile()
{
    OpenReport().Close();
}

bool WriteReportLine(const TReportInfo &record)
{
    if (!record.Active)
        return true;
    if (record.FileName.isEmpty())
        return false;
    // Reports only grow, so the line is appended with a single write rather than
    // by rewriting the whole file for every job. Unbuffered, so the line is on
    // disk the moment it is written (a killed run keeps every line it wrote;
    // an upload run writes a job's line as soon as the next job's command
    // has gone), and a write the disk refused is not tried again later.
    TOpenReport &report = OpenReport();
    bool created = false;
    if (!report.Current(record.FileName)) {
        if (!OpenForAppend(report, record.FileName, QFile::encodeName(record.FileName), created)) {
            NoteFileWriteError(record.FileName, qt_error_string(errno));
            return false;
        }
    }
    TByteWriter &line = report.Line;
    line.Rewind(0);
    if (!report.EndsWithBreak) {
        line.Room(2);
        line.Put("\r\n", 2);
    }
    PutReportLine(line, record, OperationName(record.Kind));
    const qint64 before = report.Size;
    errno = 0;
    const ssize_t written = ::write(report.Fd, line.Data(), size_t(line.Size()));
    if (written == line.Size()) {
        report.Size += written;
        report.EndsWithBreak = true;
        ForgetFileWriteError(record.FileName);
        return true;
    }
    const int err = written < 0 ? errno : ENOSPC; // a short write: the disk is full
    NoteFileWriteError(record.FileName, qt_error_string(err));
    // All or nothing: a line that did not fit (full disk) is taken back, and
    // a report this line was to begin is not left behind empty.
    if (written > 0 && ::ftruncate(report.Fd, before) != 0) {
        // The partial line stays; the next line starts on a line of its own.
    }
    const QByteArray path = report.Path;
    report.Close();
    if (created)
        ::unlink(path.constData());
    return false;
}

namespace {

// Sets target to text in target's own buffer when it has room: a reply is
// captured for every command of a transfer, and most are about as long as
// the one before.
void AssignReusingBuffer(QString &target, QStringView text)
{
    if (!target.isDetached() || target.capacity() < text.size()) {
        target = text.toString();
        return;
    }
    target.resize(text.size());
    std::copy(text.begin(), text.end(), target.data());
}

} // namespace

void CaptureResponse(TReportInfo &record, const QString &chunk)
{
    if (!record.Active || chunk.isEmpty())
        return;
    // The first line that is not blank. Most chunks are one reply line with
    // its CR LF; the others are walked in place.
    const qsizetype firstBreak = FirstLineFeed(chunk);
    if (firstBreak < 0 || firstBreak == chunk.size() - 1) {
        AssignReusingBuffer(record.Response, TrimmedText(chunk));
        return;
    }
    const QStringView text(chunk);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
        if (end < 0)
            end = text.size();
        const QStringView line = TrimmedText(text.mid(start, end - start));
        if (!line.isEmpty()) {
            AssignReusingBuffer(record.Response, line);
            return;
        }
        start = end + 2;
    }
    ClearKeepingBuffer(record.Response);
}
