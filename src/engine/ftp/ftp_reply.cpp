// Reply assembly on the control connection, the multi-line filter and the
// dispatch of a final reply line to the handler of the current state.

#include "ftp/tm_ftp.h"

#include <QTimer>

#include <cstdio>

void TMFtp::ControlRead()
{
    if (m_wire.InReply || m_wire.InControlRead)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_wire.InControlRead = true;
    m_wire.RearmAfterRead = false;
    ControlReadReplies();
    if (alive.expired())
        return;
    m_wire.InControlRead = false;
    if (!m_wire.RearmAfterRead)
        return;
    m_wire.RearmAfterRead = false;
    // A command sent from a reply handler armed the countdown for its reply;
    // should anything have ended it since, it is armed again here, at once
    // rather than from a posted event (one more wake-up of the loop per
    // command).
    if (m_state != FtpState::Idle && m_control.SocketConnected && !m_control.CountdownRunning()
        && m_control.TimeOutConnect > 0)
        m_control.SetTimeOut(m_control.TimeOutConnect);
}

void TMFtp::ControlReadReplies()
{
    std::weak_ptr<bool> alive = m_alive;
    char buffer[BlockSize];
    for (;;) {
        const int received = m_control.Receive(buffer, BlockSize);
        if (CheckSocketError())
            return;
        const QByteArray chunk(buffer, qMax(received, 0));
        // With commands sent ahead the chunk may hold the replies of several:
        // it is then reported in pieces, each up to the end of a reply, so
        // that a command's trace (raised as its turn comes) still follows
        // the reply before it.
        const bool inPieces = !m_wire.SentAhead.isEmpty() && !chunk.isEmpty();
        if (!inPieces) {
            Info(ftpiReply, QString::fromUtf8(chunk));
            if (alive.expired())
                return;
        }
        if (chunk.isEmpty())
            return;
        ++m_wire.ReplyChunks;
        // Bytes of the chunk reported so far, and of it taken as lines.
        qsizetype reported = inPieces ? 0 : chunk.size();
        qsizetype taken = -m_wire.ReplyBuffer.size();
        m_wire.ReplyBuffer += chunk;
        qsizetype end;
        while ((end = m_wire.ReplyBuffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_wire.ReplyBuffer.left(end);
            m_wire.ReplyBuffer.remove(0, end + 2);
            taken += end + 2;
            if (line.size() > MaxReplyLine)
                break;
            const QString text = QString::fromUtf8(line);
            if (!TakeReplyLine(text))
                continue;
            if (taken > reported) {
                Info(ftpiReply, QString::fromUtf8(chunk.constData() + reported, taken - reported));
                reported = taken;
                if (alive.expired())
                    return;
            }
            m_wire.InReply = true;
            Dispatch(text);
            if (alive.expired())
                return;
            m_wire.InReply = false;
            // A reply that ended the connection leaves the rest unread.
            if (!m_control.SocketConnected)
                return;
        }
        if (reported < chunk.size()) {
            Info(ftpiReply, QString::fromUtf8(chunk.constData() + reported, chunk.size() - reported));
            if (alive.expired())
                return;
        }
        if (m_wire.ReplyBuffer.size() > MaxReplyLine || end > MaxReplyLine) {
            // A line without end is not a reply; holding it would let a
            // server grow this buffer without limit.
            m_wire.ReplyBuffer.clear();
            m_errorText = QStringLiteral("Reply line too long");
            Fail(ftpeUnexpectedReply);
            return;
        }
        // Less than a full buffer: the socket had no more. Its notification
        // (level-triggered, armed again by Receive) tells of the next bytes,
        // so the read that would only find nothing is spared.
        if (received < BlockSize)
            return;
    }
}

bool TMFtp::TakeReplyLine(const QString &line)
{
    // Lines of a reply kept for the handlers that read them all (FEAT);
    // bounded, as a server could send lines for ever.
    constexpr qsizetype MaxReplyLines = 1000;
    if (line.isEmpty())
        return false;
    if (m_wire.MultiLine && line.left(4) != m_wire.MultiLineCode + QLatin1Char(' ')) {
        if (m_wire.ReplyLines.size() < MaxReplyLines)
            m_wire.ReplyLines << line;
        return false;
    }
    if (line.size() >= 4 && line.at(3) == QLatin1Char('-')) {
        m_wire.MultiLine = true;
        m_wire.MultiLineCode = line.left(3);
        m_wire.ReplyLines = QStringList{line};
        return false;
    }
    if (!m_wire.MultiLine)
        m_wire.ReplyLines.clear();
    m_wire.ReplyLines << line;
    m_wire.MultiLine = false;
    return true;
}

void TMFtp::SetState(FtpState next)
{
    if (next == m_state)
        return;
    if (m_stateTrace)
        m_stateTrace(FtpStateName(m_state) + QStringLiteral(" -> ") + FtpStateName(next));
    else if (StateTraceFromEnvironment())
        std::fprintf(stderr, "ftp state: %s -> %s\n", qPrintable(FtpStateName(m_state)),
                     qPrintable(FtpStateName(next)));
    m_state = next;
}

bool TMFtp::StateTraceFromEnvironment()
{
    static const bool on = qEnvironmentVariableIntValue("SITEWARD_FTP_TRACE") != 0;
    return on;
}

void TMFtp::MadeUp(FtpState state, const char *reply)
{
    SetState(state);
    Dispatch(QString::fromLatin1(reply));
}

void TMFtp::Dispatch(const QString &reply)
{
    // After an ABOR the server owes one reply more than the aborted command
    // needs; it is taken here so it cannot answer the next command.
    if (m_abort.RepliesOwed > 0 && !reply.startsWith(QLatin1Char('1'))) {
        if (m_abort.TransferReplyOwed) {
            m_abort.TransferReplyOwed = false;
        } else {
            --m_abort.RepliesOwed;
            if (m_abort.RepliesOwed == 0) {
                m_heldReleaseTimer.stop();
                ReleaseHeldCommands();
            }
            return;
        }
    }
    switch (FtpStateGroupOf(m_state)) {
    case FtpStateGroup::Login:
        HandleLoginReply(reply);
        break;
    case FtpStateGroup::Command:
        HandleCommandReply(reply);
        break;
    case FtpStateGroup::Passive:
        HandlePassiveReply(reply);
        break;
    case FtpStateGroup::Listing:
        HandleListReply(reply);
        break;
    case FtpStateGroup::Download:
        HandleDownloadReply(reply);
        break;
    case FtpStateGroup::Upload:
        HandleUploadReply(reply);
        break;
    case FtpStateGroup::None:
        break; // idle: unsolicited replies are only traced
    }
}
