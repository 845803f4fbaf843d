#pragma once

// The transfer report: one comma-separated line per finished operation (a job of
// the upload list, a local command, a dial-up or end-of-run decision). A line is
// built in a TReportInfo between BeginReportEntry and EndReportEntry and appended
// to its file only when it ends, so an operation cut short by a lost connection
// leaves no line.
//
// Fields are written as they stand (commas included: the report viewer's reading
// rules depend on it), except that line breaks inside a field become blanks so a
// hostile file or reply text can never forge a second report line.

#include <QDateTime>
#include <QString>

// Operation kinds of a report line.
enum TReportKind : int {
    ReportMakeDir = 1,
    ReportRemoveDir = 2,
    ReportUpload = 3,
    ReportDelete = 4,
    ReportCommand = 5,
};

struct TReportInfo {
    QString FileName;   // report file the line goes to
    bool Active = false;
    QString StartTime;  // "yyyy/MM/dd hh:mm:ss", local time
    QString EndTime;
    QString LocalItem;  // local path, command line or free text
    QString ServerItem; // remote path or empty
    int Result = 0;     // 1 success, 0 failure
    QString Response;   // last server reply line captured, or empty
    int Kind = 0;
};

// Local time as report and message lines write it.
QString ReportTimeText(const QDateTime &when);

// ReportTimeText of now. A run writes several lines per file, and every
// conversion to local time looks the zone up again; the text changes once a
// second, so it is made once a second (a zone's offset changes only on a
// second boundary, so the text is exact). The text is this thread's own,
// good until its next call.
const QString &CurrentTimeText();

// Report text of an operation kind, from the string table; empty for unknown kinds.
QString OperationName(int kind);

// The line without its CR LF, as it is written (read back from its UTF-8).
QString ReportLine(const TReportInfo &record);

void BeginReportEntry(TReportInfo &record, const QString &file, const QString &localItem,
                      int kind, const QString &serverItem);

// Writes and deactivates an active record. False only when the line could not be
// written (the caller reports the file error; the operation itself stands).
bool EndReportEntry(TReportInfo &record, const QString &response, int result);

// Ends an active record as EndReportEntry does but leaves it active and
// unwritten: WriteReportLine writes it later, with the end time it has now.
void FinishReportEntry(TReportInfo &record, const QString &response, int result);

// Appends the line of an active record; true when there was nothing to write.
// The line is on disk when this returns (one unbuffered write); the file stays
// open for the next line until CloseReportFile or a line for another file.
bool WriteReportLine(const TReportInfo &record);

// Closes the report file WriteReportLine keeps open (at the end of a run, so
// that no descriptor outlives it).
void CloseReportFile();

// Keeps the reply text of the operation under way: a non-empty chunk replaces
// the response with its first non-blank line, trimmed (empty when it has none).
void CaptureResponse(TReportInfo &record, const QString &chunk);
