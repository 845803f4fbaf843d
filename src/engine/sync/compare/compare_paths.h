#pragma once

// How local entries map to server paths, and how nodes of one tree find
// their counterpart in the other.
//
// The only mapping applied to names is the site's filechange case rule;
// blanks stay blanks (a server stores a name literally, so an encoded blank
// would break every link to the file). Because the mapping only changes
// case and counterparts are matched without regard to case, a name the
// program mapped is always found again by the next comparison.

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class TSiteInfo;
class TFileTree;
class TTreeNode;

// The upload name of a local name or path: the filechange rule only
// (1 lower case, 2 upper case, anything else unchanged).
QString RemoteFileName(const QString &text, int filechange);

// base followed by the names of the node's ancestors joined by "/" (base
// alone for a root node); "/" is put between base and the ancestors when
// base ends in neither "/" nor "\"; every "\" becomes "/".
QString RemoteDirOf(const QString &base, const TTreeNode *node);

// dir followed by name, in one allocation: QString's own concatenation
// copies dir and then grows the copy. Made for every queued job.
QString JoinPath(QStringView dir, QStringView name);

// The server directory an upload of local goes to, ending in "/":
// RemotePath, then for each ancestor of local the name of its counterpart
// on the server when the server tree has one, else RemoteFileName of the
// ancestor's name. The base directory itself is used as configured.
QString RemoteUploadDir(const TSiteInfo &site, const TFileTree *remoteTree,
                        const TTreeNode *local);

// RemoteUploadDir for the jobs of one compare. Siblings share their
// directory, so it is worked out once per parent while the jobs come in
// tree order. It holds a node pointer and trusts the trees not to change:
// it lives no longer than one pass over them.
class TUploadDirs
{
public:
    const QString &Of(const TSiteInfo &site, const TFileTree *remoteTree, const TTreeNode *local);

private:
    const TFileTree *remoteTree_ = nullptr;
    const TTreeNode *parent_ = nullptr;
    bool known_ = false;
    QString dir_;
};

// The node of tree with the same chain of names from the root, each name
// compared without regard to case (an exact match wins over a case-blind
// one). nullptr when there is none. O(depth).
TTreeNode *FindCounterpart(const TFileTree &tree, const TTreeNode *node);

// The server-tree counterpart of a local or record node: at each level the
// child named RemoteFileName(name) exactly, else the one named name
// exactly, else the first equal without regard to case. O(depth).
TTreeNode *FindRemoteCounterpart(const TSiteInfo &site, const TFileTree &remoteTree,
                                 const TTreeNode *node);

// False for names that could escape the listed directory or break a
// command or a record line: empty, ".", "..", or holding "/" or a control
// character. Such server entries never become nodes or jobs.
bool IsSafeEntryName(const QString &name);

// Siblings of the local tree whose upload names are one and the same (with
// filechange 1 or 2, "Index.HTML" and "index.html" both go up as
// "index.html"): uploading both would lose one. Each group is one set of
// such siblings, in tree order; none without a case rule. O(n).
std::vector<std::vector<TTreeNode *>> CaseCollisions(const TFileTree &localTree, int filechange);

// skipremotefiles as a set of case-folded NodePath texts, so that marking a
// tree of n nodes costs O(n) however long the list is.
QSet<QString> RemoteSkipKeys(const QStringList &skipremotefiles);
// True when the node's NodePath is in the set: its images become 11/12 or 13.
bool IsSkippedRemote(const QSet<QString> &skipKeys, const TTreeNode *node);
