#include "sync/run/run_events.h"

TCompareSummary SummarizeJobs(const TJobList &jobs)
{
    TCompareSummary summary;
    for (int row = 0; row < jobs.Count(); ++row) {
        const TUploadJob &job = *jobs.At(row);
        if (job.State == JobDone)
            continue;
        switch (job.Kind) {
        case JobPutAscii:
        case JobPutBinary:
            ++summary.Uploads;
            ++summary.Pending.Files;
            summary.Pending.Bytes += job.Size;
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
    return summary;
}
