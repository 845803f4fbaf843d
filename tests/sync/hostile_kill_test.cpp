// siteward-cli killed outright (SIGKILL) at random points of a publishing
// run, ten times in a row, and started again each time: whatever was cut
// off (an upload under its final name, the list or the record half way),
// the last run must leave the server identical to the local tree and the
// list empty.

#include "e2e_cli_fixture.h"

#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

namespace {

class KilledRuns : public ::testing::Test, protected CliE2E
{
};

TEST_F(KilledRuns, TenKillsAtRandomPointsThenTheSiteIsComplete)
{
    FtpServerKind kind = FtpServerKind::Vsftpd;
    for (FtpServerKind k : allServerKinds()) {
        if (serverKindName(k) == qEnvironmentVariable("HOSTILE_KILL_SERVER"))
            kind = k;
    }
    SKIP_UNLESS_SERVER_CAN_RUN(kind);
    ASSERT_TRUE(StartServer(kind)) << server->error().toStdString();
    GenerateSite(Local(), 80, 1234);
    // Big enough that most kills land in the middle of a run.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/media/clip %1.bin").arg(i), 8 * 1000 * 1000, quint64(i)));
    AddSite(QStringLiteral("killed"));
    // Round 7 deletes a file, which only reaches the server when the site may delete.
    Set({QStringLiteral("--global"), QStringLiteral("neverdel"), QStringLiteral("0")});

    QRandomGenerator random(20261212);
    QStringList outcomes;
    // HOSTILE_KILL_ROUNDS changes the count (0: one plain run, for
    // comparison); HOSTILE_KILL_SERVER names another server (e.g. vsftpd).
    const int rounds = qEnvironmentVariableIsSet("HOSTILE_KILL_ROUNDS")
        ? qEnvironmentVariableIntValue("HOSTILE_KILL_ROUNDS") : 10;
    for (int round = 0; round < rounds; ++round) {
        // Local changes between runs, so every run has work of its own: a
        // big file changes size, one page is added, one file goes.
        ASSERT_TRUE(WriteLargeFile(Local() + QStringLiteral("/media/clip %1.bin").arg(round % 6 + 1),
                                   8 * 1000 * 1000 + (round + 1) * 1000, quint64(100 + round)));
        if (round == 4)
            WriteFileAt(Local() + QStringLiteral("/index changed.htm"), "changed in round 4\n");
        if (round == 7)
            QFile::remove(Local() + QStringLiteral("/media/clip 0.bin"));
        std::unique_ptr<QProcess> run = Start({QStringLiteral("publish"), QStringLiteral("killed")});
        // HOSTILE_KILL_NEVER lets every run finish (the same rounds, no kill).
        const int afterMs = qEnvironmentVariableIsSet("HOSTILE_KILL_NEVER") ? 60000 : int(random.bounded(30, 900));
        waitUntil([&] { return run->state() == QProcess::NotRunning; }, afterMs);
        if (run->state() != QProcess::NotRunning) {
            ASSERT_EQ(::kill(pid_t(run->processId()), SIGKILL), 0);
        }
        TCliResult result;
        if (run->state() == QProcess::NotRunning) {
            result.code = run->exitStatus() == QProcess::NormalExit ? run->exitCode() : -3;
            result.out = QString::fromUtf8(run->readAllStandardOutput());
            result.err = QString::fromUtf8(run->readAllStandardError());
        } else {
            result = Finish(*run);
        }
        outcomes << QStringLiteral("%1 ms: exit %2").arg(afterMs).arg(result.code);
        if (qEnvironmentVariableIsSet("HOSTILE_TRACE"))
            std::printf("--- round %d\n%s%s\n", round, qPrintable(result.out.right(1500)), qPrintable(result.err));
        // Whatever the kill left, the list must still read as a list.
        const TCliResult jobs = Cli({QStringLiteral("jobs"), QStringLiteral("killed")});
        EXPECT_EQ(jobs.code, 0) << jobs.Describe();
    }

    if (qEnvironmentVariableIsSet("HOSTILE_TRACE")) {
        for (const char *ext : {".rdr", ".ldr", ".lst"})
            std::printf("--- %s\n%s\n", ext, ReadFileAt(SiteFile(QStringLiteral("killed"), ext)).constData());
    }
    const TCliResult last = Cli({QStringLiteral("publish"), QStringLiteral("killed")}, {}, 90000);
    ASSERT_EQ(last.code, 0) << outcomes.join(u'\n').toStdString() << "\n" << last.Describe();
    SCOPED_TRACE(outcomes.join(QStringLiteral("; ")).toStdString());
    ExpectServerMirrorsLocal();
    EXPECT_EQ(Cli({QStringLiteral("jobs"), QStringLiteral("killed")}).out, QString());
}

} // namespace
