// The program's own wiring of the system services into the windows
// (main_window/system_services.cpp), reached over the system bus, which the
// fixture points at the private bus with the NetworkManager and logind mocks.

#ifdef SITEWARD_HAVE_GUI

#include "main_window/system_services.h"
#include "system_bus_fixture.h"

#include <QTest>

namespace {

class ShellServices : public SystemBusTest {};

TEST_F(ShellServices, ListCountAndHangUpTheDialUpKindsAndPowerOff)
{
    AddProfile(QStringLiteral("Office LAN"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-lan"));
    const QString vpn = AddProfile(QStringLiteral("Work VPN"), QStringLiteral("vpn"), QStringLiteral("u-vpn"));
    const QString lan = AddProfile(QStringLiteral("Cable"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-cable"));
    const TShellServices services = SystemShellServices();

    QString error;
    EXPECT_EQ(services.dialEntries(&error), QStringList({QStringLiteral("Work VPN")}));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    Activate(lan);
    Activate(vpn);
    EXPECT_EQ(services.activeDialConnections(), 1); // the wired one does not count
    services.hangUpAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !ActiveIds().contains(QStringLiteral("Work VPN")); }, 10000));
    EXPECT_TRUE(ActiveIds().contains(QStringLiteral("Cable")));

    services.powerOff();
    EXPECT_EQ(LogindCalls(QStringLiteral("PowerOff")).size(), 1);
}

} // namespace

#endif // SITEWARD_HAVE_GUI
