// Connect attempts, host lookup, retries and the connect/greeting time-out.

#include "ftp/tm_ftp.h"

void TMFtp::Connect()
{
    m_retryCounter = m_retries;
    m_busy = false;
    m_loggedIn = false;
    ConnectAttempt();
}

void TMFtp::ConnectAttempt()
{
    m_retrying = false;
    if (m_busy) {
        Info(ftpiBusy);
        return;
    }
    // A retry after a failure before the greeting still has the proxy as
    // Server; the real target comes back first.
    if (m_proxyInUse) {
        SetServer(m_savedServer);
        m_port = m_savedPort;
        m_proxyInUse = false;
    }
    SetState(FtpState::Greeting);
    m_control.LastError = 0;
    m_currentDirectory.clear();
    m_multiLineCode.clear();
    m_lastErrorCode = ftpeNone;
    m_succeeded = true;
    m_multiLine = false;
    m_keepAlive = {};
    m_queued = {};
    m_abort.Requested = false;
    m_sizeAllowed = true;
    m_rmdRecursiveAllowed = true;
    m_lastType.clear();
    m_replyBuffer.clear();
    m_outBuffer.clear();
    m_abort.RepliesOwed = 0;
    m_abort.TransferReplyOwed = false;
    m_abort.Held.clear();
    m_heldReleaseTimer.stop();
    m_operationFinished = false;
    m_retryCounter -= 1;
    m_control.Recreate();

    if (m_proxyServer.trimmed().isEmpty()) {
        m_proxyType = proxyNone;
    } else if (m_proxyType != proxyNone) {
        m_savedServer = m_server;
        m_savedPort = m_port;
        m_proxyInUse = true;
        SetServer(m_proxyServer);
        m_port = quint16(m_proxyPort);
    }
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
        m_port = 21;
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
    if (CheckSocketError())
        return;
    SetState(FtpState::Greeting);
    Info(ftpiConnected, m_control.NumericAddress);
    m_ftpConnected = true;
    m_replyBuffer.clear();
    m_inReply = false;
}

void TMFtp::ControlDisconnected()
{
    m_ftpConnected = false;
    if (m_retrying)
        return;
    if (!m_loggedIn && m_retryCounter >= 0 && m_lastErrorCode != ftpeNone) {
        Info(ftpiRetrying, QStringLiteral("Retrying..."));
        m_retrying = true;
        m_cancelRetry = false;
        // Even without a pause the next attempt starts from the event loop,
        // not from inside the handler that lost the connection.
        m_retryTimer.start(int(m_retryInterval) * 1000);
        return;
    }
    ConnectionLost();
}

void TMFtp::RetryWaitOver()
{
    if (m_cancelRetry) {
        m_retrying = false;
        ConnectionLost();
        return;
    }
    ConnectAttempt();
}

void TMFtp::ConnectionLost()
{
    m_ftpConnected = false;
    SetState(FtpState::Idle);
    m_outBuffer.clear();
    m_abort.Held.clear();
    m_abort.RepliesOwed = 0;
    m_abort.TransferReplyOwed = false;
    m_heldReleaseTimer.stop();
    // What waited for the session goes with it; the owner hears of the end.
    m_keepAlive.InFlight = false;
    m_queued = {};
    m_abort.Requested = false;
    if (m_proxyInUse) {
        SetServer(m_savedServer);
        m_port = m_savedPort;
        m_proxyInUse = false;
    }
    // A transfer cut off with its control connection leaves nothing open.
    m_operationFinished = true;
    m_uploadRunning = false;
    if (m_dataRole != DataRole::None || m_data.HandleValid() || m_listen.HandleValid()) {
        m_succeeded = false;
        CloseDataSockets();
    }
    CloseLocalFile();
    // The completion of a cut-off download is dropped below, so its leftovers
    // are tidied here: an empty file it created, a partial index copy.
    if (m_pendingEvent == peFileReceived || m_pendingEvent == peIndexFileReceived) {
        m_succeeded = false;
        DropEmptyFailedDownload();
        if (m_pendingEvent == peIndexFileReceived && !m_indexFile.isEmpty()) {
            QFile::remove(m_indexFile);
            m_indexFile.clear();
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
