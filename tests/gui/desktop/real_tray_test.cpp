// The tray icon on a real notification area: an X server (Xvfb) and a
// StatusNotifierWatcher played by python3-dbusmock on a private session bus
// (the test runs under dbus-run-session). The desktop's own bus and tray
// are never reached.

#include "tray/tray_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The watcher's bus name: the mock claims it, and RegisteredItems and the activation call are sent
// to it.
const QString Watcher = QStringLiteral("org.kde.StatusNotifierWatcher");

class RealTray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without xcb or a session bus the test is skipped, not failed.
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run by ctest under xvfb-run)";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run by ctest under dbus-run-session)";
        // The watcher must be up before the first tray call: Qt asks once.
        mock.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                    QStringLiteral("-t"), QStringLiteral(SITEWARD_SOURCE_DIR "/tests/gui/desktop/sni_watcher.py")});
        ASSERT_TRUE(mock.waitForStarted(10000));
        auto *bus = QDBusConnection::sessionBus().interface();
        // The mock claims its name some time after the process starts, so the bus is polled for up
        // to 15 s, and the mock's stderr is shown if that never happens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(Watcher).value(); }, 15000))
            << mock.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        // Skipped tests never start the mock, so only a running process is terminated and waited
        // for.
        if (mock.state() != QProcess::NotRunning) {
            mock.terminate();
            mock.waitForFinished(5000);
        }
    }

    // Reads the watcher's RegisteredStatusNotifierItems property. An invalid reply gives an empty
    // list, so callers can poll before anything has registered.
    static QStringList RegisteredItems()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(Watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        // Properties.Get takes the interface name first and then the property name.
        get << Watcher << QStringLiteral("RegisteredStatusNotifierItems");
        QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
        return reply.isValid() ? reply.value().variant().toStringList() : QStringList();
    }

    QProcess mock;
};

TEST_F(RealTray, TheIconRegistersWithItsTipAndAClickComesBack)
{
    ASSERT_TRUE(TTrayIcon::Available());
    TTrayIcon tray;
    int clicks = 0;
    tray.OnClick = [&](TTrayIcon &) { ++clicks; };
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    tray.SetIcon(QIcon(pixmap));
    tray.SetShowHint(true);
    // 70 characters, more than the 63 that reach the tip.
    tray.SetHint(QString(70, u'h'));
    tray.SetIconVisible(true);
    // Registration reaches the watcher asynchronously, so the list is polled until it has an
    // entry.
    ASSERT_TRUE(QTest::qWaitFor([] { return !RegisteredItems().isEmpty(); }, 10000));
    const QString item = RegisteredItems().first();

    // The tip the desktop reads from the item: the hint cut to 63 characters.
    QProcess tip;
    // dbus-send reads the item's ToolTip property from the item's own bus name, and its printed
    // reply is searched as text.
    tip.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + item,
               QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
               QStringLiteral("string:org.kde.StatusNotifierItem"), QStringLiteral("string:ToolTip")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.state() == QProcess::NotRunning; }, 10000));
    const QString tipReply = QString::fromUtf8(tip.readAllStandardOutput());
    // With 63 present and 64 absent, the cut is pinned at exactly 63 characters.
    EXPECT_TRUE(tipReply.contains(QString(63, u'h'))) << tipReply.toStdString();
    EXPECT_FALSE(tipReply.contains(QString(64, u'h'))) << tipReply.toStdString();

    // The host's click on the item.
    QDBusMessage activate = QDBusMessage::createMethodCall(Watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                           QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("ActivateItem"));
    // The mock's ActivateItem takes the item name and a point, here 5,5.
    activate << item << 5 << 5;
    // asyncCall does not wait for a reply; the activation reaches the tray while qWaitFor keeps
    // the event loop running.
    QDBusConnection::sessionBus().asyncCall(activate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 10000));
}

} // namespace

// The QApplication must exist before any test makes a tray icon or a pixmap.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
