// The files that hold scrambled passwords (the settings file and the site
// files) are private to their owner whatever the umask, and never show a
// password in clear; site names and paths never reach a shell.

#include "platform/program_paths.h"
#include "settings/site_info.h"
#include "support/wait_until.h"
#include "sync/commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

mode_t Mode(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 0777;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(HostileFiles, SettingsAndSiteFilesAreCreatedPrivateWhateverTheUmask)
{
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        UmaskGuard guard(mask);
        QDir().mkpath(SiteDir());
        const QString name = QStringLiteral("private_%1").arg(int(mask));
        TSiteInfo site;
        site.name = name;
        site.host = s("ftp.example.com");
        site.user = s("bob");
        site.passwd = s("Very-Secret-1");
        site.savepasswd = true;
        site.proxypasswd = s("Proxy-Secret-2");
        QFile::remove(site.IniFileName());
        ASSERT_TRUE(site.Save());
        EXPECT_EQ(Mode(site.IniFileName()), mode_t(0600)) << "umask " << mask;
        EXPECT_EQ(Mode(SettingsFile()), mode_t(0600)) << "umask " << mask;
        const QByteArray bytes = ReadAll(site.IniFileName()) + ReadAll(SettingsFile());
        EXPECT_FALSE(bytes.contains("Very-Secret-1"));
        EXPECT_FALSE(bytes.contains("Proxy-Secret-2"));

        // A save over an existing file that was readable by others makes it
        // private again.
        QFile::setPermissions(site.IniFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        site.passwd = s("Other-Secret-3");
        ASSERT_TRUE(site.Save());
        EXPECT_EQ(Mode(site.IniFileName()), mode_t(0600)) << "umask " << mask;

        TSiteInfo loaded;
        loaded.Load(name);
        EXPECT_EQ(loaded.passwd, s("Other-Secret-3"));
    }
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
