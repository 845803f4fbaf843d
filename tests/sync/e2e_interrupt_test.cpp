// Interrupted publishing runs: Ctrl+C in the middle of a large upload leaves
// the file resumable and the next run resumes it; a run killed outright is
// finished by the next one from the saved upload list.

#include "e2e_cli_fixture.h"

#include <csignal>

namespace {

constexpr qint64 LargeSize = 200 * 1000 * 1000;

class InterruptedPublish : public testing::TestWithParam<FtpServerKind>, protected CliE2E {
public:
    // Ctrl+C, and the polite termination of a service manager or "timeout".
    static int StopSignal(FtpServerKind kind) { return kind == FtpServerKind::Vsftpd ? SIGINT : SIGTERM; }

protected:
protected:
    // Waits until the server holds at least bytes of relative (the upload
    // under way), at most timeoutMs.
    bool WaitForServerBytes(const QString &relative, qint64 bytes, QProcess &process, int timeoutMs = 20000)
    {
        return waitUntil([&] {
            return QFileInfo(server->localPath(relative)).size() >= bytes
                   || process.state() == QProcess::NotRunning;
        }, timeoutMs) && process.state() != QProcess::NotRunning;
    }
};

TEST_P(InterruptedPublish, AStopSignalLeavesTheUploadResumableAndTheNextRunResumesIt)
{
    SKIP_UNLESS_SERVER_CAN_RUN(GetParam());
    ASSERT_TRUE(StartServer(GetParam())) << server->error().toStdString();
    ASSERT_TRUE(WriteFileAt(Local() + QStringLiteral("/index.htm"), "<p>hi</p>\n"));
    ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/media/big movie.bin"), LargeSize, 42));
    AddSite(QStringLiteral("big"));

    std::unique_ptr<QProcess> run = Start({QStringLiteral("publish"), QStringLiteral("big")});
    ASSERT_TRUE(WaitForServerBytes(QStringLiteral("media/big movie.bin"), 4 * 1000 * 1000, *run))
        << "the upload finished before it could be interrupted";
    const int stop = StopSignal(GetParam());
    ASSERT_EQ(::kill(pid_t(run->processId()), stop), 0);
    const TCliResult interrupted = Finish(*run);
    ASSERT_EQ(interrupted.code, 128 + stop) << interrupted.Describe();
    // The session ended politely.
    EXPECT_TRUE(interrupted.out.contains(QStringLiteral(" QUIT\n"))) << interrupted.Describe();
    const qint64 partial = QFileInfo(server->localPath(QStringLiteral("media/big movie.bin"))).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, LargeSize);

    // The list keeps the file as resumable; the report tells it did not finish.
    const QString lst = QString::fromUtf8(ReadFileAt(SiteFile(QStringLiteral("big"), ".lst")));
    EXPECT_TRUE(lst.startsWith(QStringLiteral("1=9,10,big movie.bin,200000000,"))) << lst.toStdString();
    const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("big")});
    EXPECT_TRUE(jobs.out.startsWith(QStringLiteral("resume\tput-binary\t") + Local()
                                    + QStringLiteral("/media/big movie.bin\t")))
        << jobs.Describe();
    const TCliResult failed = Cli({QStringLiteral("report"), QStringLiteral("big"), QStringLiteral("--failed")});
    EXPECT_EQ(failed.out.count(u'\n'), 1) << failed.Describe();
    EXPECT_TRUE(failed.out.contains(QStringLiteral("/media/big movie.bin\t"))) << failed.Describe();

    // The next run goes on from where the server's copy ends.
    const TCliResult resumed = Publish(QStringLiteral("big"));
    ASSERT_EQ(resumed.code, 0) << resumed.Describe();
    // The upload restarted at the size the server's copy had.
    const qsizetype stor = resumed.out.indexOf(QStringLiteral("big movie.bin\n"),
                                               resumed.out.indexOf(QStringLiteral(" STOR ")));
    ASSERT_GT(stor, 0) << resumed.out.toStdString();
    const qsizetype rest = resumed.out.lastIndexOf(QStringLiteral(" REST "), stor);
    ASSERT_GT(rest, 0) << resumed.out.toStdString();
    const qint64 offset = resumed.out.mid(rest + 6, resumed.out.indexOf(u'\n', rest) - rest - 6).toLongLong();
    EXPECT_EQ(offset, partial) << resumed.out.toStdString();
    ExpectServerMirrorsLocal();
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("big")}).out, QString());
}

TEST_P(InterruptedPublish, AKilledRunIsFinishedByTheNextRun)
{
    SKIP_UNLESS_SERVER_CAN_RUN(GetParam());
    ASSERT_TRUE(StartServer(GetParam())) << server->error().toStdString();
    GenerateSite(Local(), 120, 99);
    // Uploads run in name order: the large file comes last, after the rest.
    ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/zz large.bin"), LargeSize, 7));
    AddSite(QStringLiteral("killed"));

    std::unique_ptr<QProcess> run = Start({QStringLiteral("publish"), QStringLiteral("killed")});
    ASSERT_TRUE(WaitForServerBytes(QStringLiteral("zz large.bin"), 4 * 1000 * 1000, *run))
        << "the run finished before it could be killed";
    ASSERT_EQ(::kill(pid_t(run->processId()), SIGKILL), 0);
    const TCliResult killed = Finish(*run);
    EXPECT_EQ(killed.code, -3);
    EXPECT_LT(QFileInfo(server->localPath(QStringLiteral("zz large.bin"))).size(), LargeSize);
    EXPECT_FALSE(ReadFileAt(SiteFile(QStringLiteral("killed"), ".lst")).isEmpty());

    // The saved list may be up to a second behind the server: jobs done in
    // that second run again. Their directories exist by then, and making
    // one that exists must not count as a failure.
    const TCliResult next = Publish(QStringLiteral("killed"));
    EXPECT_EQ(next.code, 0) << next.Describe();
    ExpectServerMirrorsLocal();
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("killed")}).out, QString());
}

INSTANTIATE_TEST_SUITE_P(Servers, InterruptedPublish,
                         testing::Values(FtpServerKind::Vsftpd, FtpServerKind::PureFtpd),
                         [](const testing::TestParamInfo<FtpServerKind> &info) {
                             return serverKindName(info.param).replace(u'-', u'_').toStdString();
                         });

} // namespace
