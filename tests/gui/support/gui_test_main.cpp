#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Window tests run on the offscreen platform (unless told otherwise) with
// their state under a throw-away home, like every other test program.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("SITEWARD_HOME"))
        qputenv("SITEWARD_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
