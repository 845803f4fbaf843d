/*
 * Checks how the program's directories are chosen. When SITEWARD_HOME is set, it fixes the program
 * directory and every path under it. Without it, and with no settings file beside the executable,
 * the directory is XDG_DATA_HOME plus siteward. Paths are computed once and kept until
 * ResetProgramPaths, so each test sets the environment and resets before reading a path. The
 * fixture restores both variables and resets again, so later tests see the original choice.
 */
#include "platform/program_paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Restores SITEWARD_HOME and XDG_DATA_HOME after a test that changes them.
class ProgramPathsTest : public ::testing::Test
{
protected:
    // Saves the variables before the test body changes them. m_hadData is needed because qgetenv
    // gives the same empty value for an unset variable and one set to empty, and TearDown must
    // tell the two apart.
    void SetUp() override
    {
        m_home = qgetenv("SITEWARD_HOME");
        m_data = qgetenv("XDG_DATA_HOME");
        m_hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    }
    void TearDown() override
    {
        qputenv("SITEWARD_HOME", m_home);
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_data);
        else
            qunsetenv("XDG_DATA_HOME");
        // Without this reset, paths cached during the test would outlive the restored environment.
        ResetProgramPaths();
    }
    QByteArray m_home, m_data;
    bool m_hadData = false;
};

TEST_F(ProgramPathsTest, SitewardHomeDecidesEveryPath)
{
    QTemporaryDir dir;
    // With dir at /tmp/X the base is /tmp/X/state/, a directory that does not exist yet, so
    // ProgramDir has to create it.
    qputenv("SITEWARD_HOME", (dir.path() + "/state").toUtf8());
    ResetProgramPaths();
    const QString base = dir.path() + "/state/";
    EXPECT_EQ(ProgramDir(), base);
    EXPECT_EQ(SettingsFile(), base + "siteward.ini");
    EXPECT_EQ(LogFile(), base + "siteward.log");
    EXPECT_EQ(SiteDir(), base + "site/");
    EXPECT_EQ(LangDir(), base + "lang/");
    EXPECT_TRUE(QDir(base).exists()) << "created on first use";
    // Index 0 of the language directories is the one inside the program directory.
    EXPECT_EQ(LanguageDirs().first(), LangDir());
}

TEST_F(ProgramPathsTest, XdgDataHomeWhenNotPortable)
{
    QTemporaryDir dir;
    qunsetenv("SITEWARD_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    ResetProgramPaths();
    // The test only holds when no siteward.ini sits beside the executable; ASSERT stops it here
    // rather than report a wrong path.
    ASSERT_FALSE(QFileInfo::exists(ExecutableDir() + "siteward.ini"));
    EXPECT_EQ(ProgramDir(), dir.path() + "/siteward/");
    EXPECT_TRUE(QDir(ProgramDir()).exists());
    // The state is away from the program: the shipped languages are offered.
    ASSERT_GE(LanguageDirs().size(), 2);
    // Index 1 is the shipped directory, after the state directory at index 0.
    EXPECT_TRUE(QFileInfo::exists(LanguageDirs().at(1) + "english.lng"));
}

TEST_F(ProgramPathsTest, PathsAreFixedUntilReset)
{
    QTemporaryDir a, b;
    qputenv("SITEWARD_HOME", a.path().toUtf8());
    ResetProgramPaths();
    const QString first = ProgramDir();
    qputenv("SITEWARD_HOME", b.path().toUtf8());
    // Changing the variable alone has no effect: the directory cached by the earlier reset stays.
    EXPECT_EQ(ProgramDir(), first);
    ResetProgramPaths();
    // The variable has no trailing slash, but ProgramDir adds one.
    EXPECT_EQ(ProgramDir(), b.path() + "/");
}

} // namespace
