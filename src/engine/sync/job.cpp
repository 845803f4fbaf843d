/*
 * Keeps the upload job list, which owns its jobs and indexes them by ordinal and by path. insert
 * gives each job an ordinal, counting down for jobs put at the top and up for jobs added at the
 * end, and IndexOf binary-searches those ordinals along the rows. Two multi-hashes find jobs by
 * local and by remote path, and blank paths are left out of them. OnInserted and OnRemoving report
 * row ranges to listeners. The pending count sums the size texts of unfinished upload jobs.
 */
#include "sync/job.h"

#include "lang/string_table.h"
#include "sync/file_tree.h"

#include <algorithm>

TJobList::TJobList() = default;
TJobList::~TJobList() = default;

int TJobList::IndexOf(const TUploadJob *job) const
{
    if (!job)
        return -1;
    auto it = std::lower_bound(jobs_.begin(), jobs_.end(), job->ordinal_,
                               [](const std::unique_ptr<TUploadJob> &j, qint64 ordinal) {
                                   return j->ordinal_ < ordinal;
                               });
    // lower_bound lands on the first job whose ordinal is not below the job's own. The pointer
    // check gives -1 for a job not in this list, even when its ordinal matches.
    if (it == jobs_.end() || it->get() != job)
        return -1;
    return int(it - jobs_.begin());
}

namespace {

// Delete jobs all share the local path " "; indexing it would put every
// one of them under one key and make each removal linear.
bool indexed(const QString &path)
{
    return !path.trimmed().isEmpty();
}

} // namespace

TUploadJob *TJobList::insert(std::unique_ptr<TUploadJob> job, const QString &localPath,
                             const QString &remotePath, bool atTop)
{
    TUploadJob *raw = job.get();
    raw->localPath_ = localPath;
    raw->remotePath_ = remotePath;
    // Both are post-increment or post-decrement, so neither counter hands out the same ordinal
    // twice.
    raw->ordinal_ = atTop ? nextFront_-- : nextBack_++;
    if (indexed(localPath))
        byLocal_.insert(localPath, raw);
    if (indexed(remotePath))
        byRemote_.insert(remotePath, raw);
    int row;
    if (atTop) {
        jobs_.push_front(std::move(job));
        row = 0;
    } else {
        jobs_.push_back(std::move(job));
        row = int(jobs_.size()) - 1;
    }
    // Listeners are told only after the job is in place, with a one-row range at its row.
    if (OnInserted)
        OnInserted(*this, row, row);
    return raw;
}

TUploadJob *TJobList::Append(std::unique_ptr<TUploadJob> job, const QString &localPath,
                             const QString &remotePath)
{
    return insert(std::move(job), localPath, remotePath, false);
}

TUploadJob *TJobList::Prepend(std::unique_ptr<TUploadJob> job, const QString &localPath,
                              const QString &remotePath)
{
    return insert(std::move(job), localPath, remotePath, true);
}

void TJobList::unindex(TUploadJob *job)
{
    if (indexed(job->localPath_))
        byLocal_.remove(job->localPath_, job);
    if (indexed(job->remotePath_))
        byRemote_.remove(job->remotePath_, job);
}

void TJobList::RemoveAt(int row)
{
    if (row < 0 || row >= Count())
        return;
    // OnRemoving runs before the erase, so listeners can still read the row. An out-of-range row,
    // including the -1 that Remove gets for an unknown job, does nothing.
    if (OnRemoving)
        OnRemoving(*this, row, row);
    unindex(jobs_[size_t(row)].get());
    jobs_.erase(jobs_.begin() + row);
}

void TJobList::Remove(TUploadJob *job)
{
    RemoveAt(IndexOf(job));
}

void TJobList::RemoveIf(const std::function<bool(const TUploadJob &)> &pred)
{
    // Report removals as runs from the back so the rows named stay valid.
    for (int row = Count() - 1; row >= 0;) {
        // Each run of matching rows is traced from its last row back to its first and removed as
        // one range. With rows 1, 2 and 4 of five matching, 4..4 goes first and then 1..2. pred
        // may be asked twice about the row just above a run, so it must give the same answer each
        // time.
        if (!pred(*jobs_[size_t(row)])) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && pred(*jobs_[size_t(first - 1)]))
            --first;
        if (OnRemoving)
            OnRemoving(*this, first, row);
        for (int r = first; r <= row; ++r)
            unindex(jobs_[size_t(r)].get());
        jobs_.erase(jobs_.begin() + first, jobs_.begin() + row + 1);
        row = first - 1;
    }
}

void TJobList::Clear()
{
    // An empty list returns early, so listeners never see the range 0..-1.
    if (jobs_.empty())
        return;
    if (OnRemoving)
        OnRemoving(*this, 0, Count() - 1);
    jobs_.clear();
    byLocal_.clear();
    byRemote_.clear();
}

void TJobList::SetPaths(TUploadJob *job, const QString &localPath, const QString &remotePath)
{
    // The job is unindexed under its old paths before they are overwritten, or the stale keys
    // would still point at it. The ordinal stays the same, so the row does not move.
    unindex(job);
    job->localPath_ = localPath;
    job->remotePath_ = remotePath;
    if (indexed(localPath))
        byLocal_.insert(localPath, job);
    if (indexed(remotePath))
        byRemote_.insert(remotePath, job);
}

TUploadJob *TJobList::first(const QMultiHash<QString, TUploadJob *> &index, const QString &key)
{
    TUploadJob *best = nullptr;
    // Every job under the key is visited and the one with the lowest ordinal is kept. When several
    // jobs share a path, the one nearest the top wins.
    for (auto it = index.constFind(key); it != index.cend() && it.key() == key; ++it)
        if (!best || it.value()->ordinal_ < best->ordinal_)
            best = it.value();
    return best;
}

TUploadJob *TJobList::FindByLocalPath(const QString &path) const
{
    return first(byLocal_, path);
}

TUploadJob *TJobList::FindByRemotePath(const QString &path) const
{
    return first(byRemote_, path);
}

void TJobList::DropLocalNodes(const TTreeNode *subtree)
{
    // A null subtree clears the link of every job.
    for (auto &job : jobs_)
        if (job->LocalNode && (!subtree || job->LocalNode->IsWithin(subtree)))
            job->LocalNode = nullptr;
}

void TJobList::DropRemoteNodes(const TTreeNode *subtree)
{
    for (auto &job : jobs_)
        if (job->RemoteNode && (!subtree || job->RemoteNode->IsWithin(subtree)))
            job->RemoteNode = nullptr;
}

TPendingCount CountPendingJobs(const TJobList &jobs)
{
    TPendingCount count;
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *job = jobs.At(i);
        if (job->IsUpload() && job->State != JobDone) {
            ++count.Files;
            // A size text that is not a number counts as 0 bytes, and done jobs are not counted.
            count.Bytes += job->SizeText.trimmed().toLongLong();
        }
    }
    return count;
}

QString CountPending(const TJobList &jobs)
{
    const TPendingCount count = CountPendingJobs(jobs);
    // Nothing pending gives an empty string. Bytes are divided by 1024 with truncation, so 1500
    // bytes shows as 1.
    if (count.Files == 0)
        return QString();
    return StrFormat(STR_FILESNEEDUPLOAD,
                     {QString::number(count.Files), QString::number(count.Bytes / 1024)});
}
