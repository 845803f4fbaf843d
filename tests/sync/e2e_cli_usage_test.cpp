// The publishing commands' command lines and their failures before or at
// connecting: wrong usage, unknown sites, no server.

#include "e2e_cli_fixture.h"

#include <QFileInfo>
#include <QTcpServer>

namespace {

// Fixture with no state of its own: it only mixes the CliE2E helpers (Cli, Publish, Set, Local,
// SiteFile, WriteFileAt) into a gtest test.
class PublishCommandLine : public testing::Test, protected CliE2E {};

// Each case's arguments go to the program, and the run must end with the case's exit code, an
// empty stdout and a non-empty stderr.
TEST_F(PublishCommandLine, WrongCommandLinesAndUnknownSitesAreRefused)
{
    // One command line paired with the exit code it must end with.
    struct Case {
        QStringList args;
        int code;
    };
    // Code 2 is for command lines that are wrong in themselves: a missing site, an extra argument,
    // a password option, or two flags that cannot go together. Code 1 is for well-formed commands
    // that name the site "nosuch", which was never added.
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
        // All cases share one test, so the joined arguments show which command line failed.
        EXPECT_EQ(result.code, c.code) << c.args.join(u' ').toStdString() << "\n" << result.Describe();
        // A refused command writes nothing to stdout, so nothing there can be taken for results.
        EXPECT_TRUE(result.out.isEmpty()) << result.Describe();
        EXPECT_FALSE(result.err.isEmpty());
    }
}

TEST_F(PublishCommandLine, NoServerOrNoLocalDirectoryFailsWithoutTouchingTheSavedList)
{
    // A port on which nothing listens.
    QTcpServer probe;
    // Listening without a port lets the system pick a free one. Closing it at once leaves a local
    // port where connections are refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    // The password comes on stdin ("secret\n"), since a password option on the command line is
    // refused.
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("down"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), QStringLiteral("me"),
                                  QStringLiteral("--local"), Local(), QStringLiteral("--remote"), QStringLiteral("/"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--save-password"), QStringLiteral("--plain")},
                                 "secret\n");
    ASSERT_EQ(added.code, 0) << added.Describe();
    // Seeds the site's saved upload list with one pending job for a.bin. Its fields show up again
    // in the jobs line checked below.
    ASSERT_TRUE(WriteFileAt(SiteFile(QStringLiteral("down"), ".lst"),
                            "1=9,10,a.bin,10,50%," + Local().toUtf8() + "/a.bin,/a.bin\r\n"));

    const TCliResult published = Publish(QStringLiteral("down"));
    // Exit 3 when the server cannot be reached. Compare connects too and fails the same way.
    EXPECT_EQ(published.code, 3) << published.Describe();
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("down")});
    EXPECT_EQ(compared.code, 3) << compared.Describe();
    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("down")});
    // jobs reads only the saved list. Its first line must still be the seeded job, so neither
    // failed run rewrote the list.
    EXPECT_TRUE(jobs.out.startsWith(QStringLiteral("resume\tput-binary\t") + Local() + QStringLiteral("/a.bin\t/a.bin\t10\t50%\n")))
        << jobs.Describe();

    // A local directory that is gone (an unmounted disk) is not a site
    // whose files were all deleted: nothing is compared or sent.
    Set({QStringLiteral("down"), QStringLiteral("localdir"), Local() + QStringLiteral("/gone")});
    const TCliResult gone = Publish(QStringLiteral("down"));
    EXPECT_EQ(gone.code, 1) << gone.Describe();
    // stdout stays empty because the run stops before it writes any message line.
    EXPECT_TRUE(gone.out.isEmpty());
}

// A port the site file holds that is no port is refused before anything
// is scanned or connected, and the saved list stays as it was.
TEST_F(PublishCommandLine, AnInvalidPortInTheSiteFileIsRefused)
{
    // No --port is given, so the site file holds the "port=21" line that the loop edits.
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("badport"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--user"), QStringLiteral("me"), QStringLiteral("--local"), Local(),
                                  QStringLiteral("--remote"), QStringLiteral("/"), QStringLiteral("--password-stdin"),
                                  QStringLiteral("--save-password"), QStringLiteral("--plain")},
                                 "secret\n");
    ASSERT_EQ(added.code, 0) << added.Describe();
    const QByteArray list = "1=9,10,a.bin,10,50%," + Local().toUtf8() + "/a.bin,/a.bin\r\n";
    ASSERT_TRUE(WriteFileAt(SiteFile(QStringLiteral("badport"), ".lst"), list));
    // The file is read once, so each value below is put into the untouched text and not into the
    // previous edit.
    QFile ini(SiteFile(QStringLiteral("badport"), ".ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray original = ini.readAll();
    ini.close();
    // The values are zero, one above the 65535 limit, a negative number, and a word.
    for (const char *port : {"0", "70000", "-21", "twenty-one"}) {
        SCOPED_TRACE(port);
        QByteArray edited = original;
        edited.replace(QByteArray("port=21"), QByteArray("port=").append(port));
        // Fails here if the file spells the port some other way, instead of letting the case pass
        // with the port unchanged.
        ASSERT_NE(edited, original);
        ASSERT_TRUE(WriteFileAt(SiteFile(QStringLiteral("badport"), ".ini"), edited));
        const TCliResult published = Publish(QStringLiteral("badport"));
        EXPECT_EQ(published.code, 1) << published.Describe();
        // The port message, in whichever language: it names the range.
        EXPECT_TRUE(published.err.contains(QStringLiteral("65535"))) << published.Describe();
        QFile saved(SiteFile(QStringLiteral("badport"), ".lst"));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The list must match byte for byte what was written before the refused runs.
        EXPECT_EQ(saved.readAll(), list);
    }
}

// An upload list that cannot be read (a link into a disk that is not
// mounted) stops the site until it reads again or the user clears it.
TEST_F(PublishCommandLine, AnUnreadableListStopsTheSiteUntilItIsCleared)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("nolist"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--user"), QStringLiteral("me"),
                                  QStringLiteral("--local"), Local(), QStringLiteral("--remote"), QStringLiteral("/"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--save-password"), QStringLiteral("--plain")},
                                 "secret\n");
    ASSERT_EQ(added.code, 0) << added.Describe();
    const QString lst = SiteFile(QStringLiteral("nolist"), ".lst");
    // The target sits in a sibling directory that is never created, so the link dangles.
    const QString target = Local() + QStringLiteral("-unmounted/nolist.lst");
    // The list that "add" may have made is removed first, because QFile::link will not replace an
    // existing file.
    QFile::remove(lst);
    ASSERT_TRUE(QFile::link(target, lst));

    const TCliResult published = Publish(QStringLiteral("nolist"));
    // Exit 1, not 3: the run stops before it tries the unused port.
    EXPECT_EQ(published.code, 1) << published.Describe();
    EXPECT_TRUE(published.err.contains(lst)) << published.Describe();
    EXPECT_TRUE(published.err.contains(QStringLiteral("--clear"))) << published.Describe();
    // The link must still point at its target, so the program did not write a fresh list through
    // it or in its place.
    EXPECT_EQ(QFileInfo(lst).symLinkTarget(), target) << "the list was written over";
    const TCliResult listed = Cli({QStringLiteral("jobs"), QStringLiteral("nolist")});
    EXPECT_EQ(listed.code, 1) << listed.Describe();

    const TCliResult cleared = Cli({QStringLiteral("jobs"), QStringLiteral("nolist"), QStringLiteral("--clear")});
    EXPECT_EQ(cleared.code, 0) << cleared.Describe();
    EXPECT_FALSE(QFileInfo(lst).isSymLink());
    // QFileInfo::exists follows links and is false for a dangling one too, so the isSymLink check
    // above is what proves the link itself is gone.
    EXPECT_FALSE(QFileInfo::exists(lst));
    // Cleared, the site runs again (and finds no server here).
    EXPECT_EQ(Publish(QStringLiteral("nolist")).code, 3);
}

} // namespace
