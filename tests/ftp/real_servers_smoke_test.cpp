// Proves the real-server harness: each server starts, logs the test login in and
// moves a listing and a file both ways, spoken to by a bare-bones client
// that waits on its sockets (tests may block; the engine never does).

#include "support/qt_printers.h"
#include "support/real_ftp_server.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A blocking FTP client for the smoke test: one control socket, plus one data connection per
// transfer that it either opens itself (passive) or accepts on its own listener (active). Every
// wait has a time-out, so a silent server fails the test instead of hanging it.
class RawFtpClient
{
public:
    bool open(quint16 port)
    {
        m_control.connectToHost(QHostAddress::LocalHost, port);
        // Gives the connect five seconds; false means no control connection, and nothing else here
        // should be called.
        return m_control.waitForConnected(5000);
    }

    // One complete reply, multi-line ones included; empty on time-out.
    QByteArray reply()
    {
        // The reply code is taken from the first line only. The reply ends at the first line that
        // starts with that code followed by a space. For "220-first\r\n220 second\r\n" the first
        // line sets code "220", and only the second line ends the reply.
        QByteArray text;
        QByteArray code;
        for (;;) {
            // Ten seconds without a full line gives up and returns whatever lines were already
            // read, possibly nothing, so callers' startsWith checks fail rather than block.
            while (!m_control.canReadLine())
                if (!m_control.waitForReadyRead(10000))
                    return text;
            const QByteArray line = m_control.readLine();
            text += line;
            if (code.isEmpty())
                code = line.left(3);
            // The size check comes before line[3] so a short line such as "22\r" cannot be indexed
            // past its end.
            if (line.size() >= 4 && line.startsWith(code) && line[3] == ' ')
                return text;
        }
    }

    // Only for commands answered by a single reply. Transfer commands use send and reply
    // separately, because their final reply comes only after the data has moved.
    QByteArray command(const QByteArray &line)
    {
        send(line);
        return reply();
    }

    void send(const QByteArray &line)
    {
        // flush pushes the bytes to the kernel at once, since no event loop runs to write them
        // later.
        m_control.write(line + "\r\n");
        m_control.flush();
    }

    // Prepares a data connection: PASV and connect, or PORT and listen.
    // Returns the reply to PASV/PORT.
    QByteArray prepareData(bool passive)
    {
        // Drops the previous transfer's data socket, so a fresh connection is made or accepted for
        // each transfer.
        m_data.reset();
        if (passive) {
            const QByteArray r = command("PASV");
            // Matches the first six comma-separated numbers anywhere in the reply, so it does not
            // depend on the server putting them in parentheses.
            static const QRegularExpression fields(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
            const auto m = fields.match(QString::fromLatin1(r));
            if (!r.startsWith("227") || !m.hasMatch())
                return r;
            const QString host = QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4)}.join(u'.');
            // The port is the fifth number times 256 plus the sixth: "127,0,0,1,4,1" gives 4*256+1
            // = 1025.
            const quint16 port = quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt());
            m_data = std::make_unique<QTcpSocket>();
            m_data->connectToHost(host, port);
            if (!m_data->waitForConnected(5000))
                return "data connect failed: " + m_data->errorString().toUtf8();
            return r;
        }
        m_listener = std::make_unique<QTcpServer>();
        // Port 0 lets the system choose a free port, which serverPort then reports.
        if (!m_listener->listen(QHostAddress::LocalHost, 0))
            return "listen failed";
        const quint16 p = m_listener->serverPort();
        // Sends the port as high and low bytes: for port 50000 that is 50000/256 = 195 and
        // 50000%256 = 80, so the command is "PORT 127,0,0,1,195,80".
        return command("PORT 127,0,0,1," + QByteArray::number(p / 256) + ',' + QByteArray::number(p % 256));
    }

    // After the transfer command: the data connection, accepted in active mode.
    QTcpSocket *dataSocket()
    {
        // In active mode, waits up to ten seconds for the server to connect in. The first
        // successful call stores the socket, so later calls in the same transfer return it without
        // accepting again. In passive mode, m_data is already set.
        if (!m_data && m_listener && m_listener->waitForNewConnection(10000))
        {
            m_data.reset(m_listener->nextPendingConnection());
            m_data->setParent(nullptr); // owned here, not by the listener
        }
        return m_data.get();
    }

    QByteArray readAllData()
    {
        QTcpSocket *d = dataSocket();
        if (!d)
            return QByteArray();
        QByteArray all;
        // End of data is the server closing the connection. The loop keeps reading while the
        // socket is connected or still holds bytes. Each two-second wait that passes without data
        // simply goes round again as long as the peer stays connected.
        while (d->state() == QAbstractSocket::ConnectedState || d->bytesAvailable() > 0) {
            all += d->readAll();
            if (d->state() == QAbstractSocket::ConnectedState)
                d->waitForReadyRead(2000);
        }
        // Collects any bytes that arrived between the last read and the state change.
        all += d->readAll();
        return all;
    }

    bool writeAllData(const QByteArray &bytes)
    {
        QTcpSocket *d = dataSocket();
        if (!d)
            return false;
        // The loop waits until every byte has gone to the kernel. For a 300 KiB upload, one write
        // cannot hand it all over at once.
        d->write(bytes);
        while (d->bytesToWrite() > 0)
            if (!d->waitForBytesWritten(10000))
                return false;
        // Closing the data connection is what tells the server the upload is complete. Without it,
        // the server would never send its 226.
        d->disconnectFromHost();
        // disconnectFromHost can finish at once when nothing is pending, so the wait is only made
        // when the socket is still closing.
        if (d->state() != QAbstractSocket::UnconnectedState)
            d->waitForDisconnected(10000);
        return true;
    }

private:
    QTcpSocket m_control;
    std::unique_ptr<QTcpSocket> m_data;
    std::unique_ptr<QTcpServer> m_listener;
};

// One instance runs per entry of realServerParams. RealServerTest provides server() and passive()
// for each.
class RealServersSmoke : public RealServerTest {};

} // namespace

TEST_P(RealServersSmoke, LoginListStoreAndRetrieve)
{
    // Seeds the server's directory directly, not over FTP, so the listing has a known file and a
    // known subdirectory to show.
    ASSERT_TRUE(server().writeFile(QStringLiteral("hello.txt"), "hello world\r\n"));
    ASSERT_TRUE(server().makeDirectory(QStringLiteral("sub")));

    RawFtpClient ftp;
    ASSERT_TRUE(ftp.open(server().port()));
    ASSERT_TRUE(ftp.reply().startsWith("220"));
    ASSERT_TRUE(ftp.command("USER " + RealFtpServer::User().toUtf8()).startsWith("331"));
    const QByteArray login = ftp.command("PASS " + RealFtpServer::Password().toUtf8());
    // On a failed login, the server's own output is printed beside the reply.
    ASSERT_TRUE(login.startsWith("230")) << login.toStdString() << server().serverOutput().toStdString();
    const QByteArray pwd = ftp.command("PWD");
    EXPECT_TRUE(pwd.startsWith("257"));
    const QString home = server().homePath();
    // Builds the quoted path PWD should show. It drops the last character of the home path (its
    // trailing slash) unless the home is just "/". For example, "/srv/ftp/" becomes
    // "\"/srv/ftp\"".
    const QByteArray quotedHome = QByteArray("\"") + (home == u"/" ? home : home.chopped(1)).toUtf8() + "\"";
    EXPECT_TRUE(pwd.contains(quotedHome))
        << pwd.toStdString();
    // Binary type keeps the server from translating line ends, so the stored and retrieved bytes
    // can be compared exactly.
    ASSERT_TRUE(ftp.command("TYPE I").startsWith("200"));

    // LIST
    QByteArray r = ftp.prepareData(passive());
    // PASV succeeds with 227, PORT with 200.
    ASSERT_TRUE(r.startsWith(passive() ? "227" : "200")) << r.toStdString();
    // Sent without waiting for the final reply: the server first answers 150 or 125, then moves
    // the data, and only then sends 226.
    ftp.send("LIST");
    r = ftp.reply();
    ASSERT_TRUE(r.startsWith("150") || r.startsWith("125")) << r.toStdString();
    const QByteArray listing = ftp.readAllData();
    EXPECT_TRUE(ftp.reply().startsWith("226"));
    EXPECT_TRUE(listing.contains("hello.txt")) << listing.toStdString();
    // " sub\r\n" checks that the directory name ends a listing line, not only that the text "sub"
    // appears somewhere.
    EXPECT_TRUE(listing.contains(" sub\r\n")) << listing.toStdString();

    // STOR of a file larger than any socket buffer
    QByteArray payload(300 * 1024, '\0');
    // Random bytes make any dropped, reordered or translated byte show up in the comparison.
    for (char &c : payload)
        c = char(QRandomGenerator::global()->bounded(256));
    r = ftp.prepareData(passive());
    ASSERT_TRUE(r.startsWith(passive() ? "227" : "200")) << r.toStdString();
    ftp.send("STOR up.bin");
    r = ftp.reply();
    ASSERT_TRUE(r.startsWith("150") || r.startsWith("125")) << r.toStdString();
    ASSERT_TRUE(ftp.writeAllData(payload));
    r = ftp.reply();
    EXPECT_TRUE(r.startsWith("226")) << r.toStdString();
    // Reads the stored file straight from the server's disk, bypassing FTP.
    EXPECT_EQ(server().readFile(QStringLiteral("up.bin")), payload);

    // RETR of what was stored
    r = ftp.prepareData(passive());
    ASSERT_TRUE(r.startsWith(passive() ? "227" : "200")) << r.toStdString();
    ftp.send("RETR up.bin");
    r = ftp.reply();
    ASSERT_TRUE(r.startsWith("150") || r.startsWith("125")) << r.toStdString();
    EXPECT_EQ(ftp.readAllData(), payload);
    EXPECT_TRUE(ftp.reply().startsWith("226"));

    EXPECT_TRUE(ftp.command("QUIT").startsWith("221"));
}

// realServerParamName gives each instance a readable name in the test output.
INSTANTIATE_TEST_SUITE_P(Servers, RealServersSmoke, testing::ValuesIn(realServerParams()),
                         realServerParamName);

TEST(RealFtpServerHarness, EachServerGetsItsOwnPortsAndRoot)
{
    // Skips the test where Vsftpd cannot run here.
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    RealFtpServer a(FtpServerKind::Pyftpdlib);
    RealFtpServer b(FtpServerKind::Vsftpd);
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    ASSERT_TRUE(b.ok()) << b.error().toStdString();
    EXPECT_NE(a.port(), b.port());
    EXPECT_NE(a.rootDirectory(), b.rootDirectory());
    // The two passive port ranges must not overlap: one whole range lies below the other.
    EXPECT_TRUE(a.passiveHigh() < b.passiveLow() || b.passiveHigh() < a.passiveLow());

    // Stopping one server leaves the others running and frees its port.
    quint16 stoppedPort = 0;
    {
        // c lives in an inner scope, so its destructor stops it before the port check below.
        RealFtpServer c(FtpServerKind::Proftpd);
        ASSERT_TRUE(c.ok()) << c.error().toStdString();
        stoppedPort = c.port();
    }
    QTcpSocket stopped;
    stopped.connectToHost(QHostAddress::LocalHost, stoppedPort);
    EXPECT_FALSE(stopped.waitForConnected(2000)) << "the stopped server still answers";
    QTcpSocket running;
    running.connectToHost(QHostAddress::LocalHost, a.port());
    EXPECT_TRUE(running.waitForConnected(2000)) << "the first server went down too";
}

namespace {

// Whether another process could take the lock of the port block starting at
// port (a second open file description conflicts like another process).
bool PortBlockLockFree(quint16 port)
{
    // Each reserved block has a lock file named after its first port.
    const QByteArray path = "/tmp/siteward-test-ports/" + QByteArray::number(port) + ".lock";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // A missing lock file counts as not free.
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once instead of waiting for a held lock. The lock is closed
    // immediately, so probing never keeps a block.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

TEST(RealFtpServerHarness, PortsStayReservedForTheServersLife)
{
    quint16 port = 0;
    {
        RealFtpServer server(FtpServerKind::Pyftpdlib);
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        port = server.port();
        // The passive range starts right after the control port, inside the same reserved block.
        EXPECT_EQ(server.passiveLow(), port + 1);
        EXPECT_FALSE(PortBlockLockFree(port)) << "a test program beside this one could take the same ports";
    }
    // After destruction, the block's lock must be released for other test programs.
    EXPECT_TRUE(PortBlockLockFree(port)) << "the ports stay taken after the server stopped";
}

TEST(RealFtpServerHarness, TheLoginCannotLogInToTheMachine)
{
    SKIP_UNLESS_SERVER_CAN_RUN(FtpServerKind::Vsftpd);
    // Looks up the system account behind the FTP test login; the assertion below fails when it
    // does not exist.
    const passwd *pw = ::getpwnam(RealFtpServer::User().toUtf8().constData());
    ASSERT_NE(pw, nullptr) << "run scripts/install-deps --test";
    EXPECT_TRUE(QByteArray(pw->pw_shell).endsWith("/nologin")) << pw->pw_shell;
    EXPECT_NE(RealFtpServer::User(), QStringLiteral("ftptest"));
    EXPECT_NE(RealFtpServer::Password(), RealFtpServer::User());
    // Requires a password of at least 16 characters.
    EXPECT_GE(RealFtpServer::Password().size(), 16);
}
