// The newcomer's demo without a display: its throwaway server, sample site
// and settings, and a publish through them that reaches the server.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

TEST(Demo, PublishesTheSampleSiteToTheThrowawayServer)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no /usr/bin/python3 for the demo server";
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SITEWARD_BUILD_DIR"), QStringLiteral(SITEWARD_BUILD_DIR));
    env.remove(QStringLiteral("SITEWARD_HOME"));
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(SITEWARD_SOURCE_DIR "/scripts/demo"), {QStringLiteral("--check")});
    ASSERT_TRUE(demo.waitForFinished(120000));
    const QString out = QString::fromUtf8(demo.readAllStandardOutput());
    const QString err = QString::fromUtf8(demo.readAllStandardError());
    EXPECT_EQ(demo.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Every file of the demo site reached the server."))) << out.toStdString();
    // Nothing of the demo is left behind.
    const QString server = out.section(QStringLiteral("(files in "), 1).section(u')', 0, 0);
    ASSERT_FALSE(server.isEmpty()) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(server));
}
