#include "sync/tree/local_scan.h"

#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The last write of a file as "yyyy/MM/dd HH:mm" in local time. QFileInfo's
// local times look the time zone up again for every file; localtime_r after
// the one tzset of a scan does not, and gives the same text.
QString LocalDateText(const struct stat &st, const QString &dir, const QString &name)
{
    tm local {};
    if (localtime_r(&st.st_mtim.tv_sec, &local) && local.tm_year >= -1900 && local.tm_year < 8100) {
        // Every field has a fixed width here (the year is 0..9999), so the
        // text is put together by hand: this runs once per scanned file.
        const int year = local.tm_year + 1900;
        char16_t text[16];
        const auto put2 = [&text](int at, int value) {
            text[at] = char16_t(u'0' + value / 10);
            text[at + 1] = char16_t(u'0' + value % 10);
        };
        put2(0, year / 100);
        put2(2, year % 100);
        text[4] = u'/';
        put2(5, local.tm_mon + 1);
        text[7] = u'/';
        put2(8, local.tm_mday);
        text[10] = u' ';
        put2(11, local.tm_hour);
        text[13] = u':';
        put2(14, local.tm_min);
        return QString(reinterpret_cast<const QChar *>(text), 16);
    }
    return QFileInfo(dir + name).lastModified().toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// An entry of a directory being read. The type and size are those of what
// a link points to, as for QFileInfo; an entry that cannot be looked at
// (a dangling link) is neither a file nor a directory.
struct TFoundEntry
{
    QString Name;
    struct stat Stat {};
    bool Found = false;
    bool Link = false;
    bool IsDir() const { return Found && S_ISDIR(Stat.st_mode); }
    bool IsFile() const { return Found && S_ISREG(Stat.st_mode); }
};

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
        // Read through a handle of the directory itself: one lookup of
        // each entry by its name, not of the whole path.
        DIR *dir = ::opendir(QFile::encodeName(current).constData());
        if (!dir)
            return;
        onPath_.insert(canonical);
        const QString relDir = current.mid(base.size());
        const int dirFd = ::dirfd(dir);
        while (const dirent *d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            TFoundEntry found;
            const size_t length = std::strlen(d->d_name);
            // A name of ASCII bytes alone reads the same in every file
            // name encoding: Latin-1 decodes it without the converter.
            const bool ascii = std::all_of(d->d_name, d->d_name + length,
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            found.Name = ascii ? QString::fromLatin1(d->d_name, qsizetype(length))
                               : QFile::decodeName(QByteArray::fromRawData(d->d_name, qsizetype(length)));
            // Looked up by the name as it converts back, so that a name
            // that does not survive the round trip is not found here
            // either, just as it would not be when it is uploaded. A name
            // of ASCII bytes alone always comes back as it was.
            const QByteArray encoded = ascii ? QByteArray::fromRawData(d->d_name, qsizetype(length))
                                             : QFile::encodeName(found.Name);
            found.Found = ::fstatat(dirFd, encoded.constData(), &found.Stat, 0) == 0;
            if (d->d_type == DT_LNK) {
                found.Link = true;
            } else if (d->d_type == DT_UNKNOWN) {
                struct stat own {};
                found.Link = ::fstatat(dirFd, encoded.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0
                             && S_ISLNK(own.st_mode);
            }
            Entry(base, current, relDir, found, parent, origin, overlay);
        }
        ::closedir(dir);
        onPath_.remove(canonical);
    }

private:
    void Entry(const QString &base, const QString &current, const QString &relDir, const TFoundEntry &found,
               TTreeNode *parent, TEntryOrigin origin, bool overlay)
    {
        const QString &name = found.Name;
        if (!IsSafeEntryName(name)) {
            // Left out, but not unsaid: unless a rule would skip it anyway.
            const bool skipped = site_.IsSkippedEntry(relDir, name, found.IsDir());
            if (leftOut_ && !skipped && (found.IsDir() || found.IsFile()) && !leftOut_->contains(current + name))
                leftOut_->append(current + name);
            return;
        }
        if (found.IsDir()) {
            if (found.Link && onPath_.contains(QFileInfo(current + name).canonicalFilePath()))
                return;
            if (site_.IsSkippedEntry(relDir, name, true))
                return;
            TTreeNode *node = Place(found, current, relDir, parent, origin, overlay);
            Directory(base, current + name, node, origin, overlay);
        } else if (found.IsFile()) {
            if (site_.IsSkippedEntry(relDir, name, false))
                return;
            Place(found, current, relDir, parent, origin, overlay);
        }
    }

    TTreeNode *Place(const TFoundEntry &found, const QString &current, const QString &relDir,
                     TTreeNode *parent, TEntryOrigin origin, bool overlay)
    {
        auto entry = std::make_unique<TMyFtpFileInfo>();
        entry->FileName = found.Name;
        entry->IsDirectory = found.IsDir();
        entry->Size = entry->IsDirectory ? 0 : qint64(found.Stat.st_size);
        entry->DateText = LocalDateText(found.Stat, current, found.Name);
        entry->DirPath = current;
        entry->RelPath = relDir;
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
