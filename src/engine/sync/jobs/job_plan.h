#pragma once

// TJobPlan: the jobs a compare decides on while it may not touch the upload
// list (it runs on a worker thread while the list belongs to the event
// loop's thread), applied to the list afterwards in one batch.
//
// AddJob makes exactly the decisions TJobList::AddJob would make on the
// list as it would stand by then: a row for the same path (existing or
// planned) is reset to waiting instead of duplicated, looked for in list
// order (planned deletes go to the top, planned uploads to the end). The
// list is only read while planning and must not change until ApplyTo.
//
// Planned against an empty list (a first publish), the plan builds the
// whole list itself, indexes and all, with TJobList::AddJob, and ApplyTo
// hands it over in one reset: nothing is left to do on the list's thread.

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

#include "sync/jobs/job.h"

class TSiteInfo;
class TFileTree;
class TTreeNode;

class TJobPlan
{
public:
    explicit TJobPlan(const TJobList &list);
    ~TJobPlan();

    void AddJob(const TSiteInfo &site, const TFileTree *remoteTree, TTreeNode *local, TTreeNode *remote,
                int kind, TUploadDirs *dirs = nullptr);
    // Rows the plan adds to the list.
    int NewCount() const { return int(new_.size()); }
    // Resets rows of the list and inserts the new ones (one range at the top,
    // one at the end). list must be the list planned against, unchanged.
    void ApplyTo(TJobList &list);
    // Drops the plan's links to server nodes (the server tree went).
    void ForgetRemoteNodes();
    // The list the plan built whole (the list planned against was empty),
    // else nullptr: what ApplyTo will make of the list, to save ahead.
    const TJobList *Staged() const { return staged_.get(); }

private:
    struct TNewJob
    {
        std::unique_ptr<TUploadJob> Job;
        QString LocalPath;
        QString RemotePath;
        bool Top;
    };
    // A row of the list reset to waiting; an upload's also takes size and nodes.
    struct TReset
    {
        TUploadJob *Job;
        bool Upload;
        qint64 Size;
        TTreeNode *Local;
        TTreeNode *Remote;
    };
    TUploadJob *firstByRemotePath(const QString &path) const;
    TUploadJob *firstByLocalPath(const QString &path) const;
    bool planned(const TUploadJob *job) const { return plannedJobs_.contains(job); }

    const TJobList &list_;
    std::vector<TNewJob> new_;
    QHash<QString, TUploadJob *> topByRemote_;  // planned deletes (each path once)
    QHash<QString, TUploadJob *> endByRemote_;  // planned uploads, the first of each path
    QHash<QString, TUploadJob *> endByLocal_;
    QHash<const TUploadJob *, bool> plannedJobs_;
    std::vector<TReset> resets_;
    std::unique_ptr<TJobList> staged_;
};
