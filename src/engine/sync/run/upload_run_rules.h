#pragma once

// The decisions of the upload run that depend on nothing but their inputs:
// which job comes next, what a finished job becomes, which message an FTP
// event shows, how the rate reads. Kept apart from TUploadRun so each rule
// can be checked on its own.

#include <QString>

#include "ftp/ftp_types.h"

class TJobList;
class TSiteInfo;
struct TUploadJob;

// A port a run may connect to: 1 to 65535.
inline bool IsValidPort(int port) { return port >= 1 && port <= 65535; }

// Attempts in all for a failing job; the setting, or 3 when it is unset.
int AttemptLimit(const TSiteInfo &site);

// The first job in list order that may run: waiting or resumable, or failed
// with fewer attempts than the limit. Deletes never run while neverdel is set.
TUploadJob *NextEligibleJob(const TJobList &jobs, int attemptLimit, bool neverdel);
// The same, searching from the row of the previous pick (cursor) so that a
// run of n jobs costs O(n) picks in all instead of O(n^2); rows above the
// cursor are searched last. cursor is updated to the picked row.
TUploadJob *NextEligibleJob(const TJobList &jobs, int attemptLimit, bool neverdel, int &cursor);

// The state a job takes when its operation ended. A refused upload is tried
// again (resumable) until its attempts reach the limit, then fails for good.
enum TJobState : int;
TJobState FinishedJobState(const TUploadJob &job, bool succeeded, int attemptLimit);

// The message-pane line for delete jobs dropped from a loaded list because
// the site never deletes.
QString NeverdelDroppedMessage(int count);

// True when the site's local skip rules (skiplocalfiles, skipheaddir,
// skiphead, filterext) now keep the local entry at localPath out of the
// local tree, itself or through a directory above it. A path outside the
// site's folder and its mirror site's folder is never skipped.
bool LocalPathSkipped(const TSiteInfo &site, const QString &localPath, bool isDirectory);

// True when deleting the job's file needs the user's consent.
bool NeedsDeleteConfirmation(const TUploadJob &job, const TSiteInfo &site, bool unattended);

// The message-pane text of an info event; empty when it shows nothing.
QString FtpInfoMessage(FtpInfo info, const QString &text);
// The (red) message-pane text of an error event; empty when it shows nothing.
QString FtpErrorMessage(FtpError error, const QString &text);
// Errors about the local file of a transfer: the session goes on.
bool IsLocalFileError(FtpError error);
// Errors that cut the operation under way off with its connection (reset,
// aborted, timed out, a failed data connection).
bool IsConnectionLoss(FtpError error);

// Percent of a transfer position, or -1 when the size is unknown.
int ProgressPercent(qint64 position, qint64 size);
// Bytes per second for bytes moved in elapsedMs (0 when no time passed).
double BytesPerSecond(qint64 bytes, qint64 elapsedMs);
// The rate column of a job (TUploadJob::Rate): "12.5K" per second from
// 1024 bytes a second, plain bytes below, "" when no transfer runs.
QString RateText(double bytesPerSecond);
// The first line of a reply chunk that is not blank, trimmed.
QString FirstReplyLine(const QString &chunk);
