// The site's rules seen from the server after a command-line publish:
// neverdel, skip lists, mirror sites, pre-upload commands with macros, a
// directory the server refuses, and the login options.

#include "e2e_cli_fixture.h"

namespace {

// Fixture shared by every rules test: each one starts a vsftpd server (skipped where it cannot
// run), and ServerFile turns a path relative to the server root into a local file path, so a test
// reads what was published straight from disk instead of over FTP.
class PublishRules : public testing::Test, protected CliE2E {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
        ASSERT_TRUE(StartServer(FtpServerKind::Vsftpd)) << server->error().toStdString();
    }
    QString ServerFile(const QString &relative) const { return server->localPath(relative); }
};

// neverdel is the default here: after the first publish a.htm, old/ and old/b.htm sit on the
// server, and removing old/b.htm and old/ locally must queue neither a delete nor an rmdir. The
// change to a.htm must still go up, so neverdel holds back removals only.
TEST_F(PublishRules, NeverdelKeepsServerFilesThatWereDeletedLocally)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a.htm"), "a\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/old/b.htm"), "b\n"));
    AddSite(QStringLiteral("keep")); // neverdel is on by default
    ASSERT_EQ(Publish(QStringLiteral("keep")).code, 0);
    ASSERT_TRUE(QFile::remove(Local() + QStringLiteral("/old/b.htm")));
    ASSERT_TRUE(QDir(Local()).rmdir(QStringLiteral("old")));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a.htm"), "a changed\n"));

    // compare prints one tab-separated row per queued job with its kind first, so the absence of
    // "delete\t" and "rmdir\t" rows shows no removal was queued before any connection.
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("keep")});
    EXPECT_FALSE(compared.out.contains(QStringLiteral("delete\t")));
    EXPECT_FALSE(compared.out.contains(QStringLiteral("rmdir\t")));
    const TCliResult second = Publish(QStringLiteral("keep"));
    ASSERT_EQ(second.code, 0) << second.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("a.htm"))), QByteArray("a changed\n"));
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("old/b.htm"))), QByteArray("b\n"));
    // The FTP log in the run's output is checked too: no DELE or RMD command may reach the server,
    // which a later compare could not otherwise prove.
    EXPECT_FALSE(second.out.contains(QStringLiteral("DELE ")));
    EXPECT_FALSE(second.out.contains(QStringLiteral("RMD ")));
}

// Each list has its own reach: skiplocalfiles keeps drafts/ and notes.txt home, skipheaddir keeps
// build/ and everything below it home, and skipremotefiles protects stats/ and keep.txt on the
// server. stale.htm is on no list, so it is deleted. _private/ is named by none of these lists,
// yet the expected tree has no entry for it.
TEST_F(PublishRules, SkipListsKeepLocalEntriesHomeAndProtectServerEntries)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>site</p>\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/drafts/plan.htm"), "secret plan\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/notes.txt"), "private\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/build/tmp/x.o"), "obj"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/_private/p.htm"), "underscore\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/img/logo.gif"), "GIF89a"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("stats/visits.log"), "counted by the server\n"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("keep.txt"), "the server's own\n"));
    ASSERT_TRUE(server->writeFile(QStringLiteral("stale.htm"), "gone locally\n"));
    AddSite(QStringLiteral("skips"));
    // Deletes are switched on so that skipremotefiles alone is what keeps stats/ and keep.txt.
    // With neverdel on, stale.htm would also stay, and the test could not tell the two reasons
    // apart.
    Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});
    Set({QStringLiteral("skips"), QStringLiteral("skiplocalfiles"), QStringLiteral("drafts/"), QStringLiteral("notes.txt")});
    Set({QStringLiteral("skips"), QStringLiteral("skipheaddir"), QStringLiteral("build/")});
    Set({QStringLiteral("skips"), QStringLiteral("skipremotefiles"), QStringLiteral("stats/"), QStringLiteral("keep.txt")});

    const TCliResult published = Publish(QStringLiteral("skips"));
    ASSERT_EQ(published.code, 0) << published.Describe();
    TTreeSnapshot expected;
    expected.insert(QStringLiteral("index.htm"), "<p>site</p>\n");
    expected.insert(QStringLiteral("img/"), "<dir>");
    expected.insert(QStringLiteral("img/logo.gif"), "GIF89a");
    expected.insert(QStringLiteral("stats/"), "<dir>");
    expected.insert(QStringLiteral("stats/visits.log"), "counted by the server\n");
    expected.insert(QStringLiteral("keep.txt"), "the server's own\n");
    ExpectServerMirrors(expected);
}

// The child mirrors base, so the server should end up with the union of both trees: a.htm from
// base, b.htm from the child, both logos under img/, and for common.css, present in both, the
// child's copy.
TEST_F(PublishRules, AMirrorSitePublishesItsOwnFilesOverTheMirroredOnes)
{
    QTemporaryDir baseDir;
    ASSERT_TRUE(WriteFileAt(baseDir.path() + QStringLiteral("/a.htm"), "from base\n"));
    ASSERT_TRUE(WriteFileAt(baseDir.path() + QStringLiteral("/common.css"), "base style\n"));
    ASSERT_TRUE(WriteFileAt(baseDir.path() + QStringLiteral("/img/logo.gif"), "base logo"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/b.htm"), "from child\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/common.css"), "the child's own style\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/img/child.gif"), "child logo"));
    AddSite(QStringLiteral("base"), baseDir.path());
    AddSite(QStringLiteral("child"));
    Set({QStringLiteral("child"), QStringLiteral("mirrorsite"), QStringLiteral("base")});

    const TCliResult published = Publish(QStringLiteral("child"));
    ASSERT_EQ(published.code, 0) << published.Describe();
    TTreeSnapshot expected = SnapshotTree(baseDir.path());
    const TTreeSnapshot own = SnapshotTree(Local());
    // insert replaces the value of a key that is already present, so each of the child's paths
    // overrides base's entry for the same path; this builds the "own files win" rule into the
    // expected tree.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        expected.insert(it.key(), it.value());
    ExpectServerMirrors(expected);
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("common.css"))), QByteArray("the child's own style\n"));
}

TEST_F(PublishRules, CommandsRunBeforeTheUploadWithTheirMacrosExpanded)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>site</p>\n"));
    AddSite(QStringLiteral("cmds"));
    Set({QStringLiteral("cmds"), QStringLiteral("disablecommand"), QStringLiteral("0")});
    // The macro in capitals is expanded too; the second program does not exist.
    const QString generate = QStringLiteral("/bin/sh -c \"echo generated > \\\"$0generated.txt\\\"\" $(LOCALDIR)");
    const QString missing = QStringLiteral("/nonexistent/regenerate $(localdir)");
    // Both commands go into the list in order. $(LOCALDIR) expands to the local root with a
    // trailing slash, and sh receives it as $0, so "$0generated.txt" names a file in the local
    // root.
    Set({QStringLiteral("cmds"), QStringLiteral("commandlist"), generate, missing});

    const TCliResult first = Publish(QStringLiteral("cmds"));
    // A command that cannot start is reported; the uploads still run.
    ASSERT_EQ(first.code, 0) << first.Describe();
    EXPECT_EQ(ReadFileAt(Local() + QStringLiteral("/generated.txt")), QByteArray("generated\n"));
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("index.htm"))), QByteArray("<p>site</p>\n"));
    // The report lists rows in run order; at least three are needed: the two command rows and the
    // upload of index.htm.
    const TCliResult report = Cli({QStringLiteral("report"), QStringLiteral("cmds")});
    const QStringList lines = report.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << report.Describe();
    // Commands come first, with the expanded command line and no server item.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ok\t"))) << lines[0].toStdString();
    // The first row ends with the expanded local root, a slash and two empty tab fields, the place
    // where an upload row would carry its server item.
    EXPECT_TRUE(lines[0].endsWith(u' ' + Local() + QStringLiteral("/\t\t"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("failed\t"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("/nonexistent/regenerate ") + Local() + u'/'));
    const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("cmds"), QStringLiteral("--failed")});
    // With --failed only the command that could not start remains, so exactly one line.
    EXPECT_EQ(failed.out.count(u'\n'), 1) << failed.out.toStdString();

    // What the command made goes up with the next run.
    const TCliResult second = Publish(QStringLiteral("cmds"));
    ASSERT_EQ(second.code, 0) << second.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("generated.txt"))), QByteArray("generated\n"));
}

TEST_F(PublishRules, ARefusedDirectoryFailsItsJobsAndTheRestIsPublished)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/locked/new.htm"), "cannot go up\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/locked/sub/deep.htm"), "nor this\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/open/a.htm"), "a\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/z.htm"), "z\n"));
    ASSERT_TRUE(server->makeDirectory(QStringLiteral("locked")));
    const QString locked = server->localPath(QStringLiteral("locked"));
    // The server's copy of locked/ gets read and execute for everyone and no write bit, so the
    // server can list the directory but cannot create anything inside it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    AddSite(QStringLiteral("refused"));
    Set({QStringLiteral("--global"), QStringLiteral("errortimes"), QStringLiteral("2")});

    const TCliResult first = Publish(QStringLiteral("refused"));
    // Exit status 4 marks a run where some jobs failed; the jobs outside locked/ must still be
    // published.
    EXPECT_EQ(first.code, 4) << first.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("open/a.htm"))), QByteArray("a\n"));
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("z.htm"))), QByteArray("z\n"));
    EXPECT_FALSE(server->exists(QStringLiteral("locked/new.htm")));
    EXPECT_FALSE(server->exists(QStringLiteral("locked/sub")));
    // Each refused job (an upload, a directory, an upload into it) is tried
    // errortimes times in all, each attempt reported.
    const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("refused"), QStringLiteral("--failed")});
    // Three refused jobs times errortimes 2 gives six failed-report lines; the per-path counts
    // below check the lines for each job.
    EXPECT_EQ(failed.out.count(u'\n'), 6) << failed.out.toStdString();
    EXPECT_EQ(failed.out.count(QStringLiteral("/locked/new.htm\t")), 4) << failed.out.toStdString();
    EXPECT_EQ(failed.out.count(QStringLiteral("/locked/sub\t")), 2) << failed.out.toStdString();
    EXPECT_EQ(failed.out.count(QStringLiteral("/locked/sub/deep.htm\t")), 4) << failed.out.toStdString();
    // The failed jobs are kept in the saved list rather than dropped, so the next run can try them
    // again.
    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("refused")});
    EXPECT_TRUE(jobs.out.contains(QStringLiteral("\tput-ascii\t") + Local() + QStringLiteral("/locked/new.htm\t")))
        << jobs.Describe();
    EXPECT_TRUE(jobs.out.contains(QStringLiteral("\tmkdir\t") + Local() + QStringLiteral("/locked/sub\t")))
        << jobs.Describe();

    // Once the server lets it in, the next run publishes it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::permissions(locked) | QFile::WriteOwner));
    const TCliResult second = Publish(QStringLiteral("refused"));
    EXPECT_EQ(second.code, 0) << second.Describe();
    ExpectServerMirrorsLocal();
}

// compare only queues work and saves it: a.htm shows up as a waiting put-ascii job while the
// server still has no a.htm. A --no-compare publish works through that saved list and nothing
// else.
TEST_F(PublishRules, WithoutCompareOnlyTheSavedListIsWorkedThrough)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/a.htm"), "a\n"));
    AddSite(QStringLiteral("listed"));
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("listed")});
    ASSERT_EQ(compared.code, 0) << compared.Describe();
    EXPECT_TRUE(compared.out.contains(QStringLiteral("put-ascii\t") + Local() + QStringLiteral("/a.htm\t")));
    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("listed")});
    EXPECT_TRUE(jobs.out.startsWith(QStringLiteral("waiting\tput-ascii\t") + Local() + QStringLiteral("/a.htm\t")))
        << jobs.Describe();
    EXPECT_FALSE(server->exists(QStringLiteral("a.htm")));

    // A file made after the compare waits for the next compare.
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/b.htm"), "b\n"));
    // b.htm was written after the compare, so it is not in the list and must stay off the server
    // until a publish that compares.
    const TCliResult listed = Publish(QStringLiteral("listed"), {QStringLiteral("--no-compare")});
    ASSERT_EQ(listed.code, 0) << listed.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("a.htm"))), QByteArray("a\n"));
    EXPECT_FALSE(server->exists(QStringLiteral("b.htm")));

    const TCliResult compareAndSend = Publish(QStringLiteral("listed"));
    ASSERT_EQ(compareAndSend.code, 0) << compareAndSend.Describe();
    ExpectServerMirrorsLocal();
}

// The site is added with --plain and no saved password. The password then has to come from the
// environment or from standard input, each given for one run only.
TEST_F(PublishRules, TheLoginComesFromTheSiteTheEnvironmentOrStandardInput)
{
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>site</p>\n"));
    const TCliResult added = Cli({QStringLiteral("add"), QStringLiteral("nopw"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"), QString::number(server->port()),
                                  QStringLiteral("--user"), RealFtpServer::User(),
                                  QStringLiteral("--local"), Local(), QStringLiteral("--remote"), server->homePath(),
                                  QStringLiteral("--plain")});
    ASSERT_EQ(added.code, 0) << added.Describe();

    // No saved password and none given: refused before connecting.
    const TCliResult none = Publish(QStringLiteral("nopw"));
    // Exit status 1 with empty output: the run stops before any connection is attempted.
    EXPECT_EQ(none.code, 1) << none.Describe();
    EXPECT_TRUE(none.out.isEmpty());

    // A wrong password: the login fails.
    const TCliResult wrong = Cli({QStringLiteral("publish"), QStringLiteral("nopw"), QStringLiteral("--password-stdin")}, "wrong\n");
    // A wrong password gets as far as the server, and the failed login ends the run with status 3
    // before any upload.
    EXPECT_EQ(wrong.code, 3) << wrong.Describe();
    EXPECT_FALSE(server->exists(QStringLiteral("index.htm")));

    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("SITEWARD_PASSWORD"), RealFtpServer::Password());
    // Start and Finish are used here so that this one run gets the environment with the password
    // added.
    std::unique_ptr<QProcess> process = Start({QStringLiteral("publish"), QStringLiteral("nopw")}, {}, &env);
    const TCliResult fromEnv = Finish(*process);
    EXPECT_EQ(fromEnv.code, 0) << fromEnv.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("index.htm"))), QByteArray("<p>site</p>\n"));
    // The log masks the password on the PASS line as "*" and never prints the real one.
    EXPECT_FALSE(fromEnv.out.contains(QStringLiteral("PASS ") + RealFtpServer::Password()));
    EXPECT_TRUE(fromEnv.out.contains(QStringLiteral("PASS *")));
    // A password given for a run is never written to the site file.
    EXPECT_FALSE(ReadFileAt(SiteFile(QStringLiteral("nopw"), ".ini")).contains(QByteArray(QByteArray("passwd=") + RealFtpServer::Password().toUtf8())));

    // index.htm is changed first, so the stdin run has an upload to make, and its success can be
    // seen in the server's copy.
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>changed</p>\n"));
    const TCliResult fromStdin = Cli({QStringLiteral("publish"), QStringLiteral("nopw"), QStringLiteral("--password-stdin")},
                                     RealFtpServer::Password().toUtf8() + '\n');
    EXPECT_EQ(fromStdin.code, 0) << fromStdin.Describe();
    EXPECT_EQ(ReadFileAt(ServerFile(QStringLiteral("index.htm"))), QByteArray("<p>changed</p>\n"));
}

} // namespace
