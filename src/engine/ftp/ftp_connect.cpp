// Connect attempts, host lookup, retries and the connect/greeting time-out.

#include "ftp/tm_ftp.h"

void TMFtp::Connect()
{
    m_connect.RetryCounter = m_retries;
    m_busy = false;
    m_loggedIn = false;
    ConnectAttempt();
}

void TMFtp::ConnectAttempt()
{
    m_connect.Retrying = false;
    if (m_busy) {
        Info(ftpiBusy);
        return;
    }
    if (TlsRefusedWithProxy())
        return;
    // A retry after a failure before the greeting still has the proxy as
    // Server; the real target comes back first.
    if (m_proxy.InUse) {
        SetServer(m_proxy.SavedServer);
        m_port = m_proxy.SavedPort;
        m_proxy.InUse = false;
    }
    SetState(FtpState::Greeting);
    m_control.LastError = 0;
    m_currentDirectory.clear();
    m_wire.MultiLineCode.clear();
    m_lastErrorCode = ftpeNone;
    m_succeeded = true;
    m_wire.MultiLine = false;
    m_keepAlive = {};
    m_queued = {};
    m_abort.Requested = false;
    m_abilities.SizeAllowed = true;
    m_abilities.RmdRecursiveAllowed = true;
    m_abilities.LastType.clear();
    m_features = {};
    m_epsvRefused = false;
    ForgetTlsSession();
    m_wire.ReplyBuffer.clear();
    m_wire.OutBuffer.clear();
    TakeSentAhead();
    m_abort.RepliesOwed = 0;
    m_abort.TransferReplyOwed = false;
    m_abort.Held.clear();
    m_heldReleaseTimer.stop();
    m_operationFinished = false;
    m_connect.RetryCounter -= 1;
    m_control.Recreate();

    if (m_proxy.Server.trimmed().isEmpty()) {
        m_proxy.Type = proxyNone;
    } else if (m_proxy.Type != proxyNone) {
        m_proxy.SavedServer = m_server;
        m_proxy.SavedPort = m_port;
        m_proxy.InUse = true;
        SetServer(m_proxy.Server);
        m_port = quint16(m_proxy.Port);
    }
    m_abilities.SendAhead = !m_proxy.InUse;
    if (m_server.isEmpty()) {
        QString answer = m_server;
        Ask(niServer, answer);
        answer = answer.trimmed();
        if (answer.isEmpty()) {
            Error(ftpeNoServer);
            PostReady();
            return;
        }
        SetServer(answer);
    }
    if (m_port == 0)
        m_port = m_tls.Mode == tlsImplicit ? 990 : 21;
    if (!m_control.NumericAddress.isEmpty()) {
        m_control.SetAddress(m_control.NumericAddress);
        m_control.SetPort(m_port);
        m_control.Connect();
    } else {
        Info(ftpiResolving, m_control.HostName);
        m_control.Resolve(m_control.HostName);
    }
    CheckSocketError();
}

void TMFtp::ControlLookupDone()
{
    if (CheckSocketError())
        return;
    m_control.UseResolvedAddress();
    m_control.SetPort(m_port);
    m_control.NumericAddress = m_control.AddressText();
    Info(ftpiResolved, m_control.NumericAddress);
    m_control.Connect();
    CheckSocketError();
}

void TMFtp::ControlConnected()
{
    if (m_control.LastError != 0 && !m_control.HostName.isEmpty() && m_control.UseNextResolvedAddress()) {
        // The name has more addresses: the next one, in the resolver's order.
        m_control.NumericAddress = m_control.AddressText();
        Info(ftpiResolved, m_control.NumericAddress);
        m_control.Recreate();
        m_control.Connect();
        CheckSocketError();
        return;
    }
    if (CheckSocketError())
        return;
    SetState(FtpState::Greeting);
    Info(ftpiConnected, m_control.NumericAddress);
    m_ftpConnected = true;
    m_wire.ReplyBuffer.clear();
    m_wire.InReply = false;
    if (m_tls.Mode == tlsImplicit)
        StartControlTls();
}

void TMFtp::ControlDisconnected()
{
    m_ftpConnected = false;
    if (m_connect.Retrying)
        return;
    if (!m_loggedIn && m_connect.RetryCounter >= 0 && m_lastErrorCode != ftpeNone) {
        Info(ftpiRetrying, QStringLiteral("Retrying..."));
        m_connect.Retrying = true;
        m_connect.CancelRetry = false;
        // Even without a pause the next attempt starts from the event loop,
        // not from inside the handler that lost the connection.
        m_retryTimer.start(int(m_retryInterval) * 1000);
        return;
    }
    ConnectionLost();
}

void TMFtp::RetryWaitOver()
{
    if (m_connect.CancelRetry) {
        m_connect.Retrying = false;
        ConnectionLost();
        return;
    }
    ConnectAttempt();
}

void TMFtp::ConnectionLost()
{
    m_ftpConnected = false;
    SetState(FtpState::Idle);
    m_wire.OutBuffer.clear();
    TakeSentAhead();
    m_abort.Held.clear();
    m_abort.RepliesOwed = 0;
    m_abort.TransferReplyOwed = false;
    m_heldReleaseTimer.stop();
    // What waited for the session goes with it; the owner hears of the end.
    m_keepAlive.InFlight = false;
    m_queued = {};
    m_abort.Requested = false;
    if (m_proxy.InUse) {
        SetServer(m_proxy.SavedServer);
        m_port = m_proxy.SavedPort;
        m_proxy.InUse = false;
    }
    // A transfer cut off with its control connection leaves nothing open.
    m_operationFinished = true;
    m_upload.Running = false;
    if (m_transfer.Role != DataRole::None || m_data.HandleValid() || m_listen.HandleValid()) {
        m_succeeded = false;
        CloseDataSockets();
    }
    CloseLocalFile();
    // The completion of a cut-off download is dropped below, so its leftovers
    // are tidied here: an empty file it created, a partial index copy.
    if (m_pendingEvent == peFileReceived || m_pendingEvent == peIndexFileReceived) {
        m_succeeded = false;
        DropEmptyFailedDownload();
        if (m_pendingEvent == peIndexFileReceived && !m_listing.IndexFile.isEmpty()) {
            QFile::remove(m_listing.IndexFile);
            m_listing.IndexFile.clear();
        }
    }
    Info(ftpiNotConnected, QString::fromLatin1(kTextDisconnected));
    m_control.PostMessage(QuitMessage);
    m_pendingEvent = peNone;
    PostReady();
}

void TMFtp::ControlTimedOut()
{
    m_errorText = QStringLiteral("Connection timed out");
    Fail(ftpeTimedOut);
}
