#include "fault_proxy.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <functional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct FaultProxy::Pair
{
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray pending;     // client bytes not yet a whole line
    QByteArray fromServer;  // server bytes not yet a whole line
    // Who answers each command still unanswered, oldest first: the server
    // (an empty entry) or the proxy (its reply line). A client may send a
    // command before the reply to the one before it has come.
    QList<QByteArray> answers;
};

// One side of a relayed data connection.
struct FaultProxy::DataLinkEnd
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    QByteArray outbox;     // bytes for this end it has not taken yet
    bool ended = false;    // this end's end of data has been read
    bool shutDown = false; // the end of data was passed on to this end
};

// One data connection, relayed on plain sockets: Qt's sockets close as soon
// as a peer ends its sending side, and so could neither pass an end of data
// on as such nor reset a connection that has sent its last byte.
struct FaultProxy::DataLink
{
    using End = DataLinkEnd;

    ~DataLink()
    {
        Close(near, false);
        Close(far, false);
        if (acceptor) {
            acceptor->setEnabled(false);
            acceptor.release()->deleteLater();
        }
        if (listenFd >= 0)
            ::close(listenFd);
    }

    // Closes one end; with reset, as an RST instead of a FIN.
    static void Close(End &end, bool reset)
    {
        // Later: this may run inside one of the notifiers' own signals.
        for (std::unique_ptr<QSocketNotifier> *notifier : {&end.reader, &end.writer}) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                notifier->release()->deleteLater();
            }
        }
        if (end.fd < 0)
            return;
        if (reset) {
            const linger hard{1, 0};
            ::setsockopt(end.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(end.fd);
        end.fd = -1;
    }

    int listenFd = -1;
    quint16 listenPort = 0;
    std::unique_ptr<QSocketNotifier> acceptor;
    QHostAddress targetHost;
    quint16 targetPort = 0;
    End near; // the side that connected to the proxy
    End far;  // the proxy's connection to the other side
    bool up = false;
    bool armed = false; // the data connection of the rule's command
    qint64 relayed = 0; // bytes since it was armed
    bool cut = false;
};

namespace {

QByteArray PortNumbers(quint16 port)
{
    return "127,0,0,1," + QByteArray::number(port >> 8) + ',' + QByteArray::number(port & 0xff);
}

// The six numbers of a 227 reply or a PORT argument.
bool ParseHostPort(const QByteArray &line, QHostAddress &host, quint16 &port)
{
    static const QRegularExpression numbers(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch match = numbers.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return false;
    host = QHostAddress(match.captured(1) + u'.' + match.captured(2) + u'.' + match.captured(3) + u'.'
                        + match.captured(4));
    port = quint16(match.captured(5).toInt() * 256 + match.captured(6).toInt());
    return !host.isNull();
}

// The last line of a reply that ends a command (not a 1xx, not a line of a
// reply that goes on).
bool IsFinalReply(const QByteArray &line)
{
    return line.size() >= 4 && line.at(0) >= '2' && line.at(0) <= '5' && std::isdigit(uchar(line.at(1)))
        && std::isdigit(uchar(line.at(2))) && line.at(3) == ' ';
}

} // namespace

FaultProxy::FaultProxy(quint16 target, FaultRule rule)
    : m_target(target), m_rule(std::move(rule))
{
    m_listener.listen(QHostAddress::LocalHost);
    QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { Accept(); });
}

FaultProxy::~FaultProxy() = default;

bool FaultProxy::Fired() const
{
    return m_rule.fault == Fault::ResetData ? m_dataReset : m_fired;
}

void FaultProxy::Accept()
{
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        pair->server = new QTcpSocket(client);
        QObject::connect(pair->server, &QTcpSocket::readyRead, client, [this, pair] { FromServer(pair); });
        QObject::connect(pair->server, &QTcpSocket::disconnected, client, [pair] {
            if (pair->client)
                pair->client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, pair] { FromClient(pair); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [pair] {
            if (pair->server)
                pair->server->disconnectFromHost();
            if (pair->client)
                pair->client->deleteLater();
        });
        pair->server->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void FaultProxy::FromClient(const std::shared_ptr<Pair> &pair)
{
    if (!pair->client)
        return;
    pair->pending += pair->client->readAll();
    qsizetype end;
    while ((end = pair->pending.indexOf('\n')) >= 0) {
        QByteArray line = pair->pending.left(end + 1);
        pair->pending.remove(0, end + 1);
        if (m_rule.carryData && line.startsWith("PORT"))
            line = RewritePort(line);
        if (!m_fired && line.startsWith(m_rule.command) && ++m_seen == m_rule.nth) {
            m_fired = true;
            switch (m_rule.fault) {
            case Fault::DropBefore:
                Reset(pair);
                return;
            case Fault::DropAfter:
                pair->server->write(line);
                pair->answers.append(QByteArray());
                QTimer::singleShot(m_rule.pauseMs, pair->client, [pair] { Reset(pair); });
                continue;
            case Fault::Reply:
                // In its turn: after the server's replies to what came before.
                if (pair->answers.isEmpty())
                    pair->client->write(m_rule.reply + "\r\n");
                else
                    pair->answers.append(m_rule.reply + "\r\n");
                continue;
            case Fault::Silence:
                continue;
            case Fault::Bytewise:
                m_bytewise = true;
                break;
            case Fault::ResetData:
                // The data connection of this command is the one opened by
                // the PASV or PORT before it.
                if (!m_links.empty())
                    m_links.back()->armed = true;
                break;
            }
        }
        if (pair->server) {
            pair->server->write(line);
            pair->answers.append(QByteArray());
        }
    }
}

void FaultProxy::FromServer(const std::shared_ptr<Pair> &pair)
{
    if (!pair->client || !pair->server)
        return;
    pair->fromServer += pair->server->readAll();
    QByteArray bytes;
    qsizetype end;
    while ((end = pair->fromServer.indexOf('\n')) >= 0) {
        const QByteArray line = pair->fromServer.left(end + 1);
        pair->fromServer.remove(0, end + 1);
        bytes += m_rule.carryData && line.startsWith("227") ? RewritePasv(line) : line;
        if (!IsFinalReply(line))
            continue;
        if (!pair->answers.isEmpty() && pair->answers.constFirst().isEmpty())
            pair->answers.removeFirst();
        while (!pair->answers.isEmpty() && !pair->answers.constFirst().isEmpty())
            bytes += pair->answers.takeFirst();
    }
    if (m_bytewise)
        Trickle(pair, bytes);
    else
        pair->client->write(bytes);
}

QByteArray FaultProxy::RewritePasv(const QByteArray &line)
{
    QHostAddress host;
    quint16 port = 0;
    if (!ParseHostPort(line, host, port))
        return line;
    const auto link = OpenLink(host, port);
    return "227 Entering Passive Mode (" + PortNumbers(link->listenPort) + ").\r\n";
}

QByteArray FaultProxy::RewritePort(const QByteArray &line)
{
    QHostAddress host;
    quint16 port = 0;
    if (!ParseHostPort(line, host, port))
        return line;
    const auto link = OpenLink(host, port);
    return "PORT " + PortNumbers(link->listenPort) + "\r\n";
}

std::shared_ptr<FaultProxy::DataLink> FaultProxy::OpenLink(const QHostAddress &host, quint16 port)
{
    auto link = std::make_shared<DataLink>();
    link->targetHost = host;
    link->targetPort = port;
    link->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (link->listenFd >= 0 && ::bind(link->listenFd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::listen(link->listenFd, 1) == 0
        && ::getsockname(link->listenFd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        link->listenPort = ntohs(address.sin_port);
        link->acceptor = std::make_unique<QSocketNotifier>(link->listenFd, QSocketNotifier::Read);
        std::weak_ptr<DataLink> weak = link;
        QObject::connect(link->acceptor.get(), &QSocketNotifier::activated, link->acceptor.get(),
                         [this, weak] {
                             if (const auto link = weak.lock())
                                 LinkAccepted(link);
                         });
    }
    m_links.push_back(link);
    return link;
}

void FaultProxy::LinkAccepted(const std::shared_ptr<DataLink> &link)
{
    const int fd = ::accept4(link->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // One connection per link.
    link->acceptor->setEnabled(false);
    link->acceptor.release()->deleteLater();
    ::close(link->listenFd);
    link->listenFd = -1;
    link->near.fd = fd;
    link->far.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(link->targetHost.toIPv4Address());
    target.sin_port = htons(link->targetPort);
    if (link->far.fd < 0
        || (::connect(link->far.fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0
            && errno != EINPROGRESS)) {
        DataLink::Close(link->near, true);
        DataLink::Close(link->far, false);
        return;
    }
    std::weak_ptr<DataLink> weak = link;
    for (DataLinkEnd *end : {&link->near, &link->far}) {
        const bool isNear = end == &link->near;
        end->reader = std::make_unique<QSocketNotifier>(end->fd, QSocketNotifier::Read);
        end->writer = std::make_unique<QSocketNotifier>(end->fd, QSocketNotifier::Write);
        end->reader->setEnabled(false); // until the far side is connected
        end->writer->setEnabled(!isNear);
        QObject::connect(end->reader.get(), &QSocketNotifier::activated, end->reader.get(), [this, weak, isNear] {
            if (const auto link = weak.lock())
                Pump(link, isNear ? link->near : link->far, isNear ? link->far : link->near);
        });
        QObject::connect(end->writer.get(), &QSocketNotifier::activated, end->writer.get(), [this, weak, isNear] {
            const auto link = weak.lock();
            if (!link)
                return;
            if (!link->up)
                FarConnected(link);
            else
                Flush(link, isNear ? link->near : link->far, isNear ? link->far : link->near);
        });
    }
}

void FaultProxy::FarConnected(const std::shared_ptr<DataLink> &link)
{
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(link->far.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        DataLink::Close(link->near, true);
        DataLink::Close(link->far, false);
        return;
    }
    link->up = true;
    link->far.writer->setEnabled(false);
    link->near.reader->setEnabled(true);
    link->far.reader->setEnabled(true);
}

// Moves what one end sent towards the other; its end of data becomes an end
// of data on the other side, a reset a reset.
void FaultProxy::Pump(const std::shared_ptr<DataLink> &link, DataLinkEnd &from, DataLinkEnd &to)
{
    if (link->cut || from.fd < 0 || to.fd < 0)
        return;
    if (!to.outbox.isEmpty()) {
        from.reader->setEnabled(false); // until the other end has taken it
        return;
    }
    char buffer[65536];
    const ssize_t n = ::recv(from.fd, buffer, sizeof buffer, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        DataLink::Close(link->near, true);
        DataLink::Close(link->far, true);
        return;
    }
    if (n == 0) {
        from.ended = true;
        from.reader->setEnabled(false);
        Flush(link, to, from);
        return;
    }
    QByteArray bytes(buffer, int(n));
    bool cutNow = false;
    if (link->armed) {
        if (link->relayed + bytes.size() >= m_rule.resetAfter) {
            bytes.truncate(int(m_rule.resetAfter - link->relayed));
            cutNow = true;
        }
        link->relayed += bytes.size();
    }
    to.outbox += bytes;
    if (cutNow)
        CutLink(link);
    Flush(link, to, from);
}

void FaultProxy::Flush(const std::shared_ptr<DataLink> &link, DataLinkEnd &to, DataLinkEnd &from)
{
    if (to.fd < 0)
        return;
    while (!to.outbox.isEmpty()) {
        const ssize_t n = ::send(to.fd, to.outbox.constData(), size_t(to.outbox.size()), MSG_NOSIGNAL);
        if (n > 0) {
            to.outbox.remove(0, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            to.writer->setEnabled(true);
            return;
        }
        DataLink::Close(link->near, true);
        DataLink::Close(link->far, true);
        return;
    }
    to.writer->setEnabled(false);
    if (link->cut)
        return;
    if (from.ended && !to.shutDown) {
        ::shutdown(to.fd, SHUT_WR);
        to.shutDown = true;
    }
    if (from.fd >= 0 && !from.ended)
        from.reader->setEnabled(true);
}

void FaultProxy::CutLink(const std::shared_ptr<DataLink> &link)
{
    link->cut = true;
    link->near.reader->setEnabled(false);
    link->far.reader->setEnabled(false);
    // A moment for the last bytes to arrive, so the receiver has part of
    // the data when the reset comes.
    std::weak_ptr<DataLink> weak = link;
    QTimer::singleShot(30, &m_listener, [this, weak] {
        const auto link = weak.lock();
        if (!link)
            return;
        DataLink::Close(link->near, true);
        DataLink::Close(link->far, true);
        m_dataReset = true;
    });
}

// One byte per turn of the loop, a millisecond apart.
void FaultProxy::Trickle(const std::shared_ptr<Pair> &pair, const QByteArray &bytes)
{
    m_trickle += bytes;
    if (m_trickling)
        return;
    m_trickling = true;
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, pair, step] {
        if (!pair->client || m_trickle.isEmpty()) {
            m_trickling = false;
            return;
        }
        pair->client->write(m_trickle.left(1));
        pair->client->flush();
        m_trickle.remove(0, 1);
        QTimer::singleShot(1, pair->client, *step);
    };
    (*step)();
}

void FaultProxy::Reset(const std::shared_ptr<Pair> &pair)
{
    if (pair->server)
        pair->server->abort();
    if (pair->client)
        pair->client->abort();
}
