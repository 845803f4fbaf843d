/*
 * Handles the socket's descriptor: converting between QHostAddress and sockaddr, creating and
 * closing the non-blocking handle, the one-second countdown, and connect, listen, accept and
 * close. Every new or closed handle bumps m_generation, so queued calls captured for an older
 * handle find a different number and do nothing. Connect enables the write notifier and reports
 * through onConnectResult, either when the notifier fires or, when connect fails at once, from a
 * queued call. Events go through raise, which runs a copy of the handler and reads the shared
 * m_alive flag to learn whether the handler destroyed the socket. closeHandle, Close and
 * peerClosedWith all drop the handle; only the last two raise OnDisconnect.
 */
#include "ftp/tm_socket.h"

#include "ftp/socket_errors.h"
#include "ftp/tm_socket_tls.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fills storage with a sockaddr_in6 for an IPv6 address and a sockaddr_in for anything else, and
// returns the length that connect and bind expect for that struct.
socklen_t makeAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage)
{
    // Zeroing first leaves sin6_flowinfo and any padding at 0, since neither branch sets them.
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *addr = reinterpret_cast<sockaddr_in6 *>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&addr->sin6_addr, bytes.c, sizeof bytes.c);
        // scopeId is text; toUInt gives 0 when it is empty or not a plain number, so only numeric
        // scopes survive.
        addr->sin6_scope_id = address.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    auto *addr = reinterpret_cast<sockaddr_in *>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(port);
    addr->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof(sockaddr_in);
}

// Inverse of makeAddress: every family other than AF_INET6 is read as IPv4, and the port comes
// back in host order only when a pointer is given.
QHostAddress addressOf(const sockaddr_storage &storage, quint16 *port)
{
    if (storage.ss_family == AF_INET6) {
        const auto *addr = reinterpret_cast<const sockaddr_in6 *>(&storage);
        if (port)
            *port = ntohs(addr->sin6_port);
        return QHostAddress(reinterpret_cast<const quint8 *>(&addr->sin6_addr));
    }
    const auto *addr = reinterpret_cast<const sockaddr_in *>(&storage);
    if (port)
        *port = ntohs(addr->sin_port);
    return QHostAddress(quint32(ntohl(addr->sin_addr.s_addr)));
}

int familyOf(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
}

// Failures of connect() that are the outcome of the attempt itself rather
// than a misuse of the socket; they are reported like a failure learnt later.
bool isConnectOutcome(int err)
{
    switch (err) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
    case ENETDOWN:
    case EHOSTDOWN:
        return true;
    default:
        return false;
    }
}

} // namespace

// The notifiers start without a socket and disabled; attachNotifiers binds them to each new
// handle.
TMSocket::TMSocket(QObject *parent)
    : QObject(parent)
    , m_alive(std::make_shared<bool>(true))
{
    m_timer.setInterval(1000);
    m_timer.OnTimeout = [this] { onTimerTick(); };

    m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    m_exceptionNotifier = new QSocketNotifier(QSocketNotifier::Exception, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TMSocket::onReadActivated);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TMSocket::onWriteActivated);
    connect(m_exceptionNotifier, &QSocketNotifier::activated, this, &TMSocket::onExceptionActivated);
}

// m_alive goes false first, so a raise further up the stack returns false; closeHandle raises no
// OnDisconnect.
TMSocket::~TMSocket()
{
    *m_alive = false;
    cancelLookup();
    m_timer.stop();
    closeHandle();
}

bool TMSocket::raise(const TNotifyEvent &event)
{
    // An unassigned handler counts as a call that left the socket alive.
    if (!event)
        return true;
    // A handler may reassign or clear the very event it runs from, so it
    // runs from a copy; it may also destroy this socket.
    std::shared_ptr<bool> alive = m_alive;
    TNotifyEvent handler = event;
    handler(this);
    return *alive;
}

// --- Countdown --------------------------------------------------------------

void TMSocket::SetTimeOut(int seconds)
{
    // Set and ended around every command and every read: a lazy timer
    // makes that cheap.
    m_timer.stop();
    if (seconds > 0) {
        m_countdown = seconds;
        m_timer.start();
    }
}

bool TMSocket::CountdownRunning() const
{
    return m_timer.isActive();
}

// Example: SetTimeOut(3) raises on the third tick, when the count reaches 0. Because the timer
// keeps running, later ticks take the count to -1, -2 and so on, so the event fires only once.
void TMSocket::onTimerTick()
{
    --m_countdown;
    if (m_countdown != 0)
        return;
    if (OnTimeOut)
        raise(OnTimeOut);
    else
        Close();
}

// --- Handle -----------------------------------------------------------------

void TMSocket::CreateSocket()
{
    if (HandleValid())
        return;
    // The family comes from the current target, so SetAddress must run before the handle is made.
    const int family = familyOf(m_targetAddress);
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    LastError = fd < 0 ? socketErrorFromErrno(errno) : 0;
    if (fd < 0)
        return;
    m_handle = fd;
    m_family = family;
    // A fresh handle gets a fresh generation, so results queued for the old one are dropped.
    ++m_generation;
}

bool TMSocket::handleForTarget()
{
    // Example: an AF_INET handle with an IPv6 target is closed and replaced by an AF_INET6 handle.
    // If creation fails, the result is false and LastError says why.
    if (HandleValid() && m_family != familyOf(m_targetAddress))
        closeHandle();
    if (!HandleValid())
        CreateSocket();
    return HandleValid();
}

void TMSocket::Recreate()
{
    closeHandle();
    CreateSocket();
}

// Drops the handle quietly: no close_notify, no OnDisconnect, and the countdown is left running.
// TLS state is dropped even when no handle exists.
void TMSocket::closeHandle()
{
    m_tls.reset();
    if (!HandleValid())
        return;
    detachNotifiers();
    ::close(m_handle);
    m_handle = -1;
    SocketConnected = false;
    m_connecting = false;
    m_listening = false;
    ++m_generation;
}

void TMSocket::attachNotifiers(bool connecting)
{
    // A new handle starts out announcing incoming data again.
    m_ignoringIncoming = false;
    m_readNotifier->setSocket(m_handle);
    m_writeNotifier->setSocket(m_handle);
    m_exceptionNotifier->setSocket(m_handle);
    if (connecting) {
        // Writability tells when a non-blocking connect has finished.
        m_writeNotifier->setEnabled(true);
    } else if (m_listening) {
        m_readNotifier->setEnabled(true);
    } else {
        // A fresh connection announces OnWrite once.
        m_readNotifier->setEnabled(true);
        m_writeNotifier->setEnabled(true);
        m_exceptionNotifier->setEnabled(true);
    }
}

void TMSocket::detachNotifiers()
{
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_exceptionNotifier->setEnabled(false);
}

// --- Addresses --------------------------------------------------------------

void TMSocket::SetAddress(const QString &address)
{
    QString text = address.trimmed();
    if (text.contains(QLatin1Char(':'))) {
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
            text = text.mid(1, text.size() - 2);
        const QHostAddress v6(text);
        m_targetAddress = v6.protocol() == QAbstractSocket::IPv6Protocol ? v6 : QHostAddress(0xFFFFFFFFu);
        return;
    }
    const QString &dottedAddress = text;
    // Four decimal parts and nothing else: an unreadable address must never
    // turn into 0.0.0.0, which Linux connects to the local machine, nor into
    // some short form's guess.
    const QStringList parts = dottedAddress.trimmed().split(QLatin1Char('.'));
    quint32 value = 0;
    bool ok = parts.size() == 4;
    for (const QString &part : parts) {
        if (!ok)
            break;
        const bool digits = !part.isEmpty() && part.size() <= 3
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // 256 stands for a part that is not digits, so the range check below rejects it.
        const uint byte = digits ? part.toUInt() : 256;
        ok = byte <= 255;
        value = (value << 8) | byte;
    }
    m_targetAddress = QHostAddress(ok ? value : 0xFFFFFFFFu);
}

void TMSocket::SetPort(quint16 port)
{
    m_targetPort = port;
}

QString TMSocket::AddressText() const
{
    return m_targetAddress.toString();
}

QString TMSocket::ResolvedAddressText() const
{
    // With no lookup result, this returns the text of 0.0.0.0.
    return m_resolved.isEmpty() ? QHostAddress(quint32(0)).toString() : m_resolved.first().toString();
}

void TMSocket::UseResolvedAddress()
{
    // The index is reset even when the list is empty, so UseNextResolvedAddress then returns
    // false.
    m_resolvedIndex = 0;
    if (!m_resolved.isEmpty())
        m_targetAddress = m_resolved.first();
}

bool TMSocket::UseNextResolvedAddress()
{
    // Example: with three results and the index at 2, nothing is left, so the result is false.
    if (m_resolvedIndex + 1 >= m_resolved.size())
        return false;
    m_targetAddress = m_resolved.at(++m_resolvedIndex);
    return true;
}

QString TMSocket::LocalAddress()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // On an invalid handle getsockname fails, and the errno code goes to LastError.
    if (::getsockname(m_handle, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        LastError = socketErrorFromErrno(errno);
        return QString();
    }
    LastError = 0;
    return addressOf(addr, nullptr).toString();
}

quint16 TMSocket::LocalPort()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_handle, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        LastError = socketErrorFromErrno(errno);
        return 0;
    }
    LastError = 0;
    quint16 port = 0;
    addressOf(addr, &port);
    return port;
}

// --- Connect, listen, accept, close ----------------------------------------

void TMSocket::Connect()
{
    if (!handleForTarget())
        return;
    m_listening = false;
    m_connecting = true;
    SocketConnected = false;
    // The notifiers are attached before connect, so the writability that ends the attempt is not
    // missed.
    attachNotifiers(true);

    sockaddr_storage addr;
    const socklen_t addrLen = makeAddress(m_targetAddress, m_targetPort, addr);
    int err = 0;
    if (::connect(m_handle, reinterpret_cast<const sockaddr *>(&addr), addrLen) != 0)
        err = errno;

    if (err == 0 || err == EINPROGRESS) {
        // Even an instant success is announced from the event loop, by the
        // write notifier.
        LastError = err == 0 ? 0 : filterWouldBlock(err);
    } else if (isConnectOutcome(err)) {
        // Refused at once (typical on loopback): report it as a failed
        // connect, after the caller's handler has returned.
        LastError = 0;
        m_writeNotifier->setEnabled(false);
        // If the socket is closed or reconnected before the queued call runs, the generation no
        // longer matches and this failure is dropped.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, err] {
                if (generation == m_generation && m_connecting)
                    onConnectResult(err);
            },
            Qt::QueuedConnection);
    } else {
        // Other errors, such as an unusable address, are returned in LastError at once, with no
        // OnConnect.
        m_connecting = false;
        detachNotifiers();
        LastError = socketErrorFromErrno(err);
    }
    // The countdown also runs for a failure that was queued; onConnectResult stops it when that
    // failure arrives.
    if (LastError == 0)
        SetTimeOut(TimeOutConnect);
}

void TMSocket::onConnectResult(int error)
{
    m_connecting = false;
    if (error == 0) {
        SocketConnected = true;
        LastError = 0;
        // The write notifier stays on, so OnWrite follows OnConnect.
        m_readNotifier->setEnabled(true);
        m_exceptionNotifier->setEnabled(true);
        if (EndCountdownOnConnect)
            SetTimeOut(0);
    } else {
        SocketConnected = false;
        LastError = socketErrorFromErrno(error);
        detachNotifiers();
        SetTimeOut(0);
    }
    // OnConnect is raised for success and failure alike; the owner tells them apart by
    // SocketConnected and LastError.
    raise(OnConnect);
}

void TMSocket::Listen()
{
    if (!handleForTarget())
        return;
    sockaddr_storage addr;
    const socklen_t addrLen = makeAddress(m_targetAddress, m_targetPort, addr);
    // A failed bind leaves the handle open and not listening.
    if (::bind(m_handle, reinterpret_cast<const sockaddr *>(&addr), addrLen) != 0) {
        LastError = socketErrorFromErrno(errno);
        return;
    }
    LastError = 0;
    m_connecting = false;
    m_listening = true;
    attachNotifiers(false);
    if (::listen(m_handle, ListenBacklog) != 0)
        LastError = socketErrorFromErrno(errno);
}

void TMSocket::Accept(TMSocket &listener)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // The accepted handle is non-blocking and close-on-exec, like the ones CreateSocket makes.
    const int fd = ::accept4(listener.m_handle, reinterpret_cast<sockaddr *>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int err = fd < 0 ? errno : 0;
    // Like the read notification, the next accept notification waits until
    // this one has been taken.
    if (listener.HandleValid() && listener.m_listening)
        listener.m_readNotifier->setEnabled(true);
    LastError = socketErrorFromErrno(err);
    if (fd < 0)
        return;

    // Any handle this instance already held is dropped without OnDisconnect.
    closeHandle();
    m_handle = fd;
    // The family comes from the peer, so handleForTarget keeps this handle for a target of the
    // same family.
    m_family = peer.ss_family;
    ++m_generation;
    m_targetAddress = addressOf(peer, &m_targetPort);
    m_connecting = false;
    m_listening = false;
    SocketConnected = true;
    attachNotifiers(false);
}

void TMSocket::Close()
{
    cancelLookup();
    SetTimeOut(0);
    // A close_notify is sent only on a connected TLS handle; a half-built session is just dropped.
    if (m_tls && SocketConnected && HandleValid())
        tlsClose();
    m_tls.reset();
    if (!HandleValid())
        return;
    detachNotifiers();
    LastError = ::close(m_handle) != 0 ? socketErrorFromErrno(errno) : 0;
    m_handle = -1;
    SocketConnected = false;
    m_connecting = false;
    m_listening = false;
    ++m_generation;
    // This line is reached only when a handle existed; an already closed socket returns earlier
    // without raising OnDisconnect.
    raise(OnDisconnect);
}

void TMSocket::peerClosed(int error)
{
    // An error of 0 means an orderly close by the peer.
    peerClosedWith(socketErrorFromErrno(error));
}

// Unlike Close, this leaves a lookup running and raises OnDisconnect even when the handle was
// already gone.
void TMSocket::peerClosedWith(quint16 socketError)
{
    m_tls.reset();
    // A connection that is gone has no connect or lookup left to time out.
    SetTimeOut(0);
    if (HandleValid()) {
        detachNotifiers();
        ::close(m_handle);
        m_handle = -1;
        ++m_generation;
    }
    SocketConnected = false;
    LastError = socketError;
    raise(OnDisconnect);
}
