// TYPE, PASV and PORT, and the events of the data connection, which are
// routed to the listing, download or upload handlers by the running role.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "ftp/socket_errors.h"

void TMFtp::SetType(const QString &type, FtpState nextState, const QString &ahead)
{
    if (type == m_abilities.LastType) {
        MadeUp(nextState, "299");
        return;
    }
    m_abilities.LastType = type;
    if (BufferCommand(QStringLiteral("TYPE ") + type, nextState))
        SendAhead(ahead);
}

QString TMFtp::DataSetupCommand() const
{
    // Active mode opens a listener first, which waits for the TYPE reply.
    if (!m_passive)
        return QString();
    return UseEpsv() ? QStringLiteral("EPSV") : QStringLiteral("PASV");
}

void TMFtp::SetupDataConnection(FtpState continueState)
{
    if (m_passive) {
        m_statePasv = continueState;
        if (UseEpsv())
            SendCommand(QStringLiteral("EPSV"), FtpState::Epsv);
        else
            SendCommand(QStringLiteral("PASV"), FtpState::Pasv);
        return;
    }
    m_listen.Close();
    m_listen.SetAddress(m_control.LocalAddress());
    m_listen.SetPort(0);
    m_listen.CreateSocket();
    if (m_listen.LastError == 0)
        m_listen.Listen();
    const quint16 port = m_listen.LastError == 0 ? m_listen.LocalPort() : 0;
    if (m_listen.LastError != 0 || port == 0) {
        m_errorText = MapSocketError(m_listen.LastError ? m_listen.LastError
                                                        : quint16(SocketError::InvalidArgument)).Text;
        Fail(ftpeDataConnection);
        return;
    }
    if (m_control.TargetIsIPv6())
        SendCommand(QStringLiteral("EPRT ") + EprtArgument(m_listen.LocalAddress(), port), continueState);
    else
        SendCommand(QStringLiteral("PORT ") + PortArgument(m_listen.LocalAddress(), port), continueState);
}

bool TMFtp::UseEpsv() const
{
    // PASV cannot name an IPv6 port; over IPv4 EPSV only where FEAT lists it.
    return m_control.TargetIsIPv6() || (m_features.Epsv && !m_epsvRefused);
}

void TMFtp::HandleEpsvReply(const QString &reply)
{
    if (!reply.startsWith(QLatin1Char('2'))) {
        if (m_control.TargetIsIPv6()) {
            Fail(ftpeUnexpectedReply);
            return;
        }
        // Listed but refused: PASV now and for the rest of the session.
        m_epsvRefused = true;
        SendCommand(QStringLiteral("PASV"), FtpState::Pasv);
        return;
    }
    const std::optional<quint16> port = ParseEpsvReply(reply);
    if (!port) {
        m_errorText = QStringLiteral("Invalid extended passive mode reply");
        Fail(ftpeUnexpectedReply);
        return;
    }
    ConnectDataTo(*port);
}

void TMFtp::HandlePassiveReply(const QString &reply)
{
    if (m_state == FtpState::Epsv) {
        HandleEpsvReply(reply);
        return;
    }
    if (!reply.startsWith(QLatin1Char('2'))) {
        Fail(ftpeUnexpectedReply);
        m_succeeded = false;
        return;
    }
    const TMFtpPassiveTarget target = ParsePassiveReply(reply);
    if (!target.Valid) {
        m_errorText = QStringLiteral("Invalid passive mode reply");
        Fail(ftpeUnexpectedReply);
        return;
    }
    // The reply's address is not trusted: a server behind NAT names one it
    // cannot be reached on, a hostile one could point at a third host.
    ConnectDataTo(target.Port);
}

void TMFtp::ConnectDataTo(quint16 port)
{
    ResetDataSocket();
    m_data.SetTargetOf(m_control);
    m_data.SetPort(port);
    m_data.Connect();
    if (m_data.LastError != 0) {
        m_errorText = MapSocketError(m_data.LastError).Text;
        Fail(ftpeDataConnection);
        return;
    }
    MadeUp(m_statePasv, "299");
}

bool TMFtp::DataSocketFailed()
{
    const quint16 error = m_data.LastError;
    if (error == 0)
        return false;
    if (m_transfer.Stop || error == SocketError::NotASocket)
        return true;
    m_errorText = MapSocketError(error).Text;
    Fail(ftpeDataConnection);
    return true;
}

void TMFtp::DataOpened()
{
    if (DataSocketFailed())
        return;
    m_transfer.BytesTransferred = 0;
    if (!m_transfer.Stop)
        m_succeeded = true;
    DataProgress();
    m_transfer.StartTick.start();
    m_transfer.Time = 0;
    m_listing.Partial.clear();
    if (m_tls.DataProtected)
        StartDataTls();
}

void TMFtp::ListenerAccept()
{
    ResetDataSocket();
    m_data.Accept(m_listen);
    if (m_data.LastError != 0) {
        if (!m_transfer.Stop) {
            m_errorText = MapSocketError(m_data.LastError).Text;
            Fail(ftpeDataConnection);
        }
        return;
    }
    // One data connection per transfer: nobody else gets in after it.
    m_listen.Close();
    DataOpened();
    if (m_transfer.Role == DataRole::Upload) {
        // Some servers connect as soon as PORT is taken, even before its
        // reply, and long before STOR; the upload role is set before PORT
        // goes out, so this is remembered and the file goes out once STOR
        // is answered with 1xx.
        m_upload.Writable = true;
        if (m_upload.Accepted)
            StartUploadLoop();
    }
}

void TMFtp::ResetDataSocket()
{
    // A leftover handle from an earlier transfer goes without running the
    // close handlers of the transfer that is starting.
    auto handler = std::move(m_data.OnDisconnect);
    m_data.OnDisconnect = nullptr;
    m_data.Close();
    m_data.OnDisconnect = std::move(handler);
}

void TMFtp::CloseDataSockets()
{
    StopDataWatch();
    m_data.Close();
    m_listen.Close();
}

void TMFtp::DataRead()
{
    switch (m_transfer.Role) {
    case DataRole::Listing:
        ListingRead();
        break;
    case DataRole::Download:
        FileRead();
        break;
    default: {
        // Nothing is expected here; drain so the socket does not report again.
        char buffer[BlockSize];
        m_data.Receive(buffer, BlockSize);
        break;
    }
    }
}

void TMFtp::DataClosed()
{
    const DataRole role = m_transfer.Role;
    // A connection reset is a failure of the data connection, not its end:
    // what came before it may be only part of the data.
    if (role != DataRole::None && DataSocketFailed())
        return;
    switch (role) {
    case DataRole::Listing:
        ListingClosed();
        break;
    case DataRole::Download:
    case DataRole::Upload:
        FileClosed();
        break;
    default:
        break;
    }
}

void TMFtp::DataWritable()
{
    if (m_transfer.Role != DataRole::Upload)
        return;
    m_upload.Writable = true;
    if (m_upload.Running)
        UploadBlocks();
    else if (m_upload.Accepted)
        StartUploadLoop();
}

void TMFtp::DataSideDone()
{
    m_transfer.DataDone = true;
    if (m_transfer.ReplyDone) {
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    // The data is over; a server that then never sends its final reply
    // must not leave the operation waiting for ever.
    if (!m_operationFinished && m_state != FtpState::Idle)
        ArmReplyCountdown();
}

void TMFtp::UpdateTransferTime()
{
    m_transfer.Time = m_transfer.StartTick.isValid() ? m_transfer.StartTick.elapsed() : 0;
}

int TMFtp::DataIdleLimit() const
{
    if (m_dataTimeOut > 0)
        return m_dataTimeOut;
    if (m_control.TimeOutConnect <= 0)
        return 0;
    return qMax(m_control.TimeOutConnect, 30);
}

void TMFtp::StartDataWatch()
{
    // The control connection's countdown ends with the 1xx reply, and a data
    // connection that is open but silent raises no event at all: without
    // this watch a stalled transfer would wait for ever.
    const int limit = DataIdleLimit();
    if (limit <= 0)
        return;
    DataProgress();
    m_dataWatchTimer.start(qBound(100, limit * 250, 1000));
}

void TMFtp::StopDataWatch()
{
    m_dataWatchTimer.stop();
}

void TMFtp::DataWatchTick()
{
    const int limit = DataIdleLimit();
    if (limit <= 0 || m_operationFinished || !m_busy) {
        StopDataWatch();
        return;
    }
    if (m_dataIdle.elapsed() < qint64(limit) * 1000)
        return;
    StopDataWatch();
    if (m_transfer.Stop) {
        // Aborted: the ABOR replies end the operation, the data just goes.
        CloseDataSockets();
        return;
    }
    m_errorText = QStringLiteral("Connection timed out");
    Fail(ftpeTimedOut);
}
