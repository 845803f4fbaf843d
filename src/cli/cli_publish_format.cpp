/*
 * Turns upload jobs and transfer-report lines into tab-separated text for the publishing commands.
 * Kind and state numbers map to fixed words, and any number without a word is printed as the
 * number itself. SplitReportLine cuts a comma-separated report line into seven fields.
 */
#include "cli_publish_format.h"

#include "sync/jobs/job.h"

QString JobKindName(int kind)
{
    switch (kind) {
    case JobDelete:
        return QStringLiteral("delete");
    case JobRemoveDir:
        return QStringLiteral("rmdir");
    case JobPutAscii:
        return QStringLiteral("put-ascii");
    case JobMakeDir:
        return QStringLiteral("mkdir");
    case JobPutBinary:
        return QStringLiteral("put-binary");
    }
    return QString::number(kind);
}

QString JobStateName(int state)
{
    switch (state) {
    case JobWaiting:
        return QStringLiteral("waiting");
    case JobRunning:
        return QStringLiteral("running");
    case JobDone:
        return QStringLiteral("done");
    case JobFailed:
        return QStringLiteral("failed");
    case JobResume:
        return QStringLiteral("resume");
    }
    return QString::number(state);
}

QString JobRowText(const TUploadJob &job)
{
    return JobKindName(job.Kind) + u'\t' + job.LocalPath().trimmed() + u'\t' + job.RemotePath()
           + u'\t' + QString::number(job.Size);
}

QStringList SplitReportLine(const QString &line)
{
    QString rest = line;
    // A single trailing comma is dropped first. So "1,op,s,e,l,r,resp," gives the response "resp"
    // rather than "resp,".
    if (rest.endsWith(u','))
        rest.chop(1);
    QStringList fields;
    // result, operation, start, end, local item, server item: up to a comma
    // each; the response is the rest.
    for (int i = 0; i < 6; ++i) {
        const qsizetype comma = rest.indexOf(u',');
        // A line with fewer than six commas is not a report line and yields an empty list.
        if (comma < 0)
            return {};
        fields << rest.left(comma);
        rest = rest.mid(comma + 1);
    }
    fields << rest;
    bool number = false;
    // Only the result field is checked. A line whose first field is not an integer is rejected as
    // a whole.
    fields[0].toInt(&number);
    return number ? fields : QStringList();
}
