// The scripted server shares the test's event loop, so its client here never
// blocks: it spins the loop until what it waits for has arrived.

#include "support/qt_printers.h"
#include "support/scripted_ftp_server.h"
#include "support/wait_until.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A client socket driven by the shared event loop. Received bytes collect in got, each readyRead
// adds one to chunks, and closed records the peer's close. Its waits spin the loop, so the
// scripted server in the same thread keeps running while the test waits.
struct LoopSocket
{
    QTcpSocket socket;
    QByteArray got;
    int chunks = 0;
    bool closed = false;

    LoopSocket()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            got += socket.readAll();
            ++chunks;
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    }
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Spins the loop until the connect completes, or waitUntil's default time-out expires.
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // Everything up to and including marker, removed from what was received.
    QByteArray take(const QByteArray &marker, int timeoutMs = 3000)
    {
        // On a time-out it returns empty and leaves got as it was.
        if (!waitUntil([&] { return got.contains(marker); }, timeoutMs))
            return QByteArray();
        // With got = "331 ok\r\n230 x\r\n" and marker "\r\n", end = 6+2 = 8, so "331 ok\r\n" is
        // returned and "230 x\r\n" stays.
        const int end = got.indexOf(marker) + marker.size();
        const QByteArray out = got.left(end);
        got.remove(0, end);
        return out;
    }
};

// Needs the six numbers inside parentheses and returns 0 when they are missing, which the tests
// assert against. Port = fifth * 256 + sixth.
quint16 pasvPort(const QByteArray &reply)
{
    static const QRegularExpression re(QStringLiteral("\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    const auto m = re.match(QString::fromLatin1(reply));
    return m.hasMatch() ? quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt()) : 0;
}

} // namespace

TEST(ScriptedFtpServer, AnswersInScriptOrderAndRecordsEveryLine)
{
    ScriptedFtpServer ftp;
    // The greeting is written with "\n", yet the client must receive each line ending in "\r\n",
    // as the check below expects.
    ftp.setGreeting(QStringLiteral("220-first\n220 second"));
    // Sends the reply in small pieces, which the chunk count below relies on.
    ftp.expect(QStringLiteral("USER bob")).replyBytewise(QStringLiteral("331 Password required"));
    ftp.expectPrefix(QStringLiteral("PASS ")).delay(100).reply(QStringLiteral("230 Logged in"));
    ftp.expect(QStringLiteral("ABOR")).reply(QStringLiteral("226 Aborted"));
    // This row records MKD without answering it.
    ftp.expectRegex(QStringLiteral("MKD \\w+")); // no reply at all
    // An "always" row answers NOOP whenever it comes, outside the ordered rows. The NOOP sent
    // between PASS and FOO shows this.
    ftp.always(QStringLiteral("NOOP")).reply(QStringLiteral("200 NOOP ok"));

    LoopSocket c;
    ASSERT_TRUE(c.open(ftp.port()));
    // Waits for the greeting's last line, so both lines are taken at once.
    EXPECT_EQ(c.take("220 second\r\n"), QByteArray("220-first\r\n220 second\r\n"));

    c.send("USER bob\r\n");
    EXPECT_EQ(c.take("\r\n"), QByteArray("331 Password required\r\n"));
    EXPECT_GT(c.chunks, 5) << "a bytewise reply arrives in pieces";

    // A second line sent before the delayed reply waits its turn.
    c.send("PASS secret\r\nNOOP\r\nFOO bar\r\n");
    EXPECT_EQ(c.take("500 Unexpected command\r\n"),
              QByteArray("230 Logged in\r\n200 NOOP ok\r\n500 Unexpected command\r\n"));

    c.send("\xff\xf4\xff" "ABOR\r\n"); // the abort's Telnet bytes, DM sent out of band
    EXPECT_EQ(c.take("\r\n"), QByteArray("226 Aborted\r\n"));
    c.send("MKD docs\r\n");
    // MKD gets no reply for the client to wait on, so the test waits on the server. Then 50 ms of
    // spinning shows that no bytes followed.
    ASSERT_TRUE(ftp.waitForFinished());
    spinFor(50);
    EXPECT_TRUE(c.got.isEmpty());

    // Every received line is kept verbatim without its CRLF, unexpected ones and the Telnet bytes
    // before ABOR included.
    EXPECT_EQ(ftp.commands(), (QList<QByteArray>{"USER bob", "PASS secret", "NOOP", "FOO bar",
                                                 "\xff\xf4\xff" "ABOR", "MKD docs"}));
    EXPECT_EQ(ftp.unexpected(), QStringList{QStringLiteral("FOO bar")});
}

TEST(ScriptedFtpServer, PassiveListingWithTheFinalReplyAfterTheDataCloses)
{
    ScriptedFtpServer ftp;
    const QByteArray listing = "-rw-r--r-- 1 u g 6 Jan 02 2020 a.txt\r\ndrwxr-xr-x 2 u g 0 Jan 02 2020 sub\r\n";
    ftp.expect(QStringLiteral("PASV")).pasv();
    // The 226 is sent only after the data connection has finished, and the listing goes out in
    // several pieces, as the chunk check below shows.
    ftp.expect(QStringLiteral("LIST")).reply(QStringLiteral("150 Here it comes"))
        .dataSend(listing, 10, 5).waitData().reply(QStringLiteral("226 Done"));

    LoopSocket c;
    ASSERT_TRUE(c.open(ftp.port()));
    // Discards the default greeting.
    c.take("\r\n");
    c.send("PASV\r\n");
    const quint16 port = pasvPort(c.take("\r\n"));
    ASSERT_NE(port, 0);
    LoopSocket data;
    // The data connection is opened before LIST, as a passive client does.
    ASSERT_TRUE(data.open(port));
    c.send("LIST\r\n");
    EXPECT_EQ(c.take("\r\n"), QByteArray("150 Here it comes\r\n"));
    ASSERT_FALSE(c.take("226 Done\r\n").isEmpty());
    // The server closed its end before replying; the client may see the
    // two in either order.
    EXPECT_TRUE(waitUntil([&] { return data.closed; }, 1000));
    EXPECT_EQ(data.got, listing);
    EXPECT_GT(data.chunks, 3);
    // Exactly one data connection was made for the whole exchange.
    EXPECT_EQ(ftp.dataConnections(), 1);
}

TEST(ScriptedFtpServer, ActiveUploadsAreRecordedAndCanBeCutByReset)
{
    ScriptedFtpServer ftp;
    // Each upload needs its own PORT row, since every transfer gets a new data connection.
    ftp.expectPrefix(QStringLiteral("PORT ")).port();
    ftp.expect(QStringLiteral("STOR a.bin")).reply(QStringLiteral("150 Go"))
        .dataReceive().waitData().reply(QStringLiteral("226 Stored"));
    ftp.expectPrefix(QStringLiteral("PORT ")).port();
    ftp.expect(QStringLiteral("STOR b.bin")).reply(QStringLiteral("150 Go"))
        .dataReceiveThenReset(1000).waitData().reply(QStringLiteral("426 Connection reset"))
        .closeControl();

    LoopSocket c;
    ASSERT_TRUE(c.open(ftp.port()));
    c.take("\r\n");
    const QByteArray payload(200000, 'p');
    for (const char *name : {"a.bin", "b.bin"}) {
        // A new listener each round, destroyed at the end of that round.
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        const quint16 p = listener.serverPort();
        c.send("PORT 127,0,0,1," + QByteArray::number(p / 256) + ',' + QByteArray::number(p % 256) + "\r\n");
        EXPECT_TRUE(c.take("\r\n").startsWith("200"));
        c.send(QByteArray("STOR ") + name + "\r\n");
        // The server connects to the listener only after STOR, so the test waits for that
        // connection before taking the 150.
        ASSERT_TRUE(waitUntil([&] { return listener.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> data(listener.nextPendingConnection());
        // Detached from the listener so unique_ptr alone owns and deletes it.
        data->setParent(nullptr);
        EXPECT_EQ(c.take("\r\n"), QByteArray("150 Go\r\n"));
        bool failed = false;
        // A reset ends the writing early. failed lets the wait below stop instead of waiting for
        // bytes that can never go.
        QObject::connect(data.get(), &QTcpSocket::errorOccurred, [&] { failed = true; });
        data->write(payload);
        ASSERT_TRUE(waitUntil([&] { return data->bytesToWrite() == 0 || failed; }, 5000));
        // The close marks the end of the upload, which releases waitData for a.bin.
        data->disconnectFromHost();
        const QByteArray final = c.take("\r\n");
        if (QByteArray(name) == "a.bin") {
            EXPECT_EQ(final, QByteArray("226 Stored\r\n"));
        } else {
            EXPECT_EQ(final, QByteArray("426 Connection reset\r\n"));
            // closeControl closes the control connection after the 426.
            EXPECT_TRUE(waitUntil([&] { return c.closed; }));
        }
    }
    // Both uploads are recorded in order, the cut one included.
    ASSERT_EQ(ftp.uploads().size(), 2);
    EXPECT_EQ(ftp.uploads()[0], payload);
    EXPECT_GE(ftp.uploads()[1].size(), 1000);
    EXPECT_LT(ftp.uploads()[1].size(), payload.size());
    EXPECT_TRUE(ftp.unexpected().isEmpty());
}

TEST(ScriptedFtpServer, ANewConnectionCanHaveItsOwnRow)
{
    ScriptedFtpServer ftp;
    // The first connection's script ends with this close. expectConnect starts the rows for the
    // next connection, with its own greeting.
    ftp.expect(QStringLiteral("USER a")).reply(QStringLiteral("421 Go away")).closeControl();
    ftp.expectConnect().reply(QStringLiteral("220 Second chance"));
    ftp.expect(QStringLiteral("USER a")).reply(QStringLiteral("331 ok"));

    LoopSocket first;
    ASSERT_TRUE(first.open(ftp.port()));
    // Without setGreeting, the default greeting is sent.
    EXPECT_EQ(first.take("\r\n"), QByteArray("220 Scripted server ready\r\n"));
    first.send("USER a\r\n");
    EXPECT_EQ(first.take("\r\n"), QByteArray("421 Go away\r\n"));
    ASSERT_TRUE(waitUntil([&] { return first.closed; }));

    LoopSocket second;
    ASSERT_TRUE(second.open(ftp.port()));
    EXPECT_EQ(second.take("\r\n"), QByteArray("220 Second chance\r\n"));
    second.send("USER a\r\n");
    EXPECT_EQ(second.take("\r\n"), QByteArray("331 ok\r\n"));
    // finished holds once every row of the script has been used.
    EXPECT_TRUE(ftp.finished());
    EXPECT_EQ(ftp.connections(), 2);
}
