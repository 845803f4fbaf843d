/*
 * Carries out the upload list's popup commands: it changes the selected jobs, tells the job list
 * which fields changed, and saves. Commands that change which rows are waiting recount before
 * saving, through CountAndSave. Removals first clear the tree marks of rows that were not done.
 */
#include "transfer_window/queue_commands.h"

#include "sync/run/upload_run.h"
#include "sync/tree/file_tree.h"

#include <QSet>

namespace {

void CountAndSave(TUploadRun &run)
{
    run.CountPending();
    run.SaveJobList();
}

void Unmark(const TUploadJob &job)
{
    // A done row keeps its marks; only unfinished rows set their local and remote nodes to
    // MarkNone.
    if (job.State == JobDone)
        return;
    if (TTreeNode *node = job.LocalNode)
        node->SetMark(MarkNone);
    if (TTreeNode *node = job.RemoteNode)
        node->SetMark(MarkNone);
}

} // namespace

void SetJobsKind(TUploadRun &run, const TJobSelection &jobs, TJobKind kind)
{
    for (TUploadJob *job : jobs) {
        job->Kind = kind;
        // The kind change is reported as a state change.
        run.Jobs().JobChanged(job, JobFieldState);
    }
    run.SaveJobList();
}

void RestartJobs(TUploadRun &run, const TJobSelection &jobs)
{
    for (TUploadJob *job : jobs) {
        job->State = JobWaiting;
        job->Percent = 0;
        run.Jobs().JobChanged(job, JobFieldState | JobFieldProgress);
    }
    CountAndSave(run);
}

void ResumeJob(TUploadRun &run, const TJobSelection &jobs)
{
    if (jobs.isEmpty())
        return;
    jobs.first()->State = JobResume;
    run.Jobs().JobChanged(jobs.first(), JobFieldState);
    CountAndSave(run);
}

void MarkJobsDone(TUploadRun &run, const TJobSelection &jobs)
{
    for (TUploadJob *job : jobs) {
        // Rows already done are skipped, so ApplyJobSuccess runs only once per job.
        if (job->State == JobDone)
            continue;
        job->Percent = 100;
        job->State = JobDone;
        run.ApplyJobSuccess(job);
        run.Jobs().JobChanged(job, JobFieldState | JobFieldProgress | JobFieldNodes);
    }
    if (run.Site().successjob) {
        // With successjob every selected row leaves the list, whether it was already done or not;
        // rows are matched by address.
        const QSet<const TUploadJob *> chosen(jobs.cbegin(), jobs.cend());
        run.Jobs().RemoveIf([&chosen](const TUploadJob &job) { return chosen.contains(&job); });
    }
    run.SaveRemoteRecord();
    CountAndSave(run);
}

void RemoveJobs(TUploadRun &run, const TJobSelection &jobs)
{
    const QSet<const TUploadJob *> chosen(jobs.cbegin(), jobs.cend());
    for (const TUploadJob *job : jobs)
        Unmark(*job);
    // Marks are cleared before RemoveIf, while the rows still exist.
    run.Jobs().RemoveIf([&chosen](const TUploadJob &job) { return chosen.contains(&job); });
    CountAndSave(run);
}

void RemoveAllJobs(TUploadRun &run)
{
    for (int row = 0; row < run.Jobs().Count(); ++row)
        Unmark(*run.Jobs().At(row));
    run.Jobs().Clear();
    CountAndSave(run);
}

void RemoveDoneJobs(TUploadRun &run)
{
    run.Jobs().RemoveIf([](const TUploadJob &job) { return job.State == JobDone; });
    run.SaveJobList();
}

void SetJobPaths(TUploadRun &run, TUploadJob *job, const QString &localPath, const QString &remotePath)
{
    run.Jobs().SetPaths(job, localPath, remotePath);
    CountAndSave(run);
}
