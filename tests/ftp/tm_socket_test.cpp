/*
 * Tests TMSocket, a socket that reports everything through handler members (OnConnect, OnWrite,
 * OnRead, OnDisconnect and more), always raised from the Qt event loop and never from inside the
 * call that caused them. Each test drives the loop with waitUntil or spinFor, records the
 * handlers' calls with EventLog, and checks their order and the socket's state: connect before
 * write, every byte before the disconnect, and the connect countdown. Peers are plain Qt sockets
 * or other TMSockets on loopback. One test checks how errno values map to WinSock error numbers.
 */
#include "ftp/socket_errors.h"
#include "ftp/tm_socket.h"
#include "support/qt_printers.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// Records the events of one socket as short names, in order.
struct EventLog
{
    std::vector<std::string> events;
    QByteArray received;
    // Bytes asked for in each Receive inside OnRead. Small values leave data behind, so the socket
    // must raise OnRead again.
    int readChunk = 65536;

    // Replaces every handler. Calling it again, as one test does, installs OnRead later. Tests
    // that need a different handler override it after watch.
    void watch(TMSocket &s, const std::string &prefix = std::string())
    {
        s.OnConnect = [this, prefix](TMSocket *) { events.push_back(prefix + "connect"); };
        s.OnWrite = [this, prefix](TMSocket *) { events.push_back(prefix + "write"); };
        s.OnDisconnect = [this, prefix](TMSocket *) { events.push_back(prefix + "disconnect"); };
        s.OnAccept = [this, prefix](TMSocket *) { events.push_back(prefix + "accept"); };
        s.OnTimeOut = [this, prefix](TMSocket *) { events.push_back(prefix + "timeout"); };
        s.OnLookupDone = [this, prefix](TMSocket *) { events.push_back(prefix + "lookup"); };
        s.OnRead = [this, prefix](TMSocket *sender) {
            events.push_back(prefix + "read");
            QByteArray buf(readChunk, '\0');
            // Only the n bytes Receive reports are kept.
            const int n = sender->Receive(buf.data(), buf.size());
            received.append(buf.constData(), n);
        };
    }
    bool has(const std::string &name) const
    {
        return std::find(events.begin(), events.end(), name) != events.end();
    }
    // The events without consecutive repeats of "read".
    std::vector<std::string> squeezed() const
    {
        // Collapses runs of an identical event containing "read", so connect, write, read, read,
        // read, disconnect becomes connect, write, read, disconnect. The number of reads depends
        // on timing; the order does not.
        std::vector<std::string> out;
        for (const auto &e : events)
            if (out.empty() || out.back() != e || e.find("read") == std::string::npos)
                out.push_back(e);
        return out;
    }
};

// A loopback server that keeps the connection it accepted last.
struct PeerServer
{
    QTcpServer server;
    // The last accepted connection, which the QTcpServer owns. It stays null until a client
    // connects.
    QTcpSocket *peer = nullptr;

    PeerServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] { peer = server.nextPendingConnection(); });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
};

// The port of a listener that closes on return, so a connect to it is expected to be refused.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed when probe goes
}

// A listening TMSocket on 127.0.0.1 with a free port.
void listenOnLoopback(TMSocket &listener)
{
    listener.CreateSocket();
    listener.SetAddress(QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose, and LocalPort then reports the chosen port.
    listener.SetPort(0);
    listener.Listen();
    ASSERT_EQ(listener.LastError, 0);
    ASSERT_NE(listener.LocalPort(), 0);
}

void connectTo(TMSocket &client, quint16 port)
{
    client.CreateSocket();
    client.SetAddress(QStringLiteral("127.0.0.1"));
    client.SetPort(port);
    // Connect only starts the attempt; its outcome arrives later, through OnConnect.
    client.Connect();
}

using Events = std::vector<std::string>;

} // namespace

TEST(TMSocketErrors, ErrnoMapsToWinsockNumbers)
{
    // Several errno values share one code: EMFILE and ENFILE, ENOBUFS and ENOMEM, EBADF and
    // ENOTSOCK, and the three would-block values.
    const struct { int err; quint16 code; } table[] = {
        {0, 0}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
        {ECONNABORTED, 10053}, {ENETUNREACH, 10051}, {ENETDOWN, 10050},
        {EHOSTUNREACH, 10065}, {EADDRNOTAVAIL, 10049}, {EACCES, 10013},
        {EMFILE, 10024}, {ENFILE, 10024}, {ENOBUFS, 10055}, {ENOMEM, 10055},
        {EINVAL, 10022}, {EBADF, 10038}, {ENOTSOCK, 10038}, {EWOULDBLOCK, 10035},
        {EAGAIN, 10035}, {EINPROGRESS, 10035},
    };
    for (const auto &row : table)
        EXPECT_EQ(socketErrorFromErrno(row.err), row.code) << "errno " << row.err;

    // Unmapped values stay apart from each other and from every WinSock number.
    const quint16 a = socketErrorFromErrno(ENOENT);
    const quint16 b = socketErrorFromErrno(EROFS);
    EXPECT_NE(a, b);
    EXPECT_GE(a, 20000);
    EXPECT_GE(b, 20000);
}

TEST(TMSocket, ConnectReadAndPeerCloseArriveInOrder)
{
    PeerServer server;
    ASSERT_TRUE(server.listen());

    TMSocket client;
    EventLog log;
    log.readChunk = 7; // a small reader: every byte must still come before the close
    log.watch(client);
    connectTo(client, server.port());
    EXPECT_EQ(client.LastError, 0);
    // The connect countdown starts as soon as Connect is called.
    EXPECT_TRUE(client.CountdownRunning());
    EXPECT_TRUE(log.events.empty()) << "nothing is raised from inside Connect";

    ASSERT_TRUE(waitUntil([&] { return server.peer && log.has("write"); }));
    EXPECT_TRUE(client.SocketConnected);
    // OnConnect comes first, then OnWrite, once the socket can send.
    EXPECT_EQ(log.events, (Events{"connect", "write"}));
    EXPECT_TRUE(client.CountdownRunning()) << "a control connection counts until data arrives";

    // 50 copies of an 11-byte line, 550 bytes. With 7-byte reads, this takes many OnRead calls
    // before the close may be reported.
    const QByteArray payload = QByteArray("220 hello\r\n").repeated(50);
    server.peer->write(payload);
    server.peer->flush();
    server.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return log.has("disconnect"); }));
    EXPECT_EQ(log.received, payload);
    // The peer's close is reported only after every byte has been taken.
    EXPECT_EQ(log.squeezed(), (Events{"connect", "write", "read", "disconnect"}));
    EXPECT_FALSE(client.SocketConnected);
    EXPECT_FALSE(client.HandleValid());
    EXPECT_FALSE(client.CountdownRunning()) << "data ends the countdown";
    EXPECT_EQ(client.LastError, 0);
}

TEST(TMSocket, EveryByteComesBeforeTheCloseWhateverTheReaderTakes)
{
    // Readers that take less than one arrival, exactly one read's worth,
    // or more; arrivals of one line and of many reads' worth.
    const int chunks[] = {1, 7, TMSocket::StageSize, 65536};
    const QByteArray payloads[] = {QByteArray("226 done\r\n"),
                                   QByteArray("0123456789abcdef").repeated(3 * TMSocket::StageSize / 16) + "tail"};
    for (const int chunk : chunks) {
        for (const QByteArray &payload : payloads) {
            // Tags any failure with the read size and payload size of its case.
            SCOPED_TRACE(testing::Message() << "read size " << chunk << ", " << payload.size() << " bytes");
            PeerServer server;
            ASSERT_TRUE(server.listen());
            TMSocket client;
            EventLog log;
            log.readChunk = chunk;
            log.watch(client);
            connectTo(client, server.port());
            ASSERT_TRUE(waitUntil([&] { return server.peer && log.has("write"); }));
            server.peer->write(payload);
            server.peer->disconnectFromHost();
            ASSERT_TRUE(waitUntil([&] { return log.has("disconnect"); })) << log.received.size() << " bytes, " << log.events.size() << " events";
            EXPECT_EQ(log.received.size(), payload.size());
            EXPECT_TRUE(log.received == payload);
            EXPECT_EQ(log.squeezed(), (Events{"connect", "write", "read", "disconnect"}));
            EXPECT_EQ(client.LastError, 0);
        }
    }
}

TEST(TMSocket, AnOwnerThatReadsLaterAndInPartsIsToldAgainUntilAllIsTaken)
{
    PeerServer server;
    ASSERT_TRUE(server.listen());
    TMSocket client;
    EventLog log;
    log.watch(client);
    // The handler only notes the arrival; three bytes are taken afterwards,
    // outside it, from the event loop.
    int told = 0;
    // Overrides watch's OnRead with one that reads nothing itself.
    client.OnRead = [&](TMSocket *sender) {
        ++told;
        // With sender as the timer's context, a pending read is dropped if the socket is destroyed
        // first.
        QTimer::singleShot(0, sender, [&log, sender] {
            char bytes[3];
            const int n = sender->Receive(bytes, sizeof bytes);
            log.received.append(bytes, n);
        });
    };
    connectTo(client, server.port());
    ASSERT_TRUE(waitUntil([&] { return server.peer && log.has("write"); }));
    const QByteArray payload("227 Entering Passive Mode (127,0,0,1,4,1)\r\n");
    server.peer->write(payload);
    server.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return log.has("disconnect"); }, 10000)) << log.received.size() << " bytes";
    EXPECT_TRUE(log.received == payload);
    // The payload is 43 bytes, so 3-byte reads need 43/3 = 14 or more calls. Data left unread
    // makes the socket raise OnRead again each time.
    EXPECT_GE(told, int(payload.size() / 3));
}

TEST(TMSocket, ListenAcceptSendAndCloseBetweenTwoSockets)
{
    TMSocket listener, accepted, client;
    EventLog listenLog, acceptedLog, clientLog;
    listenLog.watch(listener);
    acceptedLog.watch(accepted);
    clientLog.watch(client);
    listener.OnAccept = [&](TMSocket *sender) {
        listenLog.events.push_back("accept");
        // Takes over the listener's pending connection, so accepted becomes the server end.
        accepted.Accept(*sender);
    };
    listenOnLoopback(listener);
    EXPECT_EQ(listener.LocalAddress(), QStringLiteral("127.0.0.1"));

    connectTo(client, listener.LocalPort());
    ASSERT_TRUE(waitUntil([&] { return clientLog.has("write") && acceptedLog.has("write"); }));
    EXPECT_EQ(listenLog.events, (Events{"accept"}));
    EXPECT_TRUE(accepted.SocketConnected);
    EXPECT_EQ(accepted.AddressText(), QStringLiteral("127.0.0.1"));
    // The accepted end's target is the client's own local port.
    EXPECT_EQ(accepted.TargetPort(), client.LocalPort());
    EXPECT_EQ(clientLog.events, (Events{"connect", "write"}));
    // An accepted socket is raised write but never connect.
    EXPECT_EQ(acceptedLog.events, (Events{"write"}));

    EXPECT_EQ(client.Send("STOR x\r\n", 8), 8);
    EXPECT_EQ(client.LastError, 0);
    ASSERT_TRUE(waitUntil([&] { return acceptedLog.received == "STOR x\r\n"; }));

    // Close raises OnDisconnect at once on the closing side, and the peer
    // learns of it from the event loop.
    accepted.Close();
    EXPECT_EQ(acceptedLog.events.back(), "disconnect");
    ASSERT_TRUE(waitUntil([&] { return clientLog.has("disconnect"); }));
    EXPECT_FALSE(client.SocketConnected);

    // The listener keeps listening for a second connection.
    TMSocket second;
    EventLog secondLog;
    secondLog.watch(second);
    connectTo(second, listener.LocalPort());
    ASSERT_TRUE(waitUntil([&] { return secondLog.has("connect") && listenLog.events.size() == 2; }));
}

TEST(TMSocket, CloseWithoutHandleRaisesNothing)
{
    TMSocket s;
    EventLog log;
    log.watch(s);
    // With no handle, Close raises nothing. After CreateSocket, Recreate stays silent as well.
    // Only a Close with a handle raises disconnect, and it does so once.
    s.Close();
    s.CreateSocket();
    s.Recreate(); // replaces the handle without a disconnect
    EXPECT_TRUE(log.events.empty());
    s.Close();
    EXPECT_EQ(log.events, (Events{"disconnect"}));
    s.Close();
    EXPECT_EQ(log.events.size(), 1u);
}

TEST(TMSocket, RefusedConnectIsReportedAtOnceAsFailedConnect)
{
    const quint16 port = freePort();
    TMSocket client;
    EventLog log;
    log.watch(client);
    // A 30 s countdown: the refusal arriving well within 5 s shows it is not waiting for the
    // countdown to run out.
    client.TimeOutConnect = 30;
    QElapsedTimer clock;
    clock.start();
    connectTo(client, port);
    EXPECT_EQ(client.LastError, 0);
    EXPECT_TRUE(log.events.empty());

    ASSERT_TRUE(waitUntil([&] { return log.has("connect"); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    // A refusal arrives as OnConnect with LastError set, not as a disconnect.
    EXPECT_EQ(client.LastError, SocketError::ConnectionRefused);
    EXPECT_FALSE(client.SocketConnected);
    EXPECT_FALSE(client.CountdownRunning());
    spinFor(100);
    EXPECT_EQ(log.events, (Events{"connect"})) << "no write, no disconnect, no time-out";
}

TEST(TMSocket, CloseDropsAConnectOutcomeNotYetDelivered)
{
    const quint16 port = freePort();
    TMSocket client;
    EventLog log;
    log.watch(client);
    connectTo(client, port);
    // Close raises the only event. The refusal from the first attempt is never delivered, not even
    // to the new handle.
    client.Close();
    client.Recreate(); // a new handle must not inherit the old attempt's outcome
    spinFor(200);
    EXPECT_EQ(log.events, (Events{"disconnect"}));
}

TEST(TMSocket, DataWaitsForAReadHandlerAssignedLater)
{
    PeerServer server;
    ASSERT_TRUE(server.listen());
    TMSocket client;
    EventLog log;
    log.watch(client);
    // With no OnRead, arrived data stays queued, and the peer's close waits behind it.
    client.OnRead = nullptr;
    connectTo(client, server.port());
    ASSERT_TRUE(waitUntil([&] { return server.peer && log.has("write"); }));
    server.peer->write("150 late\r\n");
    server.peer->disconnectFromHost();
    spinFor(150);
    EXPECT_FALSE(log.has("disconnect")) << "the close waits behind unread data";

    log.watch(client); // the handler arrives
    ASSERT_TRUE(waitUntil([&] { return log.has("disconnect"); }));
    EXPECT_EQ(log.received, QByteArray("150 late\r\n"));
}

TEST(TMSocket, ConnectTimesOutWithHandlerOrClosesWithout)
{
    // A connected but silent server stands in for an unanswered connect: the
    // connect countdown keeps running after the connection opens until data
    // arrives, just as while the handshake hangs.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    for (bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "with OnTimeOut" : "without OnTimeOut");
        TMSocket client;
        EventLog log;
        log.watch(client);
        if (!withHandler)
            client.OnTimeOut = nullptr;
        // One second: the elapsed check allows 900 ms for timer slack.
        client.TimeOutConnect = 1;
        QElapsedTimer clock;
        clock.start();
        connectTo(client, server.serverPort());
        ASSERT_TRUE(waitUntil([&] { return log.has(withHandler ? "timeout" : "disconnect"); }, 4000));
        EXPECT_GE(clock.elapsed(), 900);
        if (withHandler) {
            EXPECT_EQ(log.events, (Events{"connect", "write", "timeout"}));
            // With a handler, the countdown keeps running after the time-out. The test stops it
            // with SetTimeOut(0) before the next round.
            EXPECT_TRUE(client.CountdownRunning()) << "the handler decides when it stops";
            client.SetTimeOut(0);
        } else {
            // Without OnTimeOut, the time-out closes the socket, which raises disconnect.
            EXPECT_EQ(log.events, (Events{"connect", "write", "disconnect"}));
            EXPECT_FALSE(client.CountdownRunning());
        }
    }
}

TEST(TMSocket, CountdownEndsOnConnectWhenAskedAndOnData)
{
    PeerServer server;
    ASSERT_TRUE(server.listen());

    TMSocket data;
    EventLog log;
    log.watch(data);
    // The countdown ends at connect. Spinning 1300 ms, past the 1 s limit, shows no time-out
    // comes.
    data.EndCountdownOnConnect = true;
    data.TimeOutConnect = 1;
    connectTo(data, server.port());
    ASSERT_TRUE(waitUntil([&] { return log.has("connect"); }));
    EXPECT_FALSE(data.CountdownRunning());
    spinFor(1300);
    EXPECT_FALSE(log.has("timeout"));

    // Data arriving while a countdown runs stops it.
    data.SetTimeOut(5);
    ASSERT_TRUE(waitUntil([&] { return server.peer != nullptr; }));
    server.peer->write("x");
    ASSERT_TRUE(waitUntil([&] { return log.has("read"); }));
    EXPECT_FALSE(data.CountdownRunning());
}

TEST(TMSocket, PeerResetIsADisconnectWithTheResetCode)
{
    PeerServer server;
    ASSERT_TRUE(server.listen());
    TMSocket client;
    EventLog log;
    log.watch(client);
    connectTo(client, server.port());
    ASSERT_TRUE(waitUntil([&] { return server.peer && log.has("write"); }));

    quint16 codeAtDisconnect = 0;
    // Records LastError at the moment of the disconnect, before anything later can change it.
    client.OnDisconnect = [&](TMSocket *s) {
        codeAtDisconnect = s->LastError;
        log.events.push_back("disconnect");
    };
    // Lingering on with a zero time makes the close send a reset instead of an orderly close.
    const linger hard{1, 0};
    ::setsockopt(int(server.peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    server.peer->abort();
    ASSERT_TRUE(waitUntil([&] { return log.has("disconnect"); }));
    EXPECT_EQ(codeAtDisconnect, SocketError::ConnectionReset);
}

TEST(TMSocket, LookupOfLocalhostAndOfAnInvalidName)
{
    TMSocket s;
    EventLog log;
    log.watch(s);

    s.Resolve(QStringLiteral("localhost"));
    EXPECT_EQ(s.LastError, 0);
    // Resolve only starts the lookup, and the countdown runs while the lookup is pending.
    EXPECT_TRUE(s.LookupPending());
    EXPECT_TRUE(s.CountdownRunning());
    s.Resolve(QStringLiteral("no-such-host.invalid")); // ignored while one is pending
    EXPECT_TRUE(log.events.empty());
    ASSERT_TRUE(waitUntil([&] { return log.has("lookup"); }, 10000));
    spinFor(50);
    EXPECT_EQ(log.events, (Events{"lookup"}));
    EXPECT_EQ(s.LastError, 0);
    EXPECT_EQ(s.ResolvedAddressText(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(s.LookupPending());
    EXPECT_FALSE(s.CountdownRunning());
    // Copies the resolved address into the target address.
    s.UseResolvedAddress();
    EXPECT_EQ(s.AddressText(), QStringLiteral("127.0.0.1"));

    log.events.clear();
    s.Resolve(QStringLiteral("no-such-host.invalid"));
    ASSERT_TRUE(waitUntil([&] { return log.has("lookup"); }, 15000));
    // A failed lookup may report any code from HostNotFound to NoData, depending on the resolver's
    // answer.
    EXPECT_GE(s.LastError, SocketError::HostNotFound);
    EXPECT_LE(s.LastError, SocketError::NoData);
}

TEST(TMSocket, CloseCancelsAPendingLookup)
{
    TMSocket s;
    EventLog log;
    log.watch(s);
    s.Resolve(QStringLiteral("localhost"));
    // Close ends the pending lookup and its countdown without raising lookup.
    s.Close();
    EXPECT_FALSE(s.LookupPending());
    EXPECT_FALSE(s.CountdownRunning());
    spinFor(300);
    EXPECT_TRUE(log.events.empty()) << "a cancelled lookup reports nothing";

    s.Resolve(QStringLiteral("127.0.0.1")); // a new one can start
    ASSERT_TRUE(waitUntil([&] { return log.has("lookup"); }));
    EXPECT_EQ(s.LastError, 0);
    EXPECT_EQ(s.ResolvedAddressText(), QStringLiteral("127.0.0.1"));
}

TEST(TMSocket, UrgentDataArrivesOutOfBand)
{
    TMSocket listener, accepted, client;
    EventLog acceptedLog, clientLog;
    acceptedLog.watch(accepted);
    clientLog.watch(client);
    std::vector<char> urgent;
    // The handler records the urgent byte as it arrives.
    accepted.OnUrgent = [&](TMSocket *s) { urgent.push_back(s->UrgentByte()); };
    listener.OnAccept = [&](TMSocket *sender) { accepted.Accept(*sender); };
    listenOnLoopback(listener);
    connectTo(client, listener.LocalPort());
    ASSERT_TRUE(waitUntil([&] { return clientLog.has("write") && accepted.SocketConnected; }));

    // The abort sequence of an FTP client: IP as data, DM as urgent data.
    EXPECT_EQ(client.Send("\xff\xf4", 2), 2);
    EXPECT_EQ(client.SendUrgent("\xff\xf2", 2), 2);
    EXPECT_EQ(client.LastError, 0);
    EXPECT_EQ(client.Send("ABOR\r\n", 6), 6);
    ASSERT_TRUE(waitUntil([&] { return !urgent.empty() && acceptedLog.received.endsWith("ABOR\r\n"); }));
    EXPECT_EQ(urgent, std::vector<char>{'\xf2'});
    // Only the last byte of an urgent send is out of band.
    EXPECT_EQ(acceptedLog.received, QByteArray("\xff\xf4\xff" "ABOR\r\n"));
}

TEST(TMSocket, LargeSendWaitsForOnWriteAfterWouldBlock)
{
    TMSocket listener, accepted, client;
    EventLog acceptedLog;
    acceptedLog.watch(accepted);
    listener.OnAccept = [&](TMSocket *sender) { accepted.Accept(*sender); };
    listenOnLoopback(listener);

    // Sixteen MiB with a position-dependent pattern, so lost or reordered pieces change the bytes
    // compared below.
    QByteArray payload(16 * 1024 * 1024, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7 + i / 8192) & 0xff);
    int sent = 0;
    int wouldBlocks = 0;
    int writes = 0;
    // Sends until the buffer is full, then waits for the next OnWrite.
    client.OnWrite = [&](TMSocket *s) {
        ++writes;
        while (sent < payload.size()) {
            const int n = s->Send(payload.constData() + sent, qMin(65536, int(payload.size()) - sent));
            ASSERT_EQ(s->LastError, 0);
            // Without ReportWouldBlock, a full buffer shows as a return of 0 while LastError stays
            // 0, as the assertion above requires.
            if (n == 0) {
                ++wouldBlocks;
                return;
            }
            sent += n;
        }
    };
    connectTo(client, listener.LocalPort());
    ASSERT_TRUE(waitUntil([&] { return acceptedLog.received.size() == payload.size(); }, 30000))
        << "received " << acceptedLog.received.size();
    EXPECT_EQ(acceptedLog.received, payload);
    EXPECT_GT(wouldBlocks, 0);
    EXPECT_EQ(writes, wouldBlocks + 1) << "one OnWrite after connect, one per would-block";

    // With ReportWouldBlock the full buffer shows as 10035.
    client.ReportWouldBlock = true;
    accepted.OnRead = nullptr; // nobody reads any more
    QByteArray block(1 << 20, 'x');
    int n = 1;
    // Up to 200 one-MiB sends, stopping as soon as one returns 0 because the unread peer buffer is
    // full.
    for (int i = 0; i < 200 && n > 0; ++i)
        n = client.Send(block.constData(), block.size());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(client.LastError, SocketError::WouldBlock);
}

TEST(TMSocket, SendOnAClosedSocketReportsNotASocket)
{
    TMSocket s;
    char buf[4];
    // A socket without a handle returns 0 from Send and Receive and reports NotASocket.
    EXPECT_EQ(s.Send("x", 1), 0);
    EXPECT_EQ(s.LastError, SocketError::NotASocket);
    EXPECT_EQ(s.Receive(buf, 4), 0);
    EXPECT_EQ(s.LastError, SocketError::NotASocket);
    EXPECT_EQ(s.LocalPort(), 0);
    EXPECT_EQ(s.LocalAddress(), QString());
}

TEST(TMSocket, UnreadableAddressNeverBecomesAnyAddress)
{
    TMSocket s;
    for (const char *text : {"", "1.2.3", "300.1.1.1", "abc"}) {
        s.SetAddress(QString::fromLatin1(text));
        EXPECT_EQ(s.AddressText(), QStringLiteral("255.255.255.255")) << text;
    }
    s.SetAddress(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(s.AddressText(), QStringLiteral("10.0.0.7"));
}

TEST(TMSocket, PostedMessagesArriveAfterTheCallerReturns)
{
    TMSocket s;
    std::vector<quint32> seen;
    s.OnMessage = [&](TMSocket *, const TMSocketMessage &m) { seen.push_back(m.Msg); };
    // Delivery happens from the event loop. The reserved UserMessage + 1 is never handed to
    // OnMessage. The expected values 1026 and 1028 put UserMessage at 1024.
    s.PostMessage(TMSocket::UserMessage + 2);
    s.PostMessage(TMSocket::UserMessage + 1); // reserved for the socket itself
    s.PostMessage(TMSocket::UserMessage + 4, 7, 9);
    s.Close(); // posted notifications outlive a close
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<quint32>{1026, 1028}));
}

TEST(TMSocket, HandlerMayClearItsOwnEventAndCloseTheSocket)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TMSocket client;
    int writes = 0;
    int disconnects = 0;
    client.OnWrite = [&](TMSocket *s) {
        ++writes;
        s->OnWrite = nullptr; // removes itself, as an upload's first write does
        s->Close();
    };
    client.OnDisconnect = [&](TMSocket *) { ++disconnects; };
    connectTo(client, server.serverPort());
    // A socket closed inside its own OnWrite handler raises exactly one disconnect and no further
    // write.
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }));
    spinFor(50);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(disconnects, 1);
}

TEST(TMSocket, IPv6LoopbackListensConnectsAndNamesItsAddresses)
{
    TMSocket listener, accepted, client;
    EventLog clientLog;
    clientLog.watch(client);
    listener.OnAccept = [&](TMSocket *sender) { accepted.Accept(*sender); };
    // A handle made before the address is of the other family: Listen and
    // Connect make one of the target's.
    listener.CreateSocket();
    listener.SetAddress(QStringLiteral("::1"));
    EXPECT_TRUE(listener.TargetIsIPv6());
    listener.SetPort(0);
    listener.Listen();
    ASSERT_EQ(listener.LastError, 0);
    EXPECT_EQ(listener.LocalAddress(), QStringLiteral("::1"));

    client.CreateSocket();
    // The bracketed form is accepted, and AddressText gives the address without brackets.
    client.SetAddress(QStringLiteral("[::1]"));
    client.SetPort(listener.LocalPort());
    client.Connect();
    ASSERT_TRUE(waitUntil([&] { return clientLog.has("write") && accepted.SocketConnected; }));
    EXPECT_EQ(client.AddressText(), QStringLiteral("::1"));
    EXPECT_EQ(client.LocalAddress(), QStringLiteral("::1"));
    EXPECT_EQ(accepted.AddressText(), QStringLiteral("::1"));
    EXPECT_EQ(client.Send("ping", 4), 4);
    char buffer[8] = {};
    // accepted has no read handler of the test's, so the bytes are pulled by polling Receive until
    // all four have arrived.
    ASSERT_TRUE(waitUntil([&] { return accepted.Receive(buffer, sizeof buffer) == 4; }));
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("ping"));

    for (const char *text : {"::zz", "[::1", "1::2::3", ":"}) {
        client.SetAddress(QString::fromLatin1(text));
        EXPECT_EQ(client.AddressText(), QStringLiteral("255.255.255.255")) << text;
    }
}
