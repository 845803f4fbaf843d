#pragma once

// The upload list on disk (the site's ".lst"), so unfinished work survives a
// restart, and the relinking of loaded jobs to the nodes of the trees.
//
// One line per job that is not done, in list order, ended by CR LF:
//     n=state,kind,caption,size,percent,local path,remote path
// The file is written to a temporary file and renamed into place, so an
// interrupted write leaves the previous list rather than half of one.
//
// Reading splits at "," into seven fields, the last taking the rest of the
// line. A job whose name or path holds a comma (or starts with a blank) would
// not read back from that form, so its line is written as "n=~" followed by
// the seven fields with "%", "," and " " escaped as "%25", "%2C" and "%20".
// Every other line keeps the plain form. Lines that cannot describe a job
// are skipped.
//
// RelinkJobs must stay linear for lists and trees of 100,000 entries: every
// job is one lookup per side in the trees' path indexes, which the trees
// keep current (TFileTree::FindByPath).

#include <QString>
#include <QStringList>

class TSiteInfo;
class TFileTree;
class TJobList;
struct TUploadJob;

// The seven fields of a line after "n=", or an empty list when the line
// cannot describe a job.
QStringList SplitJobLine(const QString &fields);

// Rewrites file with the jobs that are not done. False when it could not be
// written (the previous file then stays as it was).
bool SaveJobList(const TJobList &jobs, const QString &file);

// How a load went. Unreadable: the file is there but cannot be read (no
// permission, an I/O error); the list is then empty, and since the unfinished
// jobs are still in the file, it must not be written over.
enum class TJobListLoad { Loaded, Missing, Unreadable };

// Replaces the list with the jobs of file (none when it does not exist or
// cannot be read): no attempts, no rate, no nodes; state JobResume for a
// job saved as resumable, JobWaiting for every other.
TJobListLoad LoadJobList(TJobList &jobs, const QString &file);

// Links every job to the local node at its local path and the remote node at
// its remote path (exact path first, else without regard to case), and
// brings sizes up to date: a pending job takes the local file's size, a
// done job whose file changed size is queued again. The caller saves the list.
void RelinkJobs(TJobList &jobs, const TSiteInfo &site, const TFileTree &localTree,
                const TFileTree &remoteTree);
// The same for count rows from first (all the rest for -1), so that a big
// list can be relinked in slices; returns the row after the last one done.
int RelinkJobRows(TJobList &jobs, const TSiteInfo &site, const TFileTree &localTree,
                  const TFileTree &remoteTree, int first, int count);
