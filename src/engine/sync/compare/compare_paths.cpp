/*
 * Turns positions in the local tree into server paths and finds a node's counterpart in another
 * tree. The lookups walk a node's ancestor chain from the top down (chainOf) and ask the tree one
 * level at a time, and a level with no match ends the walk. RemoteUploadDir builds on that walk,
 * and TUploadDirs caches its result across runs of siblings. CaseCollisions groups siblings by
 * upload name, and the skip helpers turn the skip list into a hash set.
 */
#include "sync/compare/compare_paths.h"

#include <QHash>
#include <QVarLengthArray>

#include "settings/site_info.h"
#include "sync/tree/file_tree.h"

#include <algorithm>
#include <vector>

QString RemoteFileName(const QString &text, int filechange)
{
    // Any filechange other than 1 or 2, including 0 or a negative value, returns the text
    // unchanged.
    switch (filechange) {
    case 1:
        return text.toLower();
    case 2:
        return text.toUpper();
    default:
        return text;
    }
}

QString JoinPath(QStringView dir, QStringView name)
{
    // Sized once to the sum of both lengths and then filled. No "/" is inserted, so dir must
    // already end in one when a separator is wanted.
    QString path(dir.size() + name.size(), Qt::Uninitialized);
    QChar *out = path.data();
    std::copy(dir.begin(), dir.end(), out);
    std::copy(name.begin(), name.end(), out + dir.size());
    return path;
}

QString RemoteDirOf(const QString &base, const TTreeNode *node)
{
    QStringList names;
    // Only the ancestors' names are collected, not the node's own. Prepending puts the top
    // ancestor first, and a null node or a root gives an empty list.
    for (const TTreeNode *p = node ? node->Parent() : nullptr; p; p = p->Parent())
        names.prepend(p->Text());
    const QString ancestors = names.join(QLatin1Char('/'));
    QString result;
    if (ancestors.isEmpty())
        result = base;
    else if (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))
        result = base + ancestors;
    else
        result = base + QLatin1Char('/') + ancestors;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

namespace {

// node and its ancestors, the top first. On the stack for the usual
// depths: it is walked for every settled upload.
using TChain = QVarLengthArray<const TTreeNode *, 32>;

TChain chainOf(const TTreeNode *node)
{
    TChain chain;
    for (const TTreeNode *p = node; p; p = p->Parent())
        chain.push_back(p);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

TTreeNode *remoteChild(const TSiteInfo &site, const TFileTree &tree, const TTreeNode *parent,
                       const QString &name)
{
    // The mapped name is tried first, so an entry uploaded earlier under that name wins. FindChild
    // then tries the plain name, exactly and then without regard to case.
    const QString mapped = RemoteFileName(name, site.filechange);
    if (TTreeNode *n = tree.FindChildExact(parent, mapped))
        return n;
    return tree.FindChild(parent, name);
}

} // namespace

QString RemoteUploadDir(const TSiteInfo &site, const TFileTree *remoteTree,
                        const TTreeNode *local)
{
    QString dir = site.RemotePath();
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (!local)
        return dir;
    const TTreeNode *remote = nullptr;
    bool onServer = remoteTree != nullptr;
    // The chain starts at the parent, so the node's own name never enters the directory. For a
    // top-level node the chain is empty and the base alone is returned.
    auto chain = chainOf(local->Parent());
    for (const TTreeNode *ancestor : chain) {
        const TTreeNode *found =
            onServer ? remoteChild(site, *remoteTree, remote, ancestor->Text()) : nullptr;
        if (found) {
            dir += found->Text();
            remote = found;
        } else {
            dir += RemoteFileName(ancestor->Text(), site.filechange);
            // Once one level is missing on the server, nothing below it can be there, so the later
            // levels skip the lookup and use the mapped name. With filechange 1, RemotePath
            // "site\www", a server entry "docs" and no "Img" under it, local Docs/Img/a.txt gives
            // "site/www/docs/img/".
            onServer = false;
        }
        dir += QLatin1Char('/');
    }
    return dir;
}

const QString &TUploadDirs::Of(const TSiteInfo &site, const TFileTree *remoteTree, const TTreeNode *local)
{
    const TTreeNode *parent = local ? local->Parent() : nullptr;
    // The directory is recomputed only when the parent or the tree pointer differs from the last
    // call, so a run of siblings costs one RemoteUploadDir. The site is not part of the key, so
    // one object serves a single site.
    if (!known_ || parent != parent_ || remoteTree != remoteTree_) {
        dir_ = RemoteUploadDir(site, remoteTree, local);
        parent_ = parent;
        remoteTree_ = remoteTree;
        known_ = true;
    }
    return dir_;
}

TTreeNode *FindCounterpart(const TFileTree &tree, const TTreeNode *node)
{
    if (!node)
        return nullptr;
    TTreeNode *found = nullptr;
    for (const TTreeNode *n : chainOf(node)) {
        // found starts as nullptr, which asks the tree for a top-level entry. Each later level is
        // looked up under the previous match.
        found = tree.FindChild(found, n->Text());
        if (!found)
            return nullptr;
    }
    return found;
}

TTreeNode *FindRemoteCounterpart(const TSiteInfo &site, const TFileTree &remoteTree,
                                 const TTreeNode *node)
{
    if (!node)
        return nullptr;
    TTreeNode *found = nullptr;
    for (const TTreeNode *n : chainOf(node)) {
        found = remoteChild(site, remoteTree, found, n->Text());
        if (!found)
            return nullptr;
    }
    return found;
}

namespace {

void CollectCollisions(const std::vector<TTreeNode *> &siblings, int filechange,
                       std::vector<std::vector<TTreeNode *>> &out)
{
    QHash<QString, size_t> groupOf; // upload name -> index in out, or npos
    QHash<QString, TTreeNode *> first;
    for (TTreeNode *node : siblings) {
        const QString name = RemoteFileName(node->Text(), filechange);
        const auto seen = first.constFind(name);
        // The first node under an upload name is only remembered. A group is made on the second,
        // holding both nodes, and each later one is appended. With filechange 1, "A.txt", "a.txt"
        // and "A.TXT" give one group of three in sibling order.
        if (seen == first.cend()) {
            first.insert(name, node);
            continue;
        }
        const auto group = groupOf.constFind(name);
        if (group == groupOf.cend()) {
            groupOf.insert(name, out.size());
            out.push_back({seen.value(), node});
        } else {
            out[group.value()].push_back(node);
        }
    }
}

} // namespace

std::vector<std::vector<TTreeNode *>> CaseCollisions(const TFileTree &localTree, int filechange)
{
    std::vector<std::vector<TTreeNode *>> out;
    if (filechange != 1 && filechange != 2)
        return out;
    std::vector<TTreeNode *> siblings;
    // Top-level nodes have no parent node, so they are gathered as one sibling list here. Walk
    // then covers each node's children.
    for (int k = 0; k < localTree.RootCount(); ++k)
        siblings.push_back(localTree.Root(k));
    CollectCollisions(siblings, filechange, out);
    localTree.Walk([&](TTreeNode *node, int) {
        // A node with fewer than two children cannot hold a collision. The siblings vector is
        // reused from one parent to the next.
        if (node->ChildCount() < 2)
            return;
        siblings.clear();
        for (int k = 0; k < node->ChildCount(); ++k)
            siblings.push_back(node->Child(k));
        CollectCollisions(siblings, filechange, out);
    });
    return out;
}

bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QSet<QString> RemoteSkipKeys(const QStringList &skipremotefiles)
{
    QSet<QString> keys;
    keys.reserve(skipremotefiles.size());
    for (const QString &entry : skipremotefiles)
        keys.insert(FoldedName(entry));
    return keys;
}

bool IsSkippedRemote(const QSet<QString> &skipKeys, const TTreeNode *node)
{
    // An empty set answers false without building the node's path. Otherwise the path is folded by
    // FoldedName, the same function RemoteSkipKeys applies to the keys.
    return !skipKeys.isEmpty() && skipKeys.contains(FoldedName(NodePath(node)));
}
