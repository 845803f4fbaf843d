// "due" with a dial-up connection configured, against the mocked
// NetworkManager (the private bus is the CLI's system bus) and a real FTP
// server: it dials the entry and publishes, or stops with the sites armed.

#include "system_bus_fixture.h"

#include "sync/e2e_cli_fixture.h"

namespace {

// Runs the real CLI's "due --all" against the NetworkManager mock, with one GSM modem, one
// "Mobile" gsm profile and one auto-upload site "web" on a running FTP server. Each test then
// checks four things: whether the CLI dialled, whether the site was published or left armed, which
// connections stay active, and the one CSV line the CLI writes to siteward.log. SetUp builds the
// same starting point for all four tests.
const QString MobileUuid = QStringLiteral("33333333-3333-3333-3333-333333333333");

class DueDialling : public SystemBusTest, protected CliE2E
{
protected:
    void SetUp() override
    {
        // An ASSERT inside the base SetUp only returns from that call, so HasFatalFailure is what
        // stops this SetUp from going on after the mocks failed to reset.
        SystemBusTest::SetUp();
        if (HasFatalFailure())
            return;
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Pyftpdlib);
        ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
        // This page is the content that ExpectServerMirrorsLocal later compares against the server
        // tree.
        ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.html"), "<p>home</p>\n"));
        // The gsm profile needs a modem device to activate on, so the modem is added before the
        // profile.
        AddModem();
        mobile = AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), MobileUuid);
        AddSite(QStringLiteral("web"));
        Set({QStringLiteral("web"), QStringLiteral("autoupload"), QStringLiteral("1")});
        Set({QStringLiteral("--global"), QStringLiteral("usedial"), QStringLiteral("1")});
        Set({QStringLiteral("--global"), QStringLiteral("entry"), QStringLiteral("Mobile")});
        Set({QStringLiteral("--global"), QStringLiteral("redialtimes"), QStringLiteral("1")});
    }
    bool Armed()
    {
        const TCliResult shown = Cli({QStringLiteral("show"), QStringLiteral("web")});
        // The pattern accepts "autoupload=1", "autoupload = true" or "autoupload 1" only at the
        // start of a line of the "show" output. A walk that published is expected to have cleared
        // it.
        return shown.out.contains(QRegularExpression(QStringLiteral("(^|\\n)autoupload\\s*=?\\s*(1|true)")));
    }
    QStringList Log() const
    {
        // Lines are CRLF-terminated, and SkipEmptyParts drops the empty tail after the last
        // "\r\n".
        return QString::fromUtf8(ReadFileAt(Home() + QStringLiteral("/siteward.log")))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QString mobile;
};

TEST_F(DueDialling, DialsTheEntryThenPublishes)
{
    const TCliResult due = Cli({QStringLiteral("due"), QStringLiteral("--all")}, {}, 60000);
    ASSERT_EQ(due.code, 0) << due.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_FALSE(Armed());
    // Exactly one activation shows that the CLI dialled once and did not redial.
    EXPECT_EQ(NmCalls(QStringLiteral("ActivateConnection")).size(), 1);
    EXPECT_EQ(ActiveIds(), QStringList{QStringLiteral("Mobile")});
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1) << due.Describe();
    // A line starting with "1," marks a successful dial, and "0," a failed one in the other tests.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("1,"))) << log[0].toStdString();
}

TEST_F(DueDialling, AnActiveDialUpConnectionIsUsedAsItIs)
{
    Activate(mobile);
    // The mock delays activation, so the test waits until the manager reports exactly one active
    // connection before starting the CLI.
    ASSERT_TRUE(waitUntil([&] {
        return NmProperty(Bus(), Nm::ManagerPath, Nm::ManagerIface, QStringLiteral("ActiveConnections")).isValid()
               && ActiveIds().size() == 1;
    }));
    const TCliResult due = Cli({QStringLiteral("due"), QStringLiteral("--all")}, {}, 60000);
    ASSERT_EQ(due.code, 0) << due.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_EQ(NmCalls(QStringLiteral("ActivateConnection")).size(), 1); // only ours
    // No log line is written when the existing connection is used instead of dialling.
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(DueDialling, AFailedDialStopsTheWalkWithTheSitesArmed)
{
    // The device step is followed by deactivation with reason 10, and that reason shows up in the
    // log line below as Error=10.
    Script(MobileUuid, {{QStringLiteral("device"), 60, 0}, {QStringLiteral("active"), Nm::Deactivated, 10}});
    const TCliResult due = Cli({QStringLiteral("due"), QStringLiteral("--all")}, {}, 60000);
    EXPECT_EQ(due.code, 1) << due.Describe();
    EXPECT_TRUE(Armed());
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());
    EXPECT_TRUE(ActiveIds().isEmpty());
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1) << due.Describe();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("0,"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(",Message=5,Error=10,"))) << log[0].toStdString();
}

TEST_F(DueDialling, WithoutNetworkManagerTheWalkStopsWithALogLine)
{
    QProcessEnvironment env = Environment();
    // Pointing only this child's system bus at the service-less bus makes NetworkManager absent
    // for the CLI. The test's own Bus() still reaches the mocks.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), MockBuses().emptyAddress);
    std::unique_ptr<QProcess> process = Start({QStringLiteral("due"), QStringLiteral("--all")}, {}, &env);
    const TCliResult due = Finish(*process, 60000);
    EXPECT_EQ(due.code, 1) << due.Describe();
    EXPECT_TRUE(due.err.contains(QStringLiteral("NetworkManager"))) << due.Describe();
    EXPECT_TRUE(Armed());
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("0,"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral("NetworkManager"))) << log[0].toStdString();
}

} // namespace
