// Engine scale benchmark: times the engine's steps on a generated site.
//
// A site of --files files in --dirs directories (default 100,000 in 5,000)
// is written to a temporary directory; then each step the publishing road
// takes is run once and timed: local scan (plain and with a mirror-site
// overlay), saving and loading the ".ldr" and ".rdr" records, parsing the
// server's listing lines and building the server tree from them, compares
// against the server tree and against the record, the compare of a first
// publish (every entry queued), a second compare over that full list (the
// duplicate checks of AddJob), SaveJobList / LoadJobList and RelinkJobs.
//
// Each row shows wall and CPU milliseconds, CPU nanoseconds per item and the
// process's peak RSS so far. Running it at a few sizes (see
// bench/run-engine-scale) shows whether a step grows faster than the site:
// ns/item stays flat for O(n) and grows slowly for O(n log n).
//
// Everything happens in a temporary SITEWARD_HOME; nothing of the user's is
// read or written.

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"
#include "sync/tree/local_scan.h"
#include "sync/tree/remote_listing.h"
#include "sync/run/upload_run_rules.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TUsage
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

qint64 CpuNs()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return (qint64(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000000LL
           + (qint64(ru.ru_utime.tv_usec) + ru.ru_stime.tv_usec) * 1000LL;
}

double PeakRssMb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0; // ru_maxrss is in KiB on Linux
}

QElapsedTimer g_wall;

struct TRow
{
    std::string name;
    qint64 items;
    double wallMs;
    double cpuMs;
    double rssMb;
    std::string note;
};
std::vector<TRow> g_rows;

// Runs fn once and records its wall and CPU time. fn returns the number of
// items it handled (for ns/item) and may fill note.
void Step(const char *name, const std::function<qint64(std::string &)> &fn)
{
    std::string note;
    const qint64 w0 = g_wall.nsecsElapsed();
    const qint64 c0 = CpuNs();
    const qint64 items = fn(note);
    const qint64 c1 = CpuNs();
    const qint64 w1 = g_wall.nsecsElapsed();
    TRow row { name, items, (w1 - w0) / 1e6, (c1 - c0) / 1e6, PeakRssMb(), note };
    std::printf("%-34s %9lld %10.1f %10.1f %9.0f %8.1f  %s\n", row.name.c_str(),
                static_cast<long long>(row.items), row.wallMs, row.cpuMs,
                row.items > 0 ? row.cpuMs * 1e6 / double(row.items) : 0.0, row.rssMb,
                row.note.c_str());
    std::fflush(stdout);
    g_rows.push_back(row);
}

double CpuOf(const char *name)
{
    for (const TRow &r : g_rows)
        if (r.name == name)
            return r.cpuMs;
    return 0;
}

// ---- the generated site ----------------------------------------------------

struct TSiteShape
{
    std::vector<std::string> dirs;  // relative paths with trailing "/"
    std::vector<int> dirParent;     // index into dirs, -1 for a root directory
    std::vector<std::string> files; // relative paths
    std::vector<int> fileDir;       // index into dirs
    std::vector<qint64> fileSize;
};

// Directories up to three deep: a fiftieth of them at the root, half of the
// rest under those and half one level further; files round-robin over the
// directories, names mixed in case so the case-blind order matters.
TSiteShape MakeShape(int fileCount, int dirCount)
{
    TSiteShape s;
    const int tops = std::max(1, dirCount / 50);
    const char *exts[] = { ".html", ".css", ".js", ".png", ".jpg", ".htm", ".txt", ".gif" };
    char buf[64];
    for (int i = 0; i < dirCount; ++i) {
        // Level 2 under the top directories, then level 3 under those.
        int parent = -1;
        const int level2 = std::max(1, (dirCount - tops) / 2);
        if (i >= tops) {
            const int k = i - tops;
            parent = k < level2 ? k % tops : tops + (k - level2) % level2;
        }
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
        s.fileSize.push_back((j * 37) % 512);
    }
    return s;
}

void WriteSite(const TSiteShape &s, const std::string &root)
{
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

// The LIST reply vsftpd would give for each directory ("" is the base), one
// file in a hundred with another size so the compare has work to do.
QHash<QString, QStringList> MakeListings(const TSiteShape &s, qint64 &lineCount)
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
        listings[dirKey(s.dirParent[i])].append(QString::fromLatin1(line));
        ++lineCount;
    }
    for (size_t j = 0; j < s.files.size(); ++j) {
        const qint64 size = s.fileSize[j] + (j % 100 == 50 ? 1 : 0);
        std::snprintf(line, sizeof line, "-rw-r--r--    1 1002     1002     %8lld Jan 01  2030 %s",
                      static_cast<long long>(size), nameOf(s.files[j]).c_str());
        listings[dirKey(s.fileDir[j])].append(QString::fromLatin1(line));
        ++lineCount;
    }
    return listings;
}

struct TParsedListing
{
    QStringList directories;
    TMFtpFileInfoList directoryInfos;
    QStringList files;
    TMFtpFileInfoList fileInfos;
};

void ResetMarks(TFileTree &tree)
{
    tree.Walk([](TTreeNode *n, int) { n->SetMark(MarkNone); });
}

int ParseArg(int argc, char **argv, const char *flag, int def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return std::atoi(argv[i + 1]);
    return def;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("Usage: engine_scale [--files N] [--dirs D]\n"
                        "Times the engine's steps on a generated site of N files in D\n"
                        "directories (default 100000 in 5000) in a temporary directory.\n");
            return 0;
        }
    const int fileCount = ParseArg(argc, argv, "--files", 100000);
    const int dirCount = std::max(1, ParseArg(argc, argv, "--dirs", fileCount / 20));

    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "engine_scale: no temporary directory\n");
        return 1;
    }
    qputenv("SITEWARD_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("cache"))));
    QCoreApplication app(argc, argv);
    ResetProgramPaths();
    QDir().mkpath(SiteDir());

    const QString siteRoot = tmp.filePath(QStringLiteral("site")) + QLatin1Char('/');
    QDir().mkpath(siteRoot);
    g_wall.start();

    std::printf("engine_scale: %d files in %d directories\n", fileCount, dirCount);
    std::printf("%-34s %9s %10s %10s %9s %8s\n", "step", "items", "wall ms", "cpu ms",
                "ns/item", "peak MB");

    TSiteShape shape;
    Step("generate site on disk", [&](std::string &) {
        shape = MakeShape(fileCount, dirCount);
        WriteSite(shape, siteRoot.toStdString());
        return qint64(shape.files.size() + shape.dirs.size());
    });

    // The defaults a new site gets, pointed at the generated directory.
    TSiteInfo site;
    site.Load(QStringLiteral("bench"));
    site.localdir = siteRoot;
    site.remotedir = QStringLiteral("/www/");
    site.Save();

    TFileTree local;
    Step("local scan", [&](std::string &note) {
        ScanLocalTree(local, site);
        note = std::to_string(local.Count()) + " nodes";
        return qint64(local.Count());
    });

    // ---- local record ----
    const QString ldr = site.LdrFileName();
    Step("save .ldr", [&](std::string &note) {
        note = SaveDirRecord(local, ldr, LocalRecordKind, site) ? "" : "FAILED";
        return qint64(local.Count());
    });
    {
        TFileTree loaded;
        Step("load .ldr", [&](std::string &note) {
            const bool ok = LoadDirRecord(loaded, ldr, site);
            note = ok && loaded.Count() == local.Count() ? "" : "MISMATCH";
            return qint64(loaded.Count());
        });
    }

    // ---- server listings ----
    qint64 lineCount = 0;
    QHash<QString, QStringList> listings = MakeListings(shape, lineCount);
    shape = TSiteShape(); // only the disk and the listings are needed from here
    QHash<QString, TParsedListing> parsed;
    const QDate today(2026, 12, 12);
    Step("parse listing lines", [&](std::string &note) {
        qint64 bad = 0;
        for (auto it = listings.cbegin(); it != listings.cend(); ++it) {
            TParsedListing &p = parsed[it.key()];
            for (const QString &line : it.value()) {
                TMFtpListEntry entry;
                if (ParseListingLine(ftpstUNIX, line, today, entry))
                    AddListingEntry(entry, p.directories, p.directoryInfos, p.files, p.fileInfos);
                else
                    ++bad;
            }
        }
        if (bad)
            note = std::to_string(bad) + " lines REJECTED";
        return lineCount;
    });

    TFileTree remote;
    const QSet<QString> skipKeys = RemoteSkipKeys(site.skipremotefiles);
    Step("build server tree from listings", [&](std::string &note) {
        // Breadth-first, as the lister walks the server.
        std::deque<TTreeNode *> pending { nullptr };
        while (!pending.empty()) {
            TTreeNode *listed = pending.front();
            const QString key = listed ? NodePath(listed) : QString();
            const TParsedListing &p = parsed[key];
            AddListingEntries(remote, site, skipKeys, listed, p.directories, p.directoryInfos,
                              p.files, p.fileInfos, pending);
            pending.pop_front();
        }
        remote.Sort();
        note = std::to_string(remote.Count()) + " nodes";
        return qint64(remote.Count());
    });
    // A real run holds one listing at a time.
    listings.clear();
    parsed.clear();

    const QString rdr = site.RdrFileName();
    Step("save .rdr", [&](std::string &note) {
        note = SaveDirRecord(remote, rdr, RemoteRecordKind, site) ? "" : "FAILED";
        return qint64(remote.Count());
    });
    {
        TFileTree loaded;
        Step("load .rdr", [&](std::string &note) {
            const bool ok = LoadDirRecord(loaded, rdr, site);
            note = ok && loaded.Count() == remote.Count() ? "" : "MISMATCH";
            return qint64(loaded.Count());
        });
    }

    // ---- compares ----
    TJobList jobs;
    Step("compare against server tree", [&](std::string &note) {
        QFile::remove(ldr); // no record yet: the server tree is the target
        const TCompareOutcome out = CompareUp(site, local, remote, jobs);
        note = std::to_string(jobs.Count()) + " jobs" + (out.AgainstRecord ? " (record!)" : "")
               + (out.RecordSaved ? ", .ldr saved" : ", .ldr NOT saved");
        return qint64(local.Count() + remote.Count());
    });

    jobs.Clear();
    ResetMarks(local);
    ResetMarks(remote);
    Step("compare against .ldr record", [&](std::string &note) {
        const TCompareOutcome out = CompareUp(site, local, remote, jobs);
        note = std::to_string(jobs.Count()) + " jobs"
               + (out.AgainstRecord ? "" : " (record NOT used)")
               + (out.RecordSaved ? ", .ldr saved" : ", .ldr NOT saved");
        return qint64(local.Count());
    });

    // A first publish: an empty server, every local entry queued.
    jobs.Clear();
    ResetMarks(local);
    TFileTree emptyRemote;
    Step("compare, first publish (all new)", [&](std::string &note) {
        QFile::remove(ldr);
        CompareUp(site, local, emptyRemote, jobs);
        note = std::to_string(jobs.Count()) + " jobs";
        return qint64(jobs.Count());
    });
    Step("compare again over full job list", [&](std::string &note) {
        // Every AddJob meets an existing job for its path.
        QFile::remove(ldr);
        ResetMarks(local);
        CompareUp(site, local, emptyRemote, jobs);
        note = std::to_string(jobs.Count()) + " jobs";
        return qint64(jobs.Count());
    });

    // The road of a publish with no change ends here: scan, server tree
    // from its record, compare against the local record, record rewritten.
    const double roadRssMb = PeakRssMb();

    // ---- the upload list file ----
    const QString lst = site.LstFileName();
    Step("SaveJobList", [&](std::string &note) {
        note = SaveJobList(jobs, lst) ? "" : "FAILED";
        return qint64(jobs.Count());
    });
    TJobList loadedJobs;
    Step("LoadJobList", [&](std::string &note) {
        LoadJobList(loadedJobs, lst);
        note = loadedJobs.Count() == jobs.Count() ? "" : "MISMATCH";
        return qint64(loadedJobs.Count());
    });
    Step("RelinkJobs", [&](std::string &note) {
        RelinkJobs(loadedJobs, site, local, remote);
        int linked = 0;
        for (int i = 0; i < loadedJobs.Count(); ++i)
            linked += loadedJobs.At(i)->LocalNode != nullptr;
        note = std::to_string(linked) + " linked to local nodes";
        return qint64(loadedJobs.Count());
    });
    loadedJobs.Clear();

    // ---- the upload run's bookkeeping per finished job ----
    // The run picks the next job after each one finishes. Finished jobs stay
    // in the list (successjob off, the default), so a pick that started from
    // the top would pass every finished job again: O(n) per pick, O(n^2) per
    // run. The run keeps a cursor instead; a whole run's picks are timed.
    const qint64 jobCount = jobs.Count();
    Step("upload run: every job picked", [&](std::string &note) {
        qint64 picks = 0;
        int cursor = 0;
        const int limit = AttemptLimit(site);
        while (TUploadJob *job = NextEligibleJob(jobs, limit, site.neverdel, cursor)) {
            job->State = JobDone;
            ++picks;
        }
        note = "NextEligibleJob with the run's cursor (sync/run/upload_run_rules.cpp)";
        return picks;
    });
    // The pending count shown in the window is refreshed with the coalesced
    // list saves, at most once a second, not after every job.
    for (qint64 i = 0; i < jobCount; ++i)
        jobs.At(int(i))->State = JobWaiting;
    const int recounts = 100;
    Step("status recount x100 (full list)", [&](std::string &note) {
        qint64 sink = 0;
        for (int i = 0; i < recounts; ++i)
            sink += CountPendingJobs(jobs).Files;
        note = std::string("CountPendingJobs (sync/jobs/job.cpp), at most once a second in a run")
               + (sink < 0 ? "!" : "");
        return qint64(recounts);
    });
    jobs.Clear();

    // ---- mirror-site overlay: every own entry also exists in the mirror ----
    {
        TSiteInfo mirror;
        mirror.Load(QStringLiteral("benchmirror"));
        mirror.localdir = siteRoot;
        mirror.remotedir = QStringLiteral("/mirror/");
        mirror.Save();
        site.mirrorsite = QStringLiteral("benchmirror");
        TFileTree overlaid;
        Step("local scan with mirror overlay", [&](std::string &note) {
            ScanLocalTree(overlaid, site);
            note = std::to_string(overlaid.Count()) + " nodes";
            return qint64(overlaid.Count());
        });
        site.mirrorsite.clear();
    }

    // The compare loads the record it compares with and rewrites it, so
    // its row already holds the record save of a real run.
    const double total = CpuOf("local scan") + CpuOf("compare against .ldr record");
    std::printf("\nscan + compare against record (incl. .ldr load and save): %.0f ms CPU"
                " (target < 2000)\n", total);
    std::printf("peak RSS through scan, records and compares: %.1f MB (target < 300)\n",
                roadRssMb);
    std::printf("peak RSS of the whole run (with %d-job lists held twice): %.1f MB\n",
                fileCount + dirCount, PeakRssMb());
    return 0;
}
