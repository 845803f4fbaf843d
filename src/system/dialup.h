#pragma once

// The dial-up functions over NetworkManager: the entry list, the count of
// active dial-up connections, hanging them up, and an asynchronous dial
// whose progress comes back as (state, error) pairs.
//
// The phone book is NetworkManager's profiles of the dial-up kinds (see
// IsDialUpProfile); an entry is named by its profile's name. Only those
// kinds are ever counted or hung up: the machine's wired and wireless
// networks are never touched.
//
// A dial activates the profile and follows the activation through the
// signals of its active connection, its devices and (for a VPN) its VPN
// state, translated to the dial states below:
//   activating                                   -> DialOpenPort
//   device needs authentication / VPN connecting -> DialAuthenticate
//   device or VPN getting its address            -> DialAuthenticated
//   activated                                    -> DialConnected
//   deactivated for a plain disconnection (reasons 0-3: unknown, none,
//   user or device disconnected)                 -> DialDisconnected, reason
//   deactivated for any other reason (time-out, login failed, no secrets,
//   ...)                                          -> the state reached, reason
// so a dropped line reports DialDisconnected and a failure reports where it
// failed and why, with NetworkManager's reason as the error number.
//
// A user name or password given to DialEntry is used for that activation
// only: the profile is activated as a volatile copy carrying them, which the
// service forgets when the connection ends; the stored profile is never
// changed.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// The dial states the dial window knows.
enum TDialState : int {
    DialOpenPort = 0,
    DialAuthenticate = 5,
    DialAuthenticated = 14,
    DialConnected = 0x2000,
    DialDisconnected = 0x2001,
};

struct TDialEntries
{
    bool ok = false;
    QStringList names; // profile names, each once, in the service's order
    QString error;     // why there is no list (a string-table text)
};

class TDialUp : public QObject
{
    Q_OBJECT
public:
    using TNotify = std::function<void(TDialUp &sender, int state, int error)>;

    // Production passes QDBusConnection::systemBus().
    explicit TDialUp(QDBusConnection bus, QObject *parent = nullptr);
    ~TDialUp() override;

    // NetworkManager is on the bus.
    bool Available() const;

    // The phone book: names of the dial-up profiles.
    TDialEntries Entries() const;

    // Active connections of the dial-up kinds; 0 on any error.
    int ActiveConnectionCount() const;

    // Deactivates every active dial-up connection, one after the other,
    // waiting after each until it has gone (at most HangUpWaitMs), then
    // calls done. Nothing is deactivated when none is active; done is
    // still called (later, never from inside this call).
    void HangUpAll(std::function<void(TDialUp &)> done = {});
    bool HangingUp() const { return m_hangUp != nullptr; }
    void SetHangUpWaitMs(int ms) { m_hangUpWaitMs = ms; }
    static constexpr int HangUpWaitMs = 3000;

    // Starts dialling the profile named entry (exact name first, else the
    // first whose name matches without regard to case). True when the
    // activation started: its progress then goes to notify. False when it
    // was refused at once (no service, no such profile, the service said
    // no); LastError says why.
    bool DialEntry(const QString &entry, const QString &user, const QString &password, TNotify notify);
    QString LastError() const { return m_lastError; }

    // Forgets the dial under way: no further notifications.
    void StopNotifying();

private Q_SLOTS:
    void ActiveStateChanged(uint state, uint reason, const QDBusMessage &msg);
    void DeviceStateChanged(uint newState, uint oldState, uint reason, const QDBusMessage &msg);
    void VpnStateChanged(uint state, uint reason, const QDBusMessage &msg);

private:
    struct TDial
    {
        QString activePath;
        QStringList devices;
        TNotify notify;
        int state = DialOpenPort;
    };
    struct THangUp
    {
        QStringList pending;
        QString waitingFor;
        std::vector<std::function<void(TDialUp &)>> done;
    };

    QStringList ActiveDialUpPaths() const;
    QString FindProfile(const QString &entry) const;
    QString Activate(const QString &profile, const QString &user, const QString &password);
    void Report(int state, int error);
    void HangUpNext();

    QDBusConnection m_bus;
    QString m_lastError;
    std::unique_ptr<TDial> m_dial;
    std::unique_ptr<THangUp> m_hangUp;
    QTimer m_hangUpWait; // how long a hang-up waits for its connection to go
    int m_hangUpWaitMs = HangUpWaitMs;
};
