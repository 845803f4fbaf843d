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
    QString target = linkText;
    if (target.startsWith(QLatin1String("->")))
        target = target.mid(2);
    target = target.trimmed();
    if (target.isEmpty())
        return false;
    if (target.startsWith(QLatin1Char('/'))) {
        QString t = target;
        if (!t.endsWith(QLatin1Char('/')))
            t += QLatin1Char('/');
        return listedPath.startsWith(t);
    }
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            return false;
    return true;
}

} // namespace

QString ListedDirectoryPath(const TSiteInfo &site, const TTreeNode *listed)
{
    if (!listed || !listed->Data())
        return site.RemotePath();
    QString path = listed->Data()->DirPath + listed->Text();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void AddListingEntries(TFileTree &tree, const TSiteInfo &site, const QSet<QString> &skipKeys,
                       TTreeNode *listed, const QStringList &directories,
                       const TMFtpFileInfoList &directoryInfos, const QStringList &files,
                       const TMFtpFileInfoList &fileInfos, std::deque<TTreeNode *> &pendingDirs,
                       QHash<const TTreeNode *, TListedLink> *links)
{
    const QString dirPath = ListedDirectoryPath(site, listed);
    const QString relPath = dirPath.mid(site.RemotePath().size());
    auto add = [&](const QString &name, bool isDirectory, qint64 size, const QString &date) {
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = name;
        info->IsDirectory = isDirectory;
        info->Size = size;
        info->DateText = date;
        info->DirPath = dirPath;
        info->RelPath = relPath;
        TTreeNode *node = tree.Add(listed, std::move(info), ImgFile, ImgFile);
        SetNodeImages(node, IsSkippedRemote(skipKeys, node) ? TEntryOrigin::Skipped
                                                             : TEntryOrigin::Own);
        return node;
    };
    for (int row = 0; row < directories.size(); ++row) {
        const QString &name = directories[row];
        if (!IsSafeEntryName(name))
            continue;
        TTreeNode *node = add(name, true, 0, QString());
        const QString link = directoryInfos.Cell(row, ficLink);
        if (LinksToAncestor(link, dirPath + name + QLatin1Char('/')))
            continue;
        pendingDirs.push_back(node);
        if (links && !link.isEmpty())
            links->insert(node, {link, directoryInfos.Cell(row, ficSize), directoryInfos.Cell(row, ficDate)});
    }
    for (int row = 0; row < files.size(); ++row) {
        const QString &name = files[row];
        if (!IsSafeEntryName(name))
            continue;
        add(name, false, fileInfos.Cell(row, ficSize).trimmed().toLongLong(),
            fileInfos.Cell(row, ficDate));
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
    return entries.size() == 1 && entries.front().startsWith(QLatin1Char('l'))
           && entries.front().endsWith(QLatin1Char(' ') + link.trimmed());
}

void TurnLinkIntoFile(TTreeNode *node, const TListedLink &link, const QSet<QString> &skipKeys)
{
    TMyFtpFileInfo *info = node->Data();
    info->IsDirectory = false;
    info->Size = link.size.trimmed().toLongLong();
    info->DateText = link.date;
    SetNodeImages(node, IsSkippedRemote(skipKeys, node) ? TEntryOrigin::Skipped : TEntryOrigin::Own);
}

TRemoteLister::TRemoteLister(TMFtp &ftp, TFileTree &remoteTree, TSiteInfo &site)
    : ftp_(ftp), tree_(remoteTree), site_(site)
{
}

void TRemoteLister::Start(const QString &loginDir)
{
    tree_.Clear();
    pending_.clear();
    links_.clear();
    pending_.push_back(nullptr);
    if (site_.RemotePath().isEmpty())
        site_.remotedir = loginDir;
    skipKeys_ = RemoteSkipKeys(site_.skipremotefiles);
    listing_ = true;
    ftp_.SetFileMask(site_.RemotePath());
    ftp_.List();
}

void TRemoteLister::ListingDone(bool continueWalk)
{
    if (!listing_)
        return;
    if (!pending_.empty()) {
        TTreeNode *listed = pending_.front();
        pending_.pop_front();
        const auto link = links_.constFind(listed);
        if (link != links_.cend()
            && (!ftp_.Succeeded() || ListsTheLinkItself(ftp_.ListingLines(), link->link)))
            TurnLinkIntoFile(listed, *link, skipKeys_);
        else if (ftp_.Succeeded())
            AddListingEntries(tree_, site_, skipKeys_, listed, ftp_.Directories(),
                              ftp_.DirectoryInfos(), ftp_.Files(), ftp_.FileInfos(), pending_,
                              &links_);
        links_.remove(listed);
    }
    if (continueWalk)
        ListNextDirectory();
    else
        listing_ = false;
}

void TRemoteLister::ListNextDirectory()
{
    if (!pending_.empty()) {
        listing_ = true;
        QString mask = ListedDirectoryPath(site_, pending_.front());
        if (mask.size() > 1 && mask.endsWith(QLatin1Char('/')))
            mask.chop(1);
        ftp_.SetFileMask(mask);
        ftp_.List();
        return;
    }
    listing_ = false;
    tree_.Sort();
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
    std::erase_if(pending_, [removed](TTreeNode *n) { return n && n->IsWithin(removed); });
    links_.removeIf([removed](const auto &entry) { return entry.key()->IsWithin(removed); });
}
