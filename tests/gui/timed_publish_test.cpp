// The timed road through the windows against a real server: a site armed
// for this minute is started by the main window's walk (the connection
// made first), publishes itself in an unattended transfer window, and the
// end-of-run option closes the program afterwards.

#include "transfer_window_fixture.h"

#include "main_window/main_window.h"

#include <QFile>

namespace {

class TimedPublish : public TransferWindowServer {};

TEST_F(TimedPublish, AnArmedSitePublishesItselfAtItsMinuteThenTheProgramQuits)
{
    ASSERT_TRUE(WriteAll(local + QStringLiteral("index.htm"), "<p>timed</p>\n"));
    ASSERT_TRUE(WriteAll(local + QStringLiteral("img/logo.gif"), Pattern(30000)));
    SaveSite([](TSiteInfo &site) {
        site.usedial = true; // the connection is made first
        site.autoclose = true;
        site.begintime = QStringLiteral("07:05");
        site.autoupload = true;
    });
    {
        TSiteInfo schedule;
        schedule.LoadSchedule(QStringLiteral("win"));
        schedule.autoupload = true;
        schedule.begintime = QStringLiteral("07:05");
        schedule.compare = true;
        ASSERT_TRUE(schedule.SaveSchedule());
    }

    int dials = 0;
    int active = 0;
    TShellServices services;
    services.clock = [] { return QTime(7, 5, 30); };
    services.activeDialConnections = [&] { return active; };
    services.dial = [&](QWidget *, std::function<void(bool)> done) {
        ++dials;
        active = 1;
        done(true);
    };
    TForm1 main(services);
    main.show();
    main.RunDueSites();
    ASSERT_EQ(main.SiteWindows().size(), 1);
    EXPECT_EQ(dials, 1);
    TSiteInfo after;
    after.LoadSchedule(QStringLiteral("win"));
    EXPECT_FALSE(after.autoupload); // disarmed as it started

    // The unattended window publishes, ends its session, and the program
    // closes once no window is busy.
    ASSERT_TRUE(waitUntil([&] { return !main.isVisible(); }, 60000));
    EXPECT_EQ(server->readFile(QStringLiteral("index.htm")), QByteArray("<p>timed</p>\n"));
    EXPECT_EQ(server->readFile(QStringLiteral("img/logo.gif")), Pattern(30000));
    QFile log(LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(Str(STR_CLOSE)));
}

} // namespace
