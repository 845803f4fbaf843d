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

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "main_window/main_window.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "transfer_window/transfer_window.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int StepTimeoutMs = 600000;

TBlockProbe *g_probe = nullptr;
bool g_failed = false; // a step did not reach its end: exit status 2

double PeakRssMb()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0; // KiB on Linux
}

// Runs the event loop until done() holds or timeoutMs have passed; a
// short timer asks, so nothing here sleeps or spins.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = StepTimeoutMs)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

// Lets pending work (deferred deletes, paints, the probe) run for a while
// before a step starts, so that it does not count for the step.
void Settle(int ms = 100)
{
    QElapsedTimer clock;
    clock.start();
    WaitFor([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Counts the paint events of the widgets it watches.
class TPaintCounter : public QObject
{
public:
    void Watch(QWidget *w) { w->installEventFilter(this); }
    int Count(const QObject *w) const { return m_counts.value(w); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    QHash<const QObject *, int> m_counts;
};

// The run's events as they fire, counted beside the window's own handlers.
struct TRunWatch
{
    int remoteReady = 0;
    int compared = 0;
    int finished = 0;
};

template <typename Slot>
void Also(Slot &slot, std::function<void()> extra)
{
    Slot old = slot;
    slot = [old, extra](TUploadRun *sender, const auto &...args) {
        if (old)
            old(sender, args...);
        extra();
    };
}

std::shared_ptr<TRunWatch> WatchRun(Ttransform *w)
{
    auto watch = std::make_shared<TRunWatch>();
    TUploadRunEvents &e = w->Run().Events();
    Also(e.OnRemoteTreeReady, [watch] { ++watch->remoteReady; });
    Also(e.OnCompared, [watch] { ++watch->compared; });
    Also(e.OnRunFinished, [watch] { ++watch->finished; });
    return watch;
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

// ---- the window ---------------------------------------------------------------

struct TWindow
{
    QPointer<Ttransform> w;
    std::shared_ptr<TRunWatch> run;
    QTreeView *local = nullptr;
    QTreeView *remote = nullptr;
    QTableView *queue = nullptr;
    QTabWidget *pages = nullptr;

    QAction *Action(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }
    int Rows(const QAbstractItemView *view) const { return view->model() ? view->model()->rowCount() : 0; }
    bool Trigger(const char *name) const
    {
        QAction *a = Action(name);
        if (!a || !a->isEnabled()) {
            std::fprintf(stderr, "window_scale: %s is not enabled\n", name);
            return false;
        }
        a->trigger();
        return true;
    }
};

TPaintCounter *g_paints = nullptr;

// Waits until view has rows and has painted since the call.
bool WaitShown(QAbstractItemView *view, const std::function<bool()> &rowsThere)
{
    const int before = g_paints->Count(view->viewport());
    if (!WaitFor(rowsThere))
        return false;
    view->viewport()->update();
    return WaitFor([&] { return g_paints->Count(view->viewport()) > before; });
}

TWindow Open(TForm1 &main, const QString &site)
{
    TWindow t;
    t.w = main.OpenSite(site);
    t.run = WatchRun(t.w);
    t.local = t.w->findChild<QTreeView *>(QStringLiteral("LocalTree"));
    t.remote = t.w->findChild<QTreeView *>(QStringLiteral("RemoteTree"));
    t.queue = t.w->findChild<QTableView *>(QStringLiteral("uplist"));
    t.pages = t.w->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(t.local), static_cast<QAbstractItemView *>(t.remote),
                                 static_cast<QAbstractItemView *>(t.queue)})
        g_paints->Watch(v->viewport());
    return t;
}

// The whole site is in the local tree (a scan that fills it in parts is not
// done before) and the view has rows.
bool LocalTreeComplete(const TWindow &t, int nodes)
{
    return t.w->Run().LocalTree().Count() >= nodes && t.Rows(t.local) > 0;
}

// Logged in, the server tree there and nothing under way.
bool ServerTreeReady(const TWindow &t)
{
    return t.run->remoteReady > 0 && t.w->Run().Ftp().LoggedIn() && t.w->Run().Mode() == ModeIdle
           && t.w->Buttons().CompareUp;
}

// The compare has fired and the queue shows every job.
bool QueueFilled(const TWindow &t, int comparesBefore)
{
    return t.run->compared > comparesBefore && t.w->Run().Jobs().Count() > 0
           && t.Rows(t.queue) == t.w->Run().Jobs().Count();
}

bool ScrollToEnd(const TWindow &t, QAbstractItemView *view)
{
    const int before = g_paints->Count(view->viewport());
    view->scrollToBottom();
    view->viewport()->update(); // a view already at its end paints too
    const int last = t.Rows(view) - 1;
    return WaitFor([&] {
        if (g_paints->Count(view->viewport()) <= before)
            return false;
        // The last row is on screen (for a tree: the last top-level row or
        // the last visible descendant).
        const QRect viewport = view->viewport()->rect();
        QModelIndex end = view->model()->index(last, 0);
        if (auto *tree = qobject_cast<QTreeView *>(view)) {
            while (tree->isExpanded(end) && view->model()->rowCount(end) > 0)
                end = view->model()->index(view->model()->rowCount(end) - 1, 0, end);
        }
        return viewport.intersects(view->visualRect(end));
    });
}

void CloseWindow(TWindow &t)
{
    if (!t.w)
        return;
    if (t.w->Run().Ftp().LoggedIn()) {
        t.Trigger("actdisconnect");
        WaitFor([&] { return t.w->Buttons().Connect && !t.w->InSession(); }, 30000);
    }
    t.w->close();
    WaitFor([&] { return t.w.isNull(); }, 30000);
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
    g_paints = &paints;
    TForm1 main;
    Settle(300);

    std::printf("\n");
    PrintHeader();
    std::vector<std::string> verdicts;
    const double blockLimitScan = 250, blockLimitPublish = 100, shownLimit = 1000, rssLimit = 500;

    // ---- a. the site against its saved server record ----
    {
        TStep open("a. open: local tree shown");
        TWindow t = Open(main, QStringLiteral("scale"));
        bool ok = WaitShown(t.local, [&] { return LocalTreeComplete(t, siteNodes); });
        const TRow opened = open.Finish(ok, std::to_string(t.w->Run().LocalTree().Count()) + " local nodes");

        TStep connect("a. connect: server tree shown (record)");
        ok = t.Trigger("actconnect") && WaitShown(t.remote, [&] {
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
        TWindow t = Open(main, QStringLiteral("scalenew"));
        bool ok = WaitShown(t.local, [&] { return LocalTreeComplete(t, siteNodes); });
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
        TWindow t = Open(main, QStringLiteral("publish"));
        WaitShown(t.local, [&] { return LocalTreeComplete(t, publishCount + publishDirs); });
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
