#include "sync/run/local_load.h"

#include "sync/tree/local_scan.h"

#include <QFileInfo>

TLocalLoad LoadLocalState(const TSiteInfo &site, bool readList, const std::atomic<bool> &cancel)
{
    TLocalLoad load;
    BuildLocalTree(*load.Tree, site, &load.Unsendable, &cancel);
    if (cancel.load()) {
        load.Cancelled = true;
        return load;
    }
    // The list is linked through it, now and after every rescan.
    load.Tree->BuildPathIndex();
    if (!readList)
        return load;
    load.ListRead = true;
    load.ListStatus = LoadJobList(*load.Jobs, site.LstFileName());
    if (load.ListStatus == TJobListLoad::Unreadable)
        return load;
    // A site that never deletes drops the deletes queued before it was told
    // so; the run says how many.
    if (site.neverdel) {
        const auto isDelete = [](const TUploadJob &job) { return job.Kind == JobDelete || job.Kind == JobRemoveDir; };
        for (int row = 0; row < load.Jobs->Count(); ++row)
            load.NeverdelDropped += isDelete(*load.Jobs->At(row));
        if (load.NeverdelDropped > 0)
            load.Jobs->RemoveIf(isDelete);
    }
    const TFileTree noServerTree;
    RelinkJobs(*load.Jobs, site, *load.Tree, noServerTree);
    load.ListSaveFailed = !SaveRunJobList(*load.Jobs, site.LstFileName(), false);
    load.Cancelled = cancel.load();
    return load;
}

bool SaveRunJobList(const TJobList &jobs, const QString &file, bool listUnreadable)
{
    if (listUnreadable)
        return true;
    const QFileInfo saved(file);
    if (jobs.Count() == 0 && saved.exists() && saved.size() == 0)
        return true;
    return SaveJobList(jobs, file);
}
