// The schedule's walk from the command line ("due") against a real server,
// and the per-site lock that keeps two runs off one site.

#include "e2e_cli_fixture.h"
#include "platform/program_paths.h"
#include "platform/site_lock.h"
#include "settings/site_info.h"

#include <QCoreApplication>

namespace {

class DueSites : public testing::Test, protected CliE2E
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Pyftpdlib);
        ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.html"), "<p>home</p>\n"));
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/img/logo.png"), RandomBytes(rng, 5000)));
    }
    void Arm(const QString &name, const QString &begintime, bool armed)
    {
        Set({name, QStringLiteral("autoupload"), armed ? QStringLiteral("1") : QStringLiteral("0")});
        Set({name, QStringLiteral("begintime"), begintime});
    }
    bool Armed(const QString &name)
    {
        const TCliResult shown = Cli({QStringLiteral("show"), name});
        return shown.out.contains(QRegularExpression(QStringLiteral("(^|\\n)autoupload\\s*=?\\s*(1|true)")));
    }
    QRandomGenerator rng{11};
};

TEST_F(DueSites, PublishesTheSiteDueAtThatMinuteAndDisarmsIt)
{
    AddSite(QStringLiteral("web"));
    // The local network, not dial-up (which the settings default to).
    Set({QStringLiteral("--global"), QStringLiteral("usedial"), QStringLiteral("0")});
    Arm(QStringLiteral("web"), QStringLiteral("07:05"), true);
    ASSERT_TRUE(Armed(QStringLiteral("web"))) << Cli({QStringLiteral("show"), QStringLiteral("web")}).out.toStdString();

    // Another minute: nothing happens.
    TCliResult other = Cli({QStringLiteral("due"), QStringLiteral("--at"), QStringLiteral("07:06")});
    ASSERT_EQ(other.code, 0) << other.Describe();
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());
    EXPECT_TRUE(Armed(QStringLiteral("web")));

    TCliResult due = Cli({QStringLiteral("due"), QStringLiteral("--at"), QStringLiteral("07:05")}, {}, 60000);
    ASSERT_EQ(due.code, 0) << due.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_FALSE(Armed(QStringLiteral("web")));

    // Disarmed: the same minute again does nothing, not even connect.
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/later.html"), "<p>later</p>\n"));
    TCliResult again = Cli({QStringLiteral("due"), QStringLiteral("--at"), QStringLiteral("07:05")});
    ASSERT_EQ(again.code, 0) << again.Describe();
    EXPECT_FALSE(SnapshotTree(server->rootDirectory()).contains(QStringLiteral("later.html")));
}

TEST_F(DueSites, AllStartsArmedSitesOnlyAndADialUpNeedStopsTheWalk)
{
    AddSite(QStringLiteral("web"));
    Arm(QStringLiteral("web"), QStringLiteral("03:00"), true);
    Set({QStringLiteral("--global"), QStringLiteral("usedial"), QStringLiteral("1")});
    // A system bus that is not there: no NetworkManager to dial with (and
    // never the machine's own).
    QProcessEnvironment noBus = Environment();
    noBus.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + Home() + QStringLiteral("/no-bus"));
    std::unique_ptr<QProcess> due = Start({QStringLiteral("due"), QStringLiteral("--all")}, {}, &noBus);
    TCliResult stopped = Finish(*due);
    EXPECT_EQ(stopped.code, 1) << stopped.Describe();
    EXPECT_TRUE(Armed(QStringLiteral("web")));
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());
    // The program log says why, as the dial window's line would.
    const QByteArray log = ReadFileAt(Home() + QStringLiteral("/siteward.log"));
    EXPECT_FALSE(log.isEmpty());

    Set({QStringLiteral("--global"), QStringLiteral("usedial"), QStringLiteral("0")});
    TCliResult all = Cli({QStringLiteral("due"), QStringLiteral("--all")}, {}, 60000);
    ASSERT_EQ(all.code, 0) << all.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_FALSE(Armed(QStringLiteral("web")));
}

TEST_F(DueSites, ASiteHeldByAnotherProcessIsLeftAlone)
{
    AddSite(QStringLiteral("web"));
    // This test process stands for the window that has the site open.
    const QByteArray ownHome = qgetenv("SITEWARD_HOME");
    qputenv("SITEWARD_HOME", Home().toUtf8());
    ResetProgramPaths();
    TSiteLock held;
    ASSERT_TRUE(held.Acquire(QStringLiteral("web"))) << held.Holder().toStdString();

    const TCliResult refused = Publish(QStringLiteral("web"));
    EXPECT_EQ(refused.code, 6) << refused.Describe();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())))
        << refused.Describe();
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());
    EXPECT_FALSE(QFile::exists(SiteFile(QStringLiteral("web"), ".lst")));
    EXPECT_FALSE(QFile::exists(SiteFile(QStringLiteral("web"), ".ldr")));
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("web"), QStringLiteral("--clear")}).code, 6);

    // A second holder in one process is refused too, and the lock is free
    // again once released.
    TSiteLock second;
    EXPECT_FALSE(second.Acquire(QStringLiteral("web")));
    held.Release();
    EXPECT_TRUE(second.Acquire(QStringLiteral("web")));
    second.Release();
    const TCliResult published = Publish(QStringLiteral("web"));
    EXPECT_EQ(published.code, 0) << published.Describe();
    ExpectServerMirrorsLocal();
    qputenv("SITEWARD_HOME", ownHome);
    ResetProgramPaths();
}

} // namespace
