#pragma once

// Building the server tree from listings, one LIST per directory,
// breadth-first.
//
// PendingDirs holds the directory nodes still to be listed; element 0 is
// the one whose listing is under way, nullptr standing for the base
// directory. A listing is hostile input: names that could leave the listed
// directory ("", ".", "..", anything with "/" or a control character)
// never become nodes, and a link that leads back to the directory it is in
// or above it (target ".", "..", "../..") is shown but not listed, so a
// link loop cannot make the walk endless.
//
// A walk updates the server tree in place: each listing is merged into its
// directory's node (TFileTree::MergeChildren), so entries that stay keep
// their nodes, and a view sees one insertion and one removal range per
// directory. A directory that cannot be listed, or that a stopped walk did
// not reach, is left without children, as a first walk would leave it.
//
// The lister holds node pointers into the server tree: the owner forwards
// the tree's removals to TreeRemoving.

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>
#include <functional>

class TMFtp;
class TMFtpFileInfoList;
class TSiteInfo;
class TFileTree;
class TTreeNode;

// Adds the entries of one listing of directory listed (nullptr: the base)
// to tree: directories first, then files, each as the last child of listed.
// Every new directory node, skipped or not, is appended to pendingDirs.
// skipKeys is RemoteSkipKeys(skipremotefiles).
void AddListingEntries(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                       TTreeNode *listed, const QStringList &directories,
                       const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                       const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs);

// The server directory a node of the server tree stands for, with a
// trailing "/": DirPath + name + "/", or RemotePath for nullptr.
QString ListedDirectoryPath(const TSiteInfo &site, const TTreeNode *listed);

// The same listing merged into the children of listed (see above); the
// nodes of the directories to list next are appended to pendingDirs, in
// listing order.
void MergeListing(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                  TTreeNode *listed, const QStringList &directories,
                  const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                  const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs);

class TRemoteLister
{
public:
    TRemoteLister(TMFtp &ftp, TFileTree &remoteTree, TSiteInfo &site);

    // Walk complete: the tree is sorted and the remote record written.
    std::function<void(TRemoteLister &sender)> OnComplete;

    // ListRemoteTree: clears the tree and lists the base directory. When
    // the site has no remote directory, loginDir becomes it (memory only).
    void Start(const QString &loginDir);
    // The owner's OnListingDone handler calls this while a walk runs: the
    // entries are added and, when continueWalk, the next directory listed.
    void ListingDone(bool continueWalk = true);
    // Lists the next pending directory, or completes the walk.
    void ListNextDirectory();
    // Forget pending directories inside a removed subtree (nullptr: all).
    void TreeRemoving(const TTreeNode *removed);

    bool Listing() const { return listing_; }
    const std::deque<TTreeNode *> &PendingDirs() const { return pending_; }

private:
    TMFtp &ftp_;
    TFileTree &tree_;
    TSiteInfo &site_;
    QSet<QString> skipKeys_;
    std::deque<TTreeNode *> pending_;
    bool listing_ = false;
};
