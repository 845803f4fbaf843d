/*
 * Lists, counts, hangs up and dials the dial-up kinds of NetworkManager profile over D-Bus,
 * reporting a dial's progress through a callback. A dial lives in m_dial from a successful
 * DialEntry until Report sees it end or StopNotifying drops it. Signals from every active
 * connection, device and VPN object arrive here and are matched against its stored active path and
 * device paths. A hang-up lives in m_hangUp: HangUpAll takes a snapshot of the active dial-up
 * paths, and HangUpNext deactivates them one at a time, moving on at each Deactivated signal or
 * wait time-out. When the list is used up, HangUpNext runs every queued done callback.
 */
#include "dialup.h"

#include "lang/string_table.h"
#include "nm_bus.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QUuid>

namespace {

using TStringMap = QMap<QString, QString>;

// Reasons of NMActiveConnectionStateReason that mean the line went away
// rather than that the dial failed.
bool IsPlainDisconnection(uint reason) { return reason <= 3; }

// The volatile copy of a profile that carries the dial's user name and
// password; the stored profile stays as it is.
TNmSettings WithCredentials(TNmSettings settings, const QString &user, const QString &password)
{
    // settings arrives by value, so these edits reach only the copy sent to
    // AddAndActivateConnection2; operator[] creates the "connection" map if the profile had none.
    QVariantMap &connection = settings[QStringLiteral("connection")];
    // A new uuid and no autoconnect keep the copy from carrying the stored profile's identity, and
    // the service does not start it again on its own.
    connection[QStringLiteral("uuid")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection[QStringLiteral("autoconnect")] = false;
    const QString type = connection.value(QStringLiteral("type")).toString();
    // A VPN keeps its user name under "user-name" and its password in a "secrets" string map,
    // which is why TStringMap is registered with QtDBus in the constructor.
    if (type == QLatin1String("vpn")) {
        QVariantMap &vpn = settings[QStringLiteral("vpn")];
        if (!user.isEmpty())
            vpn[QStringLiteral("user-name")] = user;
        // An empty user or password leaves whatever the profile already holds for that key.
        if (!password.isEmpty())
            vpn[QStringLiteral("secrets")] = QVariant::fromValue(TStringMap{{QStringLiteral("password"), password}});
        return settings;
    }
    // Other kinds keep credentials in the setting named after their type (gsm, cdma, pppoe). A
    // Bluetooth dial-up profile uses its cdma setting if it has one, else gsm: type "bluetooth"
    // with only a "gsm" setting writes into settings["gsm"].
    QString setting = type;
    if (type == QLatin1String("bluetooth"))
        setting = settings.contains(QStringLiteral("cdma")) ? QStringLiteral("cdma") : QStringLiteral("gsm");
    QVariantMap &values = settings[setting];
    if (!user.isEmpty())
        values[QStringLiteral("username")] = user;
    if (!password.isEmpty()) {
        values[QStringLiteral("password")] = password;
        values[QStringLiteral("password-flags")] = 0u; // ours, not an agent's to ask for
    }
    return settings;
}

} // namespace

TDialUp::TDialUp(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    // Both registrations must precede any call that marshals TNmSettings or the VPN secrets map.
    RegisterNmTypes();
    qDBusRegisterMetaType<TStringMap>();
    // Single-shot: each start covers one awaited connection. On time-out the hang-up stops waiting
    // for it and deactivates the next one.
    m_hangUpWait.setSingleShot(true);
    connect(&m_hangUpWait, &QTimer::timeout, this, [this] {
        // A time-out that fires with no hang-up under way does nothing.
        if (!m_hangUp)
            return;
        m_hangUp->waitingFor.clear();
        HangUpNext();
    });
    // Any path: the active connection of a dial is known only once the
    // activation call returns, and its signals may be queued before that.
    m_bus.connect(Nm::Service, QString(), Nm::ActiveIface, QStringLiteral("StateChanged"), this,
                  SLOT(ActiveStateChanged(uint, uint, QDBusMessage)));
    // Device signals from any device are taken; DeviceStateChanged keeps only those from the
    // devices recorded for the dial.
    m_bus.connect(Nm::Service, QString(), Nm::DeviceIface, QStringLiteral("StateChanged"), this,
                  SLOT(DeviceStateChanged(uint, uint, uint, QDBusMessage)));
    // A VPN's state signal is matched on the dial's active-connection path in VpnStateChanged.
    m_bus.connect(Nm::Service, QString(), Nm::VpnIface, QStringLiteral("VpnStateChanged"), this,
                  SLOT(VpnStateChanged(uint, uint, QDBusMessage)));
}

TDialUp::~TDialUp() = default;

bool TDialUp::Available() const { return NmAvailable(m_bus); }

TDialEntries TDialUp::Entries() const
{
    TDialEntries entries;
    // Without the service the result has ok false and a string-table reason. A failed profile
    // listing still gives ok true with no names.
    if (!Available()) {
        entries.error = Str(STR_NONETWORKMANAGER);
        return entries;
    }
    entries.ok = true;
    for (const QDBusObjectPath &path : NmProfiles(m_bus)) {
        const TNmSettings settings = NmProfileSettings(m_bus, path.path());
        const QString name = NmProfileName(settings);
        // A dial with credentials runs on a copy of the same name.
        if (IsDialUpProfile(settings) && !name.isEmpty() && !entries.names.contains(name))
            entries.names << name;
    }
    return entries;
}

QStringList TDialUp::ActiveDialUpPaths() const
{
    QStringList paths;
    if (!Available())
        return paths;
    // An invalid property read gives an empty list through NmPaths, so any error yields no paths
    // rather than a failure.
    const auto active = NmPaths(NmProperty(m_bus, Nm::ManagerPath, Nm::ManagerIface, QStringLiteral("ActiveConnections")));
    for (const QDBusObjectPath &ac : active) {
        // Each active connection names its profile. Volatile copies made for credentials share the
        // profile's type, so they are counted and hung up too.
        const auto profile = NmPaths(NmProperty(m_bus, ac.path(), Nm::ActiveIface, QStringLiteral("Connection")));
        if (!profile.isEmpty() && IsDialUpProfile(NmProfileSettings(m_bus, profile.first().path())))
            paths << ac.path();
    }
    return paths;
}

int TDialUp::ActiveConnectionCount() const { return int(ActiveDialUpPaths().size()); }

void TDialUp::HangUpAll(std::function<void(TDialUp &)> done)
{
    // A second request while one runs only queues its callback. Both callbacks run when the shared
    // hang-up ends.
    if (m_hangUp) {
        // The hang-up under way covers this request too.
        m_hangUp->done.push_back(std::move(done));
        return;
    }
    m_hangUp = std::make_unique<THangUp>();
    m_hangUp->done.push_back(std::move(done));
    // The list is fixed now; connections activated later are not hung up by this request.
    m_hangUp->pending = ActiveDialUpPaths();
    // Deferring to the event loop keeps done from running inside HangUpAll even when pending is
    // empty.
    QTimer::singleShot(0, this, [this] { HangUpNext(); });
}

void TDialUp::HangUpNext()
{
    THangUp &h = *m_hangUp;
    while (!h.pending.isEmpty()) {
        // A refused DeactivateConnection (e.g. the connection ended meanwhile) moves straight on
        // to the next path without waiting.
        const QString path = h.pending.takeFirst();
        QDBusMessage call = QDBusMessage::createMethodCall(Nm::Service, Nm::ManagerPath, Nm::ManagerIface,
                                                           QStringLiteral("DeactivateConnection"));
        call.setArguments({QVariant::fromValue(QDBusObjectPath(path))});
        if (m_bus.call(call, QDBus::Block, Nm::CallTimeoutMs).type() != QDBusMessage::ReplyMessage)
            continue; // gone already
        // Returns here to wait. ActiveStateChanged or the m_hangUpWait time-out calls HangUpNext
        // again for the next path.
        h.waitingFor = path;
        m_hangUpWait.start(m_hangUpWaitMs);
        return;
    }
    // The callbacks are moved out and m_hangUp cleared before any runs, so HangingUp() is false
    // inside them and a callback may start a fresh HangUpAll.
    std::vector<std::function<void(TDialUp &)>> done = std::move(h.done);
    m_hangUp.reset();
    for (const auto &d : done) {
        if (d)
            d(*this);
    }
}

// An exact name wins as soon as it is seen. Otherwise the first case-insensitive match is kept,
// and the result is empty when nothing matches. With profiles "Work" then "work", "work" finds the
// second and "WORK" finds the first.
QString TDialUp::FindProfile(const QString &entry) const
{
    QString caseless;
    for (const QDBusObjectPath &path : NmProfiles(m_bus)) {
        const TNmSettings settings = NmProfileSettings(m_bus, path.path());
        if (!IsDialUpProfile(settings))
            continue;
        const QString name = NmProfileName(settings);
        if (name == entry)
            return path.path();
        if (caseless.isEmpty() && name.compare(entry, Qt::CaseInsensitive) == 0)
            caseless = path.path();
    }
    return caseless;
}

QString TDialUp::Activate(const QString &profile, const QString &user, const QString &password)
{
    // The root path "/" as device and specific object leaves both choices to the service.
    const QVariant none = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    QDBusMessage call;
    const TNmSettings settings = NmProfileSettings(m_bus, profile);
    // WireGuard profiles ignore any given user or password and are activated as stored.
    const bool credentials = (!user.isEmpty() || !password.isEmpty())
                             && settings.value(QStringLiteral("connection")).value(QStringLiteral("type"))
                                    != QLatin1String("wireguard");
    if (credentials) {
        call = QDBusMessage::createMethodCall(Nm::Service, Nm::ManagerPath, Nm::ManagerIface,
                                              QStringLiteral("AddAndActivateConnection2"));
        // "volatile" makes the service drop the added copy when the connection ends.
        const QVariantMap options{{QStringLiteral("persist"), QStringLiteral("volatile")}};
        call.setArguments({QVariant::fromValue(WithCredentials(settings, user, password)), none, none, options});
    } else {
        call = QDBusMessage::createMethodCall(Nm::Service, Nm::ManagerPath, Nm::ManagerIface,
                                              QStringLiteral("ActivateConnection"));
        call.setArguments({QVariant::fromValue(QDBusObjectPath(profile)), none, none});
    }
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, Nm::CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return QString();
    }
    const QVariantList out = reply.arguments();
    // AddAndActivateConnection2 answers with the new profile path first and the active connection
    // second, while ActivateConnection answers with the active connection alone, hence index 1 or
    // 0.
    const QVariant active = out.value(credentials ? 1 : 0);
    return active.value<QDBusObjectPath>().path();
}

bool TDialUp::DialEntry(const QString &entry, const QString &user, const QString &password, TNotify notify)
{
    // Dropping the earlier dial first means its notify is never called again, even when this dial
    // is refused.
    m_dial.reset();
    m_lastError.clear();
    if (!Available()) {
        m_lastError = Str(STR_NONETWORKMANAGER);
        return false;
    }
    const QString profile = FindProfile(entry);
    if (profile.isEmpty()) {
        m_lastError = QStringLiteral("no dial-up profile named \"") + entry + u'"';
        return false;
    }
    const QString active = Activate(profile, user, password);
    if (active.isEmpty())
        return false;
    m_dial = std::make_unique<TDial>();
    m_dial->activePath = active;
    m_dial->notify = std::move(notify);
    // The devices are read once, right after activation; signals from devices added later are
    // ignored.
    for (const QDBusObjectPath &device : NmPaths(NmProperty(m_bus, active, Nm::ActiveIface, QStringLiteral("Devices"))))
        m_dial->devices << device.path();
    return true;
}

void TDialUp::StopNotifying() { m_dial.reset(); }

void TDialUp::Report(int state, int error)
{
    // notify is copied because resetting m_dial destroys the TDial that holds it. The callback
    // runs after m_dial is updated, and Report does not touch m_dial after calling it.
    TNotify notify = m_dial->notify;
    // Any non-zero error ends the dial as well. Otherwise the stage is kept so that a later
    // failure can report where it stopped.
    if (state == DialConnected || state == DialDisconnected || error != 0)
        m_dial.reset(); // the dial is over
    else
        m_dial->state = state;
    if (notify)
        notify(*this, state, error);
}

void TDialUp::ActiveStateChanged(uint state, uint reason, const QDBusMessage &msg)
{
    const QString path = msg.path();
    // The hang-up check runs whether or not a dial is under way, and before the dial check can
    // return.
    if (m_hangUp && path == m_hangUp->waitingFor && state == Nm::Deactivated) {
        m_hangUpWait.stop();
        m_hangUp->waitingFor.clear();
        HangUpNext();
    }
    if (!m_dial || path != m_dial->activePath)
        return;
    switch (state) {
    case Nm::Activating:
        Report(DialOpenPort, 0);
        break;
    case Nm::Activated:
        Report(DialConnected, 0);
        break;
    case Nm::Deactivated:
        // Reasons 0 to 3 give DialDisconnected with the reason. Any other reason reports the last
        // stage reached: a login that fails after DialAuthenticate gives Report(DialAuthenticate,
        // reason), and that reason is non-zero, so the dial ends.
        if (IsPlainDisconnection(reason))
            Report(DialDisconnected, int(reason));
        else
            Report(m_dial->state, int(reason));
        break;
    default:
        break;
    }
}

void TDialUp::DeviceStateChanged(uint newState, uint, uint, const QDBusMessage &msg)
{
    if (!m_dial || !m_dial->devices.contains(msg.path()))
        return;
    // The same stage may be reported more than once, since both IP states map to
    // DialAuthenticated.
    if (newState == Nm::DeviceNeedAuth)
        Report(DialAuthenticate, 0);
    else if (newState == Nm::DeviceIpConfig || newState == Nm::DeviceIpCheck)
        Report(DialAuthenticated, 0);
}

void TDialUp::VpnStateChanged(uint state, uint, const QDBusMessage &msg)
{
    if (!m_dial || msg.path() != m_dial->activePath)
        return;
    // Both need-auth and connect map to DialAuthenticate, so a VPN may report it twice.
    if (state == Nm::VpnNeedAuth || state == Nm::VpnConnect)
        Report(DialAuthenticate, 0);
    else if (state == Nm::VpnIpConfigGet)
        Report(DialAuthenticated, 0);
}
