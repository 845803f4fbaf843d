#pragma once

// The upload list's popup commands, on the run's list and trees. No widgets:
// the window hands the selected jobs in list order and refreshes nothing
// itself (the list and the trees tell their views).

#include <QList>

#include "sync/jobs/job.h"

class TUploadRun;

using TJobSelection = QList<TUploadJob *>;

// Text mode / binary mode: every selected row takes the kind; the list is
// saved (nothing to count).
void SetJobsKind(TUploadRun &run, const TJobSelection &jobs, TJobKind kind);
// Upload again: every selected row waits again from 0%.
void RestartJobs(TUploadRun &run, const TJobSelection &jobs);
// Resume upload: the first selected row resumes.
void ResumeJob(TUploadRun &run, const TJobSelection &jobs);
// Mark done: rows not yet done become done at 100% and the trees learn it;
// with successjob the selected rows leave the list. The server record is
// rewritten.
void MarkJobsDone(TUploadRun &run, const TJobSelection &jobs);
// Remove selected: the rows go; the tree nodes of a row that was not done
// lose their marks.
void RemoveJobs(TUploadRun &run, const TJobSelection &jobs);
// Remove all, the same for every row.
void RemoveAllJobs(TUploadRun &run);
// Remove done: the done rows go (saved, nothing to count).
void RemoveDoneJobs(TUploadRun &run);
// Edit entry: new paths for one row.
void SetJobPaths(TUploadRun &run, TUploadJob *job, const QString &localPath, const QString &remotePath);
