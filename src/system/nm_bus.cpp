/*
 * Wraps the NetworkManager D-Bus reads the dial-up code needs: service presence, properties,
 * profile lists and settings, and classification of profiles by kind. Every call goes through
 * Call, which blocks for at most Nm::CallTimeoutMs, and each reader returns an empty value on
 * error instead of reporting it.
 */
#include "nm_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

QDBusMessage Call(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &method,
                  const QVariantList &args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(Nm::Service, path, iface, method);
    msg.setArguments(args);
    // A blocking call: the caller waits for the reply or the time-out.
    return bus.call(msg, QDBus::Block, Nm::CallTimeoutMs);
}

} // namespace

void RegisterNmTypes()
{
    // The function-local static runs the registration once, however many callers reach this.
    static const bool registered = [] {
        qDBusRegisterMetaType<TNmSettings>();
        return true;
    }();
    (void)registered;
}

bool NmAvailable(const QDBusConnection &bus)
{
    // Either a closed bus or no bus daemon interface counts as the service being absent.
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(Nm::Service);
    return reply.isValid() && reply.value();
}

QVariant NmProperty(const QDBusConnection &bus, const QString &path, const QString &iface, const QString &name)
{
    const QDBusMessage reply = Call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {iface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its answer in a variant, which is unwrapped here.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> NmPaths(const QVariant &value)
{
    // Three forms reach here: a single path, an array still marshalled as a QDBusArgument, or a
    // list already converted. Anything else, including an invalid QVariant, gives an empty list.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return {value.value<QDBusObjectPath>()};
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

QList<QDBusObjectPath> NmProfiles(const QDBusConnection &bus)
{
    const QDBusReply<QList<QDBusObjectPath>> reply =
        Call(bus, Nm::SettingsPath, Nm::SettingsIface, QStringLiteral("ListConnections"));
    return reply.isValid() ? reply.value() : QList<QDBusObjectPath>();
}

TNmSettings NmProfileSettings(const QDBusConnection &bus, const QString &path)
{
    RegisterNmTypes();
    const QDBusReply<TNmSettings> reply = Call(bus, path, Nm::ConnectionIface, QStringLiteral("GetSettings"));
    return reply.isValid() ? reply.value() : TNmSettings();
}

bool IsDialUpProfile(const TNmSettings &settings)
{
    const QString type = settings.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString();
    // A Bluetooth profile counts only when its own "type" is "dun"; other Bluetooth profiles do
    // not.
    if (type == QLatin1String("bluetooth"))
        return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString()
               == QLatin1String("dun");
    static const QStringList kinds = {QStringLiteral("gsm"), QStringLiteral("cdma"), QStringLiteral("pppoe"),
                                      QStringLiteral("vpn"), QStringLiteral("wireguard")};
    return kinds.contains(type);
}

QString NmProfileName(const TNmSettings &settings)
{
    return settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
}
