#pragma once

// ScriptedFtpServer: an FTP server on 127.0.0.1 whose every reply is written
// by the test, for exact reply sequences and faults.
//
// The script is a list of rows, used in order: each row names the command it
// expects (exact line, prefix, regular expression, any line, or a new control
// connection) and the steps that answer it, run one after another:
//
//   ScriptedFtpServer ftp;                        // greets "220 Scripted server ready"
//   ftp.expect("USER bob").reply("331 Password required");
//   ftp.expect("PASS pw").reply("230 Logged in");
//   ftp.expect("PASV").pasv();
//   ftp.expect("LIST").reply("150 Here it comes")
//       .dataSend("drwxr-xr-x 1 u g 0 Jan 01 2020 sub\r\n")
//       .waitData().reply("226 Done");            // 226 after the data closed
//   ... run the client ...
//   EXPECT_EQ(ftp.commandTexts(), QStringList{"USER bob", "PASS pw", "PASV", "LIST"});
//
// A row without steps sends nothing. A line that does not fit the next row
// may be answered by a standing row (always(...)); failing that it is
// recorded in unexpected() and answered "500 Unexpected command". Lines that
// arrive while a row's steps are still running wait their turn, so the order
// of the script is the order of the conversation.
//
// Data steps start at once and run on their own (the data connection opens
// when the client connects after PASV, or when the server connects to the
// PORT address); waitData() holds the row's next steps until it has ended.
// Every command line is recorded exactly (without its CR LF); the Telnet
// bytes of an abort are ignored only when matching.
//
// Everything runs on the test's event loop; wait with waitUntil() or
// waitForFinished().

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

class ScriptedFtpServer : public QObject
{
public:
    // One step of a row's answer (built through Row's methods).
    struct Step
    {
        enum Kind {
            Raw, Delay, Hold, CloseControl, ResetControl, Pasv, Port,
            DataSend, DataSendThenReset, DataReceive, DataReceiveThenReset, DataClose, WaitData
        };
        Kind kind;
        QByteArray bytes;
        QString text;
        int a = 0;
        int b = 0;
    };

    class Row
    {
    public:
        // Control connection
        Row &reply(const QString &text);          // each "\n"-separated line goes out with CR LF
        Row &raw(const QByteArray &bytes);         // exactly these bytes
        Row &replyBytewise(const QString &text, int gapMs = 2); // one byte per write, CR LF added
        Row &delay(int ms);
        Row &hold();                               // wait for ScriptedFtpServer::release()
        Row &closeControl();                       // orderly close after what was sent
        Row &resetControl();                       // connection reset

        // Data connection
        // Opens a data listener and replies; "{addr}" in text becomes "127,0,0,1,p1,p2".
        // {addr}: "127,0,0,1,p1,p2"; {port}: the port in decimal (for EPSV).
        Row &pasv(const QString &text = QStringLiteral("227 Entering Passive Mode ({addr})."));
        Row &port(const QString &text = QStringLiteral("200 PORT command successful."));
        Row &dataSend(const QByteArray &bytes, int chunkSize = 0, int gapMs = 0); // then close
        Row &dataSendThenReset(const QByteArray &bytes, int delayMs = 50);
        Row &dataReceive();                        // records an upload until the client closes
        Row &dataReceiveThenReset(int afterBytes); // records, and resets after this many bytes
        Row &dataClose();                          // closes it without data
        Row &waitData();                           // until the data connection has ended

    private:
        friend class ScriptedFtpServer;
        enum class Match { Exact, Prefix, Regex, Any, Connect };
        Match m_match = Match::Exact;
        QString m_pattern;
        QRegularExpression m_regex;
        std::vector<Step> m_steps;
        bool matches(const QString &line) const;
    };

    explicit ScriptedFtpServer(QObject *parent = nullptr);
    ~ScriptedFtpServer() override;

    quint16 port() const;

    Row &expect(const QString &line);
    Row &expectPrefix(const QString &prefix);
    Row &expectRegex(const QString &pattern); // must match the whole line
    Row &expectAny();
    Row &expectConnect();                     // a control connection (instead of the greeting)
    Row &always(const QString &prefix);       // standing row, for lines the script does not expect now

    // Sent on every new control connection unless the next row is expectConnect().
    void setGreeting(const QString &text);    // empty: no greeting
    void setUnexpectedReply(const QString &text);

    // What happened
    QList<QByteArray> commands() const { return m_commands; }
    QStringList commandTexts() const;
    QByteArray controlBytes() const { return m_controlBytes; }
    QList<QByteArray> uploads() const { return m_uploads; }
    QStringList unexpected() const { return m_unexpected; }
    int connections() const { return m_connections; }
    int dataConnections() const { return m_dataConnections; }
    bool controlOpen() const;
    bool finished() const; // every row used, nothing running or waiting

    // From the test, at any time
    void release();        // lets a hold() step go on
    void closeControl();
    void resetControl();
    bool waitForCommands(int count, int timeoutMs = 5000);
    bool waitForFinished(int timeoutMs = 5000);

private:
    struct Pending
    {
        bool connect = false;
        QByteArray line;
    };

    Row &addRow(Row::Match match, const QString &pattern);
    void onNewControl();
    void onControlRead();
    void pump();
    void startRow(const Row &row, const QByteArray &line);
    bool runSteps(); // true when the row has run to its end
    void resume();
    void writeControl(const QByteArray &bytes);
    void resetSocket(QTcpSocket *socket);

    void openPassiveListener();
    void onDataConnection(QTcpSocket *socket);
    void withData(std::function<void()> action);
    void runDataAction(const std::function<void()> &action);
    void sendData(QByteArray bytes, int chunkSize, int gapMs, bool resetAfter, int delayMs);
    void collectUpload();
    void dataFinished();

    QTcpServer *m_server = nullptr;
    QTcpSocket *m_control = nullptr;
    QByteArray m_controlBuffer;
    std::deque<Row> m_rows;
    std::deque<Row> m_standing;
    size_t m_next = 0;
    std::deque<Pending> m_pending;
    QString m_greeting = QStringLiteral("220 Scripted server ready");
    QString m_unexpectedReply = QStringLiteral("500 Unexpected command");

    bool m_busy = false;
    std::vector<Step> m_steps;
    size_t m_stepIndex = 0;
    QByteArray m_line;
    bool m_held = false;
    bool m_waitingData = false;

    QTcpServer *m_dataListener = nullptr;
    QTcpSocket *m_data = nullptr;
    bool m_passive = true;
    QString m_portHost;
    quint16 m_portPort = 0;
    std::function<void()> m_dataAction;
    bool m_dataDone = true;    // no data step running or waiting for its connection
    bool m_dataFresh = false;  // m_data is connected and not yet used by a step
    bool m_dataActive = false; // a data step works on m_data
    bool m_receiving = false;
    int m_resetAfter = 0;

    QList<QByteArray> m_commands;
    QByteArray m_controlBytes;
    QList<QByteArray> m_uploads;
    QStringList m_unexpected;
    int m_connections = 0;
    int m_dataConnections = 0;
};
