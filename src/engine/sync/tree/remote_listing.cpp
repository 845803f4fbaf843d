/*
 * Builds the server tree one LIST at a time. Start queues nullptr for the base directory and lists
 * it. Each ListingDone takes the front of pending_ and does one of three things: turns a link node
 * into a file, merges the listing into that node's children, or clears them. ListNextDirectory
 * then lists the new front, or writes the remote record and calls OnComplete. New directories go
 * to the back of the deque, so the walk is breadth-first. links_ remembers which queued nodes came
 * from link lines until their own listing decides what they are.
 */
#include "sync/tree/remote_listing.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/tm_ftp.h"
#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"

namespace {

// True for a link whose target is the directory it sits in or one above
// it: listing it would list an ancestor again, without end.
bool LinksToAncestor(const QString &linkText, const QString &listedPath)
{
    // Only the target text matters: the leading "->" and surrounding blanks are dropped, and an
    // empty target is never treated as a loop.
    QString target = linkText;
    if (target.startsWith(QLatin1String("->")))
        target = target.mid(2);
    target = target.trimmed();
    if (target.isEmpty())
        return false;
    // For an absolute target, a "/" is appended before the prefix test so "/pub" matches "/pub/x/"
    // but not "/public/". A target of "/" matches every absolute listed path.
    if (target.startsWith(QLatin1Char('/'))) {
        QString t = target;
        if (!t.endsWith(QLatin1Char('/')))
            t += QLatin1Char('/');
        return listedPath.startsWith(t);
    }
    // A relative target counts only when made of "." and ".." alone: "../.." gives true, while
    // "../x" or "sub" gives false.
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            return false;
    return true;
}

} // namespace

// For example, DirPath "/www/" and text "img" give "/www/img/". A null node, or one without a
// record, stands for the base and returns RemotePath as it is.
QString ListedDirectoryPath(const TSiteInfo &site, const TTreeNode *listed)
{
    if (!listed || !listed->Data())
        return site.RemotePath();
    QString path = listed->Data()->DirPath + listed->Text();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

namespace {

// Adds the entries of one listing of the server directory dirPath, whose
// node path (NodePath, for the skip keys) is nodePath, below parent of tree.
// The directories to list next are appended to toList.
void AddEntries(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                TTreeNode *parent, const QString &dirPath, const QString &nodePath,
                const QStringList &directories, const TMFtpFileInfoList &directoryInfos,
                const QStringList &files, const TMFtpFileInfoList &fileInfos,
                std::vector<TTreeNode *> &toList, QHash<QString, TListedLink> *links)
{
    // This assumes dirPath begins with RemotePath. Every entry of the listing shares the same
    // DirPath and RelPath.
    const QString relPath = dirPath.mid(site.RemotePath().size());
    auto add = [&](const QString &name, bool isDirectory, qint64 size, const QString &date) {
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = name;
        info->IsDirectory = isDirectory;
        info->Size = size;
        info->DateText = date;
        info->DirPath = dirPath;
        info->RelPath = relPath;
        // The key is the folded node path plus the name, with "/" appended for a directory. A
        // skipped entry still becomes a node, but with origin Skipped.
        const bool skipped = !skipKeys.isEmpty()
                             && skipKeys.contains(FoldedName(nodePath + name + (isDirectory ? u"/" : u"")));
        return tree.Add(parent, std::move(info), skipped ? TEntryOrigin::Skipped : TEntryOrigin::Own);
    };
    for (int row = 0; row < directories.size(); ++row) {
        const QString &name = directories[row];
        if (!IsSafeEntryName(name))
            continue;
        // The node is added before the link test, so a link back to an ancestor is still shown but
        // is never queued for listing.
        TTreeNode *node = add(name, true, 0, QString());
        // Rows of directoryInfos run parallel to directories, so the same row index gives the link
        // cell.
        const QString link = directoryInfos.Cell(row, ficLink);
        if (LinksToAncestor(link, dirPath + name + QLatin1Char('/')))
            continue;
        toList.push_back(node);
        if (links && !link.isEmpty())
            links->insert(name, {link, directoryInfos.Cell(row, ficSize), directoryInfos.Cell(row, ficDate)});
    }
    for (int row = 0; row < files.size(); ++row) {
        const QString &name = files[row];
        if (!IsSafeEntryName(name))
            continue;
        // Text that does not parse as a number gives size 0.
        add(name, false, fileInfos.Cell(row, ficSize).trimmed().toLongLong(),
            fileInfos.Cell(row, ficDate));
    }
}

} // namespace

void AddListingEntries(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                       TTreeNode *listed, const QStringList &directories,
                       const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                       const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs,
                       QHash<const TTreeNode *, TListedLink> *links)
{
    std::vector<TTreeNode *> toList;
    QHash<QString, TListedLink> linksByName;
    AddEntries(tree, site, skipKeys, listed, ListedDirectoryPath(site, listed),
               listed ? NodePath(listed) : QString(), directories, directoryInfos, files, fileInfos,
               toList, links ? &linksByName : nullptr);
    // Appending to the back keeps the walk breadth-first behind the directories already waiting.
    pendingDirs.insert(pendingDirs.end(), toList.begin(), toList.end());
    if (links)
        for (TTreeNode *node : toList)
            if (auto it = linksByName.constFind(node->Text()); it != linksByName.cend())
                links->insert(node, *it);
}

void MergeListing(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                  TTreeNode *listed, const QStringList &directories,
                  const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                  const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs,
                  QHash<const TTreeNode *, TListedLink> *links)
{
    // Entries go in as top-level nodes of a separate tree, and MergeChildren then lays them under
    // listed.
    TFileTree fresh;
    std::vector<TTreeNode *> toList;
    QHash<QString, TListedLink> linksByName;
    AddEntries(fresh, site, skipKeys, nullptr, ListedDirectoryPath(site, listed),
               listed ? NodePath(listed) : QString(), directories, directoryInfos, files, fileInfos,
               toList, links ? &linksByName : nullptr);
    // The names, in listing order: the nodes that stay are the tree's own.
    QStringList names;
    names.reserve(qsizetype(toList.size()));
    for (const TTreeNode *node : toList)
        names.append(node->Text());
    fresh.Sort();
    tree.MergeChildren(listed, fresh);
    // toList points into fresh, not into tree, so each directory is found again in tree by its
    // exact name. One that is missing or is no longer a directory is not queued.
    for (const QString &name : names) {
        TTreeNode *node = tree.FindChildExact(listed, name);
        if (!node || !node->IsDirectory())
            continue;
        pendingDirs.push_back(node);
        if (links)
            if (auto it = linksByName.constFind(name); it != linksByName.cend())
                links->insert(node, *it);
    }
}

bool ListsTheLinkItself(const QStringList &lines, const QString &link)
{
    QStringList entries;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("total ")))
            entries << trimmed;
    }
    // For example, the lines "total 0" and "lrwxrwxrwx 1 u g 5 Jan 1 a -> b" with link "-> b"
    // leave one entry that starts with 'l' and ends in " -> b", so the result is true.
    return entries.size() == 1 && entries.front().startsWith(QLatin1Char('l'))
           && entries.front().endsWith(QLatin1Char(' ') + link.trimmed());
}

void TurnLinkIntoFile(TFileTree &tree, TTreeNode *node, const TListedLink &link,
                      const QSet<QString> &skipKeys)
{
    // An earlier walk may have taken the link for a directory with content.
    TFileTree none;
    // Merging an empty tree removes every child the node had.
    tree.MergeChildren(node, none);
    // Copying the record keeps FileName, DirPath and RelPath; only the type, size and date come
    // from the link's line.
    auto info = std::make_unique<TMyFtpFileInfo>(*node->Data());
    info->IsDirectory = false;
    info->Size = link.size.trimmed().toLongLong();
    info->DateText = link.date;
    node->SetData(std::move(info));
    // The origin is worked out again from the skip keys, because the key of a file lacks the
    // trailing "/" a directory's has.
    node->SetOrigin(IsSkippedRemote(skipKeys, node) ? TEntryOrigin::Skipped : TEntryOrigin::Own);
}

TRemoteLister::TRemoteLister(TMFtp &ftp, TFileTree &remoteTree, TSiteInfo &site)
    : ftp_(ftp), tree_(remoteTree), site_(site)
{
}

void TRemoteLister::Start(const QString &loginDir)
{
    pending_.clear();
    links_.clear();
    // The nullptr entry stands for the base directory, which ListedDirectoryPath maps to
    // RemotePath.
    pending_.push_back(nullptr);
    if (site_.RemotePath().isEmpty())
        site_.remotedir = loginDir;
    skipKeys_ = RemoteSkipKeys(site_.skipremotefiles);
    // The flag is set before List so that the ListingDone this listing triggers is accepted.
    listing_ = true;
    ftp_.SetFileMask(site_.RemotePath());
    ftp_.List();
}

void TRemoteLister::ListingDone(bool continueWalk)
{
    // A ListingDone that arrives outside a walk is ignored.
    if (!listing_)
        return;
    if (!pending_.empty()) {
        TTreeNode *listed = pending_.front();
        pending_.pop_front();
        const auto link = links_.constFind(listed);
        // A queued link node becomes a file when its listing fails or returns only the link's own
        // line; otherwise it is handled like any directory.
        if (link != links_.cend()
            && (!ftp_.Succeeded() || ListsTheLinkItself(ftp_.ListingLines(), link->link))) {
            TurnLinkIntoFile(tree_, listed, *link, skipKeys_);
        } else if (ftp_.Succeeded()) {
            MergeListing(tree_, site_, skipKeys_, listed, ftp_.Directories(), ftp_.DirectoryInfos(),
                         ftp_.Files(), ftp_.FileInfos(), pending_, &links_);
        } else {
            // What cannot be listed is not known to be there.
            TFileTree none;
            tree_.MergeChildren(listed, none);
        }
        // The link entry is dropped once it has been handled, whatever the outcome.
        links_.remove(listed);
    }
    if (continueWalk) {
        ListNextDirectory();
        return;
    }
    listing_ = false;
    links_.clear();
    // Directories the stopped walk did not reach are not known to hold what
    // an earlier walk found there.
    while (!pending_.empty()) {
        TTreeNode *dir = pending_.front();
        pending_.pop_front();
        TFileTree none;
        tree_.MergeChildren(dir, none);
    }
}

void TRemoteLister::ListNextDirectory()
{
    if (!pending_.empty()) {
        listing_ = true;
        QString mask = ListedDirectoryPath(site_, pending_.front());
        // The trailing "/" is dropped for the mask, except for the root path "/" itself.
        if (mask.size() > 1 && mask.endsWith(QLatin1Char('/')))
            mask.chop(1);
        ftp_.SetFileMask(mask);
        ftp_.List();
        return;
    }
    listing_ = false;
    // The record is written only when the queue runs dry, never after a stopped walk.
    SaveDirRecord(tree_, site_.RdrFileName(), RemoteRecordKind, site_);
    if (OnComplete)
        OnComplete(*this);
}

void TRemoteLister::TreeRemoving(const TTreeNode *removed)
{
    if (!removed) {
        pending_.clear();
        links_.clear();
        return;
    }
    // The null test keeps the base entry, which belongs to no subtree, and avoids calling IsWithin
    // on it.
    std::erase_if(pending_, [removed](TTreeNode *n) { return n && n->IsWithin(removed); });
    links_.removeIf([removed](const auto &entry) { return entry.key()->IsWithin(removed); });
}
