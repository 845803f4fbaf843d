/*
 * Counts the jobs a compare left waiting, by kind, and manages a front end's hold on a run's
 * events. The hold keeps only a weak pointer to a slot the run shares, plus the generation read at
 * attach time. Reset detaches only if the slot still exists, still names a run, and the generation
 * still matches, so events installed later stay in place.
 */
#include "sync/run/run_events.h"

#include "sync/run/upload_run.h"

TCompareSummary SummarizeJobs(const TJobList &jobs)
{
    TCompareSummary summary;
    for (int row = 0; row < jobs.Count(); ++row) {
        const TUploadJob &job = *jobs.At(row);
        // Done jobs are skipped. The kinds are counted only for the remaining jobs, while Pending
        // covers whatever CountPendingJobs reports for the whole list.
        if (job.State == JobDone)
            continue;
        switch (job.Kind) {
        case JobPutAscii:
        case JobPutBinary:
            ++summary.Uploads;
            break;
        case JobMakeDir:
            ++summary.Directories;
            break;
        case JobDelete:
            ++summary.Deletes;
            break;
        case JobRemoveDir:
            ++summary.RemoveDirs;
            break;
        }
    }
    summary.Pending = CountPendingJobs(jobs);
    return summary;
}

TRunAttachment::TRunAttachment(TRunAttachment &&other) noexcept
    : m_slot(std::move(other.m_slot)), m_generation(other.m_generation)
{
    // Leaves the source holding nothing, so destroying it later detaches no events.
    other.m_slot.reset();
}

TRunAttachment &TRunAttachment::operator=(TRunAttachment &&other) noexcept
{
    if (this != &other) {
        // Releases this holder's own attachment first, since the attachment taken over may belong
        // to a different set of events.
        Reset();
        m_slot = std::move(other.m_slot);
        m_generation = other.m_generation;
        other.m_slot.reset();
    }
    return *this;
}

void TRunAttachment::Reset()
{
    const std::shared_ptr<TSlot> slot = m_slot.lock();
    // Cleared before detaching, so a second Reset, or the destructor after a Reset, finds nothing
    // to do.
    m_slot.reset();
    if (slot && slot->Run && slot->Generation == m_generation)
        slot->Run->DetachEvents();
}

