// The run and the component's keep-alive: an upload asked for while the
// NOOP is out waits for it without a poll, the keep-alive's own lines stay
// out of the message pane, and a file whose name says NOOP keeps its lines
// in the pane and its reply in the report.

#include "ftp/tm_ftp.h"
#include "platform/program_paths.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"
#include "sync/jobs/job.h"
#include "sync/run/upload_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

TEST(UploadRunKeepAlive, NoopNamedFileKeepsItsLinesAndKeepAliveLinesAreLeftOut)
{
    ScriptedFtpServer server;
    server.expect(s("USER bob")).reply(s("331 Password required"));
    server.expect(s("PASS pw")).reply(s("230 Logged in"));
    server.always(s("SYST")).reply(s("215 UNIX Type: L8"));
    server.always(s("REST")).reply(s("350 Restarting"));
    server.always(s("PWD")).reply(s("257 \"/www\" is current"));
    server.always(s("CWD")).reply(s("250 ok"));
    server.always(s("TYPE")).reply(s("200 ok"));
    server.always(s("PASV")).pasv();
    server.always(s("LIST")).reply(s("150 here")).dataSend("").waitData().reply(s("226 done"));
    // The first keep-alive answers slowly, so the upload is asked for while
    // it is out; its reply does not say NOOP, later ones do.
    server.expect(s("NOOP")).delay(400).reply(s("200 Zzz..."));
    server.always(s("NOOP")).reply(s("200 NOOP ok"));
    server.always(s("STOR /www/NOOP.html")).reply(s("150 go")).dataReceive().waitData()
        .reply(s("226 NOOP.html stored"));
    server.always(s("QUIT")).reply(s("221 Bye")).closeControl();

    QTemporaryDir local;
    QFile page(local.filePath(s("NOOP.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>no-op</p>");
    page.close();
    const QString siteName = s("keepalive_noop");
    QDir().mkpath(SiteDir());
    for (const char *ext : {".ini", ".lst", ".rdr", ".ldr", ".rpt", ".log"})
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));

    TUploadRun run;
    run.LoadSite(siteName);
    TSiteInfo &site = run.Site();
    site.host = s("127.0.0.1");
    site.port = server.port();
    site.user = s("bob");
    site.passwd = s("pw");
    site.savepasswd = true;
    site.localdir = local.path() + u'/';
    site.remotedir = s("/www/");
    site.disablecommand = true;
    site.filechange = 0; // the name as it is
    site.autoclose = site.autohangup = site.autoshutdown = false;
    run.Ftp().SetPassive(true);
    run.Ftp().SetNoopInterval(1);
    bool treeReady = false;
    run.Events().OnRemoteTreeReady = [&](TUploadRun *) { treeReady = true; };
    run.ScanLocal();
    run.Connect();
    ASSERT_TRUE(waitUntil([&] { return treeReady; }, 5000)) << run.Messages().Text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().contains(s("NOOP")); }, 3000));
    ASSERT_TRUE(run.Ftp().KeepAliveInProgress());

    run.CompareUp();
    ASSERT_EQ(run.Jobs().Count(), 1);
    run.StartUpload();
    ASSERT_TRUE(waitUntil([&] { return run.Jobs().At(0)->State == JobDone; }, 5000))
        << run.Messages().Text().toStdString();
    // Another keep-alive, whose reply does say NOOP.
    ASSERT_TRUE(waitUntil([&] { return server.commandTexts().count(s("NOOP")) >= 2 && !run.Ftp().Busy(); }, 4000));
    spinFor(100);

    const QString pane = run.Messages().Text();
    EXPECT_TRUE(pane.contains(s("STOR /www/NOOP.html"))) << pane.toStdString();
    EXPECT_TRUE(pane.contains(s("226 NOOP.html stored"))) << pane.toStdString();
    EXPECT_FALSE(pane.contains(s("Zzz"))) << pane.toStdString();
    EXPECT_FALSE(pane.contains(s("NOOP ok"))) << pane.toStdString();
    for (const QString &line : pane.split(u'\n'))
        EXPECT_FALSE(line.trimmed().endsWith(s("NOOP"))) << line.toStdString();

    QFile report(run.Site().RptFileName());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll()).contains(s("226 NOOP.html stored")));

    // The upload went out after the NOOP's reply, never refused as busy.
    const QStringList sent = server.commandTexts();
    EXPECT_LT(sent.indexOf(s("NOOP")), sent.indexOf(s("STOR /www/NOOP.html")));
    EXPECT_EQ(run.Jobs().At(0)->Attempts, 1);
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(u'|').toStdString();
}

} // namespace
