// The publishing commands' command lines and their failures before or at
// connecting: wrong usage, unknown sites, no server.

#include "e2e_cli_fixture.h"

#include <QTcpServer>

namespace {

class PublishCommandLine : public testing::Test, protected CliE2E {};

TEST_F(PublishCommandLine, WrongCommandLinesAndUnknownSitesAreRefused)
{
    struct Case {
        QStringList args;
        int code;
    };
    const QList<Case> cases = {
        {{QStringLiteral("publish")}, 2},
        {{QStringLiteral("publish"), QStringLiteral("a"), QStringLiteral("b")}, 2},
        // A password is never taken from the command line.
        {{QStringLiteral("publish"), QStringLiteral("a"), QStringLiteral("--password"), QStringLiteral("x")}, 2},
        {{QStringLiteral("compare")}, 2},
        {{QStringLiteral("compare"), QStringLiteral("a"), QStringLiteral("--no-compare")}, 2},
        {{QStringLiteral("jobs")}, 2},
        {{QStringLiteral("report"), QStringLiteral("a"), QStringLiteral("--failed"), QStringLiteral("--ok")}, 2},
        {{QStringLiteral("publish"), QStringLiteral("nosuch")}, 1},
        {{QStringLiteral("compare"), QStringLiteral("nosuch")}, 1},
        {{QStringLiteral("jobs"), QStringLiteral("nosuch")}, 1},
        {{QStringLiteral("report"), QStringLiteral("nosuch")}, 1},
    };
    for (const Case &c : cases) {
        const TCliResult result = Cli(c.args);
        EXPECT_EQ(result.code, c.code) << c.args.join(u' ').toStdString() << "\n" << result.Describe();
        EXPECT_TRUE(result.out.isEmpty()) << result.Describe();
        EXPECT_FALSE(result.err.isEmpty());
    }
}

TEST_F(PublishCommandLine, NoServerOrNoLocalDirectoryFailsWithoutTouchingTheSavedList)
{
    // A port on which nothing listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("down"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), QStringLiteral("me"),
                                  QStringLiteral("--local"), Local(), QStringLiteral("--remote"), QStringLiteral("/"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--save-password")},
                                 "secret\n");
    ASSERT_EQ(added.code, 0) << added.Describe();
    ASSERT_TRUE(WriteFileAt(SiteFile(QStringLiteral("down"), ".lst"),
                            "1=9,10,a.bin,10,50%," + Local().toUtf8() + "/a.bin,/a.bin\r\n"));

    const TCliResult published = Publish(QStringLiteral("down"));
    EXPECT_EQ(published.code, 3) << published.Describe();
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("down")});
    EXPECT_EQ(compared.code, 3) << compared.Describe();
    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("down")});
    EXPECT_TRUE(jobs.out.startsWith(QStringLiteral("resume\tput-binary\t") + Local() + QStringLiteral("/a.bin\t/a.bin\t10\t50%\n")))
        << jobs.Describe();

    // A local directory that is gone (an unmounted disk) is not a site
    // whose files were all deleted: nothing is compared or sent.
    Set({QStringLiteral("down"), QStringLiteral("localdir"), Local() + QStringLiteral("/gone")});
    const TCliResult gone = Publish(QStringLiteral("down"));
    EXPECT_EQ(gone.code, 1) << gone.Describe();
    EXPECT_TRUE(gone.out.isEmpty());
}

} // namespace
