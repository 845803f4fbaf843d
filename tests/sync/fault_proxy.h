#pragma once

// FaultProxy: a relay on 127.0.0.1 in front of an FTP server's control port
// that breaks the session in one chosen way, for the publishing fault tests.
//
// The control connection is relayed line by line from the client, so a rule
// can pick the nth command that starts with a given word and drop, answer,
// swallow or slow it; an answer of its own goes out in its turn, after the
// server's replies to the commands before it. Replies pass through
// untouched (whole lines), except:
//   - with carryData, the proxy also carries every data connection: a 227
//     reply is rewritten to a port of the proxy's own, and so is the
//     client's PORT command, and each data connection is relayed through a
//     DataLink;
//   - with ResetData (which needs carryData), the data connection of the
//     matching command is reset (SO_LINGER 0, then close: an RST, not an
//     orderly end) on both sides once resetAfter bytes have crossed it.
//
// Everything runs on the test's event loop; the proxy lives as long as the
// test's first run.

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

enum class Fault {
    DropBefore, // the matching command never arrives: both sides are reset
    DropAfter,  // the command goes through, then both sides are reset after a pause
    Reply,      // the command is answered by the proxy with the given line
    Silence,    // the command is swallowed and never answered
    Bytewise,   // from the matching command on, replies come one byte at a time
    ResetData,  // the command's data connection is reset after resetAfter bytes
};

struct FaultRule
{
    FaultRule(QByteArray command, int nth, Fault fault, QByteArray reply = {}, int pauseMs = 0)
        : command(std::move(command)), nth(nth), fault(fault), reply(std::move(reply)), pauseMs(pauseMs)
    {
    }
    // The data connection of the nth command is reset after some bytes.
    static FaultRule DataReset(QByteArray command, int nth, qint64 bytes)
    {
        FaultRule rule(std::move(command), nth, Fault::ResetData);
        rule.resetAfter = bytes;
        rule.carryData = true;
        return rule;
    }

    QByteArray command; // prefix of the client's line, e.g. "STOR"
    int nth = 1;        // which occurrence
    Fault fault = Fault::Reply;
    QByteArray reply;   // for Reply, without CR LF
    int pauseMs = 0;    // for DropAfter
    qint64 resetAfter = 0;  // for ResetData: bytes relayed before the reset
    bool carryData = false; // relay the data connections too
};

class FaultProxy
{
public:
    FaultProxy(quint16 target, FaultRule rule);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    quint16 Port() const { return m_listener.serverPort(); }
    // The rule matched; for ResetData, the data connection was really reset.
    bool Fired() const;
    // Data connections relayed so far (carryData only).
    int DataLinks() const { return int(m_links.size()); }

private:
    struct Pair;
    struct DataLink;
    struct DataLinkEnd;

    void Accept();
    void FromClient(const std::shared_ptr<Pair> &pair);
    void FromServer(const std::shared_ptr<Pair> &pair);
    QByteArray RewritePasv(const QByteArray &line);
    QByteArray RewritePort(const QByteArray &line);
    std::shared_ptr<DataLink> OpenLink(const QHostAddress &host, quint16 port);
    void LinkAccepted(const std::shared_ptr<DataLink> &link);
    void FarConnected(const std::shared_ptr<DataLink> &link);
    void Pump(const std::shared_ptr<DataLink> &link, DataLinkEnd &from, DataLinkEnd &to);
    void Flush(const std::shared_ptr<DataLink> &link, DataLinkEnd &to, DataLinkEnd &from);
    void CutLink(const std::shared_ptr<DataLink> &link);
    void Trickle(const std::shared_ptr<Pair> &pair, const QByteArray &bytes);
    static void Reset(const std::shared_ptr<Pair> &pair);

    QTcpServer m_listener;
    quint16 m_target;
    FaultRule m_rule;
    int m_seen = 0;
    bool m_fired = false;
    bool m_dataReset = false;
    bool m_bytewise = false;
    bool m_trickling = false;
    QByteArray m_trickle;
    std::vector<std::shared_ptr<DataLink>> m_links;
};
