/*
 * Builds a synthetic site for the benchmarks. MakeShape lays out directory and file paths with
 * parent indexes and sizes. WriteSite puts that shape on disk, and MakeListings turns it into
 * UNIX-style listing lines keyed by parent directory. BuildServerTree parses those lines into a
 * tree breadth-first, so disk and listings come from the same paths.
 */
#include "generated_site.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser.h"
#include "settings/site_info.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/file_tree.h"
#include "sync/tree/remote_listing.h"

#include <QDate>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

TSiteShape MakeShape(int fileCount, int dirCount)
{
    TSiteShape s;
    const int tops = std::max(1, dirCount / 50);
    const char *exts[] = { ".html", ".css", ".js", ".png", ".jpg", ".htm", ".txt", ".gif" };
    char buf[64];
    for (int i = 0; i < dirCount; ++i) {
        // Level 2 under the top directories, then level 3 under those.
        int parent = -1;
        // Each parent index is below i, so s.dirs[parent] already exists. E.g. with dirCount 5000:
        // tops is 100 and level2 is 2450; i = 100 goes under 0, i = 2549 under 49, and i = 2550
        // under 100, the first level-2 directory.
        const int level2 = std::max(1, (dirCount - tops) / 2);
        if (i >= tops) {
            const int k = i - tops;
            parent = k < level2 ? k % tops : tops + (k - level2) % level2;
        }
        // Every seventh directory and every eleventh file gets a capitalised name.
        std::snprintf(buf, sizeof buf, (i % 7 == 0) ? "Dir_%05d" : "dir%05d", i);
        s.dirs.push_back((parent < 0 ? std::string() : s.dirs[size_t(parent)]) + buf + "/");
        s.dirParent.push_back(parent);
    }
    for (int j = 0; j < fileCount; ++j) {
        const int d = j % dirCount;
        std::snprintf(buf, sizeof buf, (j % 11 == 0) ? "Page-%06d%s" : "page_%06d%s", j,
                      exts[j % 8]);
        s.files.push_back(s.dirs[size_t(d)] + buf);
        s.fileDir.push_back(d);
        // Sizes stay below 512, within the fill buffer WriteSite writes from; e.g. j = 20 gives
        // 740 % 512 = 228.
        s.fileSize.push_back((j * 37) % 512);
    }
    return s;
}

void WriteSite(const TSiteShape &s, const std::string &root)
{
    // Plain mkdir suffices because parents precede children in s.dirs; an existing directory is
    // accepted, and any other error ends the process.
    for (const std::string &d : s.dirs)
        if (mkdir((root + d).c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(d.c_str());
            std::exit(1);
        }
    std::string fill(512, 'x');
    for (size_t j = 0; j < s.files.size(); ++j) {
        const int fd = ::open((root + s.files[j]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(s.files[j].c_str());
            std::exit(1);
        }
        if (::write(fd, fill.data(), size_t(s.fileSize[j])) < 0)
            std::perror("write");
        ::close(fd);
    }
}

QHash<QString, QStringList> MakeListings(const TSiteShape &s, qint64 &lineCount, int changedEvery)
{
    QHash<QString, QStringList> listings;
    lineCount = 0;
    char line[256];
    auto nameOf = [](const std::string &path) {
        std::string p = path;
        if (!p.empty() && p.back() == '/')
            p.pop_back();
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    auto dirKey = [&](int d) {
        return d < 0 ? QString() : QString::fromStdString(s.dirs[size_t(d)]);
    };
    for (size_t i = 0; i < s.dirs.size(); ++i) {
        std::snprintf(line, sizeof line, "drwxr-xr-x    2 1002     1002         4096 Jan 01  2030 %s",
                      nameOf(s.dirs[i]).c_str());
        // Each line goes into its parent's listing; top-level entries go under the empty key.
        listings[dirKey(s.dirParent[i])].append(QString::fromLatin1(line));
        ++lineCount;
    }
    for (size_t j = 0; j < s.files.size(); ++j) {
        // E.g. changedEvery 100 marks files 50, 150, 250 and so on, whose listed size is one byte
        // more than on disk.
        const bool changed = changedEvery > 0 && j % size_t(changedEvery) == size_t(changedEvery / 2);
        const qint64 size = s.fileSize[j] + (changed ? 1 : 0);
        std::snprintf(line, sizeof line, "-rw-r--r--    1 1002     1002     %8lld Jan 01  2030 %s",
                      static_cast<long long>(size), nameOf(s.files[j]).c_str());
        listings[dirKey(s.fileDir[j])].append(QString::fromLatin1(line));
        ++lineCount;
    }
    return listings;
}

namespace {

struct TParsedListing
{
    QStringList directories;
    TMFtpFileInfoList directoryInfos;
    QStringList files;
    TMFtpFileInfoList fileInfos;
};

} // namespace

void BuildServerTree(TFileTree &tree, const TSiteInfo &site, const QHash<QString, QStringList> &listings)
{
    // A fixed today keeps the parse independent of the day the benchmark runs.
    const QDate today(2026, 12, 12);
    const QSet<QString> skipKeys = RemoteSkipKeys(site.skipremotefiles);
    // The queue starts with nullptr for the root. Each node's listing is looked up by NodePath, so
    // the keys MakeListings builds must match that form; lines that fail to parse are dropped.
    std::deque<TTreeNode *> pending { nullptr };
    while (!pending.empty()) {
        TTreeNode *listed = pending.front();
        TParsedListing p;
        for (const QString &line : listings.value(listed ? NodePath(listed) : QString())) {
            TMFtpListEntry entry;
            if (ParseListingLine(ftpstUNIX, line, today, entry))
                AddListingEntry(entry, p.directories, p.directoryInfos, p.files, p.fileInfos);
        }
        AddListingEntries(tree, site, skipKeys, listed, p.directories, p.directoryInfos, p.files,
                          p.fileInfos, pending);
        pending.pop_front();
    }
    tree.Sort();
}
