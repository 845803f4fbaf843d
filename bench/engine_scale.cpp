// Engine scale benchmark: times the engine's steps on a generated site.
//
// A site of --files files in --dirs directories (default 100,000 in 5,000)
// is written to a temporary directory; then each step the publishing road
// takes is run once and timed: local scan (plain and with a mirror-site
// overlay), saving and loading the ".ldr" and ".rdr" records, parsing the
// server's listing lines and building the server tree from them, compares
// against the server tree and against the record, the compare of a first
// publish (every entry queued), a second compare over that full list (the
// duplicate checks of AddJob), SaveJobList / LoadJobList, RelinkJobs, and
// the message pane's lines of a publish.
//
// Each row shows wall and CPU milliseconds, CPU nanoseconds per item and the
// process's peak RSS so far. Running it at a few sizes (see
// bench/run-engine-scale) shows whether a step grows faster than the site:
// ns/item stays flat for O(n) and grows slowly for O(n log n).
//
// Everything happens in a temporary SITEWARD_HOME; nothing of the user's is
// read or written.

#include "generated_site.h"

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
#include "sync/report/message_log.h"
#include "sync/run/upload_run_rules.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

    // ---- message pane: the commands and replies of one upload per file ----
    {
        const QStringList exchange = {
            QStringLiteral("TYPE I"), QStringLiteral("200 Switching to Binary mode.\r\n"),
            QStringLiteral("PASV"), QStringLiteral("227 Entering Passive Mode (127,0,0,1,87,8).\r\n"),
            QStringLiteral("STOR "), QStringLiteral("150 Ok to send data.\r\n"),
            QStringLiteral("226 Transfer complete.\r\n")};
        TMessageLog pane;
        qint64 shown = 0;
        pane.OnLine = [&](TMessageLog *, const TMessageLine &line) { shown += line.Text.size(); };
        Step("message pane: 7 lines per file", [&](std::string &note) {
            for (int i = 0; i < fileCount; ++i) {
                for (const QString &message : exchange)
                    pane.AddMessage(message.size() == 5 ? message + QString::number(i) + QStringLiteral(".html")
                                                        : message);
            }
            note = "TMessageLog::AddMessage (sync/report/message_log.cpp), window or CLI not included";
            return qint64(pane.Lines().size()) + (shown < 0 ? 1 : 0);
        });
    }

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
