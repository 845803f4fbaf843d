#pragma once

// Reading a transfer report back (the report viewer's side of the format).
//
// A report may hold a hundred thousand lines, so a load is one pass over
// the file's text: the text is decoded once and every kept line becomes a
// small record of field offsets into it; nothing is copied per field until
// a view asks for a cell. Reading follows the writer's loose rules: a
// line is trimmed, blank lines are skipped, and fields are cut at each ","
// (commas inside a path or reply shift the fields, as they always have).
// A line whose first field is not a decimal number is skipped and its
// line number kept, so one bad line never hides the rest of the report.

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// Which lines a report viewer shows.
enum TReportFilter : int {
    ReportShowSuccesses = 0, // lines whose status is not 0
    ReportShowFailures = 1,  // lines whose status is not 1
    ReportShowAll = 2,
};

// The fields of a report line after the status.
enum TReportField : int {
    ReportFieldOperation,
    ReportFieldStart,
    ReportFieldEnd,
    ReportFieldLocal,
    ReportFieldServer,
    ReportFieldResponse,
    ReportFieldCount
};

struct TReportLineFields {
    int Status = 0;
    QStringView Fields[ReportFieldCount];
};

// Splits one trimmed line into the status and six fields: each field is
// the text before the next ",", the rest losing its leading blanks; when
// no comma is left the field is the rest. False when the first field is
// not a decimal number (an optional sign and digits only).
bool SplitReportLine(QStringView line, TReportLineFields *fields);

// Whether a line with this status is shown under filter.
bool ReportLineShown(int status, int filter);

// One kept line: its status and where its fields lie in the loaded text.
struct TReportRow {
    int Status = 0;
    uint32_t Start[ReportFieldCount];
    uint32_t Length[ReportFieldCount];
};

struct TReportContents {
    QString Text;                 // the file's text; rows point into it
    std::vector<TReportRow> Rows; // the lines the filter keeps, in file order
    QList<int> SkippedLines;      // numbers (from 1) of unreadable lines
    bool Exists = false;          // the file was there and could be read

    QStringView Field(const TReportRow &row, int field) const
    {
        return QStringView(Text).mid(row.Start[field], row.Length[field]);
    }
};

// Reads a report file (UTF-8) under filter. A missing or unreadable file
// gives no rows.
TReportContents ReadReport(const QString &path, int filter);
// The same over text already in memory.
TReportContents ParseReport(QString text, int filter);

// The viewer's note about unreadable lines: the window section's
// "skippedline" text of the active language with the line numbers (at
// most ten, then "..."); empty when no line was skipped.
QString SkippedLinesText(const QList<int> &lines);
