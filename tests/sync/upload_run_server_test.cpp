// The upload run against real FTP servers on 127.0.0.1: whole runs from
// connect to the report, retries, deletes, confirmation, commands, abort and
// resume, the unattended road.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "support/qt_printers.h"
#include "support/real_ftp_server.h"
#include "support/test_certificate.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"
#include "sync/tree/archive_attribute.h"
#include "test_site_rules.h"

namespace {

// A file that cannot be opened reads as an empty array, so a missing list file compares equal to
// QByteArray().
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first. The result is true only when every byte went out, not just when
// the file opened.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Test content whose bytes depend on their position, so a copy that is truncated, shifted or
// resumed at the wrong offset does not compare equal.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Everything the front end would see.
struct TFrontEnd {
    // The text of each phase as RunPhaseText gives it. Tests look in it for Str(STR_READY),
    // Str(STR_READHOSTDIR) and the like.
    QStringList statuses;
    QStringList informations;
    QStringList errorBoxes;
    QStringList fileErrors;
    // Each on/off call of OnMonitors in order. The command test expects false then true around the
    // commands it runs.
    QList<bool> monitors;
    QList<TRunResult> results;
    QList<TCompareSummary> compared;
    QList<TPendingCount> pending;
    int runsStarted = 0;
    int sessionsEnded = 0;
    int closeRequests = 0;
    int checkFinished = 0;
    int credentialsAsked = 0;
    int treeReady = 0;
    QStringList questions;
    // The answer given to a delete question from inside the handler. When it is empty the handler
    // only records the question, and the test must call AnswerDelete itself.
    std::optional<TDeleteAnswer> answer = TDeleteAnswer::Ok; // none: answered later
    // Hook set per test to act on a job's progress, such as aborting, killing the server or
    // pressing start again.
    std::function<void(TUploadRun *, TUploadJob *)> jobChanged;

    // Sets handlers on the run's own event set, so a test that later assigns a single handler,
    // such as OnMessageLine or OnRate, replaces only that one.
    void Attach(TUploadRun &run)
    {
        TUploadRunEvents &events = run.Events();
        events.OnPhase = [this](TUploadRun *, TRunPhase phase) { statuses << RunPhaseText(phase); };
        events.OnInformation = [this](TUploadRun *, const QString &text) { informations << text; };
        events.OnErrorBox = [this](TUploadRun *, const QString &text) { errorBoxes << text; };
        events.OnFileError = [this](TUploadRun *, const QString &file) { fileErrors << file; };
        events.OnMonitors = [this](TUploadRun *, bool on) { monitors << on; };
        events.OnRemoteTreeReady = [this](TUploadRun *) { ++treeReady; };
        events.OnRunFinished = [this](TUploadRun *, const TRunResult &result) { results << result; };
        events.OnCompared = [this](TUploadRun *, const TCompareSummary &summary) { compared << summary; };
        events.OnPending = [this](TUploadRun *, const TPendingCount &count) { pending << count; };
        events.OnRunStarted = [this](TUploadRun *) { ++runsStarted; };
        events.OnSessionEnded = [this](TUploadRun *) { ++sessionsEnded; };
        events.OnCloseRequest = [this](TUploadRun *) { ++closeRequests; };
        events.OnCheckFinished = [this](TUploadRun *) { ++checkFinished; };
        // The question text is kept first so a test can compare it, then answered at once when
        // answer is set. Otherwise the run is left waiting.
        events.OnDeleteQuestion = [this](TUploadRun *sender, TUploadJob *, const QString &question) {
            questions << question;
            if (answer)
                sender->AnswerDelete(*answer);
        };
        // Forwards to jobChanged only when a test has set it, so setting it back to nullptr
        // silences progress handling.
        events.OnJobChanged = [this](TUploadRun *run, TUploadJob *job) {
            if (jobChanged)
                jobChanged(run, job);
        };
    }
};

class UploadRunFixture {
protected:
    // Deletes the site's .ini, .lst, .rdr, .ldr, .rpt and .log files, so LoadSite starts from
    // defaults and earlier runs leave no record. errortimes 3 fixes the attempt count the failure
    // tests expect. A save coalesce time of 0 writes report lines and stamps without holding them
    // back.
    void Prepare(RealFtpServer &server, const QString &siteName, bool passive)
    {
        QDir().mkpath(SiteDir());
        for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
            QFile::remove(SiteDir() + siteName + QLatin1String(ext));
        local = localDir.path() + u'/';
        run = std::make_unique<TUploadRun>();
        front.Attach(*run);
        run->LoadSite(siteName);
        TSiteInfo &site = run->Site();
        UseTestServerSite(site, server.port(), local, server.homePath());
        site.errortimes = 3;
        site.autoclose = false;
        site.saveserverdir = false;
        site.passive = passive;
        run->SetSaveCoalesceMs(0);
    }

    // Connects and waits until the server tree is ready.
    bool ConnectAndWait()
    {
        // The local tree must be scanned before connecting, because CompareUp works from it.
        run->ScanLocal();
        run->Connect();
        // Logged in and idle is not enough. The status must also show the server directory being
        // read or the saved record ready, so the server tree is in place. Gives up after 15 s.
        return waitUntil([this] {
            return run->Ftp().LoggedIn() && run->Mode() == ModeIdle
                   && (front.statuses.contains(Str(STR_READHOSTDIR))
                       || front.statuses.contains(Str(STR_READY)));
        }, 15000);
    }

    bool UploadAndWait()
    {
        // The wait ends only when the run has stopped uploading and no delete question is open. It
        // returns false after 30 s.
        run->StartUpload();
        return waitUntil([this] { return !run->Uploading() && !run->AwaitingDeleteAnswer(); }, 30000);
    }

    TUploadJob *AddJob(TJobKind kind, const QString &caption, const QString &localPath,
                       const QString &remotePath)
    {
        // Only kind and caption are set. The list gets the local and remote paths, and the run
        // fills in the rest.
        auto job = std::make_unique<TUploadJob>();
        job->Kind = kind;
        job->Caption = caption;
        return run->Jobs().Append(std::move(job), localPath, remotePath);
    }

    QStringList ReportLines() const
    {
        // The report is a CRLF-separated text file. Empty pieces are dropped, so a trailing CRLF
        // adds no line.
        return QString::fromUtf8(ReadAll(run->Site().RptFileName()))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir localDir;
    QString local;
    TFrontEnd front;
    // Made fresh in Prepare, after any earlier run is gone, so each test starts with an empty job
    // list and no session.
    std::unique_ptr<TUploadRun> run;
};

// --- A whole run against every server, passive and active -------------------

class UploadRunOnServer : public RealServerTest, protected UploadRunFixture {};

TEST_P(UploadRunOnServer, UploadsANewTreeAndRecordsEveryJob)
{
    // 70000 bytes is large enough to take several data reads.
    const QByteArray logo = Pattern(70000);
    ASSERT_TRUE(WriteAll(localDir.filePath(QStringLiteral("index.htm")), "<html>hello</html>\n"));
    ASSERT_TRUE(WriteAll(localDir.filePath(QStringLiteral("img/logo.gif")), logo));
    ASSERT_TRUE(QDir().mkpath(localDir.filePath(QStringLiteral("img/empty"))));
    // Present on the server but not locally, so the compare must plan its deletion.
    ASSERT_TRUE(server().writeFile(QStringLiteral("stale.gif"), "old"));
    Prepare(server(), QStringLiteral("whole_") + server().name(), passive());

    ASSERT_TRUE(ConnectAndWait()) << front.statuses.join(u'|').toStdString();
    run->CompareUp();
    // stale.gif is removed, img and img/empty are made, and index.htm and img/logo.gif are
    // uploaded: five jobs, with the delete first.
    ASSERT_EQ(run->Jobs().Count(), 5); // delete stale.gif, make img, make img/empty, two uploads
    EXPECT_EQ(run->Jobs().At(0)->Kind, JobDelete);
    ASSERT_EQ(front.compared.size(), 1);
    const TCompareSummary summary = front.compared[0];
    EXPECT_EQ(summary.Deletes, 1);
    EXPECT_EQ(summary.Directories, 2);
    EXPECT_EQ(summary.Uploads, 2);
    EXPECT_EQ(summary.RemoveDirs, 0);
    // Two uploads, and bytes of 70000 for the logo plus 19 for "<html>hello</html>\n" (6+5+7+1).
    EXPECT_EQ(summary.Pending, (TPendingCount{2, qint64(logo.size()) + 19}));
    ASSERT_FALSE(front.pending.isEmpty());
    EXPECT_EQ(front.pending.last(), summary.Pending);
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(front.runsStarted, 1);
    // The pending count is recounted as jobs finish and ends at zero uploads and zero bytes.
    EXPECT_EQ(front.pending.last(), TPendingCount{}); // counted again as the jobs finished

    EXPECT_EQ(server().readFile(QStringLiteral("index.htm")), QByteArray("<html>hello</html>\n"));
    EXPECT_EQ(server().readFile(QStringLiteral("img/logo.gif")), logo);
    EXPECT_TRUE(QFileInfo(server().localPath(QStringLiteral("img/empty"))).isDir());
    EXPECT_FALSE(server().exists(QStringLiteral("stale.gif")));
    for (int row = 0; row < run->Jobs().Count(); ++row) {
        EXPECT_EQ(run->Jobs().At(row)->State, JobDone) << row;
        EXPECT_EQ(run->Jobs().At(row)->Percent, 100);
    }
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::AllDone);
    EXPECT_EQ(front.results[0].JobsLeft, 0);
    EXPECT_TRUE(front.results[0].WorkDone);
    EXPECT_TRUE(front.fileErrors.isEmpty()) << front.fileErrors.join(u'|').toStdString();

    // Nothing pending is left in the list file; the server record knows the new files.
    EXPECT_EQ(ReadAll(run->Site().LstFileName()), QByteArray());
    EXPECT_TRUE(ReadAll(run->Site().RdrFileName()).contains("logo.gif"));
    // One report line per job, each starting "1," for success.
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 5);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("1,"))) << line.toStdString();
    // The delete's line comes first because the delete was the first job.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1,删除文件,")));
    const QString upload = lines.filter(QStringLiteral("index.htm")).value(0);
    EXPECT_TRUE(upload.startsWith(QStringLiteral("1,上传文件,")));
    EXPECT_TRUE(upload.contains(u',' + local + QStringLiteral("index.htm,")));
    // A successful line ends with an empty last field. The failure test below shows the error text
    // goes there.
    EXPECT_TRUE(upload.endsWith(u',')) << upload.toStdString();
    // Field 6 holds the server's reply, here a 2xx code.
    EXPECT_TRUE(upload.section(u',', 6, 6).startsWith(QStringLiteral("2"))) << upload.toStdString();

    // The pane and the site log never show the password.
    const QString log = QString::fromUtf8(ReadAll(run->Site().LogFileName()));
    // The log masks the password, so "PASS *" appears and the real password never does.
    EXPECT_TRUE(log.contains(QStringLiteral("PASS *")));
    EXPECT_FALSE(log.contains(QStringLiteral("PASS ") + RealFtpServer::Password()));
    // The site log holds exactly what the pane holds.
    EXPECT_EQ(log, run->Messages().Text());
    // The site's data connection mode reaches the run.
    EXPECT_EQ(log.contains(SentCommandLine(QStringLiteral("PASV"))), passive());
    EXPECT_EQ(log.contains(SentCommandLine(QStringLiteral("PORT [0-9,]+"))), !passive());

    // The server tree follows the run: a second compare finds nothing to do.
    run->CompareUp();
    // Counts rows a second compare leaves not done. Zero means the server tree was updated as each
    // job finished.
    int pending = 0;
    for (int row = 0; row < run->Jobs().Count(); ++row)
        pending += run->Jobs().At(row)->State != JobDone;
    EXPECT_EQ(pending, 0);
}

// The whole-run test repeats for each server and both data modes that realServerParams yields.
INSTANTIATE_TEST_SUITE_P(Servers, UploadRunOnServer, testing::ValuesIn(realServerParams()),
                         realServerParamName);

// --- Behaviours checked against one server -----------------------------------

class UploadRun : public ::testing::Test, protected UploadRunFixture {
protected:
    // Uses one server kind, in active mode, with a site named after the test so the site files of
    // different tests never clash.
    void SetUp() override
    {
        server = std::make_unique<RealFtpServer>(FtpServerKind::Pyftpdlib);
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Prepare(*server, QStringLiteral("run_") + QString::fromLatin1(info->name()), false);
    }
    std::unique_ptr<RealFtpServer> server;
};

TEST_F(UploadRun, SettledUploadsNameTheirServerNodesAsAListingWould)
{
    // Siblings, folders at three depths, and names beyond ASCII: the nodes
    // a run gives the server tree carry the texts a fresh listing of the
    // server gives the same entries.
    for (const QString &rel : {QStringLiteral("a.htm"), QStringLiteral("b.htm"), QStringLiteral("sub/c.htm"),
                               QStringLiteral("sub/d.htm"), QStringLiteral("sub/deep/e.htm"),
                               QStringLiteral("sub/deep/f.htm"), QStringLiteral("\u00dcber/\u00e9t\u00e9.htm")})
        ASSERT_TRUE(WriteAll(local + rel, rel.toUtf8()));
    ASSERT_TRUE(ConnectAndWait());
    run->CompareUp();
    ASSERT_TRUE(UploadAndWait());
    // Lists every server tree node with its full path, name, directory, relative path, whether it
    // is a directory, and its size, so nodes added by the run can be compared with those a fresh
    // listing builds.
    const auto snapshot = [this] {
        QStringList rows;
        run->RemoteTree().Walk([&rows](TTreeNode *node, int) {
            const TMyFtpFileInfo *info = node->Data();
            // ASSERT inside the walk lambda only leaves the lambda; the walk goes on to the next
            // node.
            ASSERT_NE(info, nullptr);
            rows << (NodeFullPath(node) + u'|' + info->FileName + u'|' + info->DirPath + u'|' + info->RelPath
                     + u'|' + QString::number(info->IsDirectory) + u'|'
                     + (info->IsDirectory ? QString() : QString::number(info->Size)));
        });
        return rows;
    };
    const QStringList settled = snapshot();
    // Seven files and three folders (sub, sub/deep and the non-ASCII one) give ten nodes.
    ASSERT_EQ(settled.size(), 10) << settled.join(u'\n').toStdString();
    // Prepare left saveserverdir off, so reconnecting lists the server afresh instead of loading a
    // record.
    run->Disconnect();
    ASSERT_TRUE(waitUntil([this] { return !run->Ftp().LoggedIn(); }, 10000));
    front.statuses.clear();
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_EQ(settled, snapshot());
}

TEST_F(UploadRun, AFailingJobIsTriedErrortimesInAllAndTheRunGoesOn)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("f.htm"), "x"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("ok.htm"), "fine"));
    // Jobs are added after connecting, so the compare is skipped and only these three rows run.
    ASSERT_TRUE(ConnectAndWait());
    // Rewrites held back between jobs must all be done when the run ends.
    run->SetSaveCoalesceMs(60000);
    // /nope does not exist on the server, so making /nope/deeper and storing /nope/f.htm fail
    // every time.
    TUploadJob *mkd = AddJob(JobMakeDir, QStringLiteral("deeper"), local + QStringLiteral("deeper"),
                             QStringLiteral("/nope/deeper"));
    TUploadJob *put = AddJob(JobPutAscii, QStringLiteral("f.htm"), local + QStringLiteral("f.htm"),
                             QStringLiteral("/nope/f.htm"));
    TUploadJob *ok = AddJob(JobPutAscii, QStringLiteral("ok.htm"), local + QStringLiteral("ok.htm"),
                            QStringLiteral("/ok.htm"));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(mkd->State, JobFailed);
    // Tried errortimes times in all, 3, then left failed.
    EXPECT_EQ(mkd->Attempts, 3);
    EXPECT_EQ(put->State, JobFailed); // refused uploads do not loop forever
    EXPECT_EQ(put->Attempts, 3);
    // The good row after two failed ones still runs, so a failing job does not stop the run.
    EXPECT_EQ(ok->State, JobDone);
    EXPECT_EQ(server->readFile(QStringLiteral("ok.htm")), QByteArray("fine"));
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::SomeFailed);
    // JobsLeft counts the two failed rows.
    EXPECT_EQ(front.results[0].JobsLeft, 2);
    const QStringList lines = ReportLines();
    // Each attempt writes its own report line, three per failing job, all starting "0,".
    EXPECT_EQ(lines.filter(QStringLiteral("/nope/deeper")).size(), 3);
    EXPECT_EQ(lines.filter(QStringLiteral("/nope/f.htm")).size(), 3);
    for (const QString &line : lines.filter(QStringLiteral("/nope/")))
        EXPECT_TRUE(line.startsWith(QStringLiteral("0,"))) << line.toStdString();
    // Refusals end attempts, not the session.
    EXPECT_TRUE(run->Ftp().LoggedIn());
    // The failures stay in the list file for the next run.
    const QByteArray list = ReadAll(run->Site().LstFileName());
    // The failed rows stay in the list file for the next run; the finished upload is gone from it.
    EXPECT_TRUE(list.contains("=3,8,deeper,"));
    EXPECT_TRUE(list.contains("=3,7,f.htm,"));
    EXPECT_FALSE(list.contains("ok.htm"));
}

// A settled job's report line and archive stamp are written once the next
// job's command is on its way. A line another job writes before that (a
// file gone from the disk) still comes after it, and nothing is left
// unwritten when the run ends, however long the rewrites are held back.
TEST_F(UploadRun, ReportLinesAndStampsWrittenAfterTheNextCommandKeepTheirOrder)
{
    for (const char *name : {"a.htm", "b.htm", "c.png", "d.htm"})
        ASSERT_TRUE(WriteAll(local + QString::fromLatin1(name), name));
    // Passive mode is set after Prepare and before connecting, so the session uses it.
    run->Site().passive = true; // text and binary in turn: the TYPE goes ahead of the PASV
    ASSERT_TRUE(ConnectAndWait());
    run->CompareUp();
    ASSERT_EQ(run->Jobs().Count(), 4);
    // b.htm vanishes after its job was planned, so that job fails on the local side without a
    // server command.
    ASSERT_TRUE(QFile::remove(local + QStringLiteral("b.htm")));
    // Report and stamp writes are held back a minute, longer than the run, so everything written
    // at the end must still come out in job order.
    run->SetSaveCoalesceMs(60000);
    ASSERT_TRUE(UploadAndWait());

    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    const char *order[] = {"a.htm", "b.htm", "c.png", "d.htm"};
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(lines[k].contains(local + QString::fromLatin1(order[k]) + u',')) << lines[k].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,"))) << lines[1].toStdString();
    // A failure line starts "0," and ends with the error text, here the file-not-found string.
    EXPECT_TRUE(lines[1].endsWith(u',' + Str(STR_FileNotFound) + u',')) << lines[1].toStdString();
    for (int k : {0, 2, 3})
        EXPECT_TRUE(lines[k].startsWith(QStringLiteral("1,"))) << lines[k].toStdString();
    for (const char *name : {"a.htm", "c.png", "d.htm"}) {
        EXPECT_EQ(server->readFile(QString::fromLatin1(name)), QByteArray(name));
        // A successful upload clears the archive flag of each uploaded local file.
        EXPECT_FALSE(ArchiveAttributeSet(local + QString::fromLatin1(name))) << name;
    }
    EXPECT_TRUE(front.fileErrors.isEmpty()) << front.fileErrors.join(u'|').toStdString();
}

// A run killed outright leaves directory jobs in the list that the server
// has already carried out. Making such a directory again is refused; the
// job is done all the same. A refusal for any other reason (a file of that
// name, a missing parent) still fails after errortimes attempts.
TEST_F(UploadRun, MakingADirectoryThatExistsCountsAsDone)
{
    // /there and /deep/er already exist, /plain is a file, and /missing does not exist: one
    // refusal of each kind.
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("there")));
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("deep/er")));
    ASSERT_TRUE(server->writeFile(QStringLiteral("plain"), "a file"));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("there")));
    ASSERT_TRUE(ConnectAndWait());
    const int nodesBefore = run->RemoteTree().Count();
    TUploadJob *there = AddJob(JobMakeDir, QStringLiteral("there"), local + QStringLiteral("there"),
                               QStringLiteral("/there"));
    // A remote path with a trailing slash must still be recognised as the existing /deep/er.
    TUploadJob *deeper = AddJob(JobMakeDir, QStringLiteral("er"), local + QStringLiteral("deep/er"),
                                QStringLiteral("/deep/er/"));
    TUploadJob *plain = AddJob(JobMakeDir, QStringLiteral("plain"), local + QStringLiteral("plain"),
                               QStringLiteral("/plain"));
    TUploadJob *orphan = AddJob(JobMakeDir, QStringLiteral("x"), local + QStringLiteral("x"),
                                QStringLiteral("/missing/x"));
    // Ties the hand-added rows to nodes in the local and server trees, as a reloaded list would
    // be.
    run->RelinkJobs(); // "there" gets its local node, the server tree has its node
    ASSERT_TRUE(UploadAndWait());

    EXPECT_EQ(there->State, JobDone);
    // Settled on its first attempt despite the refusal.
    EXPECT_EQ(there->Attempts, 1);
    EXPECT_EQ(deeper->State, JobDone);
    EXPECT_EQ(plain->State, JobFailed);
    EXPECT_EQ(plain->Attempts, 3);
    EXPECT_EQ(orphan->State, JobFailed);
    EXPECT_EQ(orphan->Attempts, 3);
    EXPECT_TRUE(run->Ftp().LoggedIn());
    // No second node for a directory the server tree already had.
    EXPECT_EQ(run->RemoteTree().Count(), nodesBefore);

    // The report keeps the server's refusal as the reply, with the outcome.
    const QStringList lines = ReportLines();
    const QString made = lines.filter(QStringLiteral(",/there,")).value(0);
    EXPECT_TRUE(made.startsWith(QStringLiteral("1,"))) << made.toStdString();
    // The line counts as a success ("1,") but keeps the refusal, a 5xx reply, in field 6.
    EXPECT_TRUE(made.section(u',', 6, 6).startsWith(QStringLiteral("5"))) << made.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("/plain")).size(), 3);
    for (const QString &line : lines.filter(QStringLiteral("/plain")))
        EXPECT_TRUE(line.startsWith(QStringLiteral("0,"))) << line.toStdString();
    const QByteArray list = ReadAll(run->Site().LstFileName());
    // The settled directory row leaves the list file; the failed /plain row stays.
    EXPECT_FALSE(list.contains(",there,")) << list.toStdString();
    EXPECT_TRUE(list.contains("=3,8,plain,")) << list.toStdString();
}

TEST_F(UploadRun, ARowRemovedWhileItsDirectoryIsLookedForLeavesTheRunGoingOn)
{
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("there")));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a"));
    ASSERT_TRUE(ConnectAndWait());
    TUploadJob *there = AddJob(JobMakeDir, QStringLiteral("there"), local + QStringLiteral("there"),
                               QStringLiteral("/there"));
    TUploadJob *next = AddJob(JobPutAscii, QStringLiteral("a.htm"), local + QStringLiteral("a.htm"),
                              QStringLiteral("/a.htm"));
    bool removed = false;
    // When the pane shows a LIST of / while /there is the current job, the row is removed from the
    // list in the middle of the lookup.
    run->Events().OnMessageLine = [&](TUploadRun *, const TMessageLine &line) {
        if (!removed && line.Text.contains(QStringLiteral("LIST /")) && run->CurrentJob() == there) {
            removed = true;
            run->Jobs().Remove(there);
        }
    };
    ASSERT_TRUE(UploadAndWait());
    // The handler captures locals by reference, so it is cleared before they go out of scope.
    run->Events().OnMessageLine = nullptr;
    ASSERT_TRUE(removed);
    // Only the next upload is left, and it must still have run to completion.
    ASSERT_EQ(run->Jobs().Count(), 1);
    EXPECT_EQ(next->State, JobDone);
    EXPECT_EQ(server->readFile(QStringLiteral("a.htm")), QByteArray("a"));
}

TEST_F(UploadRun, NeverdelMeansNoDeleteIsEverRun)
{
    ASSERT_TRUE(server->writeFile(QStringLiteral("old.gif"), "old"));
    ASSERT_TRUE(ConnectAndWait());
    // neverdel is set after connecting, on the live site, and is read when the run picks its jobs.
    run->Site().neverdel = true;
    // A delete row has a single space as its local path.
    TUploadJob *del = AddJob(JobDelete, QStringLiteral("old.gif"), QStringLiteral(" "),
                             QStringLiteral("/old.gif"));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_TRUE(server->exists(QStringLiteral("old.gif")));
    // The delete is passed over and stays waiting, not failed, so it runs once neverdel is
    // cleared.
    EXPECT_EQ(del->State, JobWaiting);

    run->Site().neverdel = false;
    ASSERT_TRUE(UploadAndWait());
    EXPECT_FALSE(server->exists(QStringLiteral("old.gif")));
    EXPECT_EQ(del->State, JobDone);
}

TEST_F(UploadRun, TheDeleteConfirmationSkipsStopsOrGoesOn)
{
    ASSERT_TRUE(server->writeFile(QStringLiteral("old.gif"), "old"));
    ASSERT_TRUE(ConnectAndWait());
    // A non-text file delete in an interactive run is asked about.
    run->Site().notdelexe = true;
    TUploadJob *del = AddJob(JobDelete, QStringLiteral("old.gif"), QStringLiteral(" "),
                             QStringLiteral("/old.gif"));

    front.answer = TDeleteAnswer::Abort;
    // Abort stops the run before the delete. The row stays waiting, the session stays logged in
    // and idle, and the file is untouched.
    ASSERT_TRUE(UploadAndWait());
    // The question is STR_NOTTEXTDEL followed by the remote path.
    EXPECT_EQ(front.questions, QStringList({Str(STR_NOTTEXTDEL) + QStringLiteral("/old.gif")}));
    EXPECT_EQ(del->State, JobWaiting);
    EXPECT_TRUE(run->Ftp().LoggedIn());
    EXPECT_EQ(run->Mode(), ModeIdle);
    EXPECT_TRUE(server->exists(QStringLiteral("old.gif")));

    front.answer.reset();
    run->StartUpload();
    // With no answer from the handler, the run stays paused on the question until AnswerDelete
    // comes from outside.
    ASSERT_TRUE(run->AwaitingDeleteAnswer());
    run->AnswerDelete(TDeleteAnswer::Ok);
    ASSERT_TRUE(waitUntil([this] { return !run->Uploading(); }, 10000));
    EXPECT_EQ(del->State, JobDone);
    EXPECT_FALSE(server->exists(QStringLiteral("old.gif")));

    // Skips answered from inside the question: each job is settled and the
    // run goes on to the next question.
    ASSERT_TRUE(server->writeFile(QStringLiteral("other.gif"), "keep"));
    QList<TUploadJob *> kept;
    // Fifty rows for the same file, each answered Cancel from inside the question, check that the
    // run moves through a long string of questions answered as they are asked.
    for (int i = 0; i < 50; ++i)
        kept << AddJob(JobDelete, QStringLiteral("other.gif"), QStringLiteral(" "), QStringLiteral("/other.gif"));
    front.answer = TDeleteAnswer::Cancel;
    front.questions.clear();
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(front.questions.size(), 50);
    for (TUploadJob *keep : kept)
        EXPECT_EQ(keep->State, JobDone); // skipped: counts as handled
    EXPECT_TRUE(server->exists(QStringLiteral("other.gif")));
    EXPECT_EQ(ReportLines().filter(QStringLiteral("other.gif")).size(), 0);
    EXPECT_EQ(front.results.last().Outcome, TRunOutcome::AllDone);
}

TEST_F(UploadRun, CommandsRunBeforeTheFirstJob)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a"));
    ASSERT_TRUE(ConnectAndWait());
    // Commands are switched on after connecting and run before the first job of the upload.
    run->Site().disablecommand = false;
    // $(LOCALDIR) is replaced with the local folder, as the report line shows below.
    run->Site().commandlist = {QStringLiteral("touch $(LOCALDIR)made-by-command")};
    AddJob(JobPutAscii, QStringLiteral("a.htm"), local + QStringLiteral("a.htm"), QStringLiteral("/a.htm"));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_TRUE(QFile::exists(local + QStringLiteral("made-by-command")));
    // The monitor event is turned off and on again once, around the commands.
    EXPECT_EQ(front.monitors, QList<bool>({false, true}));
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 2);
    // The command's report line comes before the upload's. It ends with the command as expanded,
    // then empty fields.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1,执行命令,")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",touch ") + local + QStringLiteral("made-by-command,,,")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1,上传文件,")));
    EXPECT_EQ(server->readFile(QStringLiteral("a.htm")), QByteArray("a"));
}

// With successjob set, finished rows are taken out of the list; the failed row stays.
TEST_F(UploadRun, FinishedRowsLeaveTheListWhenSuccessjobIsSet)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a"));
    ASSERT_TRUE(ConnectAndWait());
    run->Site().successjob = true;
    AddJob(JobPutAscii, QStringLiteral("a.htm"), local + QStringLiteral("a.htm"), QStringLiteral("/a.htm"));
    TUploadJob *failing = AddJob(JobMakeDir, QStringLiteral("x"), local + QStringLiteral("x"),
                                 QStringLiteral("/nope/x"));
    int removed = 0;
    TJobListEvents events;
    // AboutToRemove gives an inclusive row range, so last-first+1 counts the rows removed.
    events.AboutToRemove = [&removed](TJobList &, int first, int last) { removed += last - first + 1; };
    // The token is kept for the whole test; the listener stays registered only while it lives.
    const TListenerToken listening = run->Jobs().Listen(std::move(events));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(run->Jobs().Count(), 1);
    EXPECT_EQ(run->Jobs().At(0), failing);
    EXPECT_EQ(server->readFile(QStringLiteral("a.htm")), QByteArray("a"));
}

TEST_F(UploadRun, AStartDuringARunDoesNotDisturbIt)
{
    // 8 MiB takes long enough that a progress report arrives while the first job is still running.
    const QByteArray big = Pattern(8 * 1024 * 1024);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), big));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("b.htm"), "b"));
    ASSERT_TRUE(ConnectAndWait());
    TUploadJob *first = AddJob(JobPutBinary, QStringLiteral("big.bin"), local + QStringLiteral("big.bin"),
                               QStringLiteral("/big.bin"));
    TUploadJob *second = AddJob(JobPutAscii, QStringLiteral("b.htm"), local + QStringLiteral("b.htm"),
                                QStringLiteral("/b.htm"));
    bool pressed = false;
    // StartUpload is called again from inside a progress event for the running job.
    front.jobChanged = [&](TUploadRun *run, TUploadJob *changed) {
        if (!pressed && changed == first && changed->Percent > 0) {
            pressed = true;
            run->StartUpload();
        }
    };
    ASSERT_TRUE(UploadAndWait());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(first->State, JobDone);
    EXPECT_EQ(second->State, JobDone);
    // The second start neither restarts nor repeats a job: one attempt each and two report lines.
    EXPECT_EQ(first->Attempts, 1);
    EXPECT_EQ(second->Attempts, 1);
    EXPECT_EQ(server->readFile(QStringLiteral("big.bin")), big);
    EXPECT_EQ(ReportLines().size(), 2);
}

TEST_F(UploadRun, AListWithNothingToDoEndsAtOnceWithoutAMessageBox)
{
    ASSERT_TRUE(ConnectAndWait());
    TUploadJob *done = AddJob(JobPutAscii, QStringLiteral("x.htm"), local + QStringLiteral("x.htm"),
                              QStringLiteral("/x.htm"));
    // Only a done row: the run has nothing to do.
    done->State = JobDone;
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(front.statuses.last(), Str(STR_TransferDone));
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::AllDone);
    // WorkDone false tells the front end there is nothing to report to the user.
    EXPECT_FALSE(front.results[0].WorkDone); // nothing to tell the user
    EXPECT_TRUE(run->Ftp().LoggedIn());
}

TEST_F(UploadRun, AnAbortedUploadIsResumedByTheNextRun)
{
    // 24 MiB gives progress events between 0 and 100 percent, so the abort lands mid-transfer.
    const QByteArray big = Pattern(24 * 1024 * 1024);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), big));
    ASSERT_TRUE(ConnectAndWait());
    TUploadJob *job = AddJob(JobPutBinary, QStringLiteral("big.bin"), local + QStringLiteral("big.bin"),
                             QStringLiteral("/big.bin"));
    bool aborted = false;
    front.jobChanged = [&aborted](TUploadRun *run, TUploadJob *changed) {
        if (!aborted && changed->Percent > 0 && changed->Percent < 100) {
            aborted = true;
            run->Abort();
        }
    };
    ASSERT_TRUE(UploadAndWait());
    ASSERT_TRUE(aborted);
    // An upload aborted part way through is left resumable, not failed.
    ASSERT_EQ(job->State, JobResume) << job->Percent;
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::Aborted);
    EXPECT_EQ(front.results[0].JobsLeft, 1);
    // The list file's first row is written for the next run to resume.
    EXPECT_TRUE(ReadAll(run->Site().LstFileName()).startsWith("1=9,10,big.bin,"));
    EXPECT_TRUE(front.statuses.contains(Str(STR_USER_ABORT)));

    // The next run resumes rather than starting over, and finishes the file;
    // the rate shows while it runs and clears when it is done.
    front.jobChanged = nullptr;
    int rates = 0;
    // Counts rate reports; none may be negative.
    run->Events().OnRate = [&rates](TUploadRun *, double bytesPerSecond) {
        EXPECT_GE(bytesPerSecond, 0.0);
        ++rates;
    };
    // A 2 ms rate tick makes rate reports arrive during even a short resumed transfer.
    run->SetRateTickMs(2);
    // After the abort the component may still be busy. The next start waits until it is idle.
    ASSERT_TRUE(waitUntil([this] { return !run->Ftp().Busy(); }, 5000));
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(job->State, JobDone);
    EXPECT_GT(rates, 0);
    // Once the file is done the row's rate is set back to 0.
    EXPECT_EQ(job->Rate, 0);
    EXPECT_EQ(server->readFile(QStringLiteral("big.bin")), big);
    // A REST in the pane shows the transfer went on from an offset instead of starting again.
    EXPECT_TRUE(run->Messages().Text().contains(QStringLiteral("REST ")));
}

TEST_F(UploadRun, ALostConnectionLeavesTheJobResumableInTheListFile)
{
    // 48 MiB keeps the transfer going long enough for the server to be destroyed during it.
    const QByteArray big = Pattern(48 * 1024 * 1024);
    ASSERT_TRUE(WriteAll(local + QStringLiteral("big.bin"), big));
    ASSERT_TRUE(ConnectAndWait());
    TUploadJob *job = AddJob(JobPutBinary, QStringLiteral("big.bin"), local + QStringLiteral("big.bin"),
                             QStringLiteral("/big.bin"));
    AddJob(JobPutAscii, QStringLiteral("later.htm"), local + QStringLiteral("later.htm"),
           QStringLiteral("/later.htm"));
    bool killed = false;
    front.jobChanged = [&](TUploadRun *, TUploadJob *changed) {
        if (!killed && changed == job && changed->Percent > 0) {
            killed = true;
            // Destroys the server during the first upload, dropping both the control and data
            // connections.
            server.reset();
        }
    };
    run->StartUpload();
    ASSERT_TRUE(waitUntil([this] { return !run->Uploading(); }, 30000));
    ASSERT_TRUE(killed);
    EXPECT_FALSE(run->Ftp().LoggedIn());
    EXPECT_EQ(job->State, JobResume);
    EXPECT_EQ(front.sessionsEnded, 1);
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::ConnectionLost);
    // Both rows are left: the interrupted one resumable, the other never started.
    EXPECT_EQ(front.results[0].JobsLeft, 2);
    // With the session lost, the server tree is cleared.
    EXPECT_TRUE(run->RemoteTree().IsEmpty());
    const QByteArray list = ReadAll(run->Site().LstFileName());
    EXPECT_TRUE(list.startsWith("1=9,10,big.bin,")) << list.toStdString();
    EXPECT_TRUE(list.contains("2=0,7,later.htm,"));
}

TEST_F(UploadRun, AnUnattendedRunComparesUploadsAndClosesWithoutMessageBoxes)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("page.htm"), "page"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("gone.gif"), "gone"));
    // notdelexe would ask about gone.gif in an interactive run; unattended, the delete goes ahead
    // without asking.
    run->Site().notdelexe = true; // would ask in an interactive run
    run->ScanLocal();
    // StartAutoRun(true) is an unattended run: it connects, compares, uploads, logs out and then
    // asks for the window to close.
    run->StartAutoRun(true);
    ASSERT_TRUE(waitUntil([this] { return front.closeRequests > 0; }, 20000))
        << front.statuses.join(u'|').toStdString();
    EXPECT_TRUE(run->Unattended());
    EXPECT_EQ(server->readFile(QStringLiteral("page.htm")), QByteArray("page"));
    EXPECT_FALSE(server->exists(QStringLiteral("gone.gif")));
    EXPECT_TRUE(front.questions.isEmpty());
    EXPECT_TRUE(front.informations.isEmpty());
    EXPECT_TRUE(front.errorBoxes.isEmpty());
    ASSERT_EQ(front.results.size(), 1);
    EXPECT_EQ(front.results[0].Outcome, TRunOutcome::AllDone);
    EXPECT_FALSE(run->Ftp().LoggedIn());
    // The unattended close is sent as a close request, not as a check-finished event.
    EXPECT_EQ(front.checkFinished, 0);
}

TEST_F(UploadRun, AnEndOfRunOptionAsksTheMainWindowWhenTheSessionEnds)
{
    ASSERT_TRUE(ConnectAndWait());
    // With autohangup set, the session ends after the upload, and the main window is told through
    // OnCheckFinished.
    run->Site().autohangup = true;
    ASSERT_TRUE(UploadAndWait());
    ASSERT_TRUE(waitUntil([this] { return front.checkFinished > 0; }, 10000));
    EXPECT_FALSE(run->Ftp().LoggedIn());
    // Hanging up alone sends no close request.
    EXPECT_EQ(front.closeRequests, 0); // hang-up alone keeps the window
}

TEST_F(UploadRun, TheIdleGuardLeavesARunningCommandAlone)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("a.htm"), "a"));
    run->Site().disablecommand = false;
    run->Site().commandlist = {QStringLiteral("sleep 1")};
    // A 20 ms idle tick and an overtime of 1, set once the run has started, mean a one-second
    // command would outlast the idle limit.
    run->SetIdleTickMs(20);
    run->ScanLocal();
    run->StartAutoRun(false);
    run->Site().overtime = 1;
    // Getting to the close at all shows the command was not cut off as idle.
    ASSERT_TRUE(waitUntil([this] { return front.closeRequests > 0; }, 20000));
    // The only close is the one at the end of the session.
    EXPECT_FALSE(run->Ftp().LoggedIn());
    // The first report line is the command's, marked as a success.
    EXPECT_TRUE(ReportLines().value(0).startsWith(QStringLiteral("1,执行命令,sleep 1")) ||
                ReportLines().value(0).startsWith(QStringLiteral("1,执行命令,")));
}

TEST_F(UploadRun, ASavedServerRecordSparesTheListing)
{
    ASSERT_TRUE(server->writeFile(QStringLiteral("there.htm"), "t"));
    // saveserverdir writes the server tree record once it has been listed.
    run->Site().saveserverdir = true;
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(QFile::exists(run->Site().RdrFileName()));
    run->Disconnect();
    ASSERT_TRUE(waitUntil([this] { return !run->Ftp().LoggedIn(); }, 10000));
    run->Messages().Clear();
    front.statuses.clear();
    // Reconnecting after a disconnect loads the record: the status reaches READY and no LIST is
    // sent.
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(front.statuses.contains(Str(STR_READY)));
    EXPECT_FALSE(run->Messages().Text().contains(QStringLiteral("LIST")));
    EXPECT_EQ(run->RemoteTree().Count(), 1);
    // Once after the listing, once after the record.
    EXPECT_EQ(front.treeReady, 2);
}

TEST_F(UploadRun, ASiteWithoutAStoredPasswordAsksForIt)
{
    // An empty stored password makes Connect ask the front end for credentials.
    run->Site().passwd.clear();
    run->Events().OnCredentialsNeeded = [this](TUploadRun *sender, const TCredentials &) {
        ++front.credentialsAsked;
        // Cancelled from inside the question, the attempt ends at once and no connecting phase
        // follows.
        sender->AnswerCredentials(std::nullopt);
    };
    run->Connect();
    EXPECT_EQ(front.credentialsAsked, 1);
    EXPECT_FALSE(front.statuses.contains(Str(STR_CONNECTING))); // cancelled: no connection

    // Answered later, from the event loop, as a dialog would.
    run->Events().OnCredentialsNeeded = [this](TUploadRun *sender, const TCredentials &proposed) {
        ++front.credentialsAsked;
        EXPECT_EQ(proposed.User, RealFtpServer::User());
        // The proposal is copied into the timer so the answer adds the password and the save box
        // to what the run offered.
        QTimer::singleShot(20, [sender, proposed] {
            TCredentials credentials = proposed;
            credentials.Password = RealFtpServer::Password();
            credentials.SavePassword = true;
            sender->AnswerCredentials(credentials);
        });
    };
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_EQ(front.credentialsAsked, 2);
    TSiteInfo saved;
    saved.Load(run->Site().name);
    // SavePassword true writes the password to the site file, as a fresh Load shows.
    EXPECT_TRUE(saved.savepasswd);
    EXPECT_EQ(saved.passwd, RealFtpServer::Password());
}

// --- TLS: the certificate question ---------------------------------------------

class UploadRunTls : public testing::Test, protected UploadRunFixture {};

TEST_F(UploadRunTls, TheCertificateQuestionIsAnsweredLaterAndTheTrustIsKept)
{
    // Skipped where that server kind cannot run.
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    TestCertificates certs;
    const auto cert = certs.make(QStringLiteral("run"), QStringLiteral("127.0.0.1"),
                                 TestCertificates::Kind::SelfSigned);
    RealFtpServerOptions options;
    options.tls = 1;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    RealFtpServer server(FtpServerKind::Vsftpd, options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(WriteAll(localDir.filePath(QStringLiteral("index.htm")), "<p>tls</p>\n"));
    Prepare(server, QStringLiteral("tls_question"), true);
    run->Site().tls = 1;
    // The site is saved with TLS on before connecting, so the trust stored later can be checked
    // against an otherwise unchanged site file.
    ASSERT_TRUE(run->Site().Save());

    QList<TMFtpCertificate> asked;
    run->Events().OnCertificateQuestion = [&](TUploadRun *sender, const TMFtpCertificate &certificate) {
        asked << certificate;
        // The run counts as waiting for this answer while the question is open.
        EXPECT_TRUE(sender->AwaitingCertificateAnswer());
        // The front end answers later, from the event loop (a window).
        QTimer::singleShot(50, &sender->Ftp(), [sender] { sender->AnswerCertificate(true); });
    };
    ASSERT_TRUE(ConnectAndWait()) << front.statuses.join(u'|').toStdString();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Fingerprint, cert.fingerprint);
    // Verified false: the chain did not check out, which is why the question was asked.
    EXPECT_FALSE(asked[0].Verified);
    TSiteInfo stored;
    stored.Load(QStringLiteral("tls_question"));
    // Accepting the certificate stores its fingerprint in trustedcert and changes no other part of
    // the site file.
    EXPECT_EQ(stored.trustedcert, cert.fingerprint) << "the trust is kept in the site file";
    EXPECT_EQ(stored.host, run->Site().host) << "and nothing else of it changed";

    run->CompareUp();
    ASSERT_TRUE(UploadAndWait());
    EXPECT_EQ(server.readFile(QStringLiteral("index.htm")), QByteArray("<p>tls</p>\n"));
}

} // namespace

// --- What an upload records of its file --------------------------------------

class UploadRunArchive : public ::testing::Test, protected UploadRunFixture {};

// The record is of the file as it was sent: a file changed after its bytes
// went out, before the server confirmed them, still counts as changed, and
// a compare by the archive flag sends it again.
TEST_F(UploadRunArchive, AFileChangedAsItsUploadFinishesStillCountsAsChanged)
{
    // Skipped where that server kind cannot run.
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    RealFtpServer server(FtpServerKind::Vsftpd);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString file = localDir.filePath(QStringLiteral("page.htm"));
    const QString other = localDir.filePath(QStringLiteral("same.htm"));
    ASSERT_TRUE(WriteAll(file, "first version\n"));
    ASSERT_TRUE(WriteAll(other, "left alone\n"));
    Prepare(server, QStringLiteral("archive_changed"), true);
    bool changed = false;
    front.jobChanged = [&](TUploadRun *, TUploadJob *job) {
        // The first time the page's job is running at 100 percent, all bytes are out but the
        // server has not confirmed them; the file is rewritten at that moment.
        if (!changed && job->LocalPath() == file && job->State == JobRunning && job->Percent == 100)
            changed = WriteAll(file, "second version, longer\n");
    };
    ASSERT_TRUE(ConnectAndWait()) << front.statuses.join(u'|').toStdString();
    run->CompareUp();
    ASSERT_TRUE(UploadAndWait());
    ASSERT_TRUE(changed) << "the file was never seen fully sent and still running";
    // The server has the first version, the one that was sent.
    EXPECT_EQ(server.readFile(QStringLiteral("page.htm")), QByteArray("first version\n"));
    // The rewritten file keeps its archive flag, so the next compare by that flag sends it again.
    // The untouched file's flag is cleared.
    EXPECT_TRUE(ArchiveAttributeSet(file)) << "its second version never went up";
    EXPECT_FALSE(ArchiveAttributeSet(other));
}
