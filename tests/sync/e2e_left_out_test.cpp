// Local files no upload can carry: a name with a line break (a command
// cannot hold it), and two names the site's case rule makes one. Each is
// named in the output, the site log and the report; neither of a colliding
// pair goes up over the other; and the run ends as one with work not done,
// this time and the next.

#include "e2e_cli_fixture.h"

namespace {

class PublishLeftOut : public testing::Test, protected CliE2E {};

TEST_F(PublishLeftOut, UnsendableNamesAndCaseCollisionsAreNamedAndTheRunIsNotComplete)
{
    ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/about.htm"), "about\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/Index.HTML"), "upper\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.html"), "lower case\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/two\nlines.htm"), "broken\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/car\rriage.htm"), "broken\n"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("index.html"), "on the server\n"));
    AddSite(QStringLiteral("left"));
    Set({QStringLiteral("--global"), QStringLiteral("filechange"), QStringLiteral("1")});
    Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const TCliResult published = Publish(QStringLiteral("left"));
        EXPECT_EQ(published.code, 4) << published.Describe();
        const QString log = QString::fromUtf8(ReadFileAt(SiteFile(QStringLiteral("left"), ".log")));
        const QString report = QString::fromUtf8(ReadFileAt(SiteFile(QStringLiteral("left"), ".rpt")));
        for (const char *name : {"two\\nlines.htm", "car\\rriage.htm", "Index.HTML", "index.html"}) {
            EXPECT_TRUE(published.out.contains(QLatin1String(name))) << name << "\n" << published.Describe();
            EXPECT_TRUE(log.contains(QLatin1String(name))) << name << "\n" << log.toStdString();
        }
        // One failed report line per file left out; the report keeps its
        // lines whole (a line break in a field becomes a blank).
        const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("left"), QStringLiteral("--failed")});
        EXPECT_EQ(failed.out.count(u'\n'), 4 * run) << failed.out.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("two lines.htm"))) << report.toStdString();
        EXPECT_TRUE(report.contains(Local() + QStringLiteral("/Index.HTML"))) << report.toStdString();
        // The rest of the site went up; the server's index.html was neither
        // replaced nor deleted.
        EXPECT_EQ(ReadFileAt(server->rootDirectory() + QStringLiteral("/about.htm")), QByteArray("about\n"));
        EXPECT_EQ(ReadFileAt(server->rootDirectory() + QStringLiteral("/index.html")), QByteArray("on the server\n"));
        EXPECT_FALSE(QFileInfo::exists(server->rootDirectory() + QStringLiteral("/Index.HTML")));
    }

    // Names kept as they are: both pages go up, and the run is complete
    // but for the names no command can carry.
    Set({QStringLiteral("--global"), QStringLiteral("filechange"), QStringLiteral("0")});
    const TCliResult kept = Publish(QStringLiteral("left"));
    EXPECT_EQ(kept.code, 4) << kept.Describe();
    EXPECT_EQ(ReadFileAt(server->rootDirectory() + QStringLiteral("/Index.HTML")), QByteArray("upper\n"));
    EXPECT_EQ(ReadFileAt(server->rootDirectory() + QStringLiteral("/index.html")), QByteArray("lower case\n"));
    QFile::remove(Local() + QStringLiteral("/two\nlines.htm"));
    QFile::remove(Local() + QStringLiteral("/car\rriage.htm"));
    const TCliResult clean = Publish(QStringLiteral("left"));
    EXPECT_EQ(clean.code, 0) << clean.Describe();
}

} // namespace
