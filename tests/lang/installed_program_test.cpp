/*
 * Installs the build into a temporary prefix with cmake --install, then checks that the expected
 * files are in place. The command-line tool is then run from the prefix with SITEWARD_HOME set to
 * an empty temporary directory. Its language output must name the English file under the prefix.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// An installed program finds the language files installed with it, not
// the source tree's: the install puts them in PREFIX/share/siteward/lang.
TEST(InstalledProgram, PutsEveryFileInItsPlaceAndFindsItsLanguages)
{
    QTemporaryDir prefix;
    QTemporaryDir home;
    ASSERT_TRUE(prefix.isValid() && home.isValid());
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(SITEWARD_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    // The install gets two minutes, and its standard error is printed if it exits non-zero.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QDir p(prefix.path());
    for (const char *file : {"bin/siteward-cli", "share/siteward/lang/english.lng", "share/doc/siteward/README.md",
                             "share/doc/siteward/docs/cli.md"})
        EXPECT_TRUE(QFileInfo::exists(p.filePath(QLatin1String(file)))) << file;
    // GUI files are checked only when the build produced the GUI binary.
    if (QFileInfo::exists(QStringLiteral(SITEWARD_BUILD_DIR "/src/gui/siteward"))) {
        for (const char *file : {"bin/siteward", "share/applications/siteward.desktop",
                                 "share/icons/hicolor/scalable/apps/siteward.svg"})
            EXPECT_TRUE(QFileInfo::exists(p.filePath(QLatin1String(file)))) << file;
    }

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool runs with SITEWARD_HOME set to a fresh, empty temporary directory.
    env.insert(QStringLiteral("SITEWARD_HOME"), home.path());
    cli.setProcessEnvironment(env);
    cli.start(p.filePath(QStringLiteral("bin/siteward-cli")), {QStringLiteral("language")});
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_TRUE(out.contains(p.filePath(QStringLiteral("share/siteward/lang/english.lng")))) << out.toStdString();
}
