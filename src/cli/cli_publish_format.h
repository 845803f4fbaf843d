#pragma once

// How the publishing commands print upload-list rows and report lines.
//
// Names of kinds and states are fixed English words so scripts can rely on
// them whatever language the program is set to; fields are separated by tabs
// (paths may hold blanks and commas, never tabs).

#include <QString>
#include <QStringList>

struct TUploadJob;

QString JobKindName(int kind);   // "delete", "rmdir", "put-ascii", "mkdir", "put-binary"
QString JobStateName(int state); // "waiting", "running", "done", "failed", "resume"

// kind, local path, remote path, size (a delete job has no local path).
QString JobRowText(const TUploadJob &job);

// One line of a transfer report taken apart: result, operation, start, end,
// local item, server item, response. The fields are written unescaped, so a
// comma in a path shifts them; the response, the last field, keeps any
// commas of its own. Empty when the line has not the form of a report line.
QStringList SplitReportLine(const QString &line);
