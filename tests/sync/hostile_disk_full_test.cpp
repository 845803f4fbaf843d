// A full or read-only disk under the program's own files while siteward-cli
// publishes: SITEWARD_HOME lies on a small tmpfs, mounted in a private mount
// namespace (unshare -m) so that it exists only for the one run and vanishes
// with it. Each run copies the home directory onto the tmpfs, fills it to the
// row's limit, publishes against a real server and copies what is left back,
// so the checks (and the next run, on an ordinary disk) see exactly what a
// full disk left behind.
//
// Every row must hold: the run says which file it could not write and why,
// and does not exit 0; no settings file, record or list is left empty or
// truncated (a failed save keeps the old file); the report and log hold only
// whole lines; every server file that differs from the local one is still
// named by the saved upload list; and once there is room again the next run
// completes the site.

#include "e2e_cli_fixture.h"

#include "settings/site_info.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job_list_file.h"

#include <QProcess>
#include <QSet>

#include <unistd.h>

namespace {

// Runs the command given after "--" with SITEWARD_HOME on a tmpfs at MNT,
// holding a copy of STATE; afterwards STATE is replaced by what the run left.
//   FREE      pages (4 KiB) left free before the run; -1: no filler
//   READONLY  1: the tmpfs is remounted read-only before the run
//   WATCH     a directory and an entry count: once WATCH holds COUNT entries,
//             the rest of the disk is filled (FILL=1) and the run gets SIGTERM
//             (TERM=1); COUNT 0: no watcher
const char *const SmallDiskScript = R"sh(
set -u
MNT=$1 STATE=$2 SIZE=$3 FREE=$4 READONLY=$5 WATCH=$6 COUNT=$7 FILL=$8 TERM=$9
shift 10
if ! mount -t tmpfs -o "size=$SIZE,mode=0700" tmpfs "$MNT"; then
    echo "small-disk: cannot mount a tmpfs on $MNT" >&2
    exit 97
fi
cp -a "$STATE/." "$MNT/" || exit 98
if [ "$FREE" -ge 0 ]; then
    avail=$(df -B4096 --output=avail "$MNT" | tail -n 1)
    fill=$((avail - FREE))
    if [ "$fill" -gt 0 ]; then
        dd if=/dev/zero of="$MNT/filler" bs=4096 count="$fill" 2>/dev/null
    fi
fi
if [ "$READONLY" = 1 ]; then
    mount -o remount,ro "$MNT" || exit 96
fi
SITEWARD_HOME="$MNT" "$@" &
run=$!
watcher=
if [ "$COUNT" -gt 0 ]; then
    (
        while [ "$(find "$WATCH" -mindepth 1 | wc -l)" -lt "$COUNT" ]; do
            kill -0 "$run" 2>/dev/null || exit 0
            sleep 0.01
        done
        if [ "$FILL" = 1 ]; then
            cat /dev/zero > "$MNT/filler2" 2>/dev/null
        fi
        if [ "$TERM" = 1 ]; then
            kill -TERM "$run"
        fi
    ) &
    watcher=$!
fi
wait "$run"
rc=$?
if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
fi
if [ "$READONLY" = 1 ]; then
    mount -o remount,rw "$MNT" || exit 96
fi
rm -f "$MNT/filler" "$MNT/filler2"
find "$STATE" -mindepth 1 -delete || exit 98
cp -a "$MNT/." "$STATE/" || exit 98
exit $rc
)sh";

// The script's own failures (no tmpfs, no copy) exit with 96-98.
bool SmallDiskFailed(const TCliResult &run)
{
    return run.code < 0 || (run.code >= 96 && run.code <= 98);
}

struct TSmallDisk
{
    QString Size = QStringLiteral("1m");
    int FreePages = -1;
    bool ReadOnly = false;
    QString WatchDir;       // server directory (relative to its root) watched
    int WatchCount = 0;     // entries in it that trigger the watcher; 0: none
    bool FillAtWatch = false;
    bool TermAtWatch = false;
};

// What the home directory held before a run.
struct THomeState
{
    QMap<QString, QByteArray> Files; // path below home -> content
};

class HostileDiskFull : public testing::Test, protected CliE2E
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: mounts a small tmpfs as SITEWARD_HOME in a private mount namespace";
        ASSERT_TRUE(mountPoint.isValid());
        ASSERT_TRUE(scriptDir.isValid());
        script = scriptDir.filePath(QStringLiteral("small_disk.sh"));
        ASSERT_TRUE(WriteFileAt(script, SmallDiskScript));
        // As root without mount namespaces there is no small disk to fill:
        // these rows then fail and say so rather than pass unseen.
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                     QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint.path()});
        const bool started = probe.waitForStarted(10000);
        const bool finished = started && probe.waitForFinished(10000);
        ASSERT_TRUE(finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            << "these tests mount a small tmpfs as SITEWARD_HOME in a private mount namespace and need "
               "root for it ('unshare -m' and 'mount -t tmpfs' must be permitted); the probe said: "
            << (started ? probe.readAllStandardError().toStdString() : std::string("unshare could not be started"));
    }

    QString Site() const { return QStringLiteral("web"); }

    // A site whose upload list has a slow entry in the middle: the small
    // files of "a/" go first, then a large file, then "z/".
    void MakeLocalSite(int before = 30, int after = 10)
    {
        QRandomGenerator random(20261212);
        for (int i = 0; i < before; ++i)
            ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a/page %1.htm").arg(i, 2, 10, QLatin1Char('0')),
                                    RandomText(random, 1 + i % 5)));
        ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/m big.bin"), 48 * 1024 * 1024, 77));
        for (int i = 0; i < after; ++i)
            ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/z/data %1.bin").arg(i, 2, 10, QLatin1Char('0')),
                                    RandomBytes(random, 100 + 37 * i)));
    }

    void SetUpSite(bool uselog)
    {
        AddSite(Site());
        Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});
        Set({Site(), QStringLiteral("uselog"), uselog ? QStringLiteral("1") : QStringLiteral("0")});
    }

    THomeState SnapshotHome() const
    {
        THomeState state;
        const TTreeSnapshot tree = SnapshotTree(Home());
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (!it.key().endsWith(u'/'))
                state.Files.insert(it.key(), it.value());
        }
        return state;
    }

    // Runs siteward-cli args with the home directory on a small disk.
    TCliResult RunOnSmallDisk(const QStringList &args, const TSmallDisk &disk, int timeoutMs = 120000)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.setProgram(QStringLiteral("unshare"));
        QStringList all{QStringLiteral("-m"),
                        QStringLiteral("--propagation"),
                        QStringLiteral("private"),
                        QStringLiteral("sh"),
                        script,
                        mountPoint.path(),
                        Home(),
                        disk.Size,
                        QString::number(disk.FreePages),
                        disk.ReadOnly ? QStringLiteral("1") : QStringLiteral("0"),
                        server->rootDirectory() + u'/' + disk.WatchDir,
                        QString::number(disk.WatchCount),
                        disk.FillAtWatch ? QStringLiteral("1") : QStringLiteral("0"),
                        disk.TermAtWatch ? QStringLiteral("1") : QStringLiteral("0"),
                        QStringLiteral("--"),
                        QStringLiteral(SITEWARD_CLI_PATH)};
        process.setArguments(all + args);
        process.start();
        if (!process.waitForStarted(10000))
            return TCliResult{};
        process.closeWriteChannel();
        return Finish(process, timeoutMs);
    }

    QString MountedSiteFile(const char *ext) const
    {
        return mountPoint.path() + QStringLiteral("/site/") + Site() + QLatin1String(ext);
    }

    // The remote paths the saved upload list names.
    QSet<QString> QueuedRemotePaths() const
    {
        QSet<QString> paths;
        const QString text = QString::fromUtf8(ReadFileAt(SiteFile(Site(), ".lst")));
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const QStringList fields = SplitJobLine(line.mid(line.indexOf(u'=') + 1));
            if (fields.size() == 7)
                paths.insert(fields.at(6));
        }
        return paths;
    }

    // What every row must leave behind, whatever the disk refused.
    void CheckLeftFiles(const THomeState &before, const TCliResult &run)
    {
        const THomeState after = SnapshotHome();
        const QString site = QStringLiteral("site/") + Site();
        const QSet<QString> known{QStringLiteral("siteward.ini"), site + QStringLiteral(".ini"),
                                  site + QStringLiteral(".ldr"),  site + QStringLiteral(".rdr"),
                                  site + QStringLiteral(".lst"),  site + QStringLiteral(".rpt"),
                                  site + QStringLiteral(".log"),
                                  // the lock a publish holds on the site
                                  QStringLiteral("site/.") + Site() + QStringLiteral(".lock")};
        for (auto it = after.Files.cbegin(); it != after.Files.cend(); ++it)
            EXPECT_TRUE(known.contains(it.key())) << "left behind: " << it.key().toStdString();

        // Settings: never written by a run, never damaged by one.
        for (const QString &name : QStringList{QStringLiteral("siteward.ini"), site + QStringLiteral(".ini")})
            EXPECT_EQ(after.Files.value(name), before.Files.value(name)) << name.toStdString();

        // Records: complete, or absent; a record there before is replaced
        // only by a complete one (the local record may go, see the list).
        TSiteInfo probe;
        for (const char *ext : {".ldr", ".rdr"}) {
            const QString name = site + QLatin1String(ext);
            if (!after.Files.contains(name)) {
                if (QLatin1String(ext) == QLatin1String(".rdr")) {
                    EXPECT_FALSE(before.Files.contains(name)) << "the server record was lost";
                }
                continue;
            }
            TFileTree tree;
            EXPECT_TRUE(LoadDirRecord(tree, Home() + u'/' + name, probe))
                << name.toStdString() << " is damaged:\n" << after.Files.value(name).right(300).toStdString();
        }

        // The upload list: whole lines only, each a job.
        const QByteArray list = after.Files.value(site + QStringLiteral(".lst"));
        EXPECT_TRUE(list.isEmpty() || list.endsWith("\r\n")) << list.right(200).toStdString();
        for (const QString &line : QString::fromUtf8(list).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            EXPECT_EQ(SplitJobLine(line.mid(line.indexOf(u'=') + 1)).size(), 7) << line.toStdString();

        // The report only grows, by whole lines.
        const QByteArray report = after.Files.value(site + QStringLiteral(".rpt"));
        const QByteArray oldReport = before.Files.value(site + QStringLiteral(".rpt"));
        EXPECT_TRUE(report.startsWith(oldReport));
        EXPECT_TRUE(report.isEmpty() || report.endsWith("\r\n")) << report.right(200).toStdString();
        EXPECT_FALSE(after.Files.contains(site + QStringLiteral(".rpt")) && report.isEmpty())
            << "an empty report was left behind";

        // The log is the old one or the message pane at some moment of this
        // run: a prefix of what the run printed, ending with a whole line.
        const QByteArray log = after.Files.value(site + QStringLiteral(".log"));
        if (log != before.Files.value(site + QStringLiteral(".log"))) {
            EXPECT_TRUE(run.out.toUtf8().startsWith(log)) << log.right(300).toStdString();
            EXPECT_TRUE(log.endsWith('\n'));
        }

        // Nothing on the server differs from the local site without a job
        // for it in the saved list (a partial upload under its final name
        // must be queued again) - unless the list could not be saved at all,
        // and then no saved record may claim the file as it is locally, so
        // that the next compare queues it.
        const QSet<QString> queued = QueuedRemotePaths();
        const QSet<QString> claimed = ClaimedByRecords();
        const TTreeSnapshot local = SnapshotTree(Local());
        const TTreeSnapshot remote = SnapshotTree(server->rootDirectory());
        for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
            if (it.key().endsWith(u'/') || local.value(it.key()) == it.value())
                continue;
            EXPECT_TRUE(queued.contains(server->homePath() + it.key()) || !claimed.contains(it.key()))
                << "server file " << it.key().toStdString()
                << " differs from the local one, is not queued, and a record says it is up to date";
        }
    }

    // Relative paths of the local files that a saved record (local or
    // server) describes with their present local size.
    QSet<QString> ClaimedByRecords() const
    {
        QSet<QString> claimed;
        TSiteInfo probe;
        for (const char *ext : {".ldr", ".rdr"}) {
            TFileTree tree;
            if (!LoadDirRecord(tree, SiteFile(Site(), ext), probe))
                continue;
            tree.Walk([&](TTreeNode *node, int) {
                const TMyFtpFileInfo *info = node->Data();
                if (!info || info->IsDirectory)
                    return;
                const QString rel = info->RelPath + info->FileName;
                const QFileInfo file(Local() + u'/' + rel);
                if (file.exists() && file.size() == info->Size)
                    claimed.insert(rel);
            });
        }
        return claimed;
    }

    // The run said what it could not write, and why (reason empty: any
    // reason at all).
    static void ExpectFileErrorNamed(const TCliResult &run, const QString &file, const QString &reason)
    {
        const QRegularExpression line(QStringLiteral("cannot write ") + QRegularExpression::escape(file)
                                      + QStringLiteral(": ") + QRegularExpression::escape(reason)
                                      + QStringLiteral("\\S"));
        if (reason.isEmpty())
            EXPECT_TRUE(line.match(run.err).hasMatch()) << run.Describe();
        else
            EXPECT_TRUE(run.err.contains(QStringLiteral("cannot write ") + file + QStringLiteral(": ") + reason))
                << run.Describe();
    }

    // With room again the next run (on the ordinary disk) completes the
    // site, and one more finds nothing to do.
    void ExpectNextRunCompletes()
    {
        const TCliResult next = Publish(Site());
        EXPECT_EQ(next.code, 0) << next.Describe();
        ExpectServerMirrorsLocal();
        EXPECT_TRUE(ReadFileAt(SiteFile(Site(), ".lst")).isEmpty());
        const TCliResult again = Publish(Site());
        EXPECT_EQ(again.code, 0) << again.Describe();
        EXPECT_FALSE(again.out.contains(QStringLiteral("STOR "))) << again.Describe();
        ExpectServerMirrorsLocal();
    }

    // Local changes for a second run: changed, new and deleted files.
    void ChangeLocalSite()
    {
        QRandomGenerator random(99);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a/page %1.htm").arg(i, 2, 10, QLatin1Char('0')),
                                    RandomText(random, 40 + i)));
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a/new %1.htm").arg(i), RandomText(random, 3)));
        ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/m big.bin"), 40 * 1024 * 1024, 78));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(QFile::remove(Local() + QStringLiteral("/z/data %1.bin").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/z/later.bin"), RandomBytes(random, 900)));
    }

    QTemporaryDir mountPoint;
    QTemporaryDir scriptDir;
    QString script;
};

int EntriesBelow(const QString &root)
{
    return int(SnapshotTree(root).size());
}

// No room at all from the start: nothing of the site's own can be written,
// yet nothing is damaged, the run says so and fails, and the site is
// completed once there is room.
TEST_F(HostileDiskFull, FullFromTheStart)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    MakeLocalSite();
    SetUpSite(true);
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.Size = QStringLiteral("256k");
    disk.FreePages = 0;
    const TCliResult run = RunOnSmallDisk({QStringLiteral("publish"), Site()}, disk);
    ASSERT_FALSE(SmallDiskFailed(run)) << run.Describe();
    EXPECT_EQ(run.code, 5) << run.Describe();
    for (const char *ext : {".lst", ".rdr", ".rpt", ".log"})
        ExpectFileErrorNamed(run, MountedSiteFile(ext), QStringLiteral("No space left on device"));
    // The local record is not even tried once the list it goes with could
    // not be written: it must never get ahead of the list.
    EXPECT_FALSE(run.err.contains(MountedSiteFile(".ldr"))) << run.Describe();
    EXPECT_FALSE(QFile::exists(SiteFile(Site(), ".ldr")));
    // Once per file, not once per job.
    EXPECT_EQ(run.err.count(QStringLiteral("cannot write ")), 4) << run.Describe();
    CheckLeftFiles(before, run);
    ExpectNextRunCompletes();
}

// Room for the server record and the local record, none for the upload
// list, and the run is stopped half-way: the local record must not claim
// the files the lost list was to upload, or the next compare never queues
// them again.
TEST_F(HostileDiskFull, FullBeforeTheUploadListIsSaved)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    MakeLocalSite();
    SetUpSite(false);
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.Size = QStringLiteral("256k");
    disk.FreePages = 2; // the listing's record and the local record: one page each
    disk.WatchCount = 12;
    disk.TermAtWatch = true;
    const TCliResult run = RunOnSmallDisk({QStringLiteral("publish"), Site()}, disk);
    ASSERT_FALSE(SmallDiskFailed(run)) << run.Describe();
    EXPECT_EQ(run.code, 143) << run.Describe();
    ExpectFileErrorNamed(run, MountedSiteFile(".lst"), QStringLiteral("No space left on device"));
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not be written"))) << run.Describe();
    // The local record is not written, since the list that goes with it
    // was not.
    EXPECT_FALSE(run.err.contains(MountedSiteFile(".ldr"))) << run.Describe();
    EXPECT_FALSE(QFile::exists(SiteFile(Site(), ".ldr")));
    CheckLeftFiles(before, run);
    ExpectNextRunCompletes();
}

// The disk fills up after some jobs of a second run (changes, additions,
// deletions), and the run is stopped during the large upload: the list
// saved before keeps every job that did not finish.
TEST_F(HostileDiskFull, FullAfterSomeJobs)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    MakeLocalSite();
    SetUpSite(true);
    const TCliResult first = Publish(Site());
    ASSERT_EQ(first.code, 0) << first.Describe();
    ChangeLocalSite();
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.Size = QStringLiteral("1m");
    // a/ only grows (the deletes are in z/): two new files, then the disk is
    // full while the rest of a/ and the large file are still to come.
    disk.WatchDir = QStringLiteral("a");
    disk.WatchCount = EntriesBelow(server->rootDirectory() + QStringLiteral("/a")) + 2;
    disk.FillAtWatch = true;
    disk.TermAtWatch = true;
    const TCliResult run = RunOnSmallDisk({QStringLiteral("publish"), Site()}, disk);
    ASSERT_FALSE(SmallDiskFailed(run)) << run.Describe();
    EXPECT_EQ(run.code, 143) << run.Describe();
    EXPECT_TRUE(run.err.contains(QStringLiteral(": No space left on device"))) << run.Describe();
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not be written"))) << run.Describe();
    CheckLeftFiles(before, run);
    ExpectNextRunCompletes();
}

// Room for the start of the run only: the report and the growing log fill
// the disk while the jobs go on to the end.
TEST_F(HostileDiskFull, ReportAndLogFillTheDisk)
{
    ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
    MakeLocalSite(60, 40);
    SetUpSite(true);
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.Size = QStringLiteral("256k");
    disk.FreePages = 8;
    const TCliResult run = RunOnSmallDisk({QStringLiteral("publish"), Site()}, disk);
    ASSERT_FALSE(SmallDiskFailed(run)) << run.Describe();
    EXPECT_EQ(run.code, 5) << run.Describe();
    EXPECT_TRUE(run.err.contains(QStringLiteral(": No space left on device"))) << run.Describe();
    // The report got its first lines before the disk was full.
    EXPECT_FALSE(ReadFileAt(SiteFile(Site(), ".rpt")).isEmpty());
    CheckLeftFiles(before, run);
    ExpectNextRunCompletes();
}

// A read-only home: every save fails with its reason, every file stays as
// it was, and the run still does not claim success.
TEST_F(HostileDiskFull, ReadOnlyHome)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    MakeLocalSite(10, 5);
    SetUpSite(true);
    const TCliResult first = Publish(Site());
    ASSERT_EQ(first.code, 0) << first.Describe();
    ChangeLocalSite();
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.ReadOnly = true;
    const TCliResult run = RunOnSmallDisk({QStringLiteral("publish"), Site()}, disk);
    ASSERT_FALSE(SmallDiskFailed(run)) << run.Describe();
    EXPECT_EQ(run.code, 5) << run.Describe();
    for (const char *ext : {".lst", ".ldr", ".rdr", ".rpt", ".log"})
        ExpectFileErrorNamed(run, MountedSiteFile(ext), QString());
    CheckLeftFiles(before, run);
    EXPECT_TRUE(SnapshotHome().Files == before.Files);
    ExpectNextRunCompletes();
}

// Settings commands on a full disk: the change is refused with its reason
// and the site file keeps its old content; a site added there leaves no
// empty file behind.
TEST_F(HostileDiskFull, SettingsOnAFullDiskKeepTheirOldContent)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    MakeLocalSite(3, 1);
    SetUpSite(true);
    const THomeState before = SnapshotHome();
    TSmallDisk disk;
    disk.Size = QStringLiteral("64k");
    disk.FreePages = 0;
    const TCliResult set = RunOnSmallDisk({QStringLiteral("set"), Site(), QStringLiteral("uselog"), QStringLiteral("0")}, disk);
    ASSERT_FALSE(SmallDiskFailed(set)) << set.Describe();
    EXPECT_NE(set.code, 0) << set.Describe();
    EXPECT_TRUE(set.err.contains(QStringLiteral(": No space left on device"))) << set.Describe();
    const TCliResult added = RunOnSmallDisk({QStringLiteral("add"), QStringLiteral("second"), QStringLiteral("--host"),
                                             QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("21"),
                                             QStringLiteral("--local"), Local(), QStringLiteral("--remote"),
                                             QStringLiteral("/")},
                                            disk);
    ASSERT_FALSE(SmallDiskFailed(added)) << added.Describe();
    EXPECT_NE(added.code, 0) << added.Describe();
    EXPECT_TRUE(added.err.contains(QStringLiteral(": No space left on device"))) << added.Describe();
    EXPECT_TRUE(SnapshotHome().Files == before.Files);
    const TCliResult sites = Cli({QStringLiteral("sites")});
    EXPECT_FALSE(sites.out.contains(QStringLiteral("second"))) << sites.Describe();
}

} // namespace
