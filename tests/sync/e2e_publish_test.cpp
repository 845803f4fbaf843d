// Publishing a whole site with siteward-cli against real servers: the first
// run, then changes, additions and deletions; compare, jobs and report.

#include "e2e_cli_fixture.h"
#include "test_site_rules.h"

namespace {

// Counts the lines of text that begin with prefix; used to tally compare and report lines by their
// leading action word. The empty piece after a final line break never matches a non-empty prefix.
int CountLinesStartingWith(const QString &text, const QString &prefix)
{
    int n = 0;
    for (const QString &line : text.split(u'\n'))
        n += line.startsWith(prefix);
    return n;
}

// Runs once per realServerParams entry; each gives a server kind and whether data connections are
// passive.
class PublishSite : public testing::TestWithParam<RealServerParam>, protected CliE2E {};

TEST_P(PublishSite, PublishesEverythingThenFollowsLocalChanges)
{
    const bool passive = GetParam().passive;
    SKIP_UNLESS_SERVER_CAN_RUN(GetParam().kind);
    ASSERT_TRUE(StartServer(GetParam().kind)) << server->error().toStdString();
    GenerateSite(Local(), 300, 20261212);
    const TTreeSnapshot before = SnapshotTree(Local());
    // Snapshot keys ending in '/' are directories and the rest are files, so both counts come from
    // one walk.
    int dirs = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        dirs += it.key().endsWith(u'/');
    const int files = int(before.size()) - dirs;
    AddSite(QStringLiteral("web"), QString(), passive);
    // With neverdel at 0, the second run must carry the local deletions to the server for the
    // mirror check to hold.
    Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});

    // compare lists the work and does none of it.
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("web")});
    ASSERT_EQ(compared.code, 0) << compared.Describe();
    // Before the first run, compare lists one mkdir per directory and one put line per file.
    EXPECT_EQ(CountLinesStartingWith(compared.out, QStringLiteral("mkdir\t")), dirs);
    EXPECT_EQ(CountLinesStartingWith(compared.out, QStringLiteral("put-")), files);
    EXPECT_TRUE(compared.out.contains(QStringLiteral("put-ascii\t") + Local()
                                      + QStringLiteral("/docs/中文 文档/")));
    // Listing the work put nothing on the server.
    EXPECT_TRUE(SnapshotTree(server->rootDirectory()).isEmpty());

    const TCliResult first = Publish(QStringLiteral("web"));
    ASSERT_EQ(first.code, 0) << first.Describe();
    ExpectServerMirrorsLocal();
    // Every message-pane line carries its time stamp.
    const QStringList outLines = first.out.split(u'\n', Qt::SkipEmptyParts);
    // Keeps the time stamp loop from passing with no lines at all.
    ASSERT_FALSE(outLines.isEmpty());
    for (const QString &line : outLines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ")).match(line).hasMatch())
            << line.toStdString();
    // The password never appears in an echoed PASS line.
    EXPECT_FALSE(first.out.contains(QStringLiteral("PASS ") + RealFtpServer::Password()));
    // Data connections go the way the site says (passive unless --active).
    EXPECT_EQ(first.out.contains(SentCommandLine(QStringLiteral("PASV"))), passive);
    EXPECT_EQ(first.out.contains(SentCommandLine(QStringLiteral("PORT [0-9,]+"))), !passive);
    // The site log is the message pane, as a window writes it.
    const QString log = QString::fromUtf8(ReadFileAt(SiteFile(QStringLiteral("web"), ".log")));
    EXPECT_FALSE(log.isEmpty());
    // The log is a prefix of stdout: everything it holds was printed, in the same order.
    EXPECT_TRUE(first.out.startsWith(log)) << log.toStdString();

    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("web")});
    EXPECT_EQ(jobs.code, 0);
    EXPECT_EQ(jobs.out, QString());
    const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("web"), QStringLiteral("--failed")});
    EXPECT_EQ(failed.code, 0);
    EXPECT_EQ(failed.out, QString());
    const TCliResult ok = Cli({QStringLiteral("report"), QStringLiteral("web"), QStringLiteral("--ok")});
    // report --ok gives one ok line per file and per directory uploaded or made.
    EXPECT_EQ(CountLinesStartingWith(ok.out, QStringLiteral("ok\t")), files + dirs);

    // Change (new sizes), add (also in a new directory) and delete (also a
    // whole directory), then publish again.
    QRandomGenerator random(7);
    int changed = 0;
    // Skips directories, and files under docs/deep, which is deleted below. Appending 17 random
    // bytes gives each of up to six files a new size.
    for (auto it = before.cbegin(); it != before.cend() && changed < 6; ++it) {
        if (it.key().endsWith(u'/') || it.key().startsWith(QStringLiteral("docs/deep")))
            continue;
        ASSERT_TRUE(WriteFileAt(Local() + u'/' + it.key(), it.value() + RandomBytes(random, 17)));
        ++changed;
    }
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/new page.htm"), "<p>new</p>\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/brand new/sub dir/ñ.bin"), RandomBytes(random, 3000)));
    ASSERT_TRUE(QDir(Local() + QStringLiteral("/docs/deep")).removeRecursively());
    int deleted = 0;
    // QFile::remove returns true on success, so deleted counts real removals, and the assert
    // checks the directory held four files.
    for (auto it = before.cbegin(); it != before.cend() && deleted < 4; ++it) {
        if (it.key().startsWith(QStringLiteral("img/photos 2024/")) && !it.key().endsWith(u'/'))
            deleted += QFile::remove(Local() + u'/' + it.key());
    }
    ASSERT_EQ(deleted, 4);

    const TCliResult second = Publish(QStringLiteral("web"));
    ASSERT_EQ(second.code, 0) << second.Describe();
    ExpectServerMirrorsLocal();

    // Nothing is left to do.
    const TCliResult again = Cli({QStringLiteral("compare"), QStringLiteral("web")});
    ASSERT_EQ(again.code, 0) << again.Describe();
    // After the second run, compare must list none of the four action kinds.
    EXPECT_EQ(CountLinesStartingWith(again.out, QStringLiteral("put-"))
                  + CountLinesStartingWith(again.out, QStringLiteral("mkdir\t"))
                  + CountLinesStartingWith(again.out, QStringLiteral("delete\t"))
                  + CountLinesStartingWith(again.out, QStringLiteral("rmdir\t")),
              0)
        << again.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishSite, testing::ValuesIn(realServerParams()),
                         realServerParamName);

} // namespace
