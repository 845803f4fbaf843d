// The run's worker-thread road: the disk read off the event loop's thread,
// the result adopted in one step, and the operations that arrive meanwhile
// held until it is over (see upload_run.h).

#include "sync/run/upload_run.h"

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/compare/compare.h"
#include "sync/jobs/job_list_file.h"
#include "sync/run/local_load.h"
#include "sync/run/upload_run_rules.h"
#include "sync/tree/local_scan.h"
#include "util/background_work.h"

#include <mutex>
#include <utility>

namespace {

// About 20 ms of lookups per turn at 100,000 entries.
constexpr int RelinkSliceRows = 5000;

} // namespace

struct TUploadRun::TCompareGate
{
    std::mutex Lock;
    std::atomic<bool> Cancel{false};
    bool FilesWritten = false; // set under Lock: the plan must be applied
};

bool TUploadRun::HoldWhileBusy(std::function<void()> call)
{
    if (!m_busy)
        return false;
    m_heldWhileBusy.push_back(std::move(call));
    return true;
}

void TUploadRun::LoadSiteInBackground(const QString &siteName)
{
    if (HoldWhileBusy([this, siteName] { LoadSiteInBackground(siteName); }))
        return;
    m_site.Load(siteName);
    StartBackgroundScan(true, [this](TLocalLoad &load) {
        AdoptLocalLoad(load);
        return false;
    });
}

void TUploadRun::ScanLocalInBackground()
{
    if (HoldWhileBusy([this] { ScanLocalInBackground(); }))
        return;
    StartBackgroundScan(false, [this](TLocalLoad &load) {
        m_unsendable = load.Unsendable;
        m_localTree.Merge(*load.Tree);
        return true;
    });
}

void TUploadRun::LocalDirectoryChangedInBackground()
{
    if (HoldWhileBusy([this] { LocalDirectoryChangedInBackground(); }))
        return;
    StartBackgroundScan(false, [this](TLocalLoad &load) { return AdoptRescan(load); });
}

void TUploadRun::StartBackgroundScan(bool readList, std::function<bool(TLocalLoad &)> apply)
{
    if (!m_background)
        m_background = std::make_unique<TBackgroundWork>();
    m_busy = true;
    Emit(&TUploadRunEvents::OnBackground, true);
    const TSiteInfo site = m_site; // the worker's own copy
    m_background->Run<TLocalLoad>(
        [site, readList](const TCancelFlag &cancel) { return LoadLocalState(site, readList, cancel); },
        [this, apply = std::move(apply)](TLocalLoad &load) {
            if (!load.Cancelled && apply(load)) {
                // The list is linked to the merged tree on the next turn of
                // the event loop: two shorter holds instead of one long one.
                m_background->Later([this] {
                    m_busy = false;
                    RelinkJobs();
                    BackgroundDone();
                });
                return;
            }
            m_busy = false;
            BackgroundDone();
        });
}

void TUploadRun::AdoptLocalLoad(TLocalLoad &load)
{
    m_unsendable = load.Unsendable;
    // A first load (or one with no server tree yet) keeps the links the
    // worker made; otherwise the nodes that stay are not the worker's.
    const bool keepLinks =
        m_localTree.IsEmpty() && m_remoteTree.IsEmpty() && load.ListStatus != TJobListLoad::Unreadable;
    if (m_localTree.IsEmpty())
        m_localTree.TakeOver(*load.Tree);
    else
        m_localTree.Merge(*load.Tree);
    m_listUnreadable = load.ListStatus == TJobListLoad::Unreadable;
    if (m_listUnreadable) {
        m_jobs.Clear();
        m_messages.AddMessageLine(ListUnreadableMessage(), TMessageKind::Error);
    } else {
        m_jobs.TakeOver(*load.Jobs);
        if (load.NeverdelDropped > 0)
            m_messages.AddMessage(NeverdelDroppedMessage(load.NeverdelDropped));
    }
    CountPending();
    if (keepLinks) {
        if (load.ListSaveFailed)
            FileError(m_site.LstFileName());
    } else {
        RelinkJobs();
    }
}

bool TUploadRun::AdoptRescan(TLocalLoad &load)
{
    m_unsendable = load.Unsendable;
    if (!LocalTreeDiffers(m_localTree, *load.Tree))
        return false;
    if (m_compared) {
        if (!m_unattended)
            Emit(&TUploadRunEvents::OnInformation, Str(STR_NEEDRECOMPARE));
        m_remoteTree.ClearMarks();
        m_compared = false;
    }
    m_localTree.Merge(*load.Tree);
    return true; // relinked on the next turn
}

void TUploadRun::BackgroundDone()
{
    Emit(&TUploadRunEvents::OnBackground, false);
    // What arrived meanwhile runs now, in order; one of them may make the
    // run busy again, and then holds the rest once more.
    std::vector<std::function<void()>> held;
    held.swap(m_heldWhileBusy);
    for (size_t k = 0; k < held.size(); ++k) {
        if (m_busy) {
            m_heldWhileBusy.insert(m_heldWhileBusy.begin(), held.begin() + qsizetype(k), held.end());
            return;
        }
        held[k]();
    }
}

void TUploadRun::CompareUpInBackground()
{
    if (HoldWhileBusy([this] { CompareUpInBackground(); }))
        return;
    if (m_mode != ModeIdle || m_connecting || m_uploading || m_commands.Running()) {
        CompareUp();
        return;
    }
    if (!m_background)
        m_background = std::make_unique<TBackgroundWork>();
    m_busy = true;
    m_compareGate = std::make_shared<TCompareGate>();
    Emit(&TUploadRunEvents::OnBackground, true);
    const std::shared_ptr<TCompareGate> gate = m_compareGate;
    const TSiteInfo site = m_site;
    TFileTree *local = &m_localTree;
    TFileTree *remote = &m_remoteTree;
    const TJobList *jobs = &m_jobs;
    const quint64 remoteRemovals = m_remoteRemovals;
    // A list the plan builds whole is written by the worker, as CompareUp's
    // saver would write it.
    const bool listUnreadable = m_listUnreadable;
    const auto saveStaged = [file = m_site.LstFileName(), listUnreadable](const TJobList &staged) {
        if (listUnreadable)
            return TListSave::Kept;
        return ::SaveJobList(staged, file) ? TListSave::Saved : TListSave::Failed;
    };
    m_background->Run<TComparePlan>(
        [gate, site, local, remote, jobs, saveStaged](const TCancelFlag &) {
            const std::lock_guard<std::mutex> lock(gate->Lock);
            if (gate->Cancel.load()) {
                TComparePlan none;
                none.Cancelled = true;
                return none;
            }
            TComparePlan plan = PlanCompareUp(site, *local, *remote, *jobs, gate->Cancel, saveStaged);
            gate->FilesWritten = plan.FilesWritten;
            // The next relink (a rescan, the end of a listing) finds the
            // indexes built; they are kept current from then on.
            if (!gate->Cancel.load())
                local->BuildPathIndex();
            if (!gate->Cancel.load())
                remote->BuildPathIndex();
            return plan;
        },
        [this, remoteRemovals](TComparePlan &plan) {
            m_busy = false;
            m_compareGate.reset();
            if (!plan.Cancelled) {
                bool listFailed = plan.FilesWritten && plan.ListSave == TListSave::Failed;
                const TCompareOutcome outcome =
                    ApplyCompareUp(plan, m_site, m_localTree, m_remoteTree, m_jobs, CompareListSaver(listFailed),
                                   m_remoteRemovals != remoteRemovals);
                CompareSettled(outcome, listFailed);
            }
            BackgroundDone();
        });
}

void TUploadRun::RelinkToServerTree(std::function<void()> then)
{
    if (!m_backgroundRoad) {
        RelinkJobs();
        then();
        return;
    }
    if (!m_background)
        m_background = std::make_unique<TBackgroundWork>();
    m_busy = true;
    m_relinking = true;
    m_relinkRow = 0;
    m_relinkThen = std::move(then);
    Emit(&TUploadRunEvents::OnBackground, true);
    if (m_jobs.Count() <= RelinkSliceRows) {
        RelinkSlice(); // a small list: at once, as the synchronous road
        return;
    }
    // Turns of their own: the server tree's path index (after a listing or
    // a record read, which took a turn already), then the slices.
    m_background->Later([this] {
        if (!m_jobs.IsEmpty())
            m_remoteTree.BuildPathIndex();
        m_background->Later([this] { RelinkSlice(); });
    });
}

void TUploadRun::RelinkSlice()
{
    m_relinkRow = RelinkJobRows(m_jobs, m_site, m_localTree, m_remoteTree, m_relinkRow, RelinkSliceRows);
    if (m_relinkRow < m_jobs.Count()) {
        m_background->Later([this] { RelinkSlice(); });
        return;
    }
    m_relinking = false;
    m_busy = false;
    m_listDirty = true;
    ScheduleSave();
    const std::function<void()> then = std::exchange(m_relinkThen, nullptr);
    if (m_ftp->LoggedIn())
        then();
    else
        CountPending(); // the session ended meanwhile: the tree is gone
    BackgroundDone();
}

bool TUploadRun::StopCompareWorker()
{
    const std::shared_ptr<TCompareGate> gate = m_compareGate;
    if (!gate)
        return false;
    // The worker sees the flag within one directory of its walk, or between
    // the steps after it.
    gate->Cancel.store(true);
    const std::lock_guard<std::mutex> wait(gate->Lock);
    if (gate->FilesWritten)
        return true; // the gate stays until the result is applied
    m_compareGate.reset();
    return false;
}

void TUploadRun::CancelBackground()
{
    if (!m_busy)
        return;
    m_heldWhileBusy.clear();
    if (m_relinking)
        return; // short, and what follows it (buttons, the unattended run) must come
    if (StopCompareWorker()) {
        // Too late: the worker wrote the list and the record, so its result
        // is applied when it arrives (the list in memory must match them).
        return;
    }
    m_background->Cancel();
    m_busy = false;
    Emit(&TUploadRunEvents::OnBackground, false);
}
