#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"

std::unique_ptr<TUploadJob> NewDeleteJob(TTreeNode *local, TTreeNode *remote)
{
    const TMyFtpFileInfo &info = *remote->Data();
    auto job = std::make_unique<TUploadJob>();
    job->Caption = remote->Text();
    job->Size = info.Size;
    job->Kind = info.IsDirectory ? JobRemoveDir : JobDelete;
    job->LocalNode = local;
    job->RemoteNode = remote;
    return job;
}

std::unique_ptr<TUploadJob> NewUploadJob(const TSiteInfo &site, TTreeNode *local, TTreeNode *remote)
{
    const TMyFtpFileInfo &info = *local->Data();
    auto job = std::make_unique<TUploadJob>();
    job->Caption = local->Text();
    job->Size = info.Size;
    if (info.IsDirectory)
        job->Kind = JobMakeDir;
    else
        job->Kind = site.IsTextFile(job->Caption) ? JobPutAscii : JobPutBinary;
    job->LocalNode = local;
    job->RemoteNode = remote;
    return job;
}

// AddJob: the one place where compare outcomes and user commands become
// upload-list rows.
//
// A second comparison must not duplicate rows: a row for the same path is
// reset to waiting instead. Local paths are compared exactly (this file
// system tells "A.htm" and "a.htm" apart); remote paths exactly as well.
// With the site's neverdel set no delete row is ever queued.
TUploadJob *TJobList::AddJob(const TSiteInfo &site, const TFileTree *remoteTree,
                             TTreeNode *local, TTreeNode *remote, int kind, TUploadDirs *dirs)
{
    if (kind == AddJobDelete) {
        if (!remote || !remote->Data() || site.neverdel)
            return nullptr;
        const TMyFtpFileInfo &info = *remote->Data();
        const QString path = info.DirPath + remote->Text();
        if (TUploadJob *existing = FindByRemotePath(path)) {
            existing->State = JobWaiting;
            JobChanged(existing, JobFieldState);
            return nullptr;
        }
        auto job = NewDeleteJob(local, remote);
        return Prepend(std::move(job), QStringLiteral(" "), path);
    }

    if (!local || !local->Data())
        return nullptr;
    const TMyFtpFileInfo &info = *local->Data();
    const QString path = JoinPath(info.DirPath, local->Text());
    if (TUploadJob *existing = FindByLocalPath(path)) {
        existing->State = JobWaiting;
        existing->Size = info.Size;
        // Keep the pair current: the run relies on it to update the server tree.
        existing->LocalNode = local;
        if (remote)
            existing->RemoteNode = remote;
        JobChanged(existing, JobFieldState | JobFieldSize | JobFieldNodes);
        return nullptr;
    }
    auto job = NewUploadJob(site, local, remote);
    const QString name = RemoteFileName(local->Text(), site.filechange);
    const QString remotePath = dirs ? JoinPath(dirs->Of(site, remoteTree, local), name)
                                    : JoinPath(RemoteUploadDir(site, remoteTree, local), name);
    return Append(std::move(job), path, remotePath);
}
