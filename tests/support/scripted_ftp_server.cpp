/*
 * Runs the script that a test builds through Row's chained methods, each of which appends a Step
 * to its row. New control connections and complete CR LF command lines are queued as Pending
 * items, and pump() takes them one at a time while no row is busy. Each item is matched first
 * against the next scripted row, then against the standing rows, and is otherwise recorded as
 * unexpected. startRow() copies the row's steps and runSteps() executes them until a Delay, Hold
 * or WaitData step suspends it; resume() continues from the saved index and then lets pump() go
 * on.
 */
#include "support/scripted_ftp_server.h"

#include "support/wait_until.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// A trailing CR is stripped from each piece and every piece gets CR LF, including the last. So
// "a\nb" and "a\r\nb" both give "a\r\nb\r\n", while "a\n" gives "a\r\n\r\n".
QByteArray withLineEnds(const QString &text)
{
    QByteArray out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        out += line.toUtf8() + "\r\n";
    }
    return out;
}

// The line as matched: Telnet commands (IAC and a byte of 240 or more) and a
// lone IAC whose partner went out of band are dropped.
QString matchText(const QByteArray &line)
{
    // An IAC and a following byte of 0xF0 or more are both dropped; an IAC followed by anything
    // else, or at the end, is dropped alone. For example, FF F4 FF F2 "ABOR" matches as "ABOR".
    QByteArray clean;
    for (int i = 0; i < line.size(); ++i) {
        if (uchar(line[i]) == 0xFF) {
            if (i + 1 < line.size() && uchar(line[i + 1]) >= 0xF0)
                ++i;
            continue;
        }
        clean += line[i];
    }
    return QString::fromUtf8(clean);
}

} // namespace

// --- Row ----------------------------------------------------------------------

bool ScriptedFtpServer::Row::matches(const QString &line) const
{
    // A Connect row never matches a line; pump() consumes it only for a new control connection.
    switch (m_match) {
    case Match::Exact: return line == m_pattern;
    case Match::Prefix: return line.startsWith(m_pattern);
    case Match::Regex: return m_regex.match(line).hasMatch();
    case Match::Any: return true;
    case Match::Connect: return false;
    }
    return false;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::reply(const QString &text)
{
    return raw(withLineEnds(text));
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::raw(const QByteArray &bytes)
{
    // Step carries bytes for Raw and the data-send kinds, text for Pasv and Port, and a and b as
    // per-kind numbers.
    m_steps.push_back({Step::Raw, bytes, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::replyBytewise(const QString &text, int gapMs)
{
    // Each byte becomes a Raw step followed by a Delay, so "OK" gives O, K, CR, LF with four
    // pauses, one of them after the last byte; each pause returns to the event loop, so the bytes
    // leave in separate writes.
    const QByteArray bytes = withLineEnds(text);
    for (char c : bytes) {
        raw(QByteArray(1, c));
        delay(gapMs);
    }
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::delay(int ms)
{
    m_steps.push_back({Step::Delay, {}, {}, ms, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::hold()
{
    m_steps.push_back({Step::Hold, {}, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::closeControl()
{
    m_steps.push_back({Step::CloseControl, {}, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::resetControl()
{
    m_steps.push_back({Step::ResetControl, {}, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::pasv(const QString &text)
{
    m_steps.push_back({Step::Pasv, {}, text, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::port(const QString &text)
{
    m_steps.push_back({Step::Port, {}, text, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::dataSend(const QByteArray &bytes, int chunkSize, int gapMs)
{
    // For DataSend, a holds the chunk size and b the gap between chunks.
    m_steps.push_back({Step::DataSend, bytes, {}, chunkSize, gapMs});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::dataSendThenReset(const QByteArray &bytes, int delayMs)
{
    // For DataSendThenReset, a holds the delay before the reset.
    m_steps.push_back({Step::DataSendThenReset, bytes, {}, delayMs, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::dataReceive()
{
    m_steps.push_back({Step::DataReceive, {}, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::dataReceiveThenReset(int afterBytes)
{
    // For DataReceiveThenReset, a holds the byte count; runSteps raises it to at least 1.
    m_steps.push_back({Step::DataReceiveThenReset, {}, {}, afterBytes, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::dataClose()
{
    m_steps.push_back({Step::DataClose, {}, {}, 0, 0});
    return *this;
}

ScriptedFtpServer::Row &ScriptedFtpServer::Row::waitData()
{
    m_steps.push_back({Step::WaitData, {}, {}, 0, 0});
    return *this;
}

// --- Server -------------------------------------------------------------------

ScriptedFtpServer::ScriptedFtpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which port() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedFtpServer::onNewControl);
}

ScriptedFtpServer::~ScriptedFtpServer() = default;

quint16 ScriptedFtpServer::port() const
{
    return m_server->serverPort();
}

ScriptedFtpServer::Row &ScriptedFtpServer::addRow(Row::Match match, const QString &pattern)
{
    // A deque keeps the returned reference valid while later rows are added, so a test may keep
    // chaining onto a row it got earlier.
    m_rows.emplace_back();
    Row &row = m_rows.back();
    row.m_match = match;
    row.m_pattern = pattern;
    // The anchored pattern makes a Regex row match only the whole line.
    if (match == Row::Match::Regex)
        row.m_regex.setPattern(QRegularExpression::anchoredPattern(pattern));
    return row;
}

ScriptedFtpServer::Row &ScriptedFtpServer::expect(const QString &line)
{
    return addRow(Row::Match::Exact, line);
}

ScriptedFtpServer::Row &ScriptedFtpServer::expectPrefix(const QString &prefix)
{
    return addRow(Row::Match::Prefix, prefix);
}

ScriptedFtpServer::Row &ScriptedFtpServer::expectRegex(const QString &pattern)
{
    return addRow(Row::Match::Regex, pattern);
}

ScriptedFtpServer::Row &ScriptedFtpServer::expectAny()
{
    return addRow(Row::Match::Any, QString());
}

ScriptedFtpServer::Row &ScriptedFtpServer::expectConnect()
{
    return addRow(Row::Match::Connect, QString());
}

ScriptedFtpServer::Row &ScriptedFtpServer::always(const QString &prefix)
{
    // Standing rows always match by prefix and are never consumed, so one may answer many lines.
    m_standing.emplace_back();
    Row &row = m_standing.back();
    row.m_match = Row::Match::Prefix;
    row.m_pattern = prefix;
    return row;
}

void ScriptedFtpServer::setGreeting(const QString &text)
{
    m_greeting = text;
}

void ScriptedFtpServer::setUnexpectedReply(const QString &text)
{
    m_unexpectedReply = text;
}

QStringList ScriptedFtpServer::commandTexts() const
{
    QStringList out;
    for (const QByteArray &line : m_commands)
        out << QString::fromUtf8(line);
    return out;
}

bool ScriptedFtpServer::controlOpen() const
{
    // m_control is null until the first connection arrives.
    return m_control && m_control->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedFtpServer::finished() const
{
    return m_next >= m_rows.size() && !m_busy && m_pending.empty();
}

bool ScriptedFtpServer::waitForCommands(int count, int timeoutMs)
{
    // Counts every received line, including unexpected ones.
    return waitUntil([&] { return m_commands.size() >= count; }, timeoutMs);
}

bool ScriptedFtpServer::waitForFinished(int timeoutMs)
{
    return waitUntil([&] { return finished(); }, timeoutMs);
}

// --- Control connection -------------------------------------------------------

void ScriptedFtpServer::onNewControl()
{
    // A newer connection replaces the old one. The old socket's signals are cut so its late data
    // cannot reach the buffer, and the buffer is cleared so a partial line from it is not joined
    // to the new stream.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_control) {
            m_control->disconnect(this);
            m_control->abort();
            m_control->deleteLater();
        }
        m_control = socket;
        m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_controlBuffer.clear();
        ++m_connections;
        connect(m_control, &QTcpSocket::readyRead, this, &ScriptedFtpServer::onControlRead);
        // The connection is queued like a line, so it is handled in order with the commands before
        // it.
        m_pending.push_back({true, {}});
    }
    pump();
}

void ScriptedFtpServer::onControlRead()
{
    // m_controlBytes keeps the raw bytes, Telnet bytes included. Lines end only at CR LF, so a
    // bare LF does not end a command, and a partial line stays buffered for the next read.
    const QByteArray bytes = m_control->readAll();
    m_controlBytes += bytes;
    m_controlBuffer += bytes;
    for (;;) {
        const int end = m_controlBuffer.indexOf("\r\n");
        if (end < 0)
            break;
        const QByteArray line = m_controlBuffer.left(end);
        m_controlBuffer.remove(0, end + 2);
        m_commands.append(line);
        m_pending.push_back({false, line});
    }
    pump();
}

void ScriptedFtpServer::writeControl(const QByteArray &bytes)
{
    // After a close or reset, writes are dropped, so steps that follow send nothing.
    if (!controlOpen())
        return;
    m_control->write(bytes);
    // Flushing puts each write on the wire at once, which keeps bytewise replies and delays
    // visible to the client as separate arrivals.
    m_control->flush();
}

void ScriptedFtpServer::resetSocket(QTcpSocket *socket)
{
    if (!socket)
        return;
    // SO_LINGER with a zero timeout makes abort() send a TCP reset instead of an orderly FIN; it
    // is set only while connected, when the descriptor is valid.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        const linger hard{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    socket->abort();
}

void ScriptedFtpServer::closeControl()
{
    // disconnectFromHost() sends what is still queued before closing.
    if (m_control)
        m_control->disconnectFromHost();
}

void ScriptedFtpServer::resetControl()
{
    resetSocket(m_control);
}

// --- Script runner ------------------------------------------------------------

void ScriptedFtpServer::pump()
{
    // Only one row runs at a time: when a row suspends, m_busy stops this loop, and resume() calls
    // pump() again once the row is done. The front item is copied before being popped, because
    // popping destroys it.
    while (!m_busy && !m_pending.empty()) {
        const Pending item = m_pending.front();
        m_pending.pop_front();
        if (item.connect) {
            // A Connect row takes the place of the greeting; a connection item never reaches
            // standing rows or the unexpected list.
            if (m_next < m_rows.size() && m_rows[m_next].m_match == Row::Match::Connect) {
                startRow(m_rows[m_next++], QByteArray());
            } else if (!m_greeting.isEmpty()) {
                writeControl(withLineEnds(m_greeting));
            }
            continue;
        }
        const QString text = matchText(item.line);
        // Only the next row is tried, so the script never skips ahead. A line that fails it leaves
        // that row in place for a later line.
        if (m_next < m_rows.size() && m_rows[m_next].matches(text)) {
            startRow(m_rows[m_next++], item.line);
            continue;
        }
        const Row *standing = nullptr;
        // Standing rows are tried in the order they were added, and the first match wins.
        for (const Row &row : m_standing)
            if (row.matches(text)) {
                standing = &row;
                break;
            }
        if (standing) {
            startRow(*standing, item.line);
            continue;
        }
        // The recorded text is the raw line, Telnet bytes included.
        m_unexpected << QString::fromUtf8(item.line);
        if (!m_unexpectedReply.isEmpty())
            writeControl(withLineEnds(m_unexpectedReply));
    }
}

void ScriptedFtpServer::startRow(const Row &row, const QByteArray &line)
{
    // Copying the steps lets a standing row run again while it keeps its own step list. No pump()
    // call is made here, since the pump() loop that called startRow checks m_busy itself.
    m_busy = true;
    m_steps = row.m_steps;
    m_stepIndex = 0;
    m_line = line;
    if (runSteps())
        m_busy = false;
}

void ScriptedFtpServer::resume()
{
    // If the row runs to its end, busy is cleared and queued lines are processed.
    if (!m_busy)
        return;
    if (runSteps()) {
        m_busy = false;
        pump();
    }
}

void ScriptedFtpServer::release()
{
    // A release() with no hold waiting does nothing; it is not remembered for a later hold() step.
    if (!m_held)
        return;
    m_held = false;
    resume();
}

bool ScriptedFtpServer::runSteps()
{
    while (m_stepIndex < m_steps.size()) {
        // The index advances before the step executes, so resume() continues with the following
        // step; the copy is what the data lambdas capture.
        const Step step = m_steps[m_stepIndex++];
        switch (step.kind) {
        case Step::Raw:
            writeControl(step.bytes);
            break;
        case Step::Delay:
            // The timer is tied to this object, so it does not fire after the server is destroyed.
            QTimer::singleShot(step.a, this, [this] { resume(); });
            return false;
        case Step::Hold:
            m_held = true;
            return false;
        case Step::CloseControl:
            closeControl();
            break;
        case Step::ResetControl:
            resetControl();
            break;
        case Step::Pasv: {
            openPassiveListener();
            const quint16 p = m_dataListener->serverPort();
            QString text = step.text;
            // For example, port 50000 gives "127,0,0,1,195,80", since 195 × 256 + 80 = 50000.
            text.replace(QStringLiteral("{addr}"), QStringLiteral("127,0,0,1,%1,%2").arg(p / 256).arg(p % 256));
            text.replace(QStringLiteral("{port}"), QString::number(p));
            writeControl(withLineEnds(text));
            break;
        }
        case Step::Port: {
            m_passive = false;
            m_dataFresh = false;
            const QStringList f = matchText(m_line).section(QLatin1Char(' '), 1).trimmed().split(QLatin1Char(','));
            if (f.size() == 6) {
                m_portHost = QStringList{f[0], f[1], f[2], f[3]}.join(QLatin1Char('.'));
                m_portPort = quint16(f[4].toUInt() * 256 + f[5].toUInt());
            }
            writeControl(withLineEnds(step.text));
            break;
        }
        case Step::DataSend:
            withData([this, step] { sendData(step.bytes, step.a, step.b, false, 0); });
            break;
        case Step::DataSendThenReset:
            withData([this, step] { sendData(step.bytes, 0, 0, true, step.a); });
            break;
        case Step::DataReceive:
        case Step::DataReceiveThenReset:
            // 0 means no reset; qMax turns an afterBytes of zero or less into a reset after the
            // first byte.
            m_resetAfter = step.kind == Step::DataReceiveThenReset ? qMax(1, step.a) : 0;
            withData([this] {
                m_uploads.append(QByteArray());
                m_receiving = true;
                collectUpload();
            });
            break;
        case Step::DataClose:
            withData([this] {
                // An already unconnected socket will not close again, so dataFinished() is called
                // directly.
                if (m_data->state() == QAbstractSocket::UnconnectedState)
                    dataFinished();
                else
                    m_data->disconnectFromHost();
            });
            break;
        case Step::WaitData:
            // When the data connection has already ended, the row goes straight on; otherwise
            // m_waitingData marks the row as suspended at this step.
            if (!m_dataDone) {
                m_waitingData = true;
                return false;
            }
            break;
        }
    }
    // True means the row ran to its last step.
    return true;
}
