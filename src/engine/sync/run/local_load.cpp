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
    if (!readList)
        return load;
    load.ListRead = true;
    load.ListStatus = LoadJobList(*load.Jobs, site.LstFileName());
    if (load.ListStatus == TJobListLoad::Unreadable)
        return load;
    // Deletes a neverdel site drops are dropped by the run, which says so.
    if (site.neverdel)
        return load;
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
