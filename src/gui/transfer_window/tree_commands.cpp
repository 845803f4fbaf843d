/*
 * Carries out the tree popup commands against a TUploadRun: it queues upload or delete jobs for a
 * whole subtree, and it adds paths to or removes them from the site's local and remote skip lists.
 * Subtrees are walked with ForSubtree in pre-order. Job additions run inside a TJobList::TBatch,
 * and the list is saved and the pending jobs counted only after that batch's scope closes. Skip
 * changes are written with SaveList, which rewrites only the edited list of the site file.
 */
#include "transfer_window/tree_commands.h"

#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/jobs/job.h"
#include "sync/models/node_icons.h"
#include "sync/run/upload_run.h"
#include "sync/tree/file_tree.h"

namespace {

// The node and its descendants, in pre-order.
template <typename F>
void ForSubtree(TTreeNode *node, const F &fn)
{
    // The node comes before its children, so a directory is handled before its entries.
    fn(node);
    for (int row = 0; row < node->ChildCount(); ++row)
        ForSubtree(node->Child(row), fn);
}

// Saves one list of the site file as the run holds it. The rest of the
// file is read afresh, so what the run keeps in memory only (the login
// directory standing in for an empty server directory) is not written.
bool SaveList(TUploadRun &run, QStringList TSiteInfo::*list)
{
    TSiteInfo saved;
    saved.Load(run.Site().name);
    // saved starts as the site file on disk, and only the member picked by the pointer-to-member
    // is copied over from the run.
    saved.*list = run.Site().*list;
    return saved.Save();
}

} // namespace

void QueueUploads(TUploadRun &run, TTreeNode *local)
{
    if (!local)
        return;
    {
        // The inner braces end the batch before the save and the count below run, so both see
        // every job the walk added.
        TJobList::TBatch batch(run.Jobs());
        ForSubtree(local, [&run](TTreeNode *node) {
            node->SetMark(MarkUpload);
            // The server counterpart may be null when the server has no such entry; the job is
            // added either way.
            TTreeNode *remote = FindRemoteCounterpart(run.Site(), run.RemoteTree(), node);
            run.Jobs().AddJob(run.Site(), &run.RemoteTree(), node, remote, AddJobUpload);
        });
    }
    run.SaveJobList();
    run.CountPending();
}

void QueueDeletes(TUploadRun &run, TTreeNode *remote)
{
    if (!remote)
        return;
    {
        TJobList::TBatch batch(run.Jobs());
        ForSubtree(remote, [&run](TTreeNode *node) {
            node->SetMark(MarkDelete);
            // The local counterpart may be null for a server-only entry; the delete job is added
            // either way.
            TTreeNode *local = FindCounterpart(run.LocalTree(), node);
            run.Jobs().AddJob(run.Site(), &run.RemoteTree(), local, node, AddJobDelete);
        });
    }
    run.SaveJobList();
    run.CountPending();
}

bool SkipLocal(TUploadRun &run, const TTreeNode *local)
{
    if (!local)
        return true;
    const QString path = NodePath(local);
    QStringList &skips = run.Site().skiplocalfiles;
    // A path already listed is not added again, so skipping the same entry twice leaves one copy.
    if (!skips.contains(path))
        skips << path;
    const bool saved = SaveList(run, &TSiteInfo::skiplocalfiles);
    // The rescan happens whether or not the save succeeded; the in-memory list already holds the
    // path.
    run.ScanLocalInBackground();
    return saved;
}

bool SkipRemote(TUploadRun &run, TTreeNode *remote)
{
    // A null node, or one whose picture index is ImgSkipDirOpen or later, returns true without
    // touching the list or the file.
    if (!remote || NodeImageIndex(remote) >= ImgSkipDirOpen)
        return true;
    QStringList &skips = run.Site().skipremotefiles;
    bool dropped = false;
    ForSubtree(remote, [&](TTreeNode *node) {
        const QString path = NodePath(node);
        if (!skips.contains(path))
            skips << path;
        node->SetOrigin(TEntryOrigin::Skipped);
        // Jobs are matched by full remote path, and at most one queued job per node is removed
        // here.
        if (TUploadJob *job = run.Jobs().FindByRemotePath(NodeFullPath(node))) {
            run.Jobs().Remove(job);
            dropped = true;
        }
    });
    // The job list is saved and recounted only when at least one job was removed.
    if (dropped) {
        run.CountPending();
        run.SaveJobList();
    }
    return SaveList(run, &TSiteInfo::skipremotefiles);
}

bool UnskipRemote(TUploadRun &run, TTreeNode *remote)
{
    if (!remote)
        return true;
    // Only this node's own path is removed; descendants listed on their own stay in the list.
    run.Site().skipremotefiles.removeAll(NodePath(remote));
    remote->SetOrigin(TEntryOrigin::Own);
    return SaveList(run, &TSiteInfo::skipremotefiles);
}

void ApplyRemoteSkips(TUploadRun &run)
{
    const QSet<QString> keys = RemoteSkipKeys(run.Site().skipremotefiles);
    TFileTree::TBatch batch(run.RemoteTree());
    for (TTreeNode *node : run.RemoteTree().PreOrder()) {
        // Nodes matching a key become skipped. Nodes that show as skipped but match no key go back
        // to ordinary, which clears marks left from an earlier list.
        if (IsSkippedRemote(keys, node))
            node->SetOrigin(TEntryOrigin::Skipped);
        else if (node->IsSkipped())
            node->SetOrigin(TEntryOrigin::Own);
    }
}
