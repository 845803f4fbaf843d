/*
 * Pure helpers for the upload run: picking the next job to start, deciding a finished job's state,
 * testing a local path against the site's skip rules and filters, and turning component codes,
 * byte counts and reply text into messages and figures. They keep no state of their own. The only
 * state involved is the caller's cursor, which NextEligibleJob reads and moves so that repeated
 * picks resume where the last one stopped.
 */
#include "sync/run/upload_run_rules.h"

#include "lang/string_table.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"

#include <QStringList>

namespace {

bool IsDeleteKind(TJobKind kind)
{
    return kind == JobDelete || kind == JobRemoveDir;
}

} // namespace

int AttemptLimit(const TSiteInfo &site)
{
    // A site value of zero or below falls back to three attempts: errortimes 5 gives 5, errortimes
    // 0 gives 3.
    return site.errortimes > 0 ? site.errortimes : 3;
}

namespace {

bool IsEligible(const TUploadJob &job, int attemptLimit, bool neverdel)
{
    // On a never-delete site, delete kinds are barred whatever their state. Waiting and resumed
    // rows always qualify. Failed rows qualify only while their attempts stay under the limit:
    // with limit 3, Attempts 2 qualifies and Attempts 3 does not.
    if (neverdel && IsDeleteKind(job.Kind))
        return false;
    if (job.State == JobWaiting || job.State == JobResume)
        return true;
    return job.State == JobFailed && job.Attempts < attemptLimit;
}

} // namespace

TUploadJob *NextEligibleJob(const TJobList &jobs, int attemptLimit, bool neverdel)
{
    // Searches from row 0 each time, for callers that keep no cursor.
    int cursor = 0;
    return NextEligibleJob(jobs, attemptLimit, neverdel, cursor);
}

TUploadJob *NextEligibleJob(const TJobList &jobs, int attemptLimit, bool neverdel, int &cursor)
{
    const int count = jobs.Count();
    // A cursor left past the end by removed rows starts over at the top: count 4 with cursor 6
    // searches from 0.
    if (cursor < 0 || cursor >= count)
        cursor = 0;
    // Rows above the cursor were not eligible when the run passed them, so the
    // search goes on from there; the wrap-around finds any row an edit made
    // eligible again before the run is declared over.
    for (int step = 0; step < count; ++step) {
        // With count 5 and cursor 3, the rows are visited in the order 3, 4, 0, 1, 2, each at most
        // once.
        const int row = (cursor + step) % count;
        TUploadJob *job = jobs.At(row);
        if (IsEligible(*job, attemptLimit, neverdel)) {
            cursor = row;
            return job;
        }
    }
    // When nothing is eligible, the cursor goes back to the top for the next search.
    cursor = 0;
    return nullptr;
}

TJobState FinishedJobState(const TUploadJob &job, bool succeeded, int attemptLimit)
{
    if (succeeded)
        return JobDone;
    const bool remoteCommand = job.Kind == JobDelete || job.Kind == JobRemoveDir
                               || job.Kind == JobMakeDir;
    // A failed server command with no progress becomes JobFailed, which counts toward the attempt
    // limit in IsEligible. An upload stays JobResume until its attempts reach the limit: with
    // limit 3, Attempts 2 gives Resume and Attempts 3 gives Failed.
    if (remoteCommand && job.Percent == 0)
        return JobFailed;
    return job.Attempts >= attemptLimit ? JobFailed : JobResume;
}

QString NeverdelDroppedMessage(int count)
{
    return QStringLiteral("Dropped %1 delete job(s) from the upload list: this site never deletes")
        .arg(count);
}

bool LocalPathSkipped(const TSiteInfo &site, const QString &localPath, bool isDirectory)
{
    QStringView relative;
    const QString localRoot = site.LocalPath();
    // The path is made relative to the site's local root, or else to the mirror root. A path under
    // neither leaves relative empty and is never reported as skipped.
    if (!localRoot.isEmpty() && localPath.startsWith(localRoot)) {
        relative = QStringView(localPath).mid(localRoot.size());
    } else if (!site.mirrorsite.isEmpty()) {
        const QString mirrorRoot = site.MirrorLocalDir();
        if (!mirrorRoot.isEmpty() && localPath.startsWith(mirrorRoot))
            relative = QStringView(localPath).mid(mirrorRoot.size());
    }
    // The path as the scan builds it, parts joined by single slashes. Most
    // paths already are, and are looked at in place (this runs before every
    // job).
    QString joined;
    QStringView path = relative;
    // Example: "/a//b/" becomes "a/b". Paths without a leading or trailing slash or a doubled
    // slash are used as they are.
    if (path.startsWith(u'/') || path.endsWith(u'/') || path.contains(u"//")) {
        joined = relative.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
        path = joined;
    }
    if (path.isEmpty())
        return false;
    // The scan does not enter a skipped directory: what it holds is skipped
    // too, so each directory above is looked at.
    qsizetype nameStart = 0;
    // Each directory prefix is tested with its trailing slash. For "a/b/c.txt" the loop tests "a/"
    // and then "a/b/", and leaves nameStart at 4 so the name filter sees "c.txt".
    for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        if (site.IsSkippedLocal(path.left(slash + 1)))
            return true;
        nameStart = slash + 1;
    }
    if (isDirectory)
        return site.IsSkippedLocal(QString(path.toString() + QLatin1Char('/')));
    // A file is skipped when its bare name is filtered or its whole relative path is on the skip
    // list.
    return site.IsFilteredFile(path.mid(nameStart)) || site.IsSkippedLocal(path);
}

bool NeedsDeleteConfirmation(const TUploadJob &job, const TSiteInfo &site, bool unattended)
{
    // The question is asked only for single-file deletes in an attended run on a site with
    // notdelexe set, and only when the caption is not a text file.
    return job.Kind == JobDelete && !unattended && site.notdelexe && !site.IsTextFile(job.Caption);
}

QString FtpInfoMessage(FtpInfo info, const QString &text)
{
    switch (info) {
    case ftpiResolving:
        return Str(STR_ResolvingAddress) + u' ' + text;
    case ftpiReply:
    case ftpiCommand:
        return text;
    case ftpiCanResume:
        return Str(STR_SupportResume);
    case ftpiResumeFailed:
        return Str(STR_ResumeFailed);
    case ftpiCannotResume:
        return Str(STR_NotSupportResume);
    case ftpiRetrying:
        return Str(STR_RETRYING);
    case ftpiResolved:
        return Str(STR_AddressResolved);
    default:
        return QString();
    }
}

QString FtpErrorMessage(FtpError error, const QString &text)
{
    switch (error) {
    case ftpeNetworkDown:
        return Str(STR_NetworkDown);
    case ftpeInvalidAddress:
    case ftpeAddressNotAvailable:
        return Str(STR_InvalidAddress) + text;
    case ftpeInternalError:
        return Str(STR_InternalError);
    case ftpeGeneralWinsockError:
        return Str(STR_GeneralWinsockError);
    case ftpeConnectionAborted:
        return Str(STR_ConnectionAborted);
    case ftpeConnectionReset:
        return Str(STR_ConnectionReset);
    case ftpeTimedOut:
        return Str(STR_ConnectTimeOut);
    case ftpeOutOfSockets:
        return Str(STR_OutofSockets);
    case ftpeNetworkUnreachable:
        return Str(STR_NetworkUnreachable);
    case ftpeConnectionRefused:
        return Str(STR_ConnectionRefused);
    case ftpeUnexpectedReply:
        return Str(STR_ProtocolError);
    case ftpeCanceled:
        return Str(STR_Canceled);
    case ftpeAddressResolutionError:
        return Str(STR_AddressResolutionError);
    case ftpeHostUnreachable:
        return Str(STR_HostUnreachable);
    case ftpeNoServer:
        return Str(STR_NoServer);
    case ftpeNoProxyServer:
        return Str(STR_NoProxyServer);
    case ftpeNoLocalFile:
        return Str(STR_FileOpen);
    case ftpeWriteFailed:
        return Str(STR_FileWrite);
    case ftpeReadFailed:
        return Str(STR_FileRead);
    case ftpeNoRemoteFile:
        return Str(STR_FileNotFound);
    case ftpeTimeOut:
        return Str(STR_TimeOut);
    case ftpeGreetingRefused:
        return Str(STR_ServerDown);
    case ftpeLoginFailed:
        return Str(STR_AccessDenied);
    case ftpeDataConnection:
        // Refused, reset or timed out: the component names the socket's
        // reason, without which a failed upload reads like a finished one.
        return StrFormat(STR_DataConnection, {text.isEmpty() ? Str(STR_InternalError) : text});
    case ftpeTlsRefused:
        return StrFormat(STR_TLSREFUSED, {text});
    case ftpeTlsFailed:
    case ftpeCertificateRefused:
        return StrFormat(STR_TLSFAILED, {text});
    default: // 0, 14, 16 and unknown codes
        return QString();
    }
}

bool IsLocalFileError(FtpError error)
{
    return error == ftpeNoLocalFile || error == ftpeWriteFailed || error == ftpeReadFailed
        || error == ftpeNoRemoteFile;
}

bool IsConnectionLoss(FtpError error)
{
    return error == ftpeConnectionAborted || error == ftpeConnectionReset || error == ftpeTimedOut
        || error == ftpeDataConnection;
}

int ProgressPercent(qint64 position, qint64 size)
{
    // An unknown or empty size gives -1. The position is clamped to the size, so 1500 of 1000
    // gives 100 and 250 of 1000 gives 25.
    if (size <= 0)
        return -1;
    return int(qBound<qint64>(0, position, size) * 100 / size);
}

double BytesPerSecond(qint64 bytes, qint64 elapsedMs)
{
    // Zero elapsed time gives 0 instead of a division by zero. For example, 5000 bytes over 2000
    // ms gives 2500.
    return elapsedMs > 0 ? double(bytes) * 1000.0 / double(elapsedMs) : 0.0;
}

QString RateText(double bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QString();
    // Rates of 1024 and up are shown in K with one decimal (2560 gives "2.5K"); lower rates are
    // shown as whole bytes (900.7 gives "900").
    if (bytesPerSecond >= 1024)
        return QString::number(bytesPerSecond / 1024.0, 'f', 1) + u'K';
    return QString::number(qint64(bytesPerSecond));
}

QString FirstReplyLine(const QString &chunk)
{
    // The reply is split on CRLF and blank lines are passed over. The first non-empty line is
    // returned trimmed, or an empty string if there is none.
    const QStringList lines = chunk.split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString();
}
