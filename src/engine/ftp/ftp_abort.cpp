// Abort: a connect or login is dropped; a transfer is interrupted on the
// control connection with Telnet IP, an urgent Data Mark and ABOR.

#include "ftp/tm_ftp.h"

void TMFtp::Abort()
{
    if (m_queued.Start) {
        // Nothing of it went out yet: it starts and is aborted at once.
        m_queued.AbortWhenStarted = true;
        return;
    }
    if (m_pendingEvent >= peIndexFileReceived && m_pendingEvent <= peListingDone) {
        m_abort.Requested = m_busy;
        AbortTransfer();
        return;
    }
    if (m_busy && m_loggedIn && m_pendingEvent != peNone) {
        // A command of its own cannot be stopped: its reply ends it, and
        // what is requested meanwhile waits for that.
        m_abort.Requested = true;
        return;
    }
    if ((m_pendingEvent == peNone || m_pendingEvent == peLoggedIn) && !m_loggedIn) {
        m_connect.RetryCounter = -1;
        m_connect.CancelRetry = true;
        const bool waitingToRetry = m_retryTimer.isActive();
        m_retryTimer.stop();
        std::weak_ptr<bool> alive = m_alive;
        m_control.Close();
        if (alive.expired())
            return;
        if (OnAborted)
            OnAborted(this);
        if (waitingToRetry && !alive.expired()) {
            m_connect.Retrying = false;
            ConnectionLost();
        }
    }
}

void TMFtp::AbortTransfer()
{
    if (m_transfer.Stop)
        return;
    m_transfer.Stop = true;
    // Cut off before its data was all in: whatever single reply a server
    // gives the ABOR, this is not a whole copy.
    if (!m_transfer.DataDone)
        m_succeeded = false;
    if (!m_control.SocketConnected)
        return;
    if (m_abort.RepliesOwed > 0) {
        // An earlier ABOR is still unanswered, so every command of this
        // transfer is still held back: nothing went out, nothing to abort.
        m_abort.Held.clear();
        CloseDataSockets();
        CloseLocalFile();
        m_succeeded = false;
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    // The transfer command's own final reply may still be due; the reply
    // to ABOR comes after it and must not be taken for the next command's.
    m_abort.TransferReplyOwed = !m_transfer.ReplyDone && !m_operationFinished;
    // A command that went ahead of the state machine is answered before the
    // ABOR; its reply is dropped like the ABOR's, and the state machine
    // sends it again should it still need it.
    const int aheadReplies = TakeSentAhead();
    if (!m_control.TlsActive()) {
        SendRaw(QByteArray("\xff\xf4", 2), false);
        SendRaw(QByteArray("\xff\xf2", 2), true);
    }
    SendCommand(QStringLiteral("ABOR"), m_state);
    m_abort.RepliesOwed = 1 + aheadReplies;
    m_heldReleaseTimer.start();
    if (m_control.TlsActive() && (m_transfer.Role == DataRole::Download || m_transfer.Role == DataRole::Listing)) {
        // Without the urgent signal a server reads ABOR only once the
        // transfer is over: the data stops being taken instead, from the
        // event loop (this may run inside a progress handler), and the
        // server's failed send ends the transfer.
        std::weak_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (!alive.expired() && m_transfer.Stop && m_data.HandleValid())
                    m_data.Close();
            },
            Qt::QueuedConnection);
    }
    // No Data Mark follows ABOR as plain data: servers read it as the start
    // of the next command line, which then fails as an unknown command.
}

void TMFtp::SendRaw(const QByteArray &bytes, bool urgent)
{
    if (!urgent) {
        m_wire.OutBuffer += bytes;
        FlushControl();
        return;
    }
    FlushControl();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int sent = m_control.SendUrgent(bytes.constData() + done, int(bytes.size() - done));
        if (CheckSocketError() || sent <= 0)
            return;
        done += sent;
    }
}
