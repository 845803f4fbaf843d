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
// A link's line does not say whether it leads to a directory, so a link
// taken for one is listed like a directory and the listing decides: when
// the listing fails, or the server answers with the link's own line (as
// it does for a link to a file), the node becomes a file with the size and
// date of its line, and the walk goes on.
//
// A walk updates the server tree in place: each listing is merged into its
// directory's node (TFileTree::MergeChildren), so entries that stay keep
// their nodes, and a view sees one insertion and one removal range per
// directory. A directory that cannot be listed, or that a stopped walk did
// not reach, is left without children, as a first walk would leave it.
//
// The lister holds node pointers into the server tree: the owner forwards
// the tree's removals to TreeRemoving.

#include <QHash>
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

// A directory node that came from a link line: what its line said.
struct TListedLink
{
    QString link; // "-> target"
    QString size;
    QString date;
};

// Adds the entries of one listing of directory listed (nullptr: the base)
// to tree: directories first, then files, each as the last child of listed.
// Every new directory node, skipped or not, is appended to pendingDirs;
// those that came from link lines are also entered in links when given.
// skipKeys is RemoteSkipKeys(skipremotefiles).
void AddListingEntries(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                       TTreeNode *listed, const QStringList &directories,
                       const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                       const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs,
                       QHash<const TTreeNode *, TListedLink> *links = nullptr);

// Whether the lines a server sent for LIST of a link are the link's own
// line rather than the content of a directory.
bool ListsTheLinkItself(const QStringList &lines, const QString &link);

// Turns a directory node taken from a link line into the file it is.
void TurnLinkIntoFile(TFileTree &tree, TTreeNode *node, const TListedLink &link,
                      const QSet<QString> &skipKeys);

// The server directory a node of the server tree stands for, with a
// trailing "/": DirPath + name + "/", or RemotePath for nullptr.
QString ListedDirectoryPath(const TSiteInfo &site, const TTreeNode *listed);

// The same listing merged into the children of listed (see above); the
// nodes of the directories to list next are appended to pendingDirs, in
// listing order.
void MergeListing(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                  TTreeNode *listed, const QStringList &directories,
                  const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                  const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs,
                  QHash<const TTreeNode *, TListedLink> *links = nullptr);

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
    QHash<const TTreeNode *, TListedLink> links_;
    bool listing_ = false;
};
