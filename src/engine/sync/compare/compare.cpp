#include "sync/compare/compare.h"

#include "platform/atomic_save.h"

#include "settings/site_info.h"
#include "sync/tree/archive_attribute.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_plan.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

bool FileChanged(const TSiteInfo &site, const TMyFtpFileInfo &local, const TMyFtpFileInfo &target)
{
    if (site.judgelen && local.Size != target.Size)
        return true;
    if (site.judgedate && QString::compare(local.DateText, target.DateText, Qt::CaseInsensitive) > 0)
        return true;
    if (site.judgespecialdate) {
        const QString cutoff =
            site.specialdate.isEmpty() ? QStringLiteral("1899/12/31") : site.specialdate;
        if (QString::compare(local.DateText, cutoff, Qt::CaseSensitive) > 0)
            return true;
    }
    if (site.onlyarchive && ArchiveAttributeSet(local.DirPath + local.FileName))
        return true;
    return false;
}

bool IsProtectedRemote(const TTreeNode *node)
{
    for (const TTreeNode *p = node; p; p = p->Parent())
        if (p->IsSkipped())
            return true;
    return false;
}

namespace {

// A compare planned on a worker records the marks of the shared trees.
void SetCompareMark(TCompareContext &context, TTreeNode *node, TNodeMark mark)
{
    if (!context.Marks || (context.Target != &context.RemoteTree && node->Tree() == context.Target)) {
        node->SetMark(mark);
        return;
    }
    (node->Tree() == &context.RemoteTree ? context.Marks->Remote : context.Marks->Local).insert(node, mark);
}

TNodeMark CompareMarkOf(const TCompareContext &context, TTreeNode *node)
{
    if (context.Marks) {
        const auto &marks = node->Tree() == &context.RemoteTree ? context.Marks->Remote : context.Marks->Local;
        const auto it = marks.constFind(node);
        if (it != marks.cend())
            return it.value();
    }
    return node->Mark();
}

void QueueJob(TCompareContext &context, TTreeNode *local, TTreeNode *remote, int kind)
{
    if (context.Plan)
        context.Plan->AddJob(context.Site, &context.RemoteTree, local, remote, kind, &context.UploadDirs);
    else
        context.Jobs.AddJob(context.Site, &context.RemoteTree, local, remote, kind, &context.UploadDirs);
}

bool CompareCancelled(const TCompareContext &context)
{
    return context.Cancel && context.Cancel->load(std::memory_order_relaxed);
}

} // namespace

TTreeNode *MapToRemote(TCompareContext &context, TTreeNode *target, TNodeMark mark)
{
    if (context.Target == &context.RemoteTree)
        return target;
    TTreeNode *remote = FindRemoteCounterpart(context.Site, context.RemoteTree, target);
    if (!remote || IsProtectedRemote(remote))
        return nullptr;
    SetCompareMark(context, remote, mark);
    return remote;
}

namespace {

class TMerge
{
public:
    explicit TMerge(TCompareContext &context)
        : c_(context), againstServer_(context.Target == &context.RemoteTree)
    {
    }

    void Siblings(const TTreeNode *localParent, const TTreeNode *targetParent, bool protectedTarget,
                  const TFileTree &local, const TFileTree &target)
    {
        const int nl = localParent ? localParent->ChildCount() : local.RootCount();
        const int nt = targetParent ? targetParent->ChildCount() : target.RootCount();
        auto l = [&](int i) { return localParent ? localParent->Child(i) : local.Root(i); };
        auto t = [&](int j) { return targetParent ? targetParent->Child(j) : target.Root(j); };
        if (CompareCancelled(c_))
            return;
        int i = 0, j = 0;
        while (i < nl && j < nt) {
            const int order = CompareNames(l(i)->Text(), t(j)->Text());
            if (order < 0) {
                LocalOnly(l(i++));
            } else if (order > 0) {
                TargetOnly(t(j++), protectedTarget);
            } else {
                int i2 = i + 1, j2 = j + 1;
                while (i2 < nl && CompareNames(l(i2)->Text(), l(i)->Text()) == 0)
                    ++i2;
                while (j2 < nt && CompareNames(t(j2)->Text(), t(j)->Text()) == 0)
                    ++j2;
                if (i2 - i == 1 && j2 - j == 1) {
                    Pair(l(i), t(j), protectedTarget, local, target);
                } else {
                    std::vector<TTreeNode *> lg, tg;
                    for (int k = i; k < i2; ++k)
                        lg.push_back(l(k));
                    for (int k = j; k < j2; ++k)
                        tg.push_back(t(k));
                    Group(lg, tg, protectedTarget, local, target);
                }
                i = i2;
                j = j2;
            }
        }
        while (i < nl)
            LocalOnly(l(i++));
        while (j < nt)
            TargetOnly(t(j++), protectedTarget);
    }

private:
    // Names equal without regard to case on one side or both: pair exact
    // names first (the upload name on the server, the local name in the
    // record), then the other, then what is left in order.
    void Group(const std::vector<TTreeNode *> &lgIn, const std::vector<TTreeNode *> &tg,
               bool protectedTarget, const TFileTree &local, const TFileTree &target)
    {
        // Colliding upload names: the target entries of the name stay as
        // they are, the other local names go up as if the target had none.
        std::vector<TTreeNode *> lg;
        for (TTreeNode *l : lgIn) {
            if (c_.Collided.contains(l))
                LeaveOut(l);
            else
                lg.push_back(l);
        }
        if (lg.size() != lgIn.size()) {
            for (TTreeNode *l : lg)
                LocalOnly(l);
            return;
        }
        std::vector<TTreeNode *> partner(lg.size(), nullptr);
        std::vector<bool> taken(tg.size(), false);
        auto match = [&](auto nameOf) {
            for (size_t a = 0; a < lg.size(); ++a) {
                if (partner[a])
                    continue;
                for (size_t b = 0; b < tg.size(); ++b) {
                    if (!taken[b] && tg[b]->Text() == nameOf(lg[a])) {
                        partner[a] = tg[b];
                        taken[b] = true;
                        break;
                    }
                }
            }
        };
        const auto uploadName = [&](const TTreeNode *n) { return RemoteFileName(n->Text(), c_.Site.filechange); };
        const auto ownName = [](const TTreeNode *n) { return n->Text(); };
        // The server holds upload names; the record holds local names.
        if (againstServer_) {
            match(uploadName);
            match(ownName);
        } else {
            match(ownName);
            match(uploadName);
        }
        size_t b = 0;
        for (size_t a = 0; a < lg.size(); ++a) {
            if (partner[a])
                continue;
            while (b < tg.size() && taken[b])
                ++b;
            if (b < tg.size()) {
                partner[a] = tg[b];
                taken[b] = true;
            }
        }
        for (size_t a = 0; a < lg.size(); ++a) {
            if (partner[a])
                Pair(lg[a], partner[a], protectedTarget, local, target);
            else
                LocalOnly(lg[a]);
        }
        for (size_t k = 0; k < tg.size(); ++k)
            if (!taken[k])
                TargetOnly(tg[k], protectedTarget);
    }

    void Pair(TTreeNode *l, TTreeNode *t, bool protectedTarget, const TFileTree &local,
              const TFileTree &target)
    {
        const bool isProtected = protectedTarget || t->IsSkipped();
        if (isProtected) {
            Siblings(l, t, true, local, target);
            return;
        }
        if (l->IsDirectory() != t->IsDirectory()) {
            // A file became a directory or the other way round: the server
            // entry must go before the new one can be made.
            TargetOnly(t, false);
            LocalOnly(l);
            return;
        }
        if (!l->IsDirectory() && l->Data() && t->Data()
            && FileChanged(c_.Site, *l->Data(), *t->Data())) {
            SetCompareMark(c_, l, MarkUpload);
            SetCompareMark(c_, t, MarkReplace);
            TTreeNode *r = MapToRemote(c_, t, MarkReplace);
            QueueJob(c_, l, r, AddJobUpload);
        } else {
            SetCompareMark(c_, l, MarkSame);
            SetCompareMark(c_, t, MarkSame);
            MapToRemote(c_, t, MarkSame);
        }
        if (l->ChildCount() > 0 || t->ChildCount() > 0)
            Siblings(l, t, false, local, target);
    }

    // A local entry whose upload name another one has too: nothing of it
    // goes up, and the server's entries of that name are left alone.
    void LeaveOut(TTreeNode *l)
    {
        const TTreeNode *r = FindRemoteCounterpart(c_.Site, c_.RemoteTree, l);
        if (!r)
            return;
        const TTreeNode *parent = r->Parent();
        const int count = parent ? parent->ChildCount() : c_.RemoteTree.RootCount();
        for (int k = 0; k < count; ++k) {
            const TTreeNode *sibling = parent ? parent->Child(k) : c_.RemoteTree.Root(k);
            if (CompareNames(sibling->Text(), r->Text()) == 0)
                c_.Untouched.insert(sibling);
        }
    }

    // A local entry the target does not know, and everything below it.
    void LocalOnly(TTreeNode *l)
    {
        if (c_.Collided.contains(l)) {
            LeaveOut(l);
            return;
        }
        if (!againstServer_ && LocalOnlyOnServer(l))
            return;
        SetCompareMark(c_, l, MarkUpload);
        QueueJob(c_, l, nullptr, AddJobUpload);
        for (int k = 0; k < l->ChildCount(); ++k)
            LocalOnly(l->Child(k));
    }

    // Against the record: an entry the record lacks but the server has is
    // compared with the server entry, so it is neither deleted nor sent
    // again for nothing.
    bool LocalOnlyOnServer(TTreeNode *l)
    {
        TTreeNode *r = FindRemoteCounterpart(c_.Site, c_.RemoteTree, l);
        if (!r || r->IsDirectory() != l->IsDirectory())
            return false;
        if (IsProtectedRemote(r)) {
            for (int k = 0; k < l->ChildCount(); ++k)
                LocalOnly(l->Child(k));
            return true;
        }
        if (!l->IsDirectory() && l->Data() && r->Data() && FileChanged(c_.Site, *l->Data(), *r->Data())) {
            SetCompareMark(c_, l, MarkUpload);
            SetCompareMark(c_, r, MarkReplace);
            QueueJob(c_, l, r, AddJobUpload);
        } else {
            SetCompareMark(c_, l, MarkSame);
            SetCompareMark(c_, r, MarkSame);
        }
        for (int k = 0; k < l->ChildCount(); ++k)
            LocalOnly(l->Child(k));
        return true;
    }

    // A target entry without a local counterpart, and everything below it.
    void TargetOnly(TTreeNode *t, bool protectedTarget)
    {
        const bool isProtected = protectedTarget || t->IsSkipped();
        if (!isProtected && !c_.Site.neverdel) {
            SetCompareMark(c_, t, MarkDelete);
            TTreeNode *r = MapToRemote(c_, t, MarkDelete);
            QueueJob(c_, nullptr, r, AddJobDelete);
        }
        for (int k = 0; k < t->ChildCount(); ++k)
            TargetOnly(t->Child(k), isProtected);
    }

    TCompareContext &c_;
    const bool againstServer_;
};

// Against the record: server entries that neither the local tree nor the
// record knows are queued for deletion, contents before their directory.
void DeleteUnknownRemote(TCompareContext &context, TTreeNode *node, bool protectedAbove)
{
    if (context.Untouched.contains(node))
        return;
    const bool isProtected = protectedAbove || node->IsSkipped();
    if (CompareCancelled(context))
        return;
    if (!isProtected && CompareMarkOf(context, node) == MarkNone && !context.Site.neverdel) {
        SetCompareMark(context, node, MarkDelete);
        QueueJob(context, nullptr, node, AddJobDelete);
    }
    for (int k = 0; k < node->ChildCount(); ++k)
        DeleteUnknownRemote(context, node->Child(k), isProtected);
}

} // namespace

void CompareTrees(TCompareContext &context, TFileTree &local, TFileTree &target)
{
    context.Target = &target;
    context.Collided.clear();
    context.Untouched.clear();
    context.UploadDirs = {};
    for (const auto &group : CaseCollisions(local, context.Site.filechange))
        for (const TTreeNode *node : group)
            context.Collided.insert(node);
    TMerge merge(context);
    merge.Siblings(nullptr, nullptr, false, local, target);
}

namespace {

bool LocalRootMissing(const TSiteInfo &site)
{
    QStringList roots{site.LocalPath(), site.mirrorsite.isEmpty() ? QString() : site.MirrorLocalDir()};
    roots.removeAll(QString());
    bool missing = roots.isEmpty();
    for (const QString &root : roots)
        missing |= !QFileInfo(root).isDir();
    return missing;
}

// The local record as the compare's target, or nullptr when the compare
// goes against the server tree.
std::unique_ptr<TFileTree> LoadCompareRecord(const TSiteInfo &site)
{
    const QString ldr = site.LdrFileName();
    if (site.comparetype != 0 || !QFileInfo::exists(ldr))
        return nullptr;
    auto record = std::make_unique<TFileTree>();
    if (!LoadDirRecord(*record, ldr, site))
        record.reset();
    return record;
}

void CompareWithTarget(TCompareContext &context, TFileTree &localTree, TFileTree *record)
{
    CompareTrees(context, localTree, record ? *record : context.RemoteTree);
    if (record) {
        for (int k = 0; k < context.RemoteTree.RootCount(); ++k)
            DeleteUnknownRemote(context, context.RemoteTree.Root(k), false);
    }
}

void ClearMarks(TFileTree &tree)
{
    tree.ClearMarks();
}

} // namespace

TCompareLook LookForJobs(const TSiteInfo &site, TFileTree &localTree,
                         const std::function<bool(TFileTree &remoteTree)> &loadRemote)
{
    if (LocalRootMissing(site))
        return TCompareLook::Unknown;
    // The look's marks come and go: followers hear one change per directory.
    const TFileTree::TBatch batch(localTree);
    const std::unique_ptr<TFileTree> record = LoadCompareRecord(site);
    TCompareLook look = TCompareLook::Unknown;
    if (record) {
        // A file to upload shows without the server tree: against an empty
        // one the record alone queues it.
        TFileTree none;
        TJobList uploads;
        TCompareContext context{site, none, uploads};
        CompareTrees(context, localTree, *record);
        ClearMarks(*record);
        if (uploads.Count() > 0)
            look = TCompareLook::Jobs;
    }
    if (look == TCompareLook::Unknown) {
        TFileTree remoteTree;
        if (loadRemote(remoteTree)) {
            TJobList jobs;
            TCompareContext context{site, remoteTree, jobs};
            ClearMarks(localTree);
            CompareWithTarget(context, localTree, record.get());
            look = jobs.Count() > 0 ? TCompareLook::Jobs : TCompareLook::NoJobs;
        }
    }
    ClearMarks(localTree);
    return look;
}

// Removes a record that must not be trusted; a failure is noted with its
// reason like a failed write, so the front end can say why.
static bool RemoveRecord(const QString &file)
{
    QFile record(file);
    if (!record.exists() || record.remove())
        return true;
    NoteFileWriteError(file, record.errorString());
    return false;
}

TCompareOutcome CompareUp(const TSiteInfo &site, TFileTree &localTree, TFileTree &remoteTree,
                          TJobList &jobs, const std::function<bool()> &saveList)
{
    TCompareOutcome outcome;
    if (LocalRootMissing(site)) {
        outcome.LocalRootMissing = true;
        return outcome;
    }
    const QString ldr = site.LdrFileName();
    const std::unique_ptr<TFileTree> record = LoadCompareRecord(site);
    TCompareContext context{site, remoteTree, jobs};
    {
        // Marks and jobs reach the listeners as ranges when the walk ends.
        const TFileTree::TBatch localBatch(localTree);
        const TFileTree::TBatch remoteBatch(remoteTree);
        const TJobList::TBatch jobBatch(jobs);
        CompareWithTarget(context, localTree, record.get());
    }
    outcome.AgainstRecord = record != nullptr;
    // The list first, then the record (see the header).
    const bool listSaved = !saveList || saveList();
    if (!context.Collided.isEmpty() || !listSaved) {
        // The record would say that files left out (or files only an unsaved
        // list names) were sent, and the next compare against it would find
        // them done: without one, the next compare asks the server.
        outcome.RecordSaved = RemoveRecord(ldr);
        outcome.RecordWithheld = !context.Collided.isEmpty();
        return outcome;
    }
    outcome.RecordSaved = SaveDirRecord(localTree, ldr, LocalRecordKind, site);
    return outcome;
}

TComparePlan::TComparePlan() = default;
TComparePlan::~TComparePlan() = default;
TComparePlan::TComparePlan(TComparePlan &&) noexcept = default;
TComparePlan &TComparePlan::operator=(TComparePlan &&) noexcept = default;

TComparePlan PlanCompareUp(const TSiteInfo &site, TFileTree &localTree, TFileTree &remoteTree,
                           const TJobList &jobs, const std::atomic<bool> &cancel,
                           const std::function<TListSave(const TJobList &)> &saveStaged)
{
    TComparePlan plan;
    if (LocalRootMissing(site)) {
        plan.Outcome.LocalRootMissing = true;
        return plan;
    }
    plan.Record = LoadCompareRecord(site);
    plan.Jobs = std::make_unique<TJobPlan>(jobs);
    // The context's list is only there to satisfy its type: the plan takes the jobs.
    TJobList unused;
    TCompareContext context{site, remoteTree, unused};
    context.Marks = &plan.Marks;
    context.Plan = plan.Jobs.get();
    context.Cancel = &cancel;
    CompareWithTarget(context, localTree, plan.Record.get());
    plan.Outcome.AgainstRecord = plan.Record != nullptr;
    plan.Collided = !context.Collided.isEmpty();
    plan.Cancelled = cancel.load();
    if (plan.Cancelled)
        return plan;
    if (!plan.Collided)
        plan.RecordBytes = DirRecordBytes(localTree, LocalRecordKind, site);
    // The last moment to stop: written files belong to a compare that must
    // then be applied too.
    plan.Cancelled = cancel.load();
    if (!plan.Cancelled && saveStaged && plan.Jobs->Staged()) {
        // The list first, then the record (see CompareUp).
        plan.FilesWritten = true;
        plan.ListSave = saveStaged(*plan.Jobs->Staged());
        const QString ldr = site.LdrFileName();
        if (plan.Collided || plan.ListSave != TListSave::Saved) {
            plan.Outcome.RecordSaved = RemoveRecord(ldr);
            plan.Outcome.RecordWithheld = plan.Collided;
        } else {
            plan.Outcome.RecordSaved = SaveFileAtomically(ldr, plan.RecordBytes);
        }
    }
    return plan;
}

TCompareOutcome ApplyCompareUp(TComparePlan &plan, const TSiteInfo &site, TFileTree &localTree,
                               TFileTree &remoteTree, TJobList &jobs, const std::function<bool()> &saveList,
                               bool remoteTreeGone)
{
    TCompareOutcome outcome = plan.Outcome;
    if (outcome.LocalRootMissing)
        return outcome;
    {
        const TFileTree::TBatch localBatch(localTree);
        const TFileTree::TBatch remoteBatch(remoteTree);
        for (auto it = plan.Marks.Local.cbegin(); it != plan.Marks.Local.cend(); ++it)
            it.key()->SetMark(it.value());
        if (remoteTreeGone)
            plan.Jobs->ForgetRemoteNodes();
        else
            for (auto it = plan.Marks.Remote.cbegin(); it != plan.Marks.Remote.cend(); ++it)
                it.key()->SetMark(it.value());
        plan.Jobs->ApplyTo(jobs);
    }
    if (plan.FilesWritten)
        return outcome;
    const QString ldr = site.LdrFileName();
    const bool listSaved = !saveList || saveList();
    if (plan.Collided || !listSaved) {
        outcome.RecordSaved = RemoveRecord(ldr);
        outcome.RecordWithheld = plan.Collided;
        return outcome;
    }
    outcome.RecordSaved = SaveFileAtomically(ldr, plan.RecordBytes);
    return outcome;
}
