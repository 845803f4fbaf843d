// Window scale benchmark: the transfer window on a generated site of
// --files files in --dirs directories (default 100,000 in 5,000), on Qt's
// offscreen platform, with a pyftpdlib server on 127.0.0.1.
//
// The window is opened as the main window opens it (TForm1::OpenSite, with
// the program's hooks and directory monitors) and driven through its own
// actions. Each step is timed from the action until what the user waits
// for is on screen: the tree or queue view has its rows and has painted
// them, and the run's events (server tree ready, compare done, run
// finished) have fired. The call that starts a step may return before the
// work is done (work moved off the GUI thread) or after it (work done in
// the call); both are timed the same way.
//
// Beside the wall time, every step reports the longest time the GUI
// thread's event loop could not run (TBlockProbe) and the process's peak
// RSS so far. The cases:
//   a. "scale": a saved server record that differs from the site in 1% of
//      the file sizes; open, connect (the server tree comes from the
//      record), compare (about 1% queued), the queue and both trees
//      scrolled to the end, the local tree expanded in full;
//   b. "scalenew": the same files against an empty server directory: the
//      compare queues every entry; the queue scrolled to the end;
//   c. "publish": a separate site of --publish-files files (default 2,000)
//      uploaded through the window to the server.
//
// Everything happens in a temporary SITEWARD_HOME; nothing of the user's is
// read or written. No figure fails the program: missed targets are marked;
// the exit status is 2 only when a step did not reach its end at all.

#include "block_probe.h"
#include "bench_ftp_server.h"
#include "generated_site.h"
#include "window_driver.h"

#include "lang/string_table.h"
#include "main_window/main_window.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "transfer_window/transfer_window.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TBlockProbe *g_probe = nullptr;
bool g_failed = false; // a step did not reach its end: exit status 2

double PeakRssMb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0; // KiB on Linux
}

// ---- the printed table ---------------------------------------------------------

struct TRow
{
    std::string name;
    double wallMs = 0;
    double blockMs = 0;
    double rssMb = 0;
    std::string note;
};

void PrintHeader()
{
    std::printf("%-44s %10s %10s %8s  %s\n", "step", "wall ms", "block ms", "peak MB", "note");
}

void PrintRow(const TRow &r)
{
    std::printf("%-44s %10.0f %10.1f %8.0f  %s\n", r.name.c_str(), r.wallMs, r.blockMs, r.rssMb,
                r.note.c_str());
    std::fflush(stdout);
}

// One timed step: the probe and the clock start together.
class TStep
{
public:
    explicit TStep(std::string name) : m_name(std::move(name))
    {
        Settle();
        g_probe->Reset();
        m_clock.start();
    }
    TRow Finish(bool ok, std::string note = {})
    {
        g_failed = g_failed || !ok;
        TRow r { m_name, m_clock.nsecsElapsed() / 1e6, g_probe->LongestMs(), PeakRssMb(),
                 ok ? std::move(note) : "TIMED OUT " + note };
        PrintRow(r);
        return r;
    }
private:
    std::string m_name;
    QElapsedTimer m_clock;
};

std::string Mark(double value, double limit, const char *what)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %.0f (target < %.0f): %s", what, value, limit,
                  value < limit ? "met" : "MISSED");
    return buf;
}

// ---- the sites ---------------------------------------------------------------

void SaveSite(const QString &name, const QString &localDir, const QString &remoteDir,
              const TBenchFtpServer &server, bool keepServerRecord)
{
    TSiteInfo site;
    site.Load(name);
    site.name = name;
    site.host = QStringLiteral("127.0.0.1");
    site.port = server.Port();
    site.user = server.User();
    site.passwd = server.Password();
    site.savepasswd = true;
    site.localdir = localDir;
    site.remotedir = remoteDir;
    site.passive = true;
    site.comparetype = 1;            // against the server tree
    site.saveserverdir = keepServerRecord;
    site.judgelen = true;
    site.disablecommand = true;
    site.autoclose = site.autohangup = site.autoshutdown = false;
    site.neverdel = false;
    if (!site.SaveCommon() || !site.Save()) {
        std::fprintf(stderr, "window_scale: cannot save site %s\n", qPrintable(name));
        std::exit(1);
    }
}

// The offscreen platform warns of every window feature it lacks; the table
// is easier to read without those lines.
QtMessageHandler g_standardHandler = nullptr;

void QuietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!text.startsWith(QLatin1String("This plugin does not support")))
        g_standardHandler(type, context, text);
}

int ParseArg(int argc, char **argv, const char *flag, int def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return std::atoi(argv[i + 1]);
    return def;
}

bool HasFlag(int argc, char **argv, const char *flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

int CountFiles(const QString &dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
        std::printf("Usage: window_scale [--files N] [--dirs D] [--publish-files P] [--no-publish]\n"
                    "Opens the transfer window (offscreen) on a generated site of N files in D\n"
                    "directories (default 100000 in 5000) and publishes P files (default 2000)\n"
                    "to a pyftpdlib server on 127.0.0.1; prints wall time, the longest event-loop\n"
                    "block and the peak RSS of each step.\n");
        return 0;
    }
    const int fileCount = ParseArg(argc, argv, "--files", 100000);
    const int dirCount = std::max(1, ParseArg(argc, argv, "--dirs", fileCount / 20));
    const int publishCount = HasFlag(argc, argv, "--no-publish") ? 0 : ParseArg(argc, argv, "--publish-files", 2000);

    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "window_scale: no temporary directory\n");
        return 1;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SITEWARD_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
    for (const char *var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = tmp.filePath(QString::fromLatin1(var).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    g_standardHandler = qInstallMessageHandler(QuietOffscreen);
    QApplication app(argc, argv);
    ResetProgramPaths();
    QDir().mkpath(SiteDir());
    LoadLanguage();

    const QString serverRoot = tmp.filePath(QStringLiteral("server"));
    for (const char *dir : {"scale", "scalenew", "publish"})
        QDir().mkpath(serverRoot + u'/' + QLatin1String(dir));
    TBenchFtpServer server(serverRoot);
    if (!server.Ok()) {
        std::fprintf(stderr, "window_scale: %s\n", qPrintable(server.Error()));
        return 1;
    }

    std::printf("window_scale: %d files in %d directories; publish of %d files; pyftpdlib on 127.0.0.1:%d\n",
                fileCount, dirCount, publishCount, server.Port());
    std::printf("generating the sites ...\n");
    std::fflush(stdout);
    const QString siteRoot = tmp.filePath(QStringLiteral("site")) + u'/';
    QDir().mkpath(siteRoot);
    {
        const TSiteShape shape = MakeShape(fileCount, dirCount);
        WriteSite(shape, siteRoot.toStdString());
        SaveSite(QStringLiteral("scale"), siteRoot, QStringLiteral("/scale/"), server, true);
        SaveSite(QStringLiteral("scalenew"), siteRoot, QStringLiteral("/scalenew/"), server, false);
        // The saved server record of "scale": the site with 1% of the
        // sizes changed, as a listing of the server would have left it.
        TSiteInfo site;
        site.Load(QStringLiteral("scale"));
        qint64 lines = 0;
        TFileTree remote;
        BuildServerTree(remote, site, MakeListings(shape, lines, 100));
        if (!SaveDirRecord(remote, site.RdrFileName(), RemoteRecordKind, site)) {
            std::fprintf(stderr, "window_scale: cannot write %s\n", qPrintable(site.RdrFileName()));
            return 1;
        }
    }
    const QString publishRoot = tmp.filePath(QStringLiteral("publish")) + u'/';
    const int publishDirs = std::max(1, publishCount / 20);
    if (publishCount > 0) {
        QDir().mkpath(publishRoot);
        WriteSite(MakeShape(publishCount, publishDirs), publishRoot.toStdString());
        SaveSite(QStringLiteral("publish"), publishRoot, QStringLiteral("/publish/"), server, false);
    }

    TBlockProbe probe;
    g_probe = &probe;
    const int siteNodes = fileCount + dirCount;
    TPaintCounter paints;
    TForm1 main;
    Settle(300);

    std::printf("\n");
    PrintHeader();
    std::vector<std::string> verdicts;
    const double blockLimitScan = 250, blockLimitPublish = 100, shownLimit = 1000, rssLimit = 500;

    // ---- a. the site against its saved server record ----
    {
        TStep open("a. open: local tree shown");
        TWindow t = OpenWindow(main, QStringLiteral("scale"), paints);
        bool ok = WaitShown(t, t.local, [&] { return LocalTreeComplete(t, siteNodes); });
        const TRow opened = open.Finish(ok, std::to_string(t.w->Run().LocalTree().Count()) + " local nodes");

        TStep connect("a. connect: server tree shown (record)");
        ok = t.Trigger("actconnect") && WaitShown(t, t.remote, [&] {
            return ServerTreeReady(t) && t.w->Run().RemoteTree().Count() >= siteNodes && t.Rows(t.remote) > 0;
        });
        const TRow connected =
            connect.Finish(ok, std::to_string(t.w->Run().RemoteTree().Count()) + " server nodes");
        verdicts.push_back(Mark(opened.wallMs, shownLimit, "a. local tree shown after opening, ms"));
        verdicts.push_back(Mark(opened.wallMs + connected.wallMs, shownLimit,
                                "a. both trees shown after opening (open + connect + record), ms"));
        verdicts.push_back(Mark(opened.blockMs, blockLimitScan, "a. longest block while opening (scan), ms"));

        TStep compare("a. compare (1% changed): queue shown");
        const int before = t.run->compared;
        ok = t.Trigger("actcompareup") && WaitFor([&] { return QueueFilled(t, before); });
        const TRow compared = compare.Finish(ok, std::to_string(t.w->Run().Jobs().Count()) + " jobs");
        verdicts.push_back(Mark(compared.blockMs, blockLimitScan, "a. longest block during the compare, ms"));

        TStep queueEnd("a. queue page: scroll to end");
        t.pages->setCurrentIndex(1);
        queueEnd.Finish(ScrollToEnd(t, t.queue));

        TStep remoteEnd("a. server tree: scroll to end");
        remoteEnd.Finish(ScrollToEnd(t, t.remote));

        TStep localEnd("a. local tree: scroll to end");
        localEnd.Finish(ScrollToEnd(t, t.local));

        TStep expand("a. local tree: expand all, scroll to end");
        t.w->SetActiveTree(true);
        ok = t.Trigger("menuexpand") && ScrollToEnd(t, t.local);
        expand.Finish(ok);

        TStep close("a. disconnect and close");
        CloseWindow(t);
        close.Finish(t.w.isNull());
    }

    // ---- b. the same files, every one queued ----
    {
        TStep open("b. open: local tree shown");
        TWindow t = OpenWindow(main, QStringLiteral("scalenew"), paints);
        bool ok = WaitShown(t, t.local, [&] { return LocalTreeComplete(t, siteNodes); });
        open.Finish(ok);

        TStep connect("b. connect: empty server listed");
        ok = t.Trigger("actconnect") && WaitFor([&] { return ServerTreeReady(t); });
        connect.Finish(ok);

        TStep compare("b. compare (all new): queue shown");
        const int before = t.run->compared;
        ok = t.Trigger("actcompareup") && WaitFor([&] { return QueueFilled(t, before); });
        const TRow compared = compare.Finish(ok, std::to_string(t.w->Run().Jobs().Count()) + " jobs");
        verdicts.push_back(Mark(compared.blockMs, blockLimitScan, "b. longest block during the compare, ms"));

        TStep queueEnd("b. queue page: scroll to end");
        t.pages->setCurrentIndex(1);
        queueEnd.Finish(ScrollToEnd(t, t.queue), std::to_string(t.Rows(t.queue)) + " rows");

        TStep close("b. disconnect and close");
        CloseWindow(t);
        close.Finish(t.w.isNull());
    }

    // ---- c. a publish through the window ----
    if (publishCount > 0) {
        TWindow t = OpenWindow(main, QStringLiteral("publish"), paints);
        WaitShown(t, t.local, [&] { return LocalTreeComplete(t, publishCount + publishDirs); });
        t.Trigger("actconnect");
        bool ok = WaitFor([&] { return ServerTreeReady(t); });
        const int before = t.run->compared;
        ok = ok && t.Trigger("actcompareup") && WaitFor([&] { return QueueFilled(t, before); });
        const int jobs = t.w->Run().Jobs().Count();

        TStep publish("c. publish " + std::to_string(publishCount) + " files");
        ok = ok && t.Trigger("actupload")
             && WaitFor([&] { return t.run->finished > 0 && !t.w->Run().Uploading(); });
        const int onServer = CountFiles(serverRoot + QStringLiteral("/publish"));
        const TRow published = publish.Finish(ok, std::to_string(jobs) + " jobs, " + std::to_string(onServer)
                                                      + " files on the server"
                                                      + (onServer == publishCount ? "" : " (INCOMPLETE)"));
        verdicts.push_back(Mark(published.blockMs, blockLimitPublish, "c. longest block during the publish, ms"));

        TStep close("c. disconnect and close");
        CloseWindow(t);
        close.Finish(t.w.isNull());
    }

    verdicts.push_back(Mark(PeakRssMb(), rssLimit, "peak RSS, MB"));
    std::printf("\n");
    for (const std::string &v : verdicts)
        std::printf("%s\n", v.c_str());
    std::printf("removing the generated files ...\n");
    std::fflush(stdout);
    g_probe = nullptr;
    return g_failed ? 2 : 0;
}
