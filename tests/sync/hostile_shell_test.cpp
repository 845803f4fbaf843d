// Site names and paths reach started programs as literal arguments: a
// shell runs only when the command line itself names one.

#include "support/wait_until.h"
#include "sync/run/commands.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Paths that hold shell syntax stay single, literal arguments.
TEST(HostileCommands, MacroValuesAreNeverInterpretedByAShell)
{
    QTemporaryDir dir;
    const QString evil = dir.path() + s("/site '; touch PWNED; echo '$(touch PWNED2)`touch PWNED3`/");
    ASSERT_TRUE(QDir().mkpath(evil));
    TCommandContext context;
    context.WorkDir = dir.path() + u'/';
    context.LocalDir = evil;
    context.ReportFile = dir.filePath(s("report.rpt"));
    const TCommandLine line = ExpandCommand(s("touch $(localdir)marker"), context);
    ASSERT_EQ(line.Argv.size(), 2) << line.Argv.join(u'|').toStdString();
    EXPECT_EQ(line.Argv.at(1), evil + s("marker"));

    TCommandRunner runner;
    bool finished = false;
    runner.OnFinished = [&](TCommandRunner *) { finished = true; };
    TReportInfo report;
    runner.SetTimeoutMs(10000);
    runner.RunCommands({s("touch $(localdir)marker")}, context, report);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10000));
    EXPECT_TRUE(QFileInfo::exists(evil + s("marker")));
    for (const QString &dirToCheck : {dir.path(), context.WorkDir, QDir::currentPath()}) {
        for (const char *planted : {"PWNED", "PWNED2", "PWNED3"})
            EXPECT_FALSE(QFileInfo::exists(dirToCheck + u'/' + QString::fromLatin1(planted))) << planted;
    }
}

// A shell runs only when the command line names one.
TEST(HostileCommands, AShellRunsOnlyWhenTheLineNamesOne)
{
    TCommandContext context;
    context.WorkDir = s("/tmp/");
    context.LocalDir = s("/srv/site/");
    const TCommandLine plain = ExpandCommand(s("echo a;b $(localdir) | cat"), context);
    EXPECT_EQ(plain.Argv, (QStringList{s("echo"), s("a;b"), s("/srv/site/"), s("|"), s("cat")}));
    const TCommandLine shell = ExpandCommand(s("sh -c 'echo a; echo b'"), context);
    EXPECT_EQ(shell.Argv, (QStringList{s("sh"), s("-c"), s("echo a; echo b")}));
}

} // namespace
