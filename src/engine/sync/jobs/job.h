#pragma once

// The upload list: the jobs a comparison or the user queued.
//
// Jobs sit in list order in a deque (deletes go to the top, uploads to the
// end, both O(1)). Each job carries an ordinal that grows in list order, so
// the position of a job is a binary search and "the first job with this
// path" is the one with the smallest ordinal. Two hash indexes, by local
// path and by remote path, replace the linear duplicate searches; paths are
// therefore changed only through SetPaths.
//
// Jobs hold plain pointers to tree nodes. The owner of the trees forwards
// each tree's removals to DropLocalNodes / DropRemoteNodes so no job keeps
// a node that no longer exists. The node fields are TJobNodeRef: assigning
// one keeps the list's reverse index (node -> jobs) current, so dropping a
// subtree costs what the subtree (or the jobs holding nodes) costs, not a
// pass over the whole list for every removed node.
//
// Listeners (the run, item models, tests) follow the list through Listen:
// rows about to be / inserted and removed, rows changed, reset. Bulk work
// announces ranges, not rows: a TJobList::TBatch holds back the rows
// appended and prepended while it is open and inserts them, when it closes,
// as at most two ranges (the top and the end of the list). While a batch is
// open Count() and At() show the rows already announced; the path lookups
// find the held-back jobs too.

#include "util/listeners.h"

#include <QMultiHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TSiteInfo;
class TFileTree;
class TTreeNode;
class TUploadDirs;

enum TJobKind : int {
    JobDelete = 5,
    JobRemoveDir = 6,
    JobPutAscii = 7,
    JobMakeDir = 8,
    JobPutBinary = 10,
};

enum TJobState : int {
    JobWaiting = 0,
    JobRunning = 1,
    JobDone = 2,
    JobFailed = 3,
    JobResume = 9,
};

// The kind argument of AddJob: a delete built from the remote node, or an
// upload (file or directory) built from the local node.
inline constexpr int AddJobDelete = 6;
inline constexpr int AddJobUpload = 4;

class TJobList;
struct TUploadJob;

// Which fields of a job a change concerns; views map them to columns.
enum TJobField : unsigned {
    JobFieldState = 1u << 0,
    JobFieldProgress = 1u << 1, // attempts, percent, rate
    JobFieldSize = 1u << 2,
    JobFieldCaption = 1u << 3,
    JobFieldPaths = 1u << 4,
    JobFieldNodes = 1u << 5,
    JobFieldAll = 0xffffffffu,
};

// What a listener of a TJobList hears; rows first..last, inclusive. Any
// member may be left empty.
struct TJobListEvents
{
    std::function<void(TJobList &sender, int first, int last)> AboutToInsert;
    std::function<void(TJobList &sender, int first, int last)> Inserted;
    // Called while the jobs still exist: drop pointers to them here.
    std::function<void(TJobList &sender, int first, int last)> AboutToRemove;
    std::function<void(TJobList &sender, int first, int last)> Removed;
    std::function<void(TJobList &sender, int first, int last, unsigned fields)> Changed;
    // Every row goes (Clear, LoadJobList); the jobs still exist here.
    std::function<void(TJobList &sender)> AboutToReset;
    std::function<void(TJobList &sender)> Reset;
};

// A job's reference to a tree node; reads like a TTreeNode pointer. While
// the job sits in a list, an assignment moves the job in that list's
// reverse index. A copy is a plain value, tied to no list.
class TJobNodeRef
{
public:
    explicit TJobNodeRef(bool remote) : remote_(remote) {}
    TJobNodeRef(const TJobNodeRef &other) : node_(other.node_), remote_(other.remote_) {}
    TJobNodeRef &operator=(const TJobNodeRef &other) { return *this = other.node_; }
    TJobNodeRef &operator=(TTreeNode *node);

    operator TTreeNode *() const { return node_; }
    TTreeNode *operator->() const { return node_; }
    TTreeNode *get() const { return node_; }

private:
    friend class TJobList;
    TTreeNode *node_ = nullptr;
    TJobList *list_ = nullptr;
    TUploadJob *job_ = nullptr;
    bool remote_;
};

// A row of the upload list. The fields are data; views, the command line
// and the ".lst" writer format them.
struct TUploadJob
{
    QString Caption;
    TJobKind Kind = JobPutBinary;
    TJobState State = JobWaiting;
    qint64 Size = 0;   // bytes, the local file's size when queued
    int Attempts = 0;  // operations started for this job in this session
    int Percent = 0;   // of the upload sent, 0..100
    double Rate = 0;   // bytes per second of the running transfer, 0 when idle
    TJobNodeRef LocalNode{false};
    TJobNodeRef RemoteNode{true};

    const QString &LocalPath() const { return localPath_; }
    const QString &RemotePath() const { return remotePath_; }
    bool IsUpload() const { return Kind == JobPutAscii || Kind == JobPutBinary; }

private:
    friend class TJobList;
    QString localPath_;
    QString remotePath_;
    qint64 ordinal_ = 0;
};

// The rows AddJob makes, before any list sees them: a delete of the remote
// entry (a file or a directory), and an upload of the local one (a directory
// to make, or a file in text or binary mode by the site's extensions).
std::unique_ptr<TUploadJob> NewDeleteJob(TTreeNode *local, TTreeNode *remote);
std::unique_ptr<TUploadJob> NewUploadJob(const TSiteInfo &site, TTreeNode *local, TTreeNode *remote);

class TJobList
{
public:
    TJobList();
    ~TJobList();
    TJobList(const TJobList &) = delete;
    TJobList &operator=(const TJobList &) = delete;

    // Attaches a listener until the token goes.
    [[nodiscard]] TListenerToken Listen(TJobListEvents events) { return listeners_.Add(std::move(events)); }

    // Holds back the rows added while it lives and announces them as ranges
    // when it goes (see the top of this file). Batches nest.
    class TBatch
    {
    public:
        explicit TBatch(TJobList &list) : list_(list) { ++list_.batchDepth_; }
        ~TBatch()
        {
            if (--list_.batchDepth_ == 0)
                list_.flushHeld();
        }
        TBatch(const TBatch &) = delete;
        TBatch &operator=(const TBatch &) = delete;

    private:
        TJobList &list_;
    };

    // Tells the listeners that fields of job changed (whoever changes a
    // job's fields calls this). Nothing is told for a job not in the list
    // or still held back by a batch. Costs what IndexOf costs.
    void JobChanged(const TUploadJob *job, unsigned fields = JobFieldAll);

    int Count() const { return int(jobs_.size()); }
    bool IsEmpty() const { return jobs_.empty(); }
    TUploadJob *At(int row) const { return jobs_[size_t(row)].get(); }
    // Row of a job of this list, or -1. O(1) while rows have left only from
    // the ends of the list, else O(log n).
    int IndexOf(const TUploadJob *job) const;

    // Adds a job at the end or at the top of the list, with its paths.
    TUploadJob *Append(std::unique_ptr<TUploadJob> job, const QString &localPath,
                       const QString &remotePath);
    TUploadJob *Prepend(std::unique_ptr<TUploadJob> job, const QString &localPath,
                        const QString &remotePath);
    void RemoveAt(int row);
    void Remove(TUploadJob *job);
    // Removes every job for which pred holds, in one pass, announcing each
    // run of adjacent rows as one range.
    void RemoveIf(const std::function<bool(const TUploadJob &)> &pred);
    void Clear();
    // Replaces every job of this list by those of fresh (a list nobody
    // follows, typically read on a worker thread), as one reset; the jobs
    // keep their addresses, node links and indexes. fresh gets the old jobs.
    void TakeOver(TJobList &fresh);
    void SetPaths(TUploadJob *job, const QString &localPath, const QString &remotePath);

    // The first job in list order with exactly this path, or nullptr. O(1).
    // A blank path (the local path of delete jobs) is never found.
    TUploadJob *FindByLocalPath(const QString &path) const;
    TUploadJob *FindByRemotePath(const QString &path) const;

    // Forget node pointers into a subtree (nullptr: the whole tree).
    void DropLocalNodes(const TTreeNode *subtree);
    void DropRemoteNodes(const TTreeNode *subtree);

    // Queues a job for a compare outcome or a user command; see job_add.cpp.
    // remoteTree (may be null) is the server tree: uploads go into the
    // server directories that already exist under their real names.
    // Returns the new job, or nullptr when nothing new was queued. A
    // compare passes dirs to share the upload directories of siblings.
    TUploadJob *AddJob(const TSiteInfo &site, const TFileTree *remoteTree, TTreeNode *local,
                       TTreeNode *remote, int kind, TUploadDirs *dirs = nullptr);

private:
    friend class TJobNodeRef;
    using TNodeIndex = std::unordered_multimap<const TTreeNode *, TUploadJob *>;
    TNodeIndex &nodeIndex(bool remote) { return remote ? byRemoteNode_ : byLocalNode_; }
    void bindNodes(TUploadJob *job);
    void unbindNodes(TUploadJob *job);
    void unlinkNode(bool remote, const TTreeNode *node, TUploadJob *job);
    void dropNodes(bool remote, const TTreeNode *subtree);
    TUploadJob *insert(std::unique_ptr<TUploadJob> job, const QString &localPath,
                       const QString &remotePath, bool atTop);
    void unindex(TUploadJob *job);
    static TUploadJob *first(const QMultiHash<QString, TUploadJob *> &index, const QString &key);
    void flushHeld();
    void removeRows(int first, int last);

    std::deque<std::unique_ptr<TUploadJob>> jobs_;
    QMultiHash<QString, TUploadJob *> byLocal_;
    QMultiHash<QString, TUploadJob *> byRemote_;
    TNodeIndex byLocalNode_;
    TNodeIndex byRemoteNode_;
    qint64 nextBack_ = 0;
    qint64 nextFront_ = -1;
    int batchDepth_ = 0;
    // Rows held back by a batch: prepended (the last one goes on top) and
    // appended, in order.
    std::vector<std::unique_ptr<TUploadJob>> heldFront_;
    std::vector<std::unique_ptr<TUploadJob>> heldBack_;
    TListeners<TJobListEvents> listeners_;
};

// The pending-upload summary of the list: jobs of the two upload kinds that
// are not done, and the sum of their sizes. Front ends format it
// (PendingText).
struct TPendingCount
{
    int Files = 0;
    qint64 Bytes = 0;
    bool operator==(const TPendingCount &) const = default;
};
TPendingCount CountPendingJobs(const TJobList &jobs);
