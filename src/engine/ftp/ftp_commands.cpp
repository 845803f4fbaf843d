// Sending command lines, the remote file commands (MKD, RMD, DELE, RNFR/RNTO,
// QUIT) and the keep-alive NOOP.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "util/line_text.h"

#include <utility>

void TMFtp::SendCommand(const QString &line, FtpState nextState)
{
    if (BufferCommand(line, nextState))
        FlushControl();
}

bool TMFtp::BufferCommand(const QString &line, FtpState nextState)
{
    if (HasLineBreakCharacters(line)) {
        // Last line of defence: operations check their names first, but a
        // login value or the file mask could still carry a line break.
        m_errorText = QStringLiteral("Refused to send a command that contains CR, LF or NUL");
        m_connect.RetryCounter = -1;
        Fail(ftpeInternalError);
        return false;
    }
    // The line with CR LF is written into the buffer the last command's
    // used, held here while the trace's handlers run.
    QString full = std::move(m_wire.CommandText);
    SetLineWithCrLf(full, line);
    if (!m_wire.SentAhead.isEmpty()) {
        if (m_wire.SentAhead.constFirst() == line) {
            // Its bytes are on their way: only its trace and state are due.
            m_wire.SentAhead.removeFirst();
            Info(ftpiCommand, MaskedCommandTrace(full));
            m_wire.CommandText = std::move(full);
            SetState(nextState);
            ArmReplyCountdown();
            if (m_wire.AheadUnsent > 0)
                FlushAhead();
            return false;
        }
        // The state machine went another way: the replies to what went
        // ahead are still to come and are dropped; this command waits.
        const int owed = TakeSentAhead();
        if (owed > 0) {
            m_abort.RepliesOwed += owed;
            m_heldReleaseTimer.start();
        }
    }
    if (m_abort.RepliesOwed > 0) {
        m_abort.Held.append({line, nextState});
        return false;
    }
    Info(ftpiCommand, MaskedCommandTrace(full));
    AppendUtf8(m_wire.OutBuffer, full);
    m_wire.CommandText = std::move(full);
    SetState(nextState);
    // A server that never answers must not keep the operation waiting for
    // ever: the reply (any byte of it) has the connect time-out to come.
    ArmReplyCountdown();
    return true;
}

bool TMFtp::CanSendAhead() const
{
    return m_abilities.SendAhead && m_control.SocketConnected && m_abort.RepliesOwed == 0;
}

void TMFtp::SendAhead(const QString &line)
{
    if (line.isEmpty() || HasLineBreakCharacters(line) || !CanSendAhead()) {
        FlushControl();
        return;
    }
    m_wire.SentAhead.append(line);
    m_wire.AheadOut += (line + QStringLiteral("\r\n")).toUtf8();
    ++m_wire.AheadUnsent;
    if (m_wire.AheadFlushPosted)
        return;
    m_wire.AheadFlushPosted = true;
    const quint64 generation = ++m_wire.AheadFlushGeneration;
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive, generation] {
            if (alive.expired() || generation != m_wire.AheadFlushGeneration)
                return;
            SendAheadNow();
        },
        Qt::QueuedConnection);
}

void TMFtp::SendAheadNow()
{
    if (!m_wire.AheadFlushPosted)
        return;
    m_wire.AheadFlushPosted = false;
    FlushAhead();
}

void TMFtp::FlushAhead()
{
    m_wire.OutBuffer += m_wire.AheadOut;
    m_wire.AheadOut.clear();
    m_wire.AheadUnsent = 0;
    if (m_control.SocketConnected)
        FlushControl();
}

int TMFtp::TakeSentAhead()
{
    const int owed = int(m_wire.SentAhead.size()) - m_wire.AheadUnsent;
    m_wire.SentAhead.clear();
    m_wire.AheadOut.clear();
    m_wire.AheadUnsent = 0;
    return owed;
}

void TMFtp::ArmReplyCountdown()
{
    if (!m_control.SocketConnected || m_control.TimeOutConnect <= 0)
        return;
    m_control.SetTimeOut(m_control.TimeOutConnect);
    // A command sent in answer to a reply is armed inside ControlRead,
    // which makes sure afterwards that the countdown still runs.
    if (m_wire.InControlRead)
        m_wire.RearmAfterRead = true;
}

void TMFtp::FlushControl()
{
    while (!m_wire.OutBuffer.isEmpty()) {
        const int sent = m_control.Send(m_wire.OutBuffer.constData(), int(m_wire.OutBuffer.size()));
        if (CheckSocketError())
            return;
        if (sent <= 0)
            return; // the rest goes when the socket is writable again
        m_wire.OutBuffer.remove(0, sent);
    }
}

void TMFtp::ReleaseHeldCommands()
{
    const QList<HeldCommand> held = std::move(m_abort.Held);
    m_abort.Held.clear();
    for (const HeldCommand &command : held) {
        if (m_abort.RepliesOwed > 0 || !m_control.SocketConnected)
            break;
        SendCommand(command.line, command.nextState);
    }
}

void TMFtp::Quit()
{
    if (QueueOperation([this] { Quit(); }))
        return;
    if (!BeginOperation())
        return;
    SendCommand(QStringLiteral("QUIT"), FtpState::Quit);
}

void TMFtp::MakeDirectory(const QString &name)
{
    if (QueueOperation([this, name] { MakeDirectory(name); }))
        return;
    if (!BeginOperation())
        return;
    m_pendingEvent = peDirectoryCreated;
    if (!CheckName(name))
        return;
    SendCommand(QStringLiteral("MKD ") + name, FtpState::SimpleCommand);
}

void TMFtp::RemoveDirectory(const QString &name)
{
    if (!name.isEmpty() && QueueOperation([this, name] { RemoveDirectory(name); }))
        return;
    if (name.isEmpty() || !BeginOperation())
        return;
    m_pendingEvent = peDirectoryDeleted;
    if (!CheckName(name))
        return;
    m_command.RmdName = name;
    SendCommand(QStringLiteral("RMD ") + name, FtpState::RemoveDirectory);
}

void TMFtp::DeleteFile(const QString &name)
{
    if (!name.isEmpty() && QueueOperation([this, name] { DeleteFile(name); }))
        return;
    if (name.isEmpty() || !BeginOperation())
        return;
    m_pendingEvent = peFileDeleted;
    if (!CheckName(name))
        return;
    SendCommand(QStringLiteral("DELE ") + name, FtpState::SimpleCommand);
}

void TMFtp::Rename(const QString &oldName, const QString &newName)
{
    if (!oldName.isEmpty() && oldName != newName
        && QueueOperation([this, oldName, newName] { Rename(oldName, newName); }))
        return;
    if (oldName.isEmpty() || oldName == newName || !BeginOperation())
        return;
    m_pendingEvent = peFileRenamed;
    if (!CheckName(oldName) || !CheckName(newName))
        return;
    m_command.RenameTarget = newName;
    SendCommand(QStringLiteral("RNFR ") + oldName, FtpState::RenameFrom);
}

void TMFtp::HandleCommandReply(const QString &reply)
{
    const QChar kind = reply.isEmpty() ? QChar() : reply.at(0);
    const bool ok = kind == QLatin1Char('2');
    switch (m_state) {
    case FtpState::SimpleCommand: // MKD, DELE
        SetState(FtpState::Idle);
        if (!ok) {
            Info(ftpiAccessDenied);
            m_succeeded = false;
            // A short pause before the refusal is announced, so a caller
            // that retries at once does not hammer the server.
            QTimer::singleShot(500, this, [this] { FinishOperation(); });
            return;
        }
        FinishOperation();
        break;
    case FtpState::RemoveDirectory:
        if (!ok && m_abilities.RmdRecursiveAllowed)
            SendCommand(QStringLiteral("RMD -r ") + m_command.RmdName, FtpState::RemoveDirectoryRecursive);
        else
            EndCommand(ok);
        break;
    case FtpState::RemoveDirectoryRecursive:
        if (reply.startsWith(QLatin1String("50")))
            m_abilities.RmdRecursiveAllowed = false;
        EndCommand(ok);
        break;
    case FtpState::RenameFrom:
        if (kind == QLatin1Char('3'))
            SendCommand(QStringLiteral("RNTO ") + m_command.RenameTarget, FtpState::RenameTo);
        else
            EndCommand(false);
        break;
    case FtpState::RenameTo:
        EndCommand(ok);
        break;
    case FtpState::Quit:
        QuitReply(ok);
        break;
    case FtpState::KeepAliveNoop:
        KeepAliveReply(reply);
        break;
    default:
        break;
    }
}

void TMFtp::EndCommand(bool ok)
{
    if (!ok) {
        Info(ftpiAccessDenied);
        m_succeeded = false;
    }
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::QuitReply(bool ok)
{
    m_loggedIn = false;
    SetState(FtpState::Idle);
    if (!ok) {
        Fail(ftpeNone);
        return;
    }
    // The session is over either way; a server slow to hang up must not
    // keep the component waiting for it.
    m_control.Close();
}
