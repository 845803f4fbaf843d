// A file deleted locally after it was queued: the run leaves it out of
// the list and finishes, instead of failing on it on every run after. A
// file put on a skip list after it was queued is not uploaded either.

#include "e2e_cli_fixture.h"

namespace {

class VanishedUpload : public testing::Test, protected CliE2E {};

TEST_F(VanishedUpload, ADeletedQueuedFileLeavesTheListAndTheRunEndsDone)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Pyftpdlib);
    ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/keep.htm"), "<p>keep</p>\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/gone.htm"), "<p>gone</p>\n"));
    AddSite(QStringLiteral("web"));
    Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("web")});
    ASSERT_EQ(compared.code, 0) << compared.Describe();
    ASSERT_TRUE(compared.out.contains(QStringLiteral("gone.htm")));

    ASSERT_TRUE(QFile::remove(Local() + QStringLiteral("/gone.htm")));
    const TCliResult run = Publish(QStringLiteral("web"), {QStringLiteral("--no-compare")});
    EXPECT_EQ(run.code, 0) << run.Describe();
    EXPECT_TRUE(run.out.contains(Local() + QStringLiteral("/gone.htm"))) << run.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("web")}).out, QString());
    // The report says what happened to it.
    const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("web"), QStringLiteral("--failed")});
    EXPECT_TRUE(failed.out.contains(QStringLiteral("gone.htm"))) << failed.Describe();

    // A missing site folder is another matter: nothing leaves the list.
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/later.htm"), "<p>later</p>\n"));
    ASSERT_EQ(Cli({QStringLiteral("compare"), QStringLiteral("web")}).code, 0);
    const QString moved = Local() + QStringLiteral(".moved");
    ASSERT_TRUE(QDir().rename(Local(), moved));
    const TCliResult noRoot = Publish(QStringLiteral("web"), {QStringLiteral("--no-compare")});
    EXPECT_NE(noRoot.code, 0);
    ASSERT_TRUE(QDir().rename(moved, Local()));
    EXPECT_TRUE(Cli({QStringLiteral("jobs"), QStringLiteral("web")}).out.contains(QStringLiteral("later.htm")));
}

TEST_F(VanishedUpload, AQueuedFileNowOnASkipListStaysOffTheServer)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Pyftpdlib);
    ASSERT_TRUE(StartServer(FtpServerKind::Pyftpdlib)) << server->error().toStdString();
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>home</p>\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/secret.cfg"), "password=1\n"));
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/private/notes.txt"), "mine\n"));
    AddSite(QStringLiteral("web"));
    const TCliResult compared = Cli({QStringLiteral("compare"), QStringLiteral("web")});
    ASSERT_EQ(compared.code, 0) << compared.Describe();
    ASSERT_TRUE(compared.out.contains(QStringLiteral("secret.cfg"))) << compared.Describe();
    ASSERT_TRUE(compared.out.contains(QStringLiteral("notes.txt"))) << compared.Describe();

    // The user changes their mind before the upload: the file and the
    // directory go on the skip list; the queued rows are still in the list.
    Set({QStringLiteral("web"), QStringLiteral("skiplocalfiles"), QStringLiteral("secret.cfg"),
         QStringLiteral("private/")});
    const TCliResult run = Publish(QStringLiteral("web"), {QStringLiteral("--no-compare")});
    EXPECT_EQ(run.code, 0) << run.Describe();
    EXPECT_TRUE(server->exists(QStringLiteral("index.htm")));
    EXPECT_FALSE(server->exists(QStringLiteral("secret.cfg")));
    EXPECT_FALSE(server->exists(QStringLiteral("private")));
    EXPECT_TRUE(run.out.contains(Local() + QStringLiteral("/secret.cfg"))) << run.Describe();
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("web")}).out, QString());
}

} // namespace
