#pragma once

// The disk side of opening a site, as one pure function a worker thread can
// run: the local tree scanned (with the mirror overlay), the saved upload
// list read and linked to that tree, and the list written back when the
// link changed it. It owns everything it touches (a copy of the site
// record, a tree and a list nobody follows), so the thread that drives the
// run keeps working meanwhile and only adopts the result: the tree and the
// list each in one reset (TFileTree::TakeOver, TJobList::TakeOver).

#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"
#include "sync/tree/file_tree.h"

#include <QStringList>

#include <atomic>
#include <memory>

struct TLocalLoad
{
    std::unique_ptr<TFileTree> Tree = std::make_unique<TFileTree>();
    QStringList Unsendable;
    bool Cancelled = false;
    // Only when the list was asked for:
    bool ListRead = false;
    TJobListLoad ListStatus = TJobListLoad::Missing;
    std::unique_ptr<TJobList> Jobs = std::make_unique<TJobList>();
    // The list was linked to Tree and, where that changed it, written back
    // (as the run's RelinkJobs does against an empty server tree).
    bool ListSaveFailed = false;
    int NeverdelDropped = 0; // delete jobs left out because the site never deletes
};

// Scans the disk for site; with readList also reads, links and rewrites
// the site's ".lst" as described above. Stops early (Cancelled) when
// *cancel is set.
TLocalLoad LoadLocalState(const TSiteInfo &site, bool readList, const std::atomic<bool> &cancel);

// Writes the list as the run does: never over a list that could not be
// read, and an empty list already on disk is left alone. False when the
// write failed.
bool SaveRunJobList(const TJobList &jobs, const QString &file, bool listUnreadable);
