// Reply assembly on the control connection, the multi-line filter and the
// dispatch of a final reply line to the handler of the current state.

#include "ftp/tm_ftp.h"

#include <QTimer>

#include <cstdio>

void TMFtp::ControlRead()
{
    if (m_inReply || m_inControlRead)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_inControlRead = true;
    m_rearmAfterRead = false;
    ControlReadReplies();
    if (alive.expired())
        return;
    m_inControlRead = false;
    if (!m_rearmAfterRead)
        return;
    m_rearmAfterRead = false;
    // The socket ends the countdown right after this handler; a command sent
    // from a reply handler gets it back then, unless its reply came first.
    const quint64 seen = m_replyChunks;
    QTimer::singleShot(0, this, [this, seen] {
        if (seen == m_replyChunks && m_state != FtpState::Idle && m_control.SocketConnected
            && !m_control.CountdownRunning() && m_control.TimeOutConnect > 0)
            m_control.SetTimeOut(m_control.TimeOutConnect);
    });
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
        Info(ftpiReply, QString::fromUtf8(chunk));
        if (alive.expired())
            return;
        if (chunk.isEmpty())
            return;
        ++m_replyChunks;
        m_replyBuffer += chunk;
        qsizetype end;
        while ((end = m_replyBuffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_replyBuffer.left(end);
            m_replyBuffer.remove(0, end + 2);
            if (line.size() > MaxReplyLine)
                break;
            m_inReply = true;
            FilterReplyLine(QString::fromUtf8(line));
            if (alive.expired())
                return;
            m_inReply = false;
            // A reply that ended the connection leaves the rest unread.
            if (!m_control.SocketConnected)
                return;
        }
        if (m_replyBuffer.size() > MaxReplyLine || end > MaxReplyLine) {
            // A line without end is not a reply; holding it would let a
            // server grow this buffer without limit.
            m_replyBuffer.clear();
            m_errorText = QStringLiteral("Reply line too long");
            Fail(ftpeUnexpectedReply);
            return;
        }
    }
}

void TMFtp::FilterReplyLine(const QString &line)
{
    if (line.isEmpty())
        return;
    if (m_multiLine && line.left(4) != m_multiLineCode + QLatin1Char(' '))
        return;
    if (line.size() >= 4 && line.at(3) == QLatin1Char('-')) {
        m_multiLine = true;
        m_multiLineCode = line.left(3);
        return;
    }
    m_multiLine = false;
    Dispatch(line);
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
