#pragma once

// NetworkManager's D-Bus names and the few reads every caller needs.
//
// Calls carry a short time-out: the service answers local questions at once,
// and a hung service must not hold the program for D-Bus's default 25 s.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// A profile's settings: setting name -> key -> value (D-Bus a{sa{sv}}).
using TNmSettings = QMap<QString, QVariantMap>;
Q_DECLARE_METATYPE(TNmSettings)

namespace Nm {
inline const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString SettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString ManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString SettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString ConnectionIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString ActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString DeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString VpnIface = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");

constexpr int CallTimeoutMs = 5000;

// NMActiveConnectionState
enum ActiveState : uint { Activating = 1, Activated = 2, Deactivating = 3, Deactivated = 4 };
// NMDeviceState values that mark the steps of a dial
enum DeviceState : uint { DeviceNeedAuth = 60, DeviceIpConfig = 70, DeviceIpCheck = 80 };
// NMVpnConnectionState values that mark the steps of a dial
enum VpnState : uint { VpnNeedAuth = 2, VpnConnect = 3, VpnIpConfigGet = 4 };
} // namespace Nm

// Registers TNmSettings with QtDBus; safe to call more than once.
void RegisterNmTypes();

// The service is on the bus.
bool NmAvailable(const QDBusConnection &bus);

// A property read through org.freedesktop.DBus.Properties.Get (an invalid
// QVariant on any error).
QVariant NmProperty(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name);

// Object paths from an "o" or "ao" value as NmProperty returns it.
QList<QDBusObjectPath> NmPaths(const QVariant &value);

// Every profile's path, in the service's order; empty on error.
QList<QDBusObjectPath> NmProfiles(const QDBusConnection &bus);

// One profile's settings (without secrets); empty on error.
TNmSettings NmProfileSettings(const QDBusConnection &bus, const QString &path);

// The kinds that stand where dial-up stood: mobile broadband (gsm, cdma),
// PPPoE, Bluetooth dial-up networking, VPN and WireGuard. Wired and wireless
// profiles (and Bluetooth networking other than dial-up) are not.
bool IsDialUpProfile(const TNmSettings &settings);

// The profile's name ("connection" "id").
QString NmProfileName(const TNmSettings &settings);
