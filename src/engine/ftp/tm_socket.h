#pragma once

// TMSocket: a non-blocking TCP socket (IPv4 or IPv6) driven by the Qt event
// loop, optionally carrying TLS (tm_socket_tls.cpp).
//
// Every outcome reaches the owner as an event callback (sender first); no
// operation blocks, no thread is started and no nested event loop is run.
// The model is message-driven, so the notifications keep the order of a
// classic asynchronous socket:
//   - outgoing connection: [OnConnect] then OnWrite once; OnRead whenever data
//     waits; OnDisconnect when the peer closes or resets (only after every
//     byte it sent has been received, so a last block is never lost);
//   - listening socket: OnAccept when a connection waits (call Accept on
//     another instance to take it);
//   - accepted socket: OnWrite once, then as above.
// OnRead is raised once per arrival and again only after the owner called
// Receive (it may read as little as it likes; it is told again while data is
// left); while OnRead is unassigned, waiting data is held for a later handler
// and looked at again every 50 ms. OnWrite is raised once after the
// connection opens and again whenever a Send met a full buffer (would-block),
// so large buffers are sent from OnWrite without waiting in a loop. OnAccept
// likewise waits for Accept.
//
// Connect and lookup time-outs count down on a one-second timer. Reading data
// ends a running countdown; so does a completed connect when
// EndCountdownOnConnect is set (data sockets want that; a control connection
// keeps counting until its greeting arrives). A failed connect (refused,
// unreachable, ...) is reported at once: OnConnect is raised with LastError
// set and SocketConnected false, and its countdown is stopped.
//
// Events are raised from the event loop, never from inside the call that
// caused them, except OnDisconnect which Close raises before it returns.
// Do not delete a TMSocket from inside one of its own event handlers; use
// deleteLater().
//
// LastError holds WinSock-style numbers (ftp/socket_errors.h).
//
// The handle's address family follows the target address: Connect and Listen
// make a new handle when the target is of the other family.

#include "util/lazy_timer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QHostInfo;
class QSocketNotifier;
struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;
struct TMSocketTls;

// A notification posted to a socket and delivered later from the event loop
// to its OnMessage hook (numbers above LastReservedMessage only).
struct TMSocketMessage
{
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
};

// A QObject (for its timer, notifiers and queued calls) without signals of
// its own: the events are the callbacks below.
class TMSocket : public QObject
{
public:
    using TNotifyEvent = std::function<void(TMSocket *sender)>;
    using TMessageEvent = std::function<void(TMSocket *sender, const TMSocketMessage &message)>;

    // Message numbers: the first two belong to the socket itself, owners post
    // their own notifications above them (e.g. UserMessage + 2).
    static constexpr quint32 UserMessage = 1024;            // lookup completion
    static constexpr quint32 LastReservedMessage = 1025;    // socket events
    static constexpr int ListenBacklog = 2;
    // Bytes one read notification takes from a plain connection: the
    // owners' read size, so that one Receive takes them all.
    static constexpr int StageSize = 8192;

    explicit TMSocket(QObject *parent = nullptr);
    ~TMSocket() override; // closes the handle without raising events

    // Countdown: kills the running one; seconds > 0 starts a new one that
    // ticks once a second. At exactly 0 it raises OnTimeOut (or Closes when
    // no handler is set); the timer keeps ticking until the handler stops it
    // with SetTimeOut(0) or Close.
    void SetTimeOut(int seconds);
    int Countdown() const { return m_countdown; }
    bool CountdownRunning() const;

    void CreateSocket();   // only when the handle is invalid
    void Recreate();       // closes the handle (no OnDisconnect), creates a new one
    bool HandleValid() const { return m_handle >= 0; }
    int Handle() const { return m_handle; }

    // Target address: four dotted decimals, or an IPv6 address (brackets
    // allowed); anything else gives 255.255.255.255.
    void SetAddress(const QString &address);
    void SetPort(quint16 port);                    // target port (host order)
    // The target of another socket, as it is (no round trip through text).
    void SetTargetOf(const TMSocket &other) { m_targetAddress = other.m_targetAddress; }
    QString AddressText() const;                   // target address as text (IPv6 without brackets)
    bool TargetIsIPv6() const { return m_targetAddress.protocol() == QAbstractSocket::IPv6Protocol; }
    quint16 TargetPort() const { return m_targetPort; }

    // Starts an asynchronous lookup unless one is pending; LastError is 0 when
    // it started. Completion arrives as LookupDone (OnLookupDone), with
    // LastError set on failure; IPv4 and IPv6 addresses count, in the
    // resolver's order.
    void Resolve(const QString &name);
    bool LookupPending() const { return m_lookupId != 0; }
    // Takes the first resolved address as the target.
    void UseResolvedAddress();
    // Takes the next resolved address (after a failed connect); false when
    // none is left.
    bool UseNextResolvedAddress();
    QString ResolvedAddressText() const; // the first resolved address

    void Connect();                   // non-blocking connect to the target; starts TimeOutConnect
    void Listen();                    // bind to the target (port 0: any), listen, wait for OnAccept
    void Accept(TMSocket &listener);  // takes the waiting connection; target := peer address
    void Close();                     // cancels lookup and countdown; raises OnDisconnect when a handle existed

    // One send / urgent (out-of-band) send / receive. The result is the byte
    // count, or 0 with LastError set (would-block counts as success with
    // LastError 0 unless ReportWouldBlock). Receive returns 0 with LastError 0
    // at the end of the stream as well.
    int Send(const char *buffer, int length);
    int SendUrgent(const char *buffer, int length);
    int Receive(char *buffer, int length);

    // Half-closes the connection: nothing more is sent (the peer reads the
    // end of the stream), receiving goes on. LastError as for Send.
    void ShutdownSend();
    // Stops announcing what arrives on a plain connection: OnRead,
    // OnUrgent and the peer's close are no longer raised, so a peer that
    // closes its side wakes nobody. A reset is still told by
    // ConnectionError. No effect on a TLS connection, whose records must
    // go on being read.
    void IgnoreIncoming();
    // The error pending on the connection (SO_ERROR), also left in
    // LastError; once the handle is gone, the error it was closed with.
    quint16 ConnectionError();

    QString LocalAddress();
    quint16 LocalPort();

    // Delivers message to OnMessage later, from the event loop, after the
    // current handler has returned. Messages stay queued across Close and are
    // dropped only when the socket is destroyed.
    void PostMessage(quint32 message, quintptr wParam = 0, qintptr lParam = 0);

    // --- TLS (tm_socket_tls.cpp) -------------------------------------------
    // Starts a TLS client handshake on the open connection; from then on
    // Send and Receive carry plain bytes through it and the events keep
    // their meaning (OnRead: plain bytes wait; OnWrite: room again;
    // OnDisconnect: the peer closed). The handshake is driven by the
    // socket's own readiness events and ends in OnTlsHandshake, raised from
    // the event loop, with LastError 0 or TlsFailed (TlsErrorText says why).
    // peerName is checked against the certificate by the verification
    // whose outcome TlsVerifyResult gives; resume (may be null) is a
    // session to resume.
    void StartTls(ssl_ctx_st *context, const QString &peerName, ssl_session_st *resume);
    bool TlsActive() const;       // TLS set up on this connection (handshake may still run)
    bool TlsEstablished() const;  // the handshake is done
    ssl_st *TlsHandle() const;    // null without TLS
    QString TlsErrorText;
    TNotifyEvent OnTlsHandshake;

    // Urgent data received: the last out-of-band byte (OnUrgent announces it).
    char UrgentByte() const { return m_urgentByte; }

    // --- Fields ----------------------------------------------------------
    bool SocketConnected = false;
    TMessageEvent OnMessage;

    TNotifyEvent OnLookupDone;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnTimeOut;
    TNotifyEvent OnRead;
    TNotifyEvent OnWrite;
    TNotifyEvent OnAccept;
    TNotifyEvent OnUrgent; // out-of-band byte arrived (it is consumed either way)

    int TimeOutConnect = 30;   // seconds
    int TimeOutArp = 15;       // seconds
    bool EndCountdownOnConnect = false;

    QString NumericAddress;
    QString HostName;
    QString Server;
    quint16 Port = 0;
    quint16 LastError = 0;
    bool ReportWouldBlock = false;

protected:
    // Raised when a lookup completes; raises OnLookupDone. Derived classes
    // that override it take over the whole notification.
    virtual void LookupDone();

private:
    void onReadActivated();
    void onWriteActivated();
    void onExceptionActivated();
    void onTimerTick();
    void onLookupFinished(int lookupId, const QHostInfo &info);
    void onConnectResult(int error);
    void peerClosed(int error);
    void peerClosedWith(quint16 socketError);
    void lookAgainLater();
    void closeHandle();
    bool handleForTarget(); // a handle of the target's family
    // tm_socket_tls.cpp: the TLS side of the notifications and of the I/O.
    void tlsReadActivated();
    bool tlsWriteActivated(); // true when the owner's OnWrite may follow
    int tlsSend(const char *buffer, int length);
    int tlsReceive(char *buffer, int length);
    void tlsShutdownSend();
    void tlsClose();          // a last close_notify, without waiting
    bool tlsReadRaw();        // false when the connection failed (handled)
    void tlsPump();
    bool tlsFlush();          // false when the connection failed (handled)
    void tlsDeliver();
    void tlsPostDeliver();
    void tlsHandshakeStep();
    void tlsFail(const QString &why);
    void deliverMessage(const TMSocketMessage &message);
    void attachNotifiers(bool connecting);
    void detachNotifiers();
    void cancelLookup();
    quint16 filterWouldBlock(int err);
    bool raise(const TNotifyEvent &event); // false when this was destroyed inside
    int stagedSize() const;
    void raiseForStagedLater();

    int m_handle = -1;
    int m_family = 0;            // of the handle
    QHostAddress m_targetAddress{quint32(0)};
    QList<QHostAddress> m_resolved;
    int m_resolvedIndex = 0;
    quint16 m_targetPort = 0;
    bool m_connecting = false;
    bool m_listening = false;
    int m_lookupId = 0;
    int m_countdown = 0;
    bool m_ignoringIncoming = false; // IgnoreIncoming, until the next handle
    char m_urgentByte = 0;
    quint64 m_generation = 0; // bumps on every new handle, drops stale queued events
    TLazyTimer m_timer; // the countdown's ticks
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_exceptionNotifier = nullptr;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<TMSocketTls> m_tls;
    // What the last read notification took from the connection for the
    // owner, handed out first by Receive; it belongs to the handle of
    // m_stageGeneration only.
    std::unique_ptr<char[]> m_stage;
    int m_stageBegin = 0;
    int m_stageEnd = 0;
    quint64 m_stageGeneration = 0;
    int m_stageError = 0; // met reading on behind the stage; told next
    bool m_stageRaisePosted = false;
    bool m_raisingRead = false;       // inside OnRead, raised for the stage
    bool m_stageTakenInRaise = false; // the owner took part of it there
};
