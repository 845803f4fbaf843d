// How long the run's steps hold up the event loop on a big site, on the
// synchronous road and on the worker road.
//
// A site of --files files in --dirs directories (default 100,000 in 5,000;
// --mirror adds a mirror site of the same shape under it) is written to a
// temporary SITEWARD_HOME. For each step the synchronous call is timed as a
// whole (it blocks for all of it); the worker road is timed by a 1 ms timer
// whose longest gap is the event loop's longest block while the step runs.
//
//   step           sync-ms   worker-longest-block-ms   worker-total-ms

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/run/upload_run.h"
#include "sync/tree/dir_record.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

void WriteSite(const QString &root, int files, int dirs)
{
    for (int d = 0; d < dirs; ++d)
        QDir().mkpath(QStringLiteral("%1dir%2/sub%3").arg(root).arg(d / 50).arg(d % 50));
    const QByteArray fill(512, 'x');
    for (int j = 0; j < files; ++j) {
        const int d = j % dirs;
        QFile file(QStringLiteral("%1dir%2/sub%3/%4_%5.html")
                       .arg(root)
                       .arg(d / 50)
                       .arg(d % 50)
                       .arg(j % 11 == 0 ? QStringLiteral("Page") : QStringLiteral("page"))
                       .arg(j));
        if (!file.open(QIODevice::WriteOnly))
            std::exit(1);
        file.write(fill.left((j * 37) % 512));
    }
}

double PeakRssMb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

// Runs start, then the event loop until done() holds; returns the longest
// gap between ticks of a 1 ms timer, and the whole time in total.
qint64 LongestBlock(const std::function<void()> &start, const std::function<bool()> &done, qint64 &total)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    start();
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.elapsed() - last);
    total = clock.elapsed();
    return longest;
}

// --worker-only: the synchronous road is skipped (its column shows 0), so
// the peak RSS is that of one window's run.
bool g_workerOnly = false;

qint64 Timed(const std::function<void()> &fn)
{
    QElapsedTimer clock;
    clock.start();
    fn();
    return clock.elapsed();
}

void Row(const char *step, const std::function<void()> &sync, const std::function<qint64(qint64 &)> &worker)
{
    const qint64 syncMs = g_workerOnly ? 0 : Timed(sync);
    qint64 totalMs = 0;
    const qint64 blockMs = worker(totalMs);
    std::printf("%-34s %8lld %12lld %10lld   peak RSS %.0f MB\n", step, (long long)syncMs, (long long)blockMs,
                (long long)totalMs, PeakRssMb());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    int files = 100000;
    int dirs = 5000;
    bool mirror = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--dirs") && i + 1 < argc)
            dirs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mirror"))
            mirror = true;
        else if (!std::strcmp(argv[i], "--worker-only"))
            g_workerOnly = true;
    }
    QTemporaryDir home;
    qputenv("SITEWARD_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QDir().mkpath(SiteDir());
    const QString own = home.path() + QStringLiteral("/own/");
    WriteSite(own, files, dirs);
    if (mirror) {
        const QString base = home.path() + QStringLiteral("/base/");
        WriteSite(base, files, dirs);
        TSiteInfo baseSite;
        baseSite.name = QStringLiteral("base");
        baseSite.localdir = base;
        baseSite.remotedir = QStringLiteral("/www/");
        baseSite.Save();
    }
    TSiteInfo site;
    site.name = QStringLiteral("big");
    site.localdir = own;
    site.remotedir = QStringLiteral("/www/");
    site.comparetype = 1;
    if (mirror)
        site.mirrorsite = QStringLiteral("base");
    site.Save();
    std::printf("%d files in %d directories%s\n%-34s %8s %12s %10s\n", files, dirs, mirror ? ", mirror overlay" : "",
                "step", "sync-ms", "worker-block", "worker-all");

    TUploadRun sync;
    TUploadRun worker;

    // Opening the site (scan, list, relink), with no list and then with a
    // list of every file (after a first-publish compare).
    Row("open: scan + list + relink", [&] { sync.LoadSite(site.name); }, [&](qint64 &total) {
        return LongestBlock([&] { worker.LoadSiteInBackground(site.name); }, [&] { return !worker.Busy(); }, total);
    });

    // First publish: every entry queued.
    Row("compare, first publish", [&] { sync.CompareUp(); }, [&](qint64 &total) {
        return LongestBlock([&] { worker.CompareUpInBackground(); }, [&] { return !worker.Busy(); }, total);
    });

    // Reopening with that list of every file.
    {
        TUploadRun syncAgain;
        TUploadRun workerAgain;
        Row("open with a full list", [&] { syncAgain.LoadSite(site.name); }, [&](qint64 &total) {
            return LongestBlock([&] { workerAgain.LoadSiteInBackground(site.name); },
                                [&] { return !workerAgain.Busy(); }, total);
        });
        // What the end of a listing does: the full list linked to the new
        // server tree. A window's run relinks in slices of 5,000 rows, one
        // turn each, and writes the list on a later turn (the coalesced
        // saves): its longest block is the longest slice.
        const QString rdr = home.path() + QStringLiteral("/listed.rdr");
        for (TUploadRun *run : {&syncAgain, &workerAgain}) {
            SaveDirRecord(run->LocalTree(), rdr, RemoteRecordKind, run->Site());
            LoadDirRecord(run->RemoteTree(), rdr, run->Site());
        }
        Row("relink after a listing (full list)", [&] { syncAgain.RelinkJobs(); }, [&](qint64 &total) {
            qint64 longest = 0;
            for (int row = 0; row < workerAgain.Jobs().Count();) {
                const qint64 slice = Timed([&] {
                    row = RelinkJobRows(workerAgain.Jobs(), workerAgain.Site(), workerAgain.LocalTree(),
                                        workerAgain.RemoteTree(), row, 5000);
                });
                longest = std::max(longest, slice);
                total += slice;
            }
            return longest;
        });
    }

    // Against a server tree that has every file, one in a hundred changed.
    for (TUploadRun *run : {&sync, &worker}) {
        run->Jobs().Clear();
        const QString rdr = home.path() + QStringLiteral("/server.rdr");
        SaveDirRecord(run->LocalTree(), rdr, RemoteRecordKind, run->Site());
        LoadDirRecord(run->RemoteTree(), rdr, run->Site());
        int n = 0;
        run->RemoteTree().Walk([&](TTreeNode *node, int) {
            if (!node->IsDirectory() && ++n % 100 == 0)
                node->Data()->Size += 1;
        });
    }
    Row("compare against the server (1%)", [&] { sync.CompareUp(); }, [&](qint64 &total) {
        return LongestBlock([&] { worker.CompareUpInBackground(); }, [&] { return !worker.Busy(); }, total);
    });

    // A directory change: one file more.
    QFile extra(own + QStringLiteral("dir0/sub0/extra.html"));
    extra.open(QIODevice::WriteOnly);
    extra.close();
    Row("directory change (rescan, merge)", [&] { sync.LocalDirectoryChanged(); }, [&](qint64 &total) {
        return LongestBlock([&] { worker.LocalDirectoryChangedInBackground(); }, [&] { return !worker.Busy(); },
                            total);
    });
    return 0;
}
