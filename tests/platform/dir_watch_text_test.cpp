/*
 * Checks the monitor's user-visible texts with the shipped English file, loaded after LangTest's
 * own SetUp. FailureText is static and needs no monitor. The examples show its proposals: a watch
 * limit of 192530 proposes 524288 and 1000000 proposes 2000000, an instance limit of 128 proposes
 * 1024, and an unknown limit is printed as "?".
 */
#include "lang/lang_fixture.h"
#include "platform/dir_watch.h"

// The monitor's texts as a user reads them, in the shipped English file.

namespace {

class DirWatchEnglishTest : public LangTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the fixture's own directory and settings file exist before
        // English is chosen.
        LangTest::SetUp();
        Choose(ShippedEnglish(), "English");
        LoadLanguage();
    }
};

// Builds a failure of the given kind; the default limit of -1 stands for an unknown limit.
TWatchFailure Failure(TWatchFailure::TKind kind, long long limit = -1)
{
    TWatchFailure failure;
    failure.Kind = kind;
    failure.Limit = limit;
    return failure;
}

} // namespace

TEST_F(DirWatchEnglishTest, FailureTextsSayWhatFailedAndHowToRaiseALimit)
{
    const QString dir = QStringLiteral("/srv/www/");
    EXPECT_EQ(TDirWatch::FailureText(dir, Failure(TWatchFailure::Unwatchable)),
              "Changes in /srv/www/ are not watched: the directory does not exist or cannot be read");
    EXPECT_EQ(TDirWatch::FailureText(dir, Failure(TWatchFailure::WatchLimit, 192530)),
              "Changes in /srv/www/ are not watched: the per-user inotify limit fs.inotify.max_user_watches"
              " = 192530 is reached. Raise it as root with \"sysctl fs.inotify.max_user_watches=524288\"; to"
              " keep the value after a restart, put the same setting in /etc/sysctl.conf");
    const QString instances = TDirWatch::FailureText(dir, Failure(TWatchFailure::InstanceLimit, 128));
    EXPECT_TRUE(instances.contains("limit fs.inotify.max_user_instances = 128 is reached")) << instances.toStdString();
    EXPECT_TRUE(instances.contains("\"sysctl fs.inotify.max_user_instances=1024\"")) << instances.toStdString();
    const QString large = TDirWatch::FailureText(dir, Failure(TWatchFailure::WatchLimit, 1000000));
    EXPECT_TRUE(large.contains("\"sysctl fs.inotify.max_user_watches=2000000\"")) << large.toStdString();
    const QString unknown = TDirWatch::FailureText(dir, Failure(TWatchFailure::WatchLimit));
    EXPECT_TRUE(unknown.contains("max_user_watches = ? is reached")) << unknown.toStdString();
}

TEST_F(DirWatchEnglishTest, EmptyFilterSetIsRefusedInEnglish)
{
    TDirWatch watch;
    QStringList messages;
    watch.OnMessage = [&](TDirWatch *sender, const QString &text) {
        EXPECT_EQ(sender, &watch);
        messages << text;
    };
    // On a fresh, inactive monitor the refusal gives the English message and keeps the default
    // file-name filter.
    watch.SetFilters({});
    EXPECT_EQ(messages, QStringList{"Some filter condition must be set."});
    EXPECT_EQ(watch.Filters(), TMonitorFilters(moFilename));
}
