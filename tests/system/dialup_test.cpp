// The dial-up functions against a mocked NetworkManager: which profiles are
// entries, what is counted and hung up, and the answers without the service.

#include "system_bus_fixture.h"

#include "dialup.h"
#include "lang/string_table.h"
#include "support/qt_printers.h"
#include "support/wait_until.h"

#include <QDBusReply>
#include <QTimer>

namespace {

using DialUpFunctions = SystemBusTest;

// Setting wraps one group of settings under its group name, in the form AddProfile accepts.
TNmSettings Setting(const QString &name, const QVariantMap &values) { return {{name, values}}; }

// Nine profiles are added. The entries keep gsm, cdma, pppoe, Bluetooth of type dun, vpn and
// wireguard, in the order they were added. They leave out Ethernet, wireless and Bluetooth of type
// panu.
TEST_F(DialUpFunctions, EntryListHoldsOnlyTheDialUpKinds)
{
    AddProfile(QStringLiteral("Office LAN"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-lan"));
    AddProfile(QStringLiteral("Home WiFi"), QStringLiteral("802-11-wireless"), QStringLiteral("u-wifi"));
    AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), QStringLiteral("u-gsm"),
               Setting(QStringLiteral("gsm"), {{QStringLiteral("apn"), QStringLiteral("internet")}}));
    AddProfile(QStringLiteral("EVDO"), QStringLiteral("cdma"), QStringLiteral("u-cdma"));
    AddProfile(QStringLiteral("DSL"), QStringLiteral("pppoe"), QStringLiteral("u-pppoe"));
    AddProfile(QStringLiteral("Phone DUN"), QStringLiteral("bluetooth"), QStringLiteral("u-dun"),
               Setting(QStringLiteral("bluetooth"), {{QStringLiteral("type"), QStringLiteral("dun")}}));
    AddProfile(QStringLiteral("Phone PAN"), QStringLiteral("bluetooth"), QStringLiteral("u-pan"),
               Setting(QStringLiteral("bluetooth"), {{QStringLiteral("type"), QStringLiteral("panu")}}));
    AddProfile(QStringLiteral("Work VPN"), QStringLiteral("vpn"), QStringLiteral("u-vpn"));
    AddProfile(QStringLiteral("Tunnel"), QStringLiteral("wireguard"), QStringLiteral("u-wg"));

    TDialUp dialUp(Bus());
    ASSERT_TRUE(dialUp.Available());
    const TDialEntries entries = dialUp.Entries();
    ASSERT_TRUE(entries.ok) << entries.error.toStdString();
    EXPECT_EQ(entries.names, (QStringList{QStringLiteral("Mobile"), QStringLiteral("EVDO"), QStringLiteral("DSL"),
                                          QStringLiteral("Phone DUN"), QStringLiteral("Work VPN"),
                                          QStringLiteral("Tunnel")}));
    EXPECT_EQ(dialUp.ActiveConnectionCount(), 0);
}

TEST_F(DialUpFunctions, WithoutNetworkManagerTheEntryListSaysSoAndNothingIsDialled)
{
    // A bus with no NetworkManager: every call must answer with STR_NONETWORKMANAGER rather than
    // fail silently.
    TDialUp dialUp(EmptyBus());
    EXPECT_FALSE(dialUp.Available());
    const TDialEntries entries = dialUp.Entries();
    EXPECT_FALSE(entries.ok);
    EXPECT_TRUE(entries.names.isEmpty());
    EXPECT_EQ(entries.error, Str(STR_NONETWORKMANAGER));
    EXPECT_FALSE(entries.error.isEmpty());
    EXPECT_EQ(dialUp.ActiveConnectionCount(), 0);

    bool notified = false;
    // DialEntry returns false at once and never calls its notify callback.
    EXPECT_FALSE(dialUp.DialEntry(QStringLiteral("Mobile"), QString(), QString(),
                                  [&](TDialUp &, int, int) { notified = true; }));
    EXPECT_EQ(dialUp.LastError(), Str(STR_NONETWORKMANAGER));
    bool hungUp = false;
    // HangUpAll still calls back, so callers waiting on it always continue, even when there is
    // nothing to hang up.
    dialUp.HangUpAll([&](TDialUp &) { hungUp = true; });
    EXPECT_TRUE(waitUntil([&] { return hungUp; }, 2000));
    EXPECT_FALSE(notified);
}

TEST_F(DialUpFunctions, CountAndHangUpTouchOnlyDialUpConnections)
{
    const QString lan = AddProfile(QStringLiteral("Office LAN"), QStringLiteral("802-3-ethernet"), QStringLiteral("u-lan"));
    const QString mobile = AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), QStringLiteral("u-gsm"));
    const QString vpn = AddProfile(QStringLiteral("Work VPN"), QStringLiteral("vpn"), QStringLiteral("u-vpn"));
    const QDBusReply<QString> eth = NmMock(QStringLiteral("AddEthernetDevice"),
                                           {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
    ASSERT_TRUE(eth.isValid()) << eth.error().message().toStdString();
    Activate(lan, eth.value());
    const QString mobileActive = Activate(mobile);
    const QString vpnActive = Activate(vpn);
    // Counting waits until the VPN is fully activated, so its state cannot change under the count.
    ASSERT_TRUE(waitUntil([&] {
        return NmProperty(Bus(), vpnActive, Nm::ActiveIface, QStringLiteral("State")).toUInt() == Nm::Activated;
    }));

    TDialUp dialUp(Bus());
    // The count is 2, Mobile and VPN. The LAN on eth0 is not a dial-up connection.
    EXPECT_EQ(dialUp.ActiveConnectionCount(), 2);

    // Something else keeps running while the hang-up waits for each connection.
    int ticks = 0;
    // The 5 ms ticker proves the event loop keeps running while HangUpAll waits for each
    // connection to go down.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    int done = 0;
    dialUp.HangUpAll([&](TDialUp &) { ++done; });
    // The callback never runs inside HangUpAll and runs exactly once.
    EXPECT_EQ(done, 0); // never from inside the call
    ASSERT_TRUE(waitUntil([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    EXPECT_GT(ticks, 0);

    EXPECT_EQ(ActiveIds(), QStringList{QStringLiteral("Office LAN")});
    EXPECT_EQ(dialUp.ActiveConnectionCount(), 0);
    const QList<QVariantList> calls = NmCalls(QStringLiteral("DeactivateConnection"));
    ASSERT_EQ(calls.size(), 2);
    // The deactivations follow the order the connections were activated: Mobile, then VPN.
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(calls[0].value(0)).path(), mobileActive);
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(calls[1].value(0)).path(), vpnActive);
}

TEST_F(DialUpFunctions, AHangUpThatDoesNotEndWaitsNoLongerThanItsLimit)
{
    const QString mobile = AddProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), QStringLiteral("u-gsm"));
    Activate(mobile);
    // A service that accepts the request but never ends the connection.
    QDBusMessage replace = QDBusMessage::createMethodCall(Nm::Service, Nm::ManagerPath,
                                                          QStringLiteral("org.freedesktop.DBus.Mock"),
                                                          QStringLiteral("AddMethod"));
    // The arguments are interface, method name, input signature "o", and an empty output signature
    // and code. The replaced method accepts the path and does nothing, so the connection never
    // goes down.
    replace.setArguments({Nm::ManagerIface, QStringLiteral("DeactivateConnection"), QStringLiteral("o"), QString(),
                          QString()});
    const QDBusMessage replaced = Bus().call(replace);
    ASSERT_EQ(replaced.type(), QDBusMessage::ReplyMessage) << replaced.errorMessage().toStdString();

    TDialUp dialUp(Bus());
    // Hang-up waits at most 1000 ms for each connection, which is well inside the test's 5000 ms
    // wait.
    dialUp.SetHangUpWaitMs(1000);
    bool done = false;
    dialUp.HangUpAll([&](TDialUp &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return NmCalls(QStringLiteral("DeactivateConnection")).size() == 1; }));
    // Asked, not yet gone: the hang-up waits (without blocking the loop) ...
    EXPECT_FALSE(done);
    EXPECT_TRUE(dialUp.HangingUp());
    // ... and gives up waiting after its limit.
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    EXPECT_FALSE(dialUp.HangingUp());
    // Giving up ends the wait without asking a second time, so exactly one deactivation request
    // was made.
    EXPECT_EQ(NmCalls(QStringLiteral("DeactivateConnection")).size(), 1);
}

} // namespace
