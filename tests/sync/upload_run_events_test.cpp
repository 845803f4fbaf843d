// The run's dealings with its front end: the login question answered at
// once, later or not at all, and a front end that goes away while the
// session goes on.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"
#include "sync/run/upload_run.h"

namespace {

// Every handler of an event set, each calling back with its own name.
TUploadRunEvents EventsCalling(const std::function<void(const char *)> &called)
{
    const auto as = [called](const char *name) { return [called, name](auto &&...) { called(name); }; };
    TUploadRunEvents events;
    events.OnCredentialsNeeded = as("CredentialsNeeded");
    events.OnDeleteQuestion = as("DeleteQuestion");
    events.OnInformation = as("Information");
    events.OnErrorBox = as("ErrorBox");
    events.OnPhase = as("Phase");
    events.OnLoggedIn = as("LoggedIn");
    events.OnRemoteTreeReady = as("RemoteTreeReady");
    events.OnCompared = as("Compared");
    events.OnRunStarted = as("RunStarted");
    events.OnJobChanged = as("JobChanged");
    events.OnRunFinished = as("RunFinished");
    events.OnSessionEnded = as("SessionEnded");
    events.OnPending = as("Pending");
    events.OnWorking = as("Working");
    events.OnRate = as("Rate");
    events.OnClearRate = as("ClearRate");
    events.OnMessageLine = as("MessageLine");
    events.OnMessagesCleared = as("MessagesCleared");
    events.OnMonitors = as("Monitors");
    events.OnFileError = as("FileError");
    events.OnCommandsRun = as("CommandsRun");
    events.OnCloseRequest = as("CloseRequest");
    events.OnCheckFinished = as("CheckFinished");
    return events;
}

class UploadRunEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(SiteDir());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QStringLiteral("events_") + QString::fromLatin1(info->name());
        for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
            QFile::remove(SiteDir() + name + QLatin1String(ext));
        run.LoadSite(name);
        TSiteInfo &site = run.Site();
        site.host = QStringLiteral("127.0.0.1");
        site.port = server.port();
        site.user = QStringLiteral("web");
        site.passwd.clear(); // asked for
        site.savepasswd = false;
        site.localdir = localDir.path() + u'/';
        site.remotedir = QStringLiteral("/www/");
        site.mirrorsite.clear();
        site.autoclose = site.autohangup = site.autoshutdown = false;
        site.saveserverdir = false;
        site.uselog = false;
        run.Ftp().SetTimeOutConnect(3);
        // Asked on the first login only: the component keeps the answer.
        server.always(QStringLiteral("SYST")).reply(QStringLiteral("215 UNIX Type: L8"));
        run.Ftp().SetPassive(true);
        TUploadRunEvents &events = run.Events();
        events.OnPhase = [this](TUploadRun *, TRunPhase phase) { phases << phase; };
        events.OnLoggedIn = [this](TUploadRun *) { ++loggedIn; };
        events.OnSessionEnded = [this](TUploadRun *) { ++sessionsEnded; };
        events.OnCloseRequest = [this](TUploadRun *) { ++closeRequests; };
        events.OnCredentialsNeeded = [this](TUploadRun *, const TCredentials &proposed) {
            asked << proposed.User;
        };
    }

    // The server takes web/secret and closes the connection on the first
    // command after the login (SYST aside).
    void ScriptLogin()
    {
        server.expect(QStringLiteral("USER web")).reply(QStringLiteral("331 Password required"));
        server.expect(QStringLiteral("PASS secret")).reply(QStringLiteral("230 Logged in"));
        server.expect(QStringLiteral("REST 100")).reply(QStringLiteral("350 Restarting at 100"));
        server.expect(QStringLiteral("REST 0")).reply(QStringLiteral("350 Restarting at 0"));
        server.expect(QStringLiteral("PWD")).reply(QStringLiteral("257 \"/www\" is current"));
        server.expectAny().reply(QStringLiteral("421 Closing")).closeControl();
    }

    static TCredentials Login(bool save = false)
    {
        return TCredentials{QStringLiteral("web"), QStringLiteral("secret"), save};
    }

    bool LastLineIsAnError()
    {
        return !run.Messages().Lines().isEmpty()
               && run.Messages().Lines().last().Kind == TMessageKind::Error;
    }

    QTemporaryDir localDir;
    ScriptedFtpServer server;
    TUploadRun run;
    QList<TRunPhase> phases;
    QStringList asked;
    int loggedIn = 0;
    int sessionsEnded = 0;
    int closeRequests = 0;
};

// The answer may come from inside the question's handler or any time later
// from the event loop: the run waits for it without blocking.
TEST_F(UploadRunEvents, TheLoginIsAnsweredAtOnceOrLater)
{
    for (const int delayMs : {-1, 0, 150}) {
        SCOPED_TRACE(delayMs);
        ScriptLogin();
        phases.clear();
        asked.clear();
        loggedIn = 0;
        sessionsEnded = 0;
        run.Events().OnCredentialsNeeded = [&](TUploadRun *sender, const TCredentials &proposed) {
            asked << proposed.User;
            if (delayMs < 0)
                sender->AnswerCredentials(Login());
            else
                QTimer::singleShot(delayMs, [sender] { sender->AnswerCredentials(Login()); });
        };
        run.Connect();
        EXPECT_EQ(asked, QStringList{QStringLiteral("web")});
        if (delayMs >= 0) {
            EXPECT_TRUE(run.AwaitingCredentials());
            EXPECT_TRUE(phases.isEmpty()); // nothing happens before the answer
            run.Connect();                 // asked once only
            EXPECT_EQ(asked.size(), 1);
        }
        ASSERT_TRUE(waitUntil([this] { return loggedIn > 0; }, 5000)) << server.commandTexts().join(u'|').toStdString();
        EXPECT_FALSE(run.AwaitingCredentials());
        EXPECT_EQ(phases.first(), TRunPhase::Connecting);
        EXPECT_TRUE(run.Site().passwd.isEmpty()); // not saved without the save box
        ASSERT_TRUE(waitUntil([this] { return sessionsEnded > 0; }, 5000)); // the server's 421
        EXPECT_EQ(phases.last(), TRunPhase::TransferDone);
        EXPECT_TRUE(phases.contains(TRunPhase::Disconnected));
    }
}

TEST_F(UploadRunEvents, ASavedAnswerGoesIntoTheSiteFile)
{
    ScriptLogin();
    run.Events().OnCredentialsNeeded = [](TUploadRun *sender, const TCredentials &) {
        sender->AnswerCredentials(Login(true));
    };
    run.Connect();
    ASSERT_TRUE(waitUntil([this] { return loggedIn > 0; }, 5000));
    TSiteInfo saved;
    saved.Load(run.Site().name);
    EXPECT_TRUE(saved.savepasswd);
    EXPECT_EQ(saved.passwd, QStringLiteral("secret"));
}

// A cancelled prompt ends the attempt where the user sees it: a red line in
// the pane; no connection is tried, and a late answer changes nothing.
TEST_F(UploadRunEvents, ACancelledLoginEndsTheAttemptVisibly)
{
    const struct {
        const char *how;
        std::function<void(TUploadRun &)> cancel;
    } ways[] = {
        {"cancel in the handler", [](TUploadRun &) {}},
        {"cancel later", [](TUploadRun &r) { r.AnswerCredentials(std::nullopt); }},
        {"abort while asked", [](TUploadRun &r) { r.Abort(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        run.Messages().Clear();
        const bool inHandler = std::string(way.how) == "cancel in the handler";
        run.Events().OnCredentialsNeeded = [inHandler](TUploadRun *sender, const TCredentials &) {
            if (inHandler)
                sender->AnswerCredentials(std::nullopt);
        };
        run.Connect();
        way.cancel(run);
        EXPECT_FALSE(run.AwaitingCredentials());
        EXPECT_TRUE(LastLineIsAnError());
        run.AnswerCredentials(Login()); // no question is open: ignored
        EXPECT_FALSE(phases.contains(TRunPhase::Connecting));
        EXPECT_EQ(closeRequests, 0); // an interactive window stays open
    }
    EXPECT_EQ(server.connections(), 0);
}

// Unattended, nobody is there to see the pane: the run closes, and the site
// log says why.
TEST_F(UploadRunEvents, ACancelledLoginClosesAnUnattendedRunWithALogLine)
{
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        QFile::remove(run.Site().LogFileName());
        closeRequests = 0;
        run.Site().uselog = true;
        if (handled) {
            run.Events().OnCredentialsNeeded = [](TUploadRun *sender, const TCredentials &) {
                QTimer::singleShot(20, [sender] { sender->AnswerCredentials(std::nullopt); });
            };
        } else {
            run.Events().OnCredentialsNeeded = nullptr; // a front end that cannot ask
        }
        run.StartAutoRun(true);
        ASSERT_TRUE(waitUntil([this] { return closeRequests > 0; }, 3000));
        EXPECT_EQ(closeRequests, 1);
        QFile log(run.Site().LogFileName());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(StrFormat(STR_LOGINCANCELLED, {run.Site().host})));
        EXPECT_FALSE(phases.contains(TRunPhase::Connecting));
    }
}

// A front end destroyed mid-session takes all its handlers with it, even
// when it goes from inside one of them; the run goes on unheard.
TEST_F(UploadRunEvents, AFrontEndThatWentAwayHearsNothingMore)
{
    ScriptLogin();
    run.Site().passwd = QStringLiteral("secret");
    struct TFrontEnd {
        TRunAttachment hold;
        QStringList heard;
    };
    bool gone = false;
    QStringList heardAfterGone;
    auto front = std::make_unique<TFrontEnd>();
    TFrontEnd *raw = front.get();
    front->hold = run.Attach(EventsCalling([&, raw](const char *name) {
        if (gone) {
            heardAfterGone << QString::fromLatin1(name);
            return;
        }
        raw->heard << QString::fromLatin1(name);
        if (QLatin1String(name) == QLatin1String("LoggedIn")) {
            front.reset(); // the window closes from its handler
            gone = true;
        }
    }));
    run.Connect();
    ASSERT_TRUE(waitUntil([&] { return gone && !run.Ftp().FtpConnected(); }, 5000));
    spinFor(100);
    EXPECT_TRUE(heardAfterGone.isEmpty()) << heardAfterGone.join(u'|').toStdString();
    // The run went on: listing, the server's goodbye, the end of the session.
    EXPECT_TRUE(run.Messages().Text().contains(QStringLiteral("421 Closing")));
}

// Detaching is safe whichever goes first, and an old hold never takes away
// the events installed after it.
TEST_F(UploadRunEvents, AHoldDetachesOnlyItsOwnEvents)
{
    QStringList heard;
    TRunAttachment first = run.Attach(EventsCalling([&](const char *) { heard << QStringLiteral("first"); }));
    TRunAttachment second = run.Attach(EventsCalling([&](const char *) { heard << QStringLiteral("second"); }));
    first.Reset();
    run.Messages().AddMessageLine(QStringLiteral("one"));
    EXPECT_EQ(heard, QStringList{QStringLiteral("second")});
    second = TRunAttachment();
    run.Messages().AddMessageLine(QStringLiteral("two"));
    EXPECT_EQ(heard.size(), 1);

    auto other = std::make_unique<TUploadRun>();
    TRunAttachment outlived = other->Attach(EventsCalling([](const char *) {}));
    other.reset();
    outlived.Reset(); // the run is gone: nothing to do, no crash
}

} // namespace
