// A host name with two addresses whose first refuses the connection: the
// session goes on to the next address in the resolver's order. The name is
// made in a mount namespace of the test's own, where /etc/hosts gives it
// ::1 first and 127.0.0.1 second; the server listens on 127.0.0.1 only.

#include "e2e_cli_fixture.h"
#include "lang/string_table.h"

#include <QFileInfo>
#include <unistd.h>

namespace {

class AddressFallback : public testing::Test, protected CliE2E {};

TEST_F(AddressFallback, AnUnreachableFirstAddressGivesWayToTheNext)
{
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/usr/bin/unshare")))
        GTEST_SKIP() << "needs root and unshare for a hosts file of its own";
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Pyftpdlib);
    ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>hi</p>\n"));
    const QString hosts = Home() + QStringLiteral("/hosts");
    ASSERT_TRUE(WriteFileAt(hosts, "::1 dualstack.test\n127.0.0.1 dualstack.test\n"));
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("web"), QStringLiteral("--host"),
                                  QStringLiteral("dualstack.test"), QStringLiteral("--port"),
                                  QString::number(server->port()), QStringLiteral("--user"), RealFtpServer::User(),
                                  QStringLiteral("--local"), Local(), QStringLiteral("--remote"), server->homePath(),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--save-password"),
                                  QStringLiteral("--plain")},
                                 RealFtpServer::Password().toUtf8() + '\n');
    ASSERT_EQ(added.code, 0) << added.Describe();

    QProcess run;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN")); // the built-in texts
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("/usr/bin/unshare"),
              {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$0\" /etc/hosts && exec \"$1\" publish web"), hosts,
               QStringLiteral(SITEWARD_CLI_PATH)});
    const TCliResult result = Finish(run, 60000);
    if (result.err.contains(QStringLiteral("mount")))
        GTEST_SKIP() << "no mount namespace here: " << result.err.toStdString();
    ASSERT_EQ(result.code, 0) << result.Describe();
    // One line per address tried: ::1 refused, then 127.0.0.1.
    EXPECT_EQ(result.out.count(BuiltinStr(STR_AddressResolved)), 2) << result.Describe();
    ExpectServerMirrorsLocal();
}

} // namespace
