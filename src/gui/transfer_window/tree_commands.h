#pragma once

// The trees' popup commands on a site's run: manual jobs and the skip
// lists. No widgets; the trees and the upload list tell their views.

class TUploadRun;
class TTreeNode;

// Upload (local tree): the node and every descendant are marked for upload
// and queued against their server counterparts. The list is saved and
// counted.
void QueueUploads(TUploadRun &run, TTreeNode *local);
// Delete (server tree): the node and every descendant are marked for
// deletion and queued. The list is saved and counted.
void QueueDeletes(TUploadRun &run, TTreeNode *remote);

// Skip (local tree): the node's path joins skiplocalfiles, the site file
// is saved and the local tree is scanned again (on a worker). False when the site file
// could not be written.
bool SkipLocal(TUploadRun &run, const TTreeNode *local);
// Skip (server tree), only for an entry not skipped yet: the node and
// every descendant join skipremotefiles and show as skipped; a queued job
// for one of them goes. The site file is saved.
bool SkipRemote(TUploadRun &run, TTreeNode *remote);
// Do not skip (server tree): the node's own path leaves skipremotefiles
// (not its descendants'); it shows as an ordinary entry again.
bool UnskipRemote(TUploadRun &run, TTreeNode *remote);
// Shows every server entry as skipped or not, as skipremotefiles says.
void ApplyRemoteSkips(TUploadRun &run);
