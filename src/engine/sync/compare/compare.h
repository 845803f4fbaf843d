#pragma once

// The compare engine: what must happen on the server so that it mirrors
// the local tree.
//
// Both trees keep their siblings in the same name order, so the compare is
// a merge of sibling lists, directory by directory: O(n) comparisons plus
// O(depth) hash lookups where a record node must be found on the server.
// Each outcome marks the nodes (MarkUpload, MarkReplace, MarkDelete,
// MarkSame) and becomes a job: uploads go to the end of the list in local
// pre-order, deletes to the top, so a directory's contents are removed
// before the directory and a new directory is made before its files.
//
// Local siblings whose upload names collide are left out with what the
// server holds under that name (see TCompareContext::Collided).
//
// Names are matched without regard to case; within a group of names equal
// without regard to case, an entry named exactly as the upload would name
// it is paired first. A skipped server entry (origin Skipped) protects itself
// and everything below it: none of it is replaced or deleted.

#include <QSet>
#include <QString>

#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"

#include <QByteArray>
#include <QHash>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TSiteInfo;
class TFileTree;
class TTreeNode;
class TJobList;
class TJobPlan;
struct TMyFtpFileInfo;

// Marks a compare decided on without setting them (see PlanCompareUp): the
// latest mark of each node.
struct TCompareMarks
{
    QHash<TTreeNode *, TNodeMark> Local;
    QHash<TTreeNode *, TNodeMark> Remote; // nodes of the server tree
};

struct TCompareContext
{
    const TSiteInfo &Site;
    TFileTree &RemoteTree; // the server tree
    TJobList &Jobs;
    // The tree the local tree is compared with: RemoteTree or a tree loaded
    // from the local record. Set by CompareTrees.
    const TFileTree *Target = nullptr;
    // Local entries whose upload names collide (CaseCollisions): neither is
    // uploaded over the other, and the server entries of that name are
    // neither replaced nor deleted. Set by CompareTrees.
    QSet<const TTreeNode *> Collided;
    QSet<const TTreeNode *> Untouched; // server nodes left as they are
    // A compare on a worker thread leaves the local and server trees and
    // the list as they are and records instead: marks in Marks, jobs in
    // Plan (a loaded record, its own tree, is marked directly). It stops
    // early once *Cancel is set.
    TCompareMarks *Marks = nullptr;
    TJobPlan *Plan = nullptr;
    const std::atomic<bool> *Cancel = nullptr;
    // The upload directories of the queued jobs. Reset by CompareTrees.
    TUploadDirs UploadDirs;
};

// The whole compare operation: chooses the target (the local record when
// comparetype is 0 and the record loads, else the server tree), compares,
// queues the server entries neither side knows for deletion when the record
// was the target, and rewrites the local record. The caller then saves the
// job list, shows CountPending and sets its Compared flag.
//
// When the local root directory does not exist (an unmounted disk, a
// renamed folder) nothing is compared: an empty local tree would otherwise
// queue the whole server site for deletion and poison the local record.
struct TCompareOutcome
{
    bool AgainstRecord = false;    // the local record was the target
    bool RecordSaved = false;      // the local record was rewritten (or, withheld, removed)
    bool RecordWithheld = false;   // names collided: no local record is kept
    bool LocalRootMissing = false; // nothing was compared, see above
};
// saveList, when given, writes the upload list the compare made; it runs
// before the local record is rewritten, because a record ahead of the saved
// list would make the next compare take the files still to upload for done,
// with no list naming them (a run killed between the two writes lost them).
// When it returns false the record is not written and the old one removed,
// so the next compare asks the server.
TCompareOutcome CompareUp(const TSiteInfo &site, TFileTree &localTree, TFileTree &remoteTree,
                          TJobList &jobs, const std::function<bool()> &saveList = {});

// CompareUp in two halves, for a compare that must not hold up the thread
// that owns the trees. PlanCompareUp runs on a worker while the owner
// leaves both trees and the list alone (reads are fine as long as nothing
// looks a name up in them: the lookups build their indexes lazily): it
// loads the record, compares into marks and a job plan and prepares the
// new local record. ApplyCompareUp, back on the owner's thread, sets the
// marks and applies the plan (each as one batch), then saves the list and
// writes or removes the record exactly as CompareUp does. Together they
// leave the same trees, list and files as CompareUp.
enum class TListSave { Saved, Kept, Failed }; // Kept: not to be written
struct TComparePlan
{
    TCompareOutcome Outcome; // LocalRootMissing and AgainstRecord; the rest once the files are written
    bool Cancelled = false;
    std::unique_ptr<TFileTree> Record;
    TCompareMarks Marks;
    std::unique_ptr<TJobPlan> Jobs;
    bool Collided = false;
    QByteArray RecordBytes; // the new local record, unless Collided
    // The plan built the whole list (see TJobPlan) and the worker wrote the
    // list and then the record already; ListSave says how the list went.
    bool FilesWritten = false;
    TListSave ListSave = TListSave::Saved;
    TComparePlan();
    ~TComparePlan();
    TComparePlan(TComparePlan &&) noexcept;
    TComparePlan &operator=(TComparePlan &&) noexcept;
};
// saveStaged, when given, writes a list the plan built whole on the worker,
// so that the list and the record are written there (list first). Once it
// has written them the plan is no longer Cancelled, whatever cancel says:
// the files and the list in memory must not part.
TComparePlan PlanCompareUp(const TSiteInfo &site, TFileTree &localTree, TFileTree &remoteTree,
                           const TJobList &jobs, const std::atomic<bool> &cancel,
                           const std::function<TListSave(const TJobList &)> &saveStaged = {});
// remoteTreeGone: the server tree was emptied since the plan was made (the
// session ended while a plan that had written its files was on its way):
// its marks and the jobs' links to it are dropped, the rest applied.
TCompareOutcome ApplyCompareUp(TComparePlan &plan, const TSiteInfo &site, TFileTree &localTree,
                               TFileTree &remoteTree, TJobList &jobs,
                               const std::function<bool()> &saveList = {}, bool remoteTreeGone = false);

// Whether CompareUp would queue any job, without writing anything (a look
// ahead must not rewrite the local record, or the run itself would see no
// change): Jobs, NoJobs, or Unknown (no local root, or loadRemote could not
// give the server tree). The server tree is asked for only when the local
// record alone cannot tell: a file to upload needs none. Marks of the local
// tree are cleared afterwards.
enum class TCompareLook { NoJobs, Jobs, Unknown };
TCompareLook LookForJobs(const TSiteInfo &site, TFileTree &localTree,
                         const std::function<bool(TFileTree &remoteTree)> &loadRemote);

// The merge walk of local against target.
void CompareTrees(TCompareContext &context, TFileTree &local, TFileTree &target);

// The server node for a target node: the node itself when the target is the
// server tree, else its server counterpart, which gets the mark. nullptr
// when the server has none (or protects it by a skip entry).
TTreeNode *MapToRemote(TCompareContext &context, TTreeNode *target, TNodeMark mark);

// The rules that make a local file "changed" against its target entry, in
// order: judgelen, judgedate, judgespecialdate, onlyarchive.
bool FileChanged(const TSiteInfo &site, const TMyFtpFileInfo &local,
                 const TMyFtpFileInfo &target);

// True when the node or one of its ancestors is a skipped server entry.
bool IsProtectedRemote(const TTreeNode *node);
