#include "sync/tree/local_scan.h"

#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace {

// The last write of a file as "yyyy/MM/dd HH:mm" in local time. QFileInfo's
// local times look the time zone up again for every file; localtime_r after
// the one tzset of a scan does not, and gives the same text.
QString LocalDateText(const QFileInfo &found)
{
    struct stat st {};
    tm local {};
    if (::stat(QFile::encodeName(found.filePath()).constData(), &st) == 0
        && localtime_r(&st.st_mtim.tv_sec, &local) && local.tm_year >= -1900 && local.tm_year < 8100) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min);
        return QString::fromLatin1(text);
    }
    return found.lastModified().toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

class TScanner
{
public:
    TScanner(TFileTree &tree, const TSiteInfo &site, QStringList *leftOut, const std::atomic<bool> *cancel)
        : tree_(tree), site_(site), leftOut_(leftOut), cancel_(cancel)
    {
    }

    // Adds every entry of current below parent. overlay: merge into nodes
    // found by the mirror scan instead of adding blindly.
    void Directory(const QString &base, const QString &currentIn, TTreeNode *parent,
                   TEntryOrigin origin, bool overlay)
    {
        if (cancel_ && cancel_->load(std::memory_order_relaxed))
            return;
        const QString current = withSlash(currentIn);
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (canonical.isEmpty() || onPath_.contains(canonical))
            return;
        onPath_.insert(canonical);
        const QString relDir = current.mid(base.size());
        QDirIterator it(current, QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo found = it.fileInfo();
            const QString name = found.fileName();
            if (!IsSafeEntryName(name)) {
                // Left out, but not unsaid: unless a rule would skip it anyway.
                const bool skipped = site_.IsSkippedEntry(relDir, name, found.isDir());
                if (leftOut_ && !skipped && (found.isDir() || found.isFile()) && !leftOut_->contains(current + name))
                    leftOut_->append(current + name);
                continue;
            }
            if (found.isDir()) {
                if (found.isSymLink() && onPath_.contains(found.canonicalFilePath()))
                    continue;
                if (site_.IsSkippedEntry(relDir, name, true))
                    continue;
                TTreeNode *node = Place(found, current, relDir, parent, origin, overlay);
                Directory(base, current + name, node, origin, overlay);
            } else if (found.isFile()) {
                if (site_.IsSkippedEntry(relDir, name, false))
                    continue;
                Place(found, current, relDir, parent, origin, overlay);
            }
        }
        onPath_.remove(canonical);
    }

private:
    TTreeNode *Place(const QFileInfo &found, const QString &current, const QString &relDir,
                     TTreeNode *parent, TEntryOrigin origin, bool overlay)
    {
        auto entry = MakeLocalEntry(found, current, relDir);
        if (overlay) {
            TTreeNode *node = tree_.FindChild(parent, entry->FileName);
            // Only entries of the mirror directory are replaced; an own
            // entry never replaces another own entry.
            if (node && node->Origin() == TEntryOrigin::Mirror) {
                const bool isDir = entry->IsDirectory;
                tree_.SetText(node, entry->FileName);
                node->SetData(std::move(entry));
                node->SetOrigin(TEntryOrigin::Own);
                if (!isDir)
                    while (node->ChildCount() > 0)
                        tree_.Remove(node->Child(node->ChildCount() - 1));
                return node;
            }
        }
        return tree_.Add(parent, std::move(entry), origin);
    }

    TFileTree &tree_;
    const TSiteInfo &site_;
    QStringList *leftOut_; // paths of entries whose names cannot be sent, or nullptr
    QSet<QString> onPath_; // canonical directories being scanned, against link loops
    const std::atomic<bool> *cancel_; // a worker's stop request, or nullptr
};

} // namespace

std::unique_ptr<TMyFtpFileInfo> MakeLocalEntry(const QFileInfo &found, const QString &current,
                                               const QString &relDir)
{
    auto entry = std::make_unique<TMyFtpFileInfo>();
    entry->FileName = found.fileName();
    entry->IsDirectory = found.isDir();
    entry->Size = entry->IsDirectory ? 0 : found.size();
    entry->DateText = LocalDateText(found);
    entry->DirPath = current;
    entry->RelPath = relDir;
    return entry;
}

bool ScanLocalTree(TFileTree &tree, const TSiteInfo &site)
{
    return ScanLocalTree(tree, site, nullptr);
}

bool ScanLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable)
{
    TFileTree fresh;
    const bool scanMirror = BuildLocalTree(fresh, site, unsendable);
    tree.Merge(fresh);
    return scanMirror;
}

bool BuildLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable)
{
    return BuildLocalTree(tree, site, unsendable, nullptr);
}

bool BuildLocalTree(TFileTree &tree, const TSiteInfo &site, QStringList *unsendable,
                    const std::atomic<bool> *cancel)
{
    tree.Clear();
    if (unsendable)
        unsendable->clear();
    // The zone as it is now, for every date of this scan.
    tzset();
    // A mirror site that no longer exists (or names no directory) must not
    // leave the tree empty: an empty tree compares as "delete everything".
    const QString mirrorDir = site.mirrorsite.isEmpty() ? QString() : withSlash(site.MirrorLocalDir());
    const bool scanMirror = !mirrorDir.isEmpty();
    const QString base = scanMirror ? mirrorDir : site.LocalPath();
    if (base.isEmpty())
        return scanMirror;
    TScanner scanner(tree, site, unsendable, cancel);
    scanner.Directory(base, base, nullptr, scanMirror ? TEntryOrigin::Mirror : TEntryOrigin::Own,
                      false);
    const QString own = site.LocalPath();
    if (scanMirror && !own.isEmpty())
        scanner.Directory(own, own, nullptr, TEntryOrigin::Own, true);
    tree.Sort();
    return scanMirror;
}

bool LocalTreeChanged(const TFileTree &localTree, const TSiteInfo &site)
{
    TFileTree fresh;
    BuildLocalTree(fresh, site);
    return LocalTreeDiffers(localTree, fresh);
}

bool LocalTreeDiffers(const TFileTree &localTree, const TFileTree &fresh)
{
    if (fresh.Count() != localTree.Count())
        return true;
    const auto a = fresh.PreOrder();
    const auto b = localTree.PreOrder();
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k]->Text() != b[k]->Text()) // names differing in case are different files here
            return true;
        const qint64 sa = a[k]->Data() ? a[k]->Data()->Size : 0;
        const qint64 sb = b[k]->Data() ? b[k]->Data()->Size : 0;
        if (sa != sb)
            return true;
    }
    return false;
}
