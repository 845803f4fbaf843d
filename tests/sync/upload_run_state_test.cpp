// The upload run's decisions that need no working server: what happens
// without a connection, on a failed connect, on an abort while connecting,
// and when the local directory changes after a comparison.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

namespace {

// Each test gets its own site, named after the test, and a fresh temporary local directory. The
// run's events are routed into the lists and counters below, so a test can assert on what the run
// reported instead of on a window.
class UploadRunState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The site directory has to exist before stale files are removed from it and before
        // LoadSite reads or creates the site there.
        QDir().mkpath(SiteDir());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name is "state_" followed by the test name, for example
        // state_StartsIdleWithNothingPending, so no two tests share a site. Files left under that
        // name by an earlier run are removed first, so LoadSite starts with no saved list, report
        // or log.
        const QString name = QStringLiteral("state_") + QString::fromLatin1(info->name());
        for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
            QFile::remove(SiteDir() + name + QLatin1String(ext));
        run.LoadSite(name);
        TSiteInfo &site = run.Site();
        site.host = QStringLiteral("127.0.0.1");
        site.user = QStringLiteral("web");
        site.passwd = QStringLiteral("secret");
        // localdir ends with a separator: QTemporaryDir::path() has none, and the tests write
        // files straight into that directory.
        site.localdir = localDir.path() + u'/';
        site.remotedir = QStringLiteral("/www/");
        site.mirrorsite.clear();
        site.autoclose = site.autohangup = site.autoshutdown = false;
        site.comparetype = 1;
        site.uselog = false;
        TUploadRunEvents &events = run.Events();
        events.OnPhase = [this](TUploadRun *, TRunPhase phase) { phases << phase; };
        events.OnSessionEnded = [this](TUploadRun *) { ++sessionsEnded; };
        events.OnInformation = [this](TUploadRun *, const QString &text) { informations << text; };
        // Error boxes land in the same list as information messages, so a check that informations
        // is empty also rules out an error box.
        events.OnErrorBox = [this](TUploadRun *, const QString &text) { informations << text; };
        events.OnCloseRequest = [this](TUploadRun *) { ++closeRequests; };
        events.OnCheckFinished = [this](TUploadRun *) { ++checkFinished; };
        events.OnRunFinished = [this](TUploadRun *, const TRunResult &result) { results << result; };
    }

    // A port on which nothing listens.
    static quint16 DeadPort()
    {
        // Listening on port 0 lets the system pick a free port. The probe closes when the function
        // returns, so the number names a port that was just free and now has nothing listening.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir localDir;
    // run is declared after localDir, so it is destroyed first and never outlives the directory
    // its site points at.
    TUploadRun run;
    QList<TRunPhase> phases;
    QStringList informations;
    QList<TRunResult> results;
    int sessionsEnded = 0;
    int closeRequests = 0;
    int checkFinished = 0;
};

TEST_F(UploadRunState, StartsIdleWithNothingPending)
{
    EXPECT_EQ(run.Mode(), ModeIdle);
    EXPECT_FALSE(run.Uploading());
    EXPECT_FALSE(run.Unattended());
    EXPECT_TRUE(run.CompareFirst());
    EXPECT_EQ(run.CurrentJob(), nullptr);
    EXPECT_FALSE(run.Report().Active);
}

// The job is queued while no session exists. StartUpload must return to idle at once, leave the
// row untouched (still waiting, no attempts) and report exactly one result: ConnectionLost with
// that one job left.
TEST_F(UploadRunState, AnUploadWithoutASessionStopsAtOnce)
{
    auto job = std::make_unique<TUploadJob>();
    job->Kind = JobPutAscii;
    // Append takes ownership of the job and returns a pointer to the row kept in the list, which
    // is read after StartUpload.
    TUploadJob *row = run.Jobs().Append(std::move(job), QStringLiteral("/web/a.htm"), QStringLiteral("/www/a.htm"));
    run.StartUpload();
    EXPECT_EQ(run.Mode(), ModeIdle);
    EXPECT_FALSE(run.Uploading());
    EXPECT_EQ(row->State, JobWaiting);
    EXPECT_EQ(row->Attempts, 0);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].Outcome, TRunOutcome::ConnectionLost);
    EXPECT_EQ(results[0].JobsLeft, 1);
}

TEST_F(UploadRunState, AnEmptyUserNameConnectsNowhereAndSaysSo)
{
    run.Site().user.clear();
    run.Events().OnCredentialsNeeded = [](TUploadRun *sender, const TCredentials &proposed) {
        // The handler answers synchronously with the proposal unchanged, so the user name is still
        // empty and Connect must give up without entering any phase.
        sender->AnswerCredentials(proposed); // still no user name
    };
    run.Connect();
    EXPECT_FALSE(run.AwaitingCredentials());
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_FALSE(run.Ftp().FtpConnected());
    ASSERT_EQ(run.Messages().Lines().size(), 1);
    EXPECT_EQ(run.Messages().Lines().last().Kind, TMessageKind::Error);
}

TEST_F(UploadRunState, AFailedConnectInAnUnattendedRunEndsTheSiteForTheMainWindow)
{
    // With a dead port and a connect timeout of 2, the unattended run fails quickly. It must then
    // finish the check, end the session and ask for close exactly once, with the error only in the
    // message log.
    run.Site().port = DeadPort();
    run.Site().autohangup = true;
    run.Ftp().SetTimeOutConnect(2);
    run.StartAutoRun(true);
    ASSERT_TRUE(waitUntil([this] { return closeRequests > 0; }, 10000));
    EXPECT_EQ(checkFinished, 1);
    EXPECT_EQ(sessionsEnded, 1);
    EXPECT_TRUE(informations.isEmpty());
    ASSERT_FALSE(run.Messages().Lines().isEmpty());
    EXPECT_EQ(run.Messages().Lines().last().Kind, TMessageKind::Error);
}

// A port out of range is refused with its reason, never replaced by 21:
// that would reach another server, or none, without a word.
TEST_F(UploadRunState, AnInvalidPortIsRefusedAndNothingIsConnected)
{
    // The ports are zero, negative, one above 65535 and far above it. Messages and close requests
    // are reset on each pass so the counts belong to one port. phases is never reset, so the
    // Connecting check also covers every earlier pass.
    for (int port : {0, -1, 65536, 100000}) {
        SCOPED_TRACE(port);
        run.Messages().Clear();
        closeRequests = 0;
        run.Site().port = port;
        run.StartAutoRun(true);
        EXPECT_EQ(closeRequests, 1);
        EXPECT_FALSE(run.Ftp().FtpConnected());
        EXPECT_FALSE(phases.contains(TRunPhase::Connecting));
        ASSERT_FALSE(run.Messages().Lines().isEmpty());
        EXPECT_TRUE(run.Messages().Lines().last().Text.contains(Str(STR_INVALIDPORT)))
            << run.Messages().Text().toStdString();
        EXPECT_EQ(run.Messages().Lines().last().Kind, TMessageKind::Error);
    }
}

// A saved list that is there but cannot be read (here a link into a disk
// that is not mounted) is not an empty list: the run says so, refuses to
// connect, and never writes over it; once it reads, the run goes on with it.
TEST_F(UploadRunState, AnUnreadableListIsLeftAloneAndTheSiteDoesNotRun)
{
    // mount has no disk subdirectory, so target does not exist and the link at lst dangles: the
    // list is present but cannot be read.
    QTemporaryDir mount;
    const QString target = mount.filePath(QStringLiteral("disk/site.lst"));
    const QString lst = run.Site().LstFileName();
    QFile::remove(lst);
    ASSERT_TRUE(QFile::link(target, lst));
    QFile page(localDir.filePath(QStringLiteral("a.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("a");
    page.close();

    // The run must tell an unreadable list from an absent one. It sets ListUnreadable and names
    // the list's path in its messages.
    run.LoadJobList();
    EXPECT_TRUE(run.ListUnreadable());
    EXPECT_TRUE(run.Messages().Text().contains(lst)) << run.Messages().Text().toStdString();
    // The port is dead, so even a connect that slipped through would fail. The check is that
    // Connecting never starts and the refusal arrives as an error.
    run.Site().port = DeadPort();
    run.StartAutoRun(true);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(phases.contains(TRunPhase::Connecting));
    EXPECT_EQ(run.Messages().Lines().last().Kind, TMessageKind::Error);
    // Nothing the run does writes the list: a save, a compare.
    run.ScanLocal();
    run.CompareUp();
    run.SaveJobList();
    EXPECT_EQ(QFileInfo(lst).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo::exists(target));

    // Readable again: the next attempt takes its jobs and connects.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    QFile list(target);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("1=0,7,a.htm,1,0%," + localDir.filePath(QStringLiteral("a.htm")).toUtf8() + ",/www/a.htm\r\n");
    list.close();
    closeRequests = 0;
    run.Ftp().SetTimeOutConnect(2);
    // This attempt must read the list again, clear ListUnreadable, hold the one job and reach
    // Connecting. Waiting for the close request lets the failed connect to the dead port finish
    // inside the test.
    run.StartAutoRun(true);
    EXPECT_FALSE(run.ListUnreadable());
    EXPECT_EQ(run.Jobs().Count(), 1);
    EXPECT_TRUE(phases.contains(TRunPhase::Connecting));
    ASSERT_TRUE(waitUntil([this] { return closeRequests > 0; }, 10000));
}

TEST_F(UploadRunState, AbortWhileConnectingDropsTheAttempt)
{
    ScriptedFtpServer server;
    // A server that accepts but never greets keeps the run in its Connecting phase for as long as
    // the test needs.
    server.setGreeting(QString()); // accepts, never greets
    run.Site().port = server.port();
    run.Connect();
    // Waiting until the server has seen the connection makes sure the abort lands while the
    // attempt is in progress, not before it starts.
    ASSERT_TRUE(waitUntil([&server] { return server.connections() > 0; }, 5000));
    EXPECT_EQ(phases.last(), TRunPhase::Connecting);
    run.Abort();
    ASSERT_TRUE(waitUntil([this] { return sessionsEnded > 0; }, 5000));
    EXPECT_FALSE(run.Ftp().FtpConnected());
    EXPECT_TRUE(phases.contains(TRunPhase::Aborting));
}

TEST_F(UploadRunState, AChangedLocalDirectoryVoidsTheComparison)
{
    // One file is scanned and compared, which gives a baseline with one local entry and a valid
    // comparison.
    QFile first(localDir.filePath(QStringLiteral("a.htm")));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.write("a");
    first.close();
    run.ScanLocal();
    run.CompareUp();
    ASSERT_TRUE(run.Compared());
    ASSERT_EQ(run.LocalTree().Count(), 1);

    // A change notice with the same contents must keep the comparison and stay silent.
    run.LocalDirectoryChanged(); // nothing really changed
    EXPECT_TRUE(run.Compared());
    EXPECT_TRUE(informations.isEmpty());

    // A second file makes the notice real. The comparison is dropped, the user is told once with
    // STR_NEEDRECOMPARE, and the local tree is rescanned to two entries.
    QFile second(localDir.filePath(QStringLiteral("b.htm")));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("b");
    second.close();
    run.LocalDirectoryChanged();
    EXPECT_FALSE(run.Compared());
    EXPECT_EQ(informations, QStringList({Str(STR_NEEDRECOMPARE)}));
    EXPECT_EQ(run.LocalTree().Count(), 2);
}

// Delete jobs queued before the site was told never to delete would wait
// for ever: loading the list drops them, says so once, and the list file
// forgets them. Without neverdel they stay.
TEST_F(UploadRunState, LoadingAListDropsItsDeletesWhenTheSiteNeverDeletes)
{
    // Three jobs are listed. The first two have a blank local path, and the assertions below treat
    // them as the two delete jobs. The third uploads a.htm.
    const QByteArray list = "1=0,5,old.gif,3,0%, ,/www/old.gif\r\n"
                            "2=0,6,olddir,0,0%, ,/www/olddir\r\n"
                            "3=0,7,a.htm,1,0%,/web/a.htm,/www/a.htm\r\n";
    // The file is written again before each pass, so both passes load the same bytes even after
    // the neverdel pass has rewritten it.
    const auto writeList = [&] {
        QFile file(run.Site().LstFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list);
    };
    // false comes first. In that pass all three jobs load and nothing is said.
    for (bool neverdel : {false, true}) {
        writeList();
        run.Messages().Clear();
        run.Site().neverdel = neverdel;
        run.LoadJobList();
        if (!neverdel) {
            EXPECT_EQ(run.Jobs().Count(), 3);
            EXPECT_TRUE(run.Messages().Lines().isEmpty());
            continue;
        }
        ASSERT_EQ(run.Jobs().Count(), 1);
        EXPECT_EQ(run.Jobs().At(0)->Kind, JobPutAscii);
        ASSERT_EQ(run.Messages().Lines().size(), 1);
        EXPECT_TRUE(run.Messages().Lines().at(0).Text.contains(QStringLiteral("2 delete job(s)")))
            << run.Messages().Lines().at(0).Text.toStdString();
        // With neverdel set, the list on disk is rewritten to hold only the upload.
        QFile file(run.Site().LstFileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        // The remaining job, third in the original file, is saved as number 1. No line mentioning
        // old.gif or olddir is left.
        EXPECT_TRUE(saved.startsWith("1=0,7,a.htm,")) << saved.toStdString();
        EXPECT_FALSE(saved.contains("old")) << saved.toStdString();
    }
}

} // namespace
