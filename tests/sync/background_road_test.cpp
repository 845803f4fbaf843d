// The worker-thread road of the upload run: the same trees, marks, jobs and
// files as the synchronous road, results delivered on the owner's thread,
// and nothing delivered to (or read from) a run that has gone.

#include "sync/compare/compare.h"
#include "sync/jobs/job_list_file.h"
#include "sync/tree/dir_record.h"
#include "sync/run/upload_run.h"
#include "sync/tree/local_scan.h"
#include "util/background_work.h"

#include "lang/string_table.h"
#include "support/wait_until.h"
#include "tree_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so it never compares equal to an empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    // Parent directories are created first; a failed open ends the calling test through
    // ASSERT_TRUE.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Writes count files in dirs directories below root.
void WriteSite(const QString &root, int dirs, int perDir)
{
    // root must end with a separator. With dirs 2 and perDir 3 this writes d0/f0.htm through
    // d1/f2.htm, six files, where file fN holds N+1 bytes.
    for (int d = 0; d < dirs; ++d)
        for (int f = 0; f < perDir; ++f)
            WriteBytes(QStringLiteral("%1d%2/f%3.htm").arg(root).arg(d).arg(f), QByteArray(f + 1, 'x'));
}

// "kind state size local -> remote [local node] [remote node]" per row.
QStringList JobRows(const TJobList &jobs)
{
    // Rendering each job as a string lets two lists be compared with EXPECT_EQ, with differences
    // shown row by row; a missing node prints as empty brackets.
    QStringList rows;
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *j = jobs.At(i);
        rows << QStringLiteral("%1 %2 %3 %4 -> %5 [%6] [%7]")
                    .arg(j->Kind)
                    .arg(j->State)
                    .arg(j->Size)
                    .arg(j->LocalPath(), j->RemotePath(), j->LocalNode ? NodePath(j->LocalNode) : QString(),
                         j->RemoteNode ? NodePath(j->RemoteNode) : QString());
    }
    return rows;
}

} // namespace

// --- The helper ---------------------------------------------------------------

TEST(BackgroundWork, DeliversTheResultOnTheOwnersThread)
{
    TBackgroundWork work;
    QThread *workerThread = nullptr;
    QThread *deliveredOn = nullptr;
    int result = 0;
    work.Run<int>(
        [&workerThread](const TCancelFlag &) {
            workerThread = QThread::currentThread();
            return 42;
        },
        [&](int &value) {
            deliveredOn = QThread::currentThread();
            result = value;
        });
    // Pending counts work that has not yet been delivered: 1 right after Run, 0 once the result
    // has arrived.
    EXPECT_EQ(work.Pending(), 1);
    // waitUntil spins the event loop, which the delivery on this thread needs.
    ASSERT_TRUE(waitUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(work.Pending(), 0);
}

TEST(BackgroundWork, NothingIsDeliveredAfterCancelOrOnceTheOwnerIsGone)
{
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    bool delivered = false;
    // The work blocks until release is set, so the test decides when it ends.
    const auto slow = [&](const TCancelFlag &) {
        ++started;
        while (!release.load())
            QThread::usleep(200);
        ++finished;
        return std::make_shared<int>(7); // freed wherever it ends
    };
    {
        auto gone = std::make_unique<TBackgroundWork>();
        gone->Run<std::shared_ptr<int>>(slow, [&](std::shared_ptr<int> &) { delivered = true; });
        ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
        // The owner is destroyed while its work still runs on the pool.
        gone.reset(); // the owner goes while the work runs
    }
    TBackgroundWork cancelled;
    cancelled.Run<std::shared_ptr<int>>(slow, [&](std::shared_ptr<int> &) { delivered = true; });
    ASSERT_TRUE(waitUntil([&] { return started.load() == 2; }));
    cancelled.Cancel();
    // Cancel drops the pending count at once, without waiting for the worker.
    EXPECT_EQ(cancelled.Pending(), 0);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 2; }));
    // Both workers must have returned, and queued events must be processed, before the absence of
    // a delivery means anything.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);

    // Work started after a cancel is delivered as usual.
    bool later = false;
    cancelled.Run<int>([](const TCancelFlag &) { return 1; }, [&](int &) { later = true; });
    EXPECT_TRUE(waitUntil([&] { return later; }));
}

// --- Compare: planned on a worker, applied afterwards ---------------------------

namespace {

struct TCompareCase
{
    // Used as the test name and as part of the site name.
    const char *name;
    int comparetype;   // 0: against the local record when there is one
    bool serverHasAll; // the server tree holds every local file
    bool withMirror;
    bool listBefore;   // the list already holds jobs for some of the paths
};

class CompareRoads : public ::testing::TestWithParam<TCompareCase>
{
protected:
    void SetUp() override
    {
        // The trailing slashes are needed because WriteSite appends directory names directly.
        local = dir.path() + QStringLiteral("/own/");
        mirror = dir.path() + QStringLiteral("/mirror/");
        WriteSite(local, 6, 5);
        site = MakeSite(QStringLiteral("roads_") + QString::fromLatin1(GetParam().name), local, QStringLiteral("/www/"));
        site->comparetype = GetParam().comparetype;
        if (GetParam().withMirror) {
            WriteSite(mirror, 8, 3);
            // The mirror site, with 8 directories of 3 files, is saved and named as this site's
            // mirror.
            auto base = MakeSite(QStringLiteral("roads_base"), mirror, QStringLiteral("/www/"));
            ASSERT_TRUE(base->Save());
            site->mirrorsite = QStringLiteral("roads_base");
        }
        // Clears the record and list that an earlier run under the same site name may have left.
        QFile::remove(site->LdrFileName());
        QFile::remove(site->LstFileName());
    }

    // The server tree: every local entry (one in a hundred files with another
    // size, one directory missing, one extra file), or nothing.
    void BuildServer(TFileTree &remote, const TFileTree &localTree) const
    {
        if (!GetParam().serverHasAll)
            return;
        std::vector<TEntryDef> entries;
        // n counts kept entries: every hundredth gets one extra byte, and directories get size 0.
        int n = 0;
        localTree.Walk([&](TTreeNode *node, int) {
            QString path = NodePath(node);
            if (path.startsWith(QStringLiteral("d3/")))
                return;
            const qint64 size = node->Data()->Size + (++n % 100 == 0 ? 1 : 0);
            entries.emplace_back(path.toUtf8().constData(), node->IsDirectory() ? 0 : size);
        });
        // A file the server has and the local site does not.
        entries.emplace_back("gone.htm", 3);
        BuildTree(remote, QStringLiteral("/www/"), entries);
    }

    void PrepareList(TJobList &jobs, TFileTree &localTree, TFileTree &remote) const
    {
        if (!GetParam().listBefore)
            return;
        // A finished upload, a waiting one and a delete the compare meets again.
        TTreeNode *d0 = localTree.FindChild(nullptr, QStringLiteral("d0"));
        // The first child of d0 gets a finished upload and the second a waiting one; the delete of
        // gone.htm exists only when the server tree holds it.
        TUploadJob *done = jobs.AddJob(*site, &remote, d0->Child(0), nullptr, AddJobUpload);
        done->State = JobDone;
        jobs.AddJob(*site, &remote, d0->Child(1), nullptr, AddJobUpload);
        if (TTreeNode *gone = remote.FindChild(nullptr, QStringLiteral("gone.htm")))
            jobs.AddJob(*site, &remote, nullptr, gone, AddJobDelete)->State = JobFailed;
    }

    QTemporaryDir dir;
    QString local;
    QString mirror;
    std::unique_ptr<TSiteInfo> site;
};

} // namespace

TEST_P(CompareRoads, TheWorkerRoadLeavesWhatTheSynchronousRoadLeaves)
{
    // A record of an earlier compare, for the cases that compare against it.
    QByteArray recordBefore;
    // The saved record lacks d1, so d1 differs when the compare runs against the record.
    if (GetParam().comparetype == 0) {
        TFileTree earlier;
        BuildLocalTree(earlier, *site);
        earlier.Remove(earlier.FindChild(nullptr, QStringLiteral("d1")));
        ASSERT_TRUE(SaveDirRecord(earlier, site->LdrFileName(), LocalRecordKind, *site));
        recordBefore = ReadBytes(site->LdrFileName());
    }

    struct TSide
    {
        TFileTree local, remote;
        TJobList jobs;
        QByteArray list, record;
        TCompareOutcome outcome;
    } sync, planned;
    // Both roads start from trees and lists built the same way.
    for (TSide *side : {&sync, &planned}) {
        BuildLocalTree(side->local, *site);
        BuildServer(side->remote, side->local);
        PrepareList(side->jobs, side->local, side->remote);
    }
    // Gives each road a save callback bound to its own job list.
    const auto saveList = [this](TSide &side) {
        return [this, &side] { return SaveJobList(side.jobs, site->LstFileName()); };
    };

    sync.outcome = CompareUp(*site, sync.local, sync.remote, sync.jobs, saveList(sync));
    sync.list = ReadBytes(site->LstFileName());
    sync.record = ReadBytes(site->LdrFileName());

    // The synchronous road rewrote the list and record, so they are reset for the planned road to
    // start from the same files.
    QFile::remove(site->LstFileName());
    if (!recordBefore.isEmpty())
        WriteBytes(site->LdrFileName(), recordBefore);
    const QStringList marksBefore = Marks(planned.local) + Marks(planned.remote);
    const QStringList jobsBefore = JobRows(planned.jobs);
    // Never set, so the plan runs to the end.
    std::atomic<bool> cancel{false};
    // A list the plan builds whole is written on the worker, before the record.
    const auto saveStaged = [this](const TJobList &staged) {
        return SaveJobList(staged, site->LstFileName()) ? TListSave::Saved : TListSave::Failed;
    };
    TComparePlan plan = PlanCompareUp(*site, planned.local, planned.remote, planned.jobs, cancel, saveStaged);
    // The plan is expected to write the files itself exactly when the list started empty.
    EXPECT_EQ(plan.FilesWritten, !GetParam().listBefore);
    // Planning changes nothing the owner's thread shows.
    EXPECT_EQ(Marks(planned.local) + Marks(planned.remote), marksBefore);
    EXPECT_EQ(JobRows(planned.jobs), jobsBefore);
    ASSERT_FALSE(plan.Cancelled);
    planned.outcome = ApplyCompareUp(plan, *site, planned.local, planned.remote, planned.jobs, saveList(planned));
    planned.list = ReadBytes(site->LstFileName());
    planned.record = ReadBytes(site->LdrFileName());

    // Without jobs on the synchronous side, the equalities below would prove nothing.
    EXPECT_GT(sync.jobs.Count(), 0);
    EXPECT_EQ(JobRows(planned.jobs), JobRows(sync.jobs));
    EXPECT_EQ(Marks(planned.local), Marks(sync.local));
    EXPECT_EQ(Marks(planned.remote), Marks(sync.remote));
    EXPECT_EQ(planned.list, sync.list);
    EXPECT_EQ(planned.record, sync.record);
    EXPECT_EQ(planned.outcome.AgainstRecord, sync.outcome.AgainstRecord);
    EXPECT_EQ(planned.outcome.AgainstRecord, GetParam().comparetype == 0);
    EXPECT_EQ(planned.outcome.RecordSaved, sync.outcome.RecordSaved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareRoads,
    ::testing::Values(TCompareCase{"FirstPublish", 1, false, false, false},
                      TCompareCase{"OnePercentChanged", 1, true, false, false},
                      TCompareCase{"OnePercentChangedWithAList", 1, true, false, true},
                      TCompareCase{"AgainstTheRecord", 0, true, false, true},
                      TCompareCase{"WithMirrorOverlay", 1, true, true, false}),
    [](const ::testing::TestParamInfo<TCompareCase> &info) { return std::string(info.param.name); });

// A plan that wrote its files must be applied even when the session ended
// meanwhile and took the server tree with it: its links to that tree go.
TEST(ComparePlan, AppliedAfterTheServerTreeWentItKeepsNoLinkToIt)
{
    QTemporaryDir dir;
    const QString local = dir.path() + QStringLiteral("/");
    WriteSite(local, 3, 4);
    auto site = MakeSite(QStringLiteral("plan_gone"), local, QStringLiteral("/www/"));
    QFile::remove(site->LdrFileName());
    TFileTree localTree, remote;
    TJobList jobs;
    BuildLocalTree(localTree, *site);
    // d0/f0.htm differs in size from the local one-byte file, old.htm is only on the server, and
    // d1 and d2 are absent there.
    BuildTree(remote, QStringLiteral("/www/"), {{"d0/"}, {"d0/f0.htm", 99}, {"old.htm", 1}});
    std::atomic<bool> cancel{false};
    const auto save = [&](const TJobList &staged) {
        return SaveJobList(staged, site->LstFileName()) ? TListSave::Saved : TListSave::Failed;
    };
    TComparePlan plan = PlanCompareUp(*site, localTree, remote, jobs, cancel, save);
    ASSERT_TRUE(plan.FilesWritten);
    // Clearing the tree drops the nodes the plan refers to.
    remote.Clear(); // the session ended
    ApplyCompareUp(plan, *site, localTree, remote, jobs, {}, true);
    ASSERT_GT(jobs.Count(), 0);
    for (int row = 0; row < jobs.Count(); ++row)
        EXPECT_EQ(jobs.At(row)->RemoteNode.get(), nullptr) << row;
    // The server-only file still becomes a delete job.
    EXPECT_EQ(jobs.FindByRemotePath(QStringLiteral("/www/old.htm"))->Kind, JobDelete);
    EXPECT_EQ(localTree.FindChild(nullptr, QStringLiteral("d1"))->Mark(), MarkUpload);
}

// --- The run on the worker road -------------------------------------------------

namespace {

class RunRoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        local = dir.path() + u'/';
        // 10 directories of 10 files, where d2/f1.htm holds 2 bytes.
        WriteSite(local, 10, 10);
        site = MakeSite(QStringLiteral("runroads"), local, QStringLiteral("/www/"));
        // Files from an earlier run under this name could change what loading finds.
        for (const char *ext : {".lst", ".ldr", ".rdr"})
            QFile::remove(SiteDir() + site->name + QLatin1String(ext));
        ASSERT_TRUE(site->Save());
        // A list from an earlier session: one file changed size since.
        WriteBytes(site->LstFileName(), "1=0,7,f1.htm,9,0%," + (local + "d2/f1.htm").toUtf8() + ",/www/d2/f1.htm\r\n"
                                        "2=9,10,gone.gif,3,40%," + (local + "gone.gif").toUtf8() + ",/www/gone.gif\r\n");
    }

    void Watch(TUploadRun &run)
    {
        // The handlers record into the fixture, so any delivery after a run has gone would still
        // show up here.
        TUploadRunEvents &events = run.Events();
        events.OnBackground = [this](TUploadRun *, bool busy) { backgroundEvents << busy; };
        events.OnInformation = [this](TUploadRun *, const QString &text) { informations << text; };
        events.OnCompared = [this](TUploadRun *, const TCompareSummary &) { ++compared; };
    }

    QTemporaryDir dir;
    QString local;
    std::unique_ptr<TSiteInfo> site;
    QList<bool> backgroundEvents;
    QStringList informations;
    int compared = 0;
};

} // namespace

TEST_F(RunRoads, LoadingOnAWorkerGivesTheTreeAndTheListOfTheSynchronousLoad)
{
    TUploadRun sync;
    sync.LoadSite(site->name);
    const QByteArray syncList = ReadBytes(site->LstFileName());

    TUploadRun background;
    Watch(background);
    background.LoadSiteInBackground(site->name);
    // The site record is read synchronously; the trees and list come later from the worker.
    EXPECT_TRUE(background.Busy());
    EXPECT_EQ(background.Site().localdir, local); // the record is read at once
    ASSERT_TRUE(waitUntil([&] { return !background.Busy(); }));
    // Exactly one busy period, announced at its start and end.
    EXPECT_EQ(backgroundEvents, QList<bool>({true, false}));
    EXPECT_EQ(Describe(background.LocalTree()), Describe(sync.LocalTree()));
    EXPECT_EQ(JobRows(background.Jobs()), JobRows(sync.Jobs()));
    // Loading on a worker writes the list file as the synchronous load does.
    EXPECT_EQ(ReadBytes(site->LstFileName()), syncList);
    // The adopted tree keeps its path index current.
    TTreeNode *d2 = background.LocalTree().FindChild(nullptr, QStringLiteral("d2"));
    // Removing d2 must drop its paths from the index and clear the job links into it.
    background.LocalTree().Remove(d2);
    EXPECT_EQ(background.LocalTree().FindByPath(local + QStringLiteral("d2/f1.htm")), nullptr);
    EXPECT_EQ(background.Jobs().At(0)->LocalNode.get(), nullptr);
}

TEST_F(RunRoads, OperationsArrivingWhileBusyRunInOrderAfterIt)
{
    TUploadRun run;
    Watch(run);
    run.LoadSiteInBackground(site->name);
    WriteBytes(local + QStringLiteral("new.htm"), "n");
    run.LocalDirectoryChangedInBackground(); // held: the load is under way
    run.CompareUp();                          // held too, and after the rescan
    EXPECT_EQ(compared, 0);
    // The tree stays empty until the load is delivered.
    EXPECT_EQ(run.LocalTree().Count(), 0);
    ASSERT_TRUE(waitUntil([&] { return !run.Busy() && compared == 1; }));
    EXPECT_NE(run.LocalTree().FindChild(nullptr, QStringLiteral("new.htm")), nullptr);
    // The rescan ran before the compare, so the new file got a job.
    EXPECT_NE(run.Jobs().FindByLocalPath(local + QStringLiteral("new.htm")), nullptr);
}

TEST_F(RunRoads, AChangeArrivingDuringACompareIsAppliedAfterIt)
{
    TUploadRun run;
    Watch(run);
    run.LoadSite(site->name);
    // The compare is still running when the file changes.
    run.CompareUpInBackground();
    ASSERT_TRUE(run.Busy());
    WriteBytes(local + QStringLiteral("late.htm"), "l");
    run.LocalDirectoryChangedInBackground();
    ASSERT_TRUE(waitUntil([&] { return !run.Busy(); }));
    // The rescan after the compare is its own background step, so the test waits for its result
    // too.
    ASSERT_TRUE(waitUntil([&] { return compared == 1 && !run.Busy() && run.LocalTree().FindChild(nullptr, QStringLiteral("late.htm")); }));
    // The compare was over when the change came: it is void now, and said so.
    EXPECT_FALSE(run.Compared());
    // The information is given once, with the recompare message.
    EXPECT_EQ(informations, QStringList({Str(STR_NEEDRECOMPARE)}));
}

TEST_F(RunRoads, AbortDuringACompareLeavesTreesListAndFilesAsTheyWere)
{
    TUploadRun run;
    Watch(run);
    run.LoadSite(site->name);
    const QStringList jobsBefore = JobRows(run.Jobs());
    const QStringList marksBefore = Marks(run.LocalTree());
    const QByteArray listBefore = ReadBytes(site->LstFileName());
    run.CompareUpInBackground();
    run.StartUpload(); // held behind the compare, and dropped by the abort
    // Abort ends the background state at once, within the same call.
    run.Abort();
    EXPECT_FALSE(run.Busy());
    EXPECT_EQ(backgroundEvents, QList<bool>({true, false}));
    // Time and an event pass for any late delivery from the cancelled compare.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(compared, 0);
    EXPECT_FALSE(run.Compared());
    EXPECT_FALSE(run.Uploading());
    EXPECT_EQ(JobRows(run.Jobs()), jobsBefore);
    EXPECT_EQ(Marks(run.LocalTree()), marksBefore);
    EXPECT_EQ(ReadBytes(site->LstFileName()), listBefore);
    // The aborted compare wrote no record file.
    EXPECT_FALSE(QFile::exists(site->LdrFileName()));

    // The run stays usable: the next compare goes through.
    run.CompareUpInBackground();
    ASSERT_TRUE(waitUntil([&] { return compared == 1; }));
    EXPECT_TRUE(run.Compared());
}

TEST_F(RunRoads, ARunDestroyedDuringItsWorkIsNeitherReadNorCalled)
{
    // Round 0 destroys the run during a background load, round 1 during a background compare.
    for (int round = 0; round < 2; ++round) {
        auto run = std::make_unique<TUploadRun>();
        Watch(*run);
        if (round == 0) {
            run->LoadSiteInBackground(site->name);
        } else {
            run->LoadSite(site->name);
            run->CompareUpInBackground();
        }
        ASSERT_TRUE(run->Busy());
        run.reset();
    }
    // Any queued delivery to a destroyed run would arrive here and count as a compare.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(compared, 0);
}
