// The FTP client fed with arbitrary server bytes: reply assembly, the reply
// state machine, PASV handling, listings and transfers.
//
// A loopback server replays the input. The input is cut into chunks at the
// two bytes FF FE. Chunk 0 is the greeting; after every command line the
// client sends (or after 3 ms of silence), the next chunk goes out on the
// control connection. A chunk that starts with byte 01 is data instead: it
// is sent on the next data connection (which is then closed) and the chunk
// after it goes out at once.
// "{addr}" in a chunk becomes the data listener's "127,0,0,1,p1,p2". When
// the chunks run out the server hangs up.
//
// The first byte picks the session: bit 0 passive, bits 1-3 the operation
// after login, bits 4-6 a second one. Names for operations come from the
// listing when there is one, so a hostile listing reaches the command line.
//
// Checked on every input: every command line is free of CR, LF and NUL
// before its line end, and the password never shows in a traced command.

#include "fuzz_support.h"

#include "ftp/tm_ftp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString Password = QStringLiteral("s3cret-Pw!");
const QByteArray Separator("\xff\xfe", 2);

class ReplayServer
{
public:
    explicit ReplayServer(QList<QByteArray> chunks)
        : m_chunks(std::move(chunks))
    {
        m_control.listen(QHostAddress::LocalHost);
        m_data.listen(QHostAddress::LocalHost);
        QObject::connect(&m_control, &QTcpServer::newConnection, [this] { OnControl(); });
        QObject::connect(&m_data, &QTcpServer::newConnection, [this] { OnData(); });
        // A client that keeps quiet (waiting for the rest of a reply) gets
        // the next chunk anyway, so every input runs to its end quickly.
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(3);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] { SendNext(); });
        const quint16 p = m_data.serverPort();
        m_addr = QByteArray("127,0,0,1,") + QByteArray::number(p >> 8) + ',' + QByteArray::number(p & 0xff);
    }

    quint16 Port() const { return m_control.serverPort(); }
    bool HungUp() const { return m_hungUp; }
    const QByteArray &Received() const { return m_received; }

private:
    void OnControl()
    {
        QTcpSocket *socket = m_control.nextPendingConnection();
        if (m_socket) { // one session only; a second connection is turned away
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_socket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, [this] { OnRead(); });
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { m_hungUp = true; });
        SendNext();
    }

    void OnRead()
    {
        const QByteArray bytes = m_socket->readAll();
        m_received += bytes;
        for (char c : bytes) {
            if (c == '\n')
                SendNext();
        }
    }

    void SendNext()
    {
        if (!m_socket || m_hungUp)
            return;
        while (m_next < m_chunks.size()) {
            QByteArray chunk = m_chunks[m_next++];
            chunk.replace("{addr}", m_addr);
            if (chunk.startsWith('\x01')) {
                m_pendingData << chunk.mid(1);
                FlushData();
                continue;
            }
            m_socket->write(chunk);
            m_quiet.start();
            return;
        }
        m_hungUp = true;
        m_quiet.stop();
        m_socket->disconnectFromHost();
    }

    void OnData()
    {
        while (QTcpSocket *socket = m_data.nextPendingConnection()) {
            m_dataSockets << socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        }
        FlushData();
    }

    void FlushData()
    {
        while (!m_pendingData.isEmpty() && !m_dataSockets.isEmpty()) {
            QTcpSocket *socket = m_dataSockets.takeFirst();
            socket->write(m_pendingData.takeFirst());
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_control;
    QTcpServer m_data;
    QTimer m_quiet;
    QTcpSocket *m_socket = nullptr;
    QList<QTcpSocket *> m_dataSockets;
    QList<QByteArray> m_pendingData;
    QList<QByteArray> m_chunks;
    qsizetype m_next = 0;
    QByteArray m_addr;
    QByteArray m_received;
    bool m_hungUp = false;
};

QString g_upload;
QString g_download;

// Starts operation op; false when nothing was started.
bool StartOperation(TMFtp &ftp, int op)
{
    const QString file = ftp.Files().value(0, QStringLiteral("index.html"));
    const QString dir = ftp.Directories().value(0, QStringLiteral("images"));
    switch (op) {
    case 0: ftp.List(); break;
    case 1: ftp.Upload(g_upload, file); break;
    case 2: ftp.Download(file, g_download); break;
    case 3: ftp.MakeDirectory(dir); break;
    case 4: ftp.DeleteFile(file); break;
    case 5: ftp.Rename(file, dir + QStringLiteral("/") + file); break;
    case 6: ftp.RemoveDirectory(dir); break;
    default: ftp.FetchIndexFile(file); break;
    }
    return true;
}

void CheckCommandBytes(const QByteArray &received)
{
    // Telnet interrupt bytes of an abort may precede "ABOR"; they are not
    // line breaks and are left as they are.
    QList<QByteArray> lines = received.split('\n');
    lines.removeLast(); // the unfinished rest (or "" after the last LF)
    for (const QByteArray &line : lines) {
        FUZZ_CHECK(line.endsWith('\r'), QString::fromLatin1(line.toHex()));
        const QByteArray body = line.chopped(1);
        FUZZ_CHECK(!body.contains('\r') && !body.contains('\0'),
                   QStringLiteral("command with CR or NUL: ") + QString::fromLatin1(body.toHex()));
        if (body.startsWith("PASS "))
            continue;
        FUZZ_CHECK(!body.contains(Password.toUtf8()), QStringLiteral("password outside PASS"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    g_upload = FuzzWriteFile(QStringLiteral("upload.bin"), QByteArray(20000, 'u'));
    g_download = FuzzDirectory() + QStringLiteral("download.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int program = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<QByteArray> chunks;
    for (qsizetype at = 0;;) {
        const qsizetype next = input.indexOf(Separator, at);
        chunks << input.mid(at, next < 0 ? -1 : next - at);
        if (next < 0)
            break;
        at = next + Separator.size();
    }

    ReplayServer server(chunks);
    auto ftp = std::make_unique<TMFtp>();
    ftp->SetServer(QStringLiteral("127.0.0.1"));
    ftp->SetPort(server.Port());
    ftp->SetUsername(QStringLiteral("bob"));
    ftp->SetPassword(Password);
    ftp->SetRetries(0);
    ftp->SetRetryInterval(0);
    ftp->SetTimeOutConnect(2);
    ftp->SetCache(false);
    ftp->SetPassive(program & 1);
    ftp->SetTransferMode(program & 0x80 ? BinaryTransfer : AsciiTransfer);
    QFile::remove(g_download);

    QEventLoop loop;
    bool ended = false;
    int operations = 0;
    const int ops[2] = {(program >> 1) & 7, (program >> 4) & 7};
    auto end = [&] { ended = true; loop.quit(); };
    auto next = [&](TMFtp *sender) {
        if (operations < 2 && !sender->Busy() && sender->FtpConnected())
            StartOperation(*sender, ops[operations++]);
        else if (operations >= 2 && !sender->Busy() && sender->FtpConnected())
            sender->Quit();
    };
    static const bool trace = qEnvironmentVariableIsSet("FUZZ_TRACE");
    QElapsedTimer clock;
    clock.start();
    ftp->OnFtpInfo = [&](TMFtp *, FtpInfo info, const QString &text) {
        if (trace)
            std::fprintf(stderr, "%5lld info %d %s\n", clock.elapsed(), int(info), text.toUtf8().constData());
        if (info == ftpiCommand)
            FUZZ_CHECK(!text.contains(Password), QStringLiteral("password in the command trace"));
    };
    ftp->OnFtpNeedInfo = [](TMFtp *, TMFtpInfoNeeded need, QString &value) {
        if (need == niAccount)
            value = QStringLiteral("acct");
        else if (need == niResume)
            value = QStringLiteral("0");
    };
    ftp->OnFtpQuit = [&](TMFtp *) { end(); };
    ftp->OnFtpError = [&](TMFtp *, FtpError error, const QString &text) {
        if (trace)
            std::fprintf(stderr, "%5lld error %d %s\n", clock.elapsed(), int(error), text.toUtf8().constData());
    };
    ftp->OnFtpReady = [&](TMFtp *sender) {
        // The completion event follows the ready notification; the next
        // operation starts from a fresh turn of the loop.
        QTimer::singleShot(0, &loop, [&, sender] {
            if (!ended)
                next(sender);
        });
    };

    // Everything ends when the server has hung up and the client is idle,
    // or after a bound (a client that waits for a reply that never comes).
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.HungUp() && !ftp->Busy() && !ftp->FtpConnected())
            end();
    });
    poll.start();
    QTimer::singleShot(3000, &loop, [&] {
        if (std::getenv("FUZZ_HANG_IS_FAILURE"))
            FuzzFail("session ended", QStringLiteral("client still busy 3 s after the server hung up"));
        end();
    });
    ftp->Connect();
    if (!ended)
        loop.exec();
    CheckCommandBytes(server.Received());
    ftp.reset();
    return 0;
}
