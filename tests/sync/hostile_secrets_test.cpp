// The password of a site goes to the server and nowhere else: not into the
// message pane, the site's log or its report, whether the login works or
// not.

#include "platform/program_paths.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"
#include "ftp/tm_ftp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into a QString, so the scripted commands, replies and site fields can be
// written as plain literals.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Returns the file's bytes, or an empty array when it cannot be opened, so a report or log the run
// never wrote adds nothing to the texts that are checked for the password.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One parameter per login outcome: accepted decides whether the scripted server refuses PASS with
// 530 or lets the session go on to a listing.
struct LoginCase
{
    const char *name;
    bool accepted;
};

class HostileSecrets : public testing::TestWithParam<LoginCase>
{
};

TEST_P(HostileSecrets, ThePasswordNeverShowsOutsideTheLogin)
{
    const QString password = s("Sw0rdf1sh-Secret");
    ScriptedFtpServer server;
    server.expect(s("USER bob")).reply(s("331 Password required"));
    // A refused login ends the script at PASS. An accepted one needs replies for every command the
    // run sends afterwards, down to an empty LIST and QUIT, so the run can finish on its own.
    if (!GetParam().accepted) {
        server.expect(s("PASS ") + password).reply(s("530 Login incorrect"));
    } else {
        server.expect(s("PASS ") + password).reply(s("230 Logged in"));
        server.always(s("SYST")).reply(s("215 UNIX Type: L8"));
        server.always(s("REST")).reply(s("350 Restarting"));
        server.always(s("PWD")).reply(s("257 \"/www\" is current"));
        server.always(s("CWD")).reply(s("250 ok"));
        server.always(s("TYPE")).reply(s("200 ok"));
        server.always(s("NOOP")).reply(s("200 ok"));
        server.always(s("QUIT")).reply(s("221 Bye")).closeControl();
        server.always(s("PASV")).pasv();
        server.always(s("LIST")).reply(s("150 here")).dataSend("").waitData().reply(s("226 done"));
    }

    QTemporaryDir local;
    const QString siteName = QStringLiteral("secret_") + QString::fromLatin1(GetParam().name);
    QDir().mkpath(SiteDir());
    // Removes files an earlier run of this case left behind, so the report, log and .ini read at
    // the end come from this run only.
    for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));
    QFile page(local.filePath(s("index.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("home");
    page.close();

    QStringList shown;
    {
        TUploadRun run;
        run.Events().OnPhase = [&](TUploadRun *, TRunPhase phase) { shown << RunPhaseText(phase); };
        run.Events().OnInformation = [&](TUploadRun *, const QString &text) { shown << text; };
        run.Events().OnErrorBox = [&](TUploadRun *, const QString &text) { shown << text; };
        run.LoadSite(siteName);
        TSiteInfo &site = run.Site();
        site.host = s("127.0.0.1");
        site.port = server.port();
        site.user = s("bob");
        site.passwd = password;
        // With savepasswd on, the .ini check at the end also covers a site whose password is meant
        // to be kept.
        site.savepasswd = true;
        site.localdir = local.path() + u'/';
        site.remotedir = s("/www/");
        // uselog makes the run write the site's log, which is read back with the report and
        // searched for the password.
        site.uselog = true;
        site.disablecommand = true;
        site.autoclose = true;
        site.passive = true;
        run.ScanLocal();
        run.StartAutoRun(true);
        // The server has seen at least USER and PASS before the test waits for the run to end.
        ASSERT_TRUE(server.waitForCommands(2, 5000));
        EXPECT_TRUE(waitUntil([&] { return !run.Ftp().FtpConnected() && !run.Uploading(); }, 10000))
            << "the run did not end:\n" << run.Messages().Text().toStdString();
        // Lets events still queued at the end of the run reach the message pane before its text is
        // collected.
        spinFor(200);
        shown << run.Messages().Text();
        // The pane must show the PASS line with its argument masked. This proves the login is
        // logged at all, so the absence checks below test something real.
        EXPECT_TRUE(run.Messages().Text().contains(s("PASS *"))) << run.Messages().Text().toStdString();
        const QString report = run.Site().RptFileName();
        const QString log = run.Site().LogFileName();
        // An accepted login may leave the session open. Disconnecting sends QUIT, which the script
        // answers by closing the control connection.
        if (run.Ftp().FtpConnected()) {
            run.Disconnect();
            EXPECT_TRUE(waitUntil([&] { return !run.Ftp().FtpConnected(); }, 5000))
                << "the session did not end after QUIT";
        }
        shown << QString::fromUtf8(ReadAll(report)) << QString::fromUtf8(ReadAll(log));
    }
    // The password did reach the server in the PASS command, so its absence everywhere else cannot
    // come from its never being sent.
    EXPECT_TRUE(server.commandTexts().contains(s("PASS ") + password));
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
    const QByteArray siteFile = ReadAll(SiteDir() + siteName + QStringLiteral(".ini"));
    EXPECT_FALSE(siteFile.contains(password.toUtf8()));
}

// The case name goes into the test name and the site name, so each case has its own site files.
INSTANTIATE_TEST_SUITE_P(Scripted, HostileSecrets,
                         testing::Values(LoginCase{"Refused", false}, LoginCase{"Accepted", true}),
                         [](const testing::TestParamInfo<LoginCase> &info) { return std::string(info.param.name); });

} // namespace
