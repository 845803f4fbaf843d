/*
 * Keeps the upload list: a deque of owned jobs in row order, with an ordinal per job that rises
 * from top to bottom, hash indexes from local and remote paths to jobs, and reverse indexes from
 * tree nodes to jobs. insert gives a job its ordinal and fills the path and node indexes, then
 * either announces the row or parks it in heldFront_ or heldBack_ until flushHeld announces the
 * parked rows as ranges. Every removal goes through removeRows, which unindexes and unbinds each
 * job before erasing it. TJobNodeRef assignment and dropNodes keep the node indexes in step with
 * the jobs' node pointers.
 */
#include "sync/jobs/job.h"

#include "sync/tree/file_tree.h"

#include <algorithm>
#include <vector>

TJobList::TJobList() = default;
TJobList::~TJobList() = default;

int TJobList::IndexOf(const TUploadJob *job) const
{
    if (!job || jobs_.empty())
        return -1;
    // Ordinals grow by one from row to row until a row leaves from the
    // middle, and rows mostly leave from the top: counted from either end
    // the ordinal usually names the row itself. Checked, not trusted.
    const qint64 size = qint64(jobs_.size());
    // Example: rows hold ordinals -2, 0, 1, 2 after the row with -1 left. For ordinal 1, the first
    // guess is 1-(-2)=3, but row 3 holds 2; the second guess is 3-(2-1)=2, which is the row.
    for (const qint64 guess : {job->ordinal_ - jobs_.front()->ordinal_,
                               size - 1 - (jobs_.back()->ordinal_ - job->ordinal_)}) {
        if (guess >= 0 && guess < size && jobs_[size_t(guess)].get() == job)
            return int(guess);
    }
    // Ordinals strictly rise along jobs_, so the search is valid. A job still held back by a batch
    // is not in jobs_ and gives -1.
    auto it = std::lower_bound(jobs_.begin(), jobs_.end(), job->ordinal_,
                               [](const std::unique_ptr<TUploadJob> &j, qint64 ordinal) {
                                   return j->ordinal_ < ordinal;
                               });
    if (it == jobs_.end() || it->get() != job)
        return -1;
    return int(it - jobs_.begin());
}

namespace {

// Delete jobs all share the local path " "; indexing it would put every
// one of them under one key and make each removal linear.
bool indexed(const QString &path)
{
    // An empty path has no non-blank character either, so it is not indexed and the path lookups
    // never find it.
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) { return !c.isSpace(); });
}

// Makes room for one more key in large steps: every step rehashes every
// key, and a compare adds its rows one after another, thousands at a time.
void roomForOne(QMultiHash<QString, TUploadJob *> &index)
{
    constexpr qsizetype step = 8;
    // Example: 64 keys filling a capacity of 64 reserve room for 512 keys.
    if (index.size() >= index.capacity())
        index.reserve(std::max<qsizetype>(64, index.size() * step));
}

} // namespace

TUploadJob *TJobList::insert(std::unique_ptr<TUploadJob> job, const QString &localPath,
                             const QString &remotePath, bool atTop)
{
    // The job lives on the heap, so this pointer stays valid after the unique_ptr moves into the
    // deque or a held vector.
    TUploadJob *raw = job.get();
    raw->localPath_ = localPath;
    raw->remotePath_ = remotePath;
    // Prepends take -1, -2, … and appends take 0, 1, 2, …, so a newer top row always sorts before
    // every older row.
    raw->ordinal_ = atTop ? nextFront_-- : nextBack_++;
    if (indexed(localPath)) {
        roomForOne(byLocal_);
        byLocal_.insert(localPath, raw);
    }
    if (indexed(remotePath)) {
        roomForOne(byRemote_);
        byRemote_.insert(remotePath, raw);
    }
    // Node fields set before insertion, as NewDeleteJob and NewUploadJob set them, had no list
    // then; this enters them into the reverse index.
    bindNodes(raw);
    // A held job is already indexed by path and node, so FindBy… finds it, while Count, At and
    // IndexOf do not see it yet.
    if (batchDepth_ > 0) {
        (atTop ? heldFront_ : heldBack_).push_back(std::move(job));
        return raw;
    }
    // Count is taken before the push, so an appended row gets the index one past the current last
    // row.
    const int row = atTop ? 0 : Count();
    listeners_.Call(&TJobListEvents::AboutToInsert, *this, row, row);
    if (atTop)
        jobs_.push_front(std::move(job));
    else
        jobs_.push_back(std::move(job));
    listeners_.Call(&TJobListEvents::Inserted, *this, row, row);
    return raw;
}

// Pushing held front jobs in their order leaves the last one prepended on row 0. Example: three
// held front jobs become rows 0..2, and held back jobs then start at the new Count.
void TJobList::flushHeld()
{
    if (!heldFront_.empty()) {
        const int last = int(heldFront_.size()) - 1;
        listeners_.Call(&TJobListEvents::AboutToInsert, *this, 0, last);
        for (auto &job : heldFront_)
            jobs_.push_front(std::move(job));
        heldFront_.clear();
        listeners_.Call(&TJobListEvents::Inserted, *this, 0, last);
    }
    if (!heldBack_.empty()) {
        const int first = Count();
        const int last = first + int(heldBack_.size()) - 1;
        listeners_.Call(&TJobListEvents::AboutToInsert, *this, first, last);
        for (auto &job : heldBack_)
            jobs_.push_back(std::move(job));
        heldBack_.clear();
        listeners_.Call(&TJobListEvents::Inserted, *this, first, last);
    }
}

void TJobList::JobChanged(const TUploadJob *job, unsigned fields)
{
    // The run changes its current job several times per file; a window's
    // model follows, the run's own listener does not.
    if (!listeners_.Any(&TJobListEvents::Changed))
        return;
    // With a Changed listener, a job that is held or foreign gets -1 and nothing is called.
    const int row = IndexOf(job);
    if (row >= 0)
        listeners_.Call(&TJobListEvents::Changed, *this, row, row, fields);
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

void TJobList::removeRows(int first, int last)
{
    // Listeners hear this while the jobs still exist. The unindexing follows because erase
    // destroys the jobs the indexes point to.
    listeners_.Call(&TJobListEvents::AboutToRemove, *this, first, last);
    for (int r = first; r <= last; ++r) {
        unindex(jobs_[size_t(r)].get());
        unbindNodes(jobs_[size_t(r)].get());
    }
    jobs_.erase(jobs_.begin() + first, jobs_.begin() + last + 1);
    listeners_.Call(&TJobListEvents::Removed, *this, first, last);
}

void TJobList::RemoveAt(int row)
{
    // Held rows are announced first, even while a batch is open, so row numbers cover every job.
    flushHeld();
    if (row < 0 || row >= Count())
        return;
    removeRows(row, row);
}

void TJobList::Remove(TUploadJob *job)
{
    flushHeld();
    // A job not in the list gives -1, which RemoveAt ignores.
    RemoveAt(IndexOf(job));
}

void TJobList::RemoveIf(const std::function<bool(const TUploadJob &)> &pred)
{
    flushHeld();
    // Report removals as runs from the back so the rows named stay valid.
    for (int row = Count() - 1; row >= 0;) {
        // Example: with pred true on rows 1, 2 and 4 of five, row 4 is removed alone and then rows
        // 1..2 as one range.
        if (!pred(*jobs_[size_t(row)])) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && pred(*jobs_[size_t(first - 1)]))
            --first;
        removeRows(first, row);
        row = first - 1;
    }
}

void TJobList::Clear()
{
    // Held jobs are dropped without any insert ever having been announced. Ordinals and batch
    // depth stay as they were.
    if (jobs_.empty() && heldFront_.empty() && heldBack_.empty())
        return;
    listeners_.Call(&TJobListEvents::AboutToReset, *this);
    heldFront_.clear();
    heldBack_.clear();
    jobs_.clear();
    byLocal_.clear();
    byRemote_.clear();
    byLocalNode_.clear();
    byRemoteNode_.clear();
    listeners_.Call(&TJobListEvents::Reset, *this);
}

void TJobList::TakeOver(TJobList &fresh)
{
    flushHeld();
    fresh.flushHeld();
    listeners_.Call(&TJobListEvents::AboutToReset, *this);
    jobs_.swap(fresh.jobs_);
    byLocal_.swap(fresh.byLocal_);
    byRemote_.swap(fresh.byRemote_);
    byLocalNode_.swap(fresh.byLocalNode_);
    byRemoteNode_.swap(fresh.byRemoteNode_);
    // The ordinal counters go with the jobs, so later inserts keep ordinals in order with the rows
    // taken over.
    std::swap(nextBack_, fresh.nextBack_);
    std::swap(nextFront_, fresh.nextFront_);
    // The indexes moved with the jobs, so each job's node references must name the list that now
    // holds them.
    for (TJobList *list : {this, &fresh})
        for (const auto &job : list->jobs_)
            job->LocalNode.list_ = job->RemoteNode.list_ = list;
    listeners_.Call(&TJobListEvents::Reset, *this);
}

void TJobList::SetPaths(TUploadJob *job, const QString &localPath, const QString &remotePath)
{
    // The job must belong to this list. Its old keys are removed while the old paths still name
    // them.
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

// --- Node references ----------------------------------------------------------

TJobNodeRef &TJobNodeRef::operator=(TTreeNode *node)
{
    // Assigning the same node again leaves the index untouched.
    if (node == node_)
        return *this;
    // Without a list, as for a copy or a job not yet inserted, only the pointer is stored.
    if (list_) {
        if (node_)
            list_->unlinkNode(remote_, node_, job_);
        if (node)
            list_->nodeIndex(remote_).emplace(node, job_);
    }
    node_ = node;
    return *this;
}

namespace {

TJobNodeRef &NodeRef(TUploadJob *job, bool remote)
{
    return remote ? job->RemoteNode : job->LocalNode;
}

} // namespace

void TJobList::bindNodes(TUploadJob *job)
{
    for (bool remote : {false, true}) {
        TJobNodeRef &ref = NodeRef(job, remote);
        ref.list_ = this;
        ref.job_ = job;
        if (ref.node_)
            nodeIndex(remote).emplace(ref.node_, job);
    }
}

void TJobList::unbindNodes(TUploadJob *job)
{
    for (bool remote : {false, true}) {
        TJobNodeRef &ref = NodeRef(job, remote);
        // The list check leaves another list's index untouched when a job's reference is not bound
        // here.
        if (ref.node_ && ref.list_ == this)
            unlinkNode(remote, ref.node_, job);
        ref.list_ = nullptr;
        ref.job_ = nullptr;
    }
}

void TJobList::unlinkNode(bool remote, const TTreeNode *node, TUploadJob *job)
{
    TNodeIndex &index = nodeIndex(remote);
    auto [it, end] = index.equal_range(node);
    for (; it != end; ++it) {
        // Only one entry is erased per call, the one pairing this job with this node.
        if (it->second == job) {
            index.erase(it);
            return;
        }
    }
}

void TJobList::dropNodes(bool remote, const TTreeNode *subtree)
{
    TNodeIndex &index = nodeIndex(remote);
    if (index.empty())
        return;
    // A null subtree means the whole tree, so every job loses its node in one clear.
    if (!subtree) {
        for (auto &entry : index)
            NodeRef(entry.second, remote).node_ = nullptr;
        index.clear();
        return;
    }
    // Visit the removed nodes, unless there are more of them than jobs
    // holding nodes: then the jobs are the shorter walk.
    std::vector<const TTreeNode *> nodes;
    std::vector<const TTreeNode *> stack{subtree};
    bool walkJobs = false;
    while (!stack.empty()) {
        const TTreeNode *node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        // Example: with 10 index entries and a subtree of 1000 nodes, the walk stops at 11 nodes
        // and scans the 10 entries with IsWithin instead.
        if (nodes.size() > index.size()) {
            walkJobs = true;
            break;
        }
        for (int row = 0; row < node->ChildCount(); ++row)
            stack.push_back(node->Child(row));
    }
    if (walkJobs) {
        for (auto it = index.begin(); it != index.end();) {
            if (it->first->IsWithin(subtree)) {
                NodeRef(it->second, remote).node_ = nullptr;
                it = index.erase(it);
            } else {
                ++it;
            }
        }
        return;
    }
    for (const TTreeNode *node : nodes) {
        auto [it, end] = index.equal_range(node);
        for (auto j = it; j != end; ++j)
            NodeRef(j->second, remote).node_ = nullptr;
        index.erase(it, end);
    }
}

void TJobList::DropLocalNodes(const TTreeNode *subtree)
{
    dropNodes(false, subtree);
}

void TJobList::DropRemoteNodes(const TTreeNode *subtree)
{
    dropNodes(true, subtree);
}

TPendingCount CountPendingJobs(const TJobList &jobs)
{
    TPendingCount count;
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *job = jobs.At(i);
        // Jobs of the two put kinds count in any state but done, including running, failed and
        // resume.
        if (job->IsUpload() && job->State != JobDone) {
            ++count.Files;
            count.Bytes += job->Size;
        }
    }
    return count;
}
