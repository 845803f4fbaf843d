/*
 * Tests how command lines are turned into programs and arguments, and how TCommandRunner works
 * through a list of commands. ExpandCommand fills in the $(workdir), $(localdir) and $(mirrordir)
 * macros and chooses the working directory, while SplitCommandLine splits words like a shell does.
 * The runner tests start a list, then pump the Qt event loop until OnFinished fires. They check
 * the messages, the monitor toggles, the errors and the CRLF report lines the runner writes,
 * including the cases of failure, timeout, cancel and an empty list.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include "lang/string_table.h"
#include "sync/run/commands.h"

namespace {

// Runs a nested event loop in 10 ms slices until done is true or ms have passed, so the runner's
// signals and timers get delivered while the test waits. It checks done once more at the end, so a
// condition that came true in the last slice still counts.
bool WaitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QString ReadText(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty string, so a report that was never written
    // yields no lines.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A killed process that nobody has reaped yet is a zombie: gone as well.
bool ProcessGone(pid_t pid)
{
    // Signal 0 only probes whether the process exists, and a failed probe counts as gone.
    if (::kill(pid, 0) != 0)
        return true;
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    // In /proc/<pid>/stat the state letter follows the command name in parentheses, and Z marks a
    // zombie.
    return stat.contains(QStringLiteral(") Z "));
}

// Every directory ends in "/", so "$(workdir)gen.sh" becomes "/opt/siteward/gen.sh" without any
// separator being added.
TCommandContext Context()
{
    TCommandContext context;
    context.WorkDir = QStringLiteral("/opt/siteward/");
    context.LocalDir = QStringLiteral("/home/web/site/");
    context.MirrorDir = QStringLiteral("/home/web/mirror/");
    return context;
}

// Macro names match in any case. In the program word only $(workdir) is expanded. Text() keeps the
// line's own quoting, while Argv holds the split words with their quotes removed, as the last row
// shows.
TEST(ExpandCommand, ExpandsMacrosWithoutRegardToCaseWhereTheyBelong)
{
    const struct {
        const char *line;
        const char *text;
        QStringList argv;
    } table[] = {
        {"$(workdir)gen.sh $(localdir) $(mirrordir)",
         "/opt/siteward/gen.sh /home/web/site/ /home/web/mirror/",
         {"/opt/siteward/gen.sh", "/home/web/site/", "/home/web/mirror/"}},
        {"tool $(LOCALDIR)x $(LocalDir)y $(MIRRORDIR)",
         "tool /home/web/site/x /home/web/site/y /home/web/mirror/",
         {"tool", "/home/web/site/x", "/home/web/site/y", "/home/web/mirror/"}},
        // In the program part only the program's own directory is expanded.
        {"$(LOCALDIR)build $(localdir)", "$(LOCALDIR)build /home/web/site/",
         {"$(LOCALDIR)build", "/home/web/site/"}},
        {"$(WORKDIR)x --out=$(workdir)", "/opt/siteward/x --out=/opt/siteward/",
         {"/opt/siteward/x", "--out=/opt/siteward/"}},
        // A line without a blank is all arguments.
        {"$(localdir)publish", "/home/web/site/publish", {"/home/web/site/publish"}},
        {"sh -c 'make -C $(localdir)'", "sh -c 'make -C /home/web/site/'",
         {"sh", "-c", "make -C /home/web/site/"}},
    };
    for (const auto &row : table) {
        const TCommandLine command = ExpandCommand(QString::fromUtf8(row.line), Context());
        EXPECT_EQ(command.Text(), QString::fromUtf8(row.text)) << row.line;
        EXPECT_EQ(command.Argv, row.argv) << row.line;
    }
}

// Single quotes keep everything literal. Inside double quotes a backslash escapes a quote, but
// "\n" stays two characters. A backslash before a blank joins two words, and quoted pieces next to
// each other make one word. An empty pair of quotes gives an empty word, an unclosed quote runs to
// the end of the line, and a blank line gives no words. $HOME is left as written.
TEST(SplitCommandLine, SplitsWordsTheWayAShellDoesWithoutExpanding)
{
    const struct { const char *line; QStringList words; } table[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"sh -c 'echo \"$HOME\"; ls'", {"sh", "-c", "echo \"$HOME\"; ls"}},
        {"say \"two words\" \"q\\\"x\" \"\\n\"", {"say", "two words", "q\"x", "\\n"}},
        {"a\\ b c''d \"\"", {"a b", "cd", ""}},
        {"open 'unterminated rest", {"open", "unterminated rest"}},
        {"   ", {}},
    };
    for (const auto &row : table)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(row.line)), row.words) << row.line;
}

// Splitting happens before expansion, so blanks and ";" inside a directory end up in a single
// argument.
TEST(ExpandCommand, AnExpandedPathWithBlanksStaysOneArgument)
{
    TCommandContext context = Context();
    context.LocalDir = QStringLiteral("/home/web/my site; rm -rf x/");
    const TCommandLine command = ExpandCommand(QStringLiteral("touch $(localdir)f"), context);
    EXPECT_EQ(command.Argv, QStringList({QStringLiteral("touch"),
                                         QStringLiteral("/home/web/my site; rm -rf x/f")}));
}

// The working directory is the directory part of the program path when the program has one, and
// WorkDir when it has none.
TEST(ExpandCommand, RunsInTheProgramsDirectory)
{
    EXPECT_EQ(ExpandCommand(QStringLiteral("/usr/local/bin/gen a"), Context()).WorkingDirectory,
              QStringLiteral("/usr/local/bin"));
    // A program found through PATH runs in the program directory of siteward.
    EXPECT_EQ(ExpandCommand(QStringLiteral("make all"), Context()).WorkingDirectory,
              QStringLiteral("/opt/siteward/"));
}

// The local directory's name contains a blank, to check that expanded paths are passed through as
// whole arguments. Each runner callback appends to a list, so a test can check the order of
// events.
class CommandRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        context.WorkDir = dir.path() + u'/';
        context.LocalDir = dir.filePath(QStringLiteral("my site")) + u'/';
        QDir().mkpath(context.LocalDir);
        context.ReportFile = dir.filePath(QStringLiteral("site.rpt"));
        runner.OnMessage = [this](TCommandRunner *, const QString &text) { messages << text; };
        runner.OnMonitors = [this](TCommandRunner *, bool on) { monitors << on; };
        runner.OnError = [this](TCommandRunner *, const QString &text) { errors << text; };
        runner.OnFinished = [this](TCommandRunner *) { ++finished; };
    }

    // Returns false if OnFinished has not fired within ms, so the ASSERT stops the test instead of
    // letting it check a run that is still going.
    bool Run(const QStringList &list, int ms = 10000)
    {
        runner.RunCommands(list, context, report);
        return WaitUntil([this] { return finished > 0; }, ms);
    }

    QStringList ReportLines() const
    {
        // Report lines end in CRLF, and empty pieces are dropped, so a missing file gives an empty
        // list.
        return ReadText(context.ReportFile).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    TCommandContext context;
    TReportInfo report;
    TCommandRunner runner;
    QStringList messages;
    QStringList errors;
    QList<bool> monitors;
    int finished = 0;
};

// The script writes its working directory and then each argument followed by "|" into "out" inside
// the directory given as $1. pwd printing dir.path() shows that the program ran in its own
// directory. The monitors are switched off for the run and back on after it. The report line
// starts with 1 and ends with the command text and three empty fields.
TEST_F(CommandRun, RunsEachCommandInItsDirectoryWithExpandedArguments)
{
    const QString script = dir.filePath(QStringLiteral("args.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\npwd > \"$1out\"\nprintf '%s|' \"$@\" >> \"$1out\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

    ASSERT_TRUE(Run({QStringLiteral("$(workdir)args.sh $(LOCALDIR) two")}));
    EXPECT_EQ(ReadText(context.LocalDir + QStringLiteral("out")),
              dir.path() + QStringLiteral("\n") + context.LocalDir + QStringLiteral("|two|"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], Str(STR_EXE) + script + u' ' + context.LocalDir + QStringLiteral(" two"));
    EXPECT_EQ(messages[1], Str(STR_SUCCESS));
    EXPECT_EQ(monitors, QList<bool>({false, true}));
    EXPECT_TRUE(errors.isEmpty());
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1,执行命令,")));
    EXPECT_TRUE(lines[0].endsWith(u',' + script + u' ' + context.LocalDir + QStringLiteral(" two,,,")));
}

// A program that cannot start is reported with STR_FAIL, an STR_RUNAPP error and a report line
// starting with 0, and the next command still runs and gets a line starting with 1.
TEST_F(CommandRun, AProgramThatCannotStartIsReportedAndTheNextStillRuns)
{
    const QString marker = context.LocalDir + QStringLiteral("marker");
    const QString touch = QStringLiteral("touch \"") + marker + u'"';
    ASSERT_TRUE(Run({QStringLiteral("/nonexistent/tool -x"), touch}));
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(messages, QStringList({Str(STR_EXE) + QStringLiteral("/nonexistent/tool -x"),
                                     Str(STR_FAIL), Str(STR_EXE) + touch,
                                     Str(STR_SUCCESS)}));
    EXPECT_EQ(errors, QStringList({StrFormat(STR_RUNAPP, {QStringLiteral("/nonexistent/tool -x")})}));
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0,执行命令,")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",/nonexistent/tool -x,,,")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1,")));
}

// Starting the program succeeds, yet exit code 3 still counts as a failure.
TEST_F(CommandRun, AProgramEndingWithAnErrorCodeCountsAsFailed)
{
    ASSERT_TRUE(Run({QStringLiteral("sh -c 'exit 3'")}));
    EXPECT_EQ(messages.last(), Str(STR_FAIL));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(ReportLines().value(0).startsWith(u'0'));
}

// When unattended, a failure is still reported through the messages, but OnError is never called.
TEST_F(CommandRun, UnattendedRunsShowNoErrorBox)
{
    context.Unattended = true;
    ASSERT_TRUE(Run({QStringLiteral("/nonexistent/tool")}));
    EXPECT_EQ(messages.last(), Str(STR_FAIL));
    EXPECT_TRUE(errors.isEmpty());
}

// ";" and the backticks reach touch as characters of a file name. The files "a;touch" and "b`x`"
// exist and "a" does not, so no shell interpreted the line.
TEST_F(CommandRun, IsStartedWithoutAShell)
{
    ASSERT_TRUE(Run({QStringLiteral("touch $(localdir)a;touch $(localdir)b`x`")}));
    EXPECT_TRUE(QFile::exists(context.LocalDir + QStringLiteral("a;touch")));
    EXPECT_TRUE(QFile::exists(context.LocalDir + QStringLiteral("b`x`")));
    EXPECT_FALSE(QFile::exists(context.LocalDir + QStringLiteral("a")));
}

// With a 300 ms bound, the sh process and the background sleep it started must both be ended. The
// run must then go on to the next command and log a failure, well before the 10 s limit.
TEST_F(CommandRun, ACommandThatNeverEndsIsKilledAtTheBoundWithItsChildren)
{
    runner.SetTimeoutMs(300);
    const QString pidFile = context.LocalDir + QStringLiteral("child.pid");
    const QString marker = context.LocalDir + QStringLiteral("after");
    QElapsedTimer clock;
    clock.start();
    // In sh -c the first word after the script becomes $0, so the sleep's pid is written to
    // pidFile.
    ASSERT_TRUE(Run({QStringLiteral("sh -c 'sleep 60 & echo $! > \"$0\"; wait' \"") + pidFile + u'"',
                     QStringLiteral("touch \"") + marker + u'"'}));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(QFile::exists(marker)); // the run went on
    EXPECT_EQ(messages[1], Str(STR_FAIL));
    EXPECT_TRUE(ReportLines().value(0).startsWith(u'0'));

    const pid_t child = ReadText(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    // The background sleep belonged to the command: it must be gone too.
    EXPECT_TRUE(WaitUntil([child] { return ProcessGone(child); }, 3000));
}

// A 20 ms timer should tick about 25 times during a 0.5 s sleep. At least 5 ticks shows the runner
// waits without blocking the event loop.
TEST_F(CommandRun, TheEventLoopKeepsRunningWhileACommandRuns)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    ASSERT_TRUE(Run({QStringLiteral("sleep 0.5")}));
    EXPECT_GE(ticks, 5);
}

// Cancel calls OnFinished before it returns, so finished is 1 at once. The second command never
// runs, even after another 200 ms. The cancelled command is logged as failed, and the monitors are
// back on.
TEST_F(CommandRun, CancelStopsTheListAndReportsTheCommandFailed)
{
    const QString marker = context.LocalDir + QStringLiteral("never");
    runner.RunCommands({QStringLiteral("sleep 30"), QStringLiteral("touch \"") + marker + u'"'},
                       context, report);
    // The condition is never true, so this simply pumps the event loop for 200 ms.
    WaitUntil([] { return false; }, 200);
    runner.Cancel();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(runner.Running());
    WaitUntil([] { return false; }, 200);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(monitors, QList<bool>({false, true}));
    EXPECT_TRUE(ReportLines().value(0).startsWith(u'0'));
}

// An empty list finishes without messages and without creating a report file.
TEST_F(CommandRun, AnEmptyListFinishesAtOnce)
{
    ASSERT_TRUE(Run({}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(context.ReportFile));
}

} // namespace
