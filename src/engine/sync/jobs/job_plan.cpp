/*
 * Collects the changes a compare decides on for the upload list without touching the list, then
 * applies them in one batch. The constructor picks one of two modes. Against an empty list, every
 * AddJob goes straight into a staged TJobList, and ApplyTo hands that list over whole. Otherwise
 * AddJob looks each path up in list order (planned deletes, then the list, then planned uploads).
 * It then records a reset for a row of the list, updates a planned job in place, or plans a new
 * job. The hashes hold raw pointers into jobs owned by new_ or by the list, and ApplyTo empties
 * all of them.
 */
#include "sync/jobs/job_plan.h"

#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"

TJobPlan::TJobPlan(const TJobList &list) : list_(list)
{
    // The staged list exists only for an empty list; every method tests staged_ first, so once it
    // is set no other member is used.
    if (list.IsEmpty())
        staged_ = std::make_unique<TJobList>();
}

TJobPlan::~TJobPlan() = default;

TUploadJob *TJobPlan::firstByRemotePath(const QString &path) const
{
    // List order: planned deletes on top, then the list, then planned uploads.
    if (TUploadJob *job = topByRemote_.value(path))
        return job;
    // The list's own rows come between planned deletes and planned uploads, the order
    // TJobList::AddJob would meet them in.
    if (TUploadJob *job = list_.FindByRemotePath(path))
        return job;
    return endByRemote_.value(path);
}

TUploadJob *TJobPlan::firstByLocalPath(const QString &path) const
{
    // Planned deletes carry the blank local path, never found.
    if (TUploadJob *job = list_.FindByLocalPath(path))
        return job;
    return endByLocal_.value(path);
}

// The decisions of TJobList::AddJob (job_add.cpp), recorded.
void TJobPlan::AddJob(const TSiteInfo &site, const TFileTree *remoteTree, TTreeNode *local, TTreeNode *remote,
                      int kind, TUploadDirs *dirs)
{
    if (staged_) {
        staged_->AddJob(site, remoteTree, local, remote, kind, dirs);
        return;
    }
    if (kind == AddJobDelete) {
        // A delete needs a server node with data, and a site set never to delete plans none.
        if (!remote || !remote->Data() || site.neverdel)
            return;
        const TMyFtpFileInfo &info = *remote->Data();
        const QString path = info.DirPath + remote->Text();
        if (TUploadJob *existing = firstByRemotePath(path)) {
            // A planned job belongs to the plan and can change at once; a row of the list must
            // stay unchanged until ApplyTo, so only its reset is recorded.
            if (planned(existing))
                existing->State = JobWaiting;
            else
                resets_.push_back({existing, false, 0, nullptr, nullptr});
            return;
        }
        auto job = NewDeleteJob(local, remote);
        topByRemote_.insert(path, job.get());
        plannedJobs_.insert(job.get(), true);
        // A planned delete gets the blank local path and Top set, so ApplyTo prepends it.
        new_.push_back({std::move(job), QStringLiteral(" "), path, true});
        return;
    }

    if (!local || !local->Data())
        return;
    const TMyFtpFileInfo &info = *local->Data();
    const QString path = JoinPath(info.DirPath, local->Text());
    // A local path already in a row is not added twice; that row is reset and takes the new size
    // and nodes instead.
    if (TUploadJob *existing = firstByLocalPath(path)) {
        if (planned(existing)) {
            existing->State = JobWaiting;
            existing->Size = info.Size;
            existing->LocalNode = local;
            if (remote)
                existing->RemoteNode = remote;
        } else {
            resets_.push_back({existing, true, info.Size, local, remote});
        }
        return;
    }
    auto job = NewUploadJob(site, local, remote);
    const QString name = RemoteFileName(local->Text(), site.filechange);
    const QString remotePath = dirs ? JoinPath(dirs->Of(site, remoteTree, local), name)
                                    : JoinPath(RemoteUploadDir(site, remoteTree, local), name);
    endByLocal_.insert(path, job.get());
    // Only the first planned upload of a remote path is indexed. For example, if two local files
    // map to the same server name, a later lookup finds the earlier row, as a search of the list
    // in order would.
    if (!endByRemote_.contains(remotePath))
        endByRemote_.insert(remotePath, job.get());
    plannedJobs_.insert(job.get(), true);
    new_.push_back({std::move(job), path, remotePath, false});
}

void TJobPlan::ForgetRemoteNodes()
{
    if (staged_)
        staged_->DropRemoteNodes(nullptr);
    for (TNewJob &planned : new_)
        planned.Job->RemoteNode = nullptr;
    for (TReset &reset : resets_)
        reset.Remote = nullptr;
}

void TJobPlan::ApplyTo(TJobList &list)
{
    if (staged_) {
        list.TakeOver(*staged_);
        staged_.reset();
        return;
    }
    const TJobList::TBatch batch(list);
    // Resets are applied before the inserts, because they point at rows that are already in the
    // list.
    for (const TReset &reset : resets_) {
        TUploadJob *job = reset.Job;
        job->State = JobWaiting;
        // A delete's reset only changes its state, so only the state field is reported.
        if (!reset.Upload) {
            list.JobChanged(job, JobFieldState);
            continue;
        }
        job->Size = reset.Size;
        job->LocalNode = reset.Local;
        if (reset.Remote)
            job->RemoteNode = reset.Remote;
        list.JobChanged(job, JobFieldState | JobFieldSize | JobFieldNodes);
    }
    resets_.clear();
    for (TNewJob &planned : new_) {
        if (planned.Top)
            list.Prepend(std::move(planned.Job), planned.LocalPath, planned.RemotePath);
        else
            list.Append(std::move(planned.Job), planned.LocalPath, planned.RemotePath);
    }
    new_.clear();
    // Once the list owns the new jobs, the plan keeps no pointers, and a second ApplyTo does
    // nothing.
    plannedJobs_.clear();
    topByRemote_.clear();
    endByRemote_.clear();
    endByLocal_.clear();
}
