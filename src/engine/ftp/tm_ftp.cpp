#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "ftp/listing_cache.h"
#include "ftp/socket_errors.h"

#include <QFileInfo>

#include <openssl/ssl.h>

TMFtp::TMFtp(QObject *parent)
    : QObject(parent)
    , m_cacheDirectory(TMFtpListingCache::DefaultDirectory())
{
    m_control.OnLookupDone = [this](TMSocket *) { ControlLookupDone(); };
    m_control.OnConnect = [this](TMSocket *) { ControlConnected(); };
    m_control.OnDisconnect = [this](TMSocket *) { ControlDisconnected(); };
    m_control.OnTimeOut = [this](TMSocket *) { ControlTimedOut(); };
    m_control.OnRead = [this](TMSocket *) { ControlRead(); };
    m_control.OnWrite = [this](TMSocket *) { FlushControl(); };
    m_control.OnTlsHandshake = [this](TMSocket *) { ControlTlsDone(); };
    m_data.OnTlsHandshake = [this](TMSocket *) { DataTlsDone(); };
    m_control.OnMessage = [this](TMSocket *, const TMSocketMessage &message) {
        OnControlMessage(message);
    };

    // A data connection's countdown covers the connect only; a running
    // upload receives nothing, so a countdown left running would cut it.
    m_data.EndCountdownOnConnect = true;
    m_data.OnConnect = [this](TMSocket *) { DataOpened(); };
    m_data.OnRead = [this](TMSocket *) { DataRead(); };
    m_data.OnWrite = [this](TMSocket *) { DataWritable(); };
    m_data.OnDisconnect = [this](TMSocket *) { DataClosed(); };
    m_data.OnTimeOut = [this](TMSocket *) {
        if (m_transfer.Stop) {
            m_data.Close();
            return;
        }
        m_errorText = QStringLiteral("Connection timed out");
        Fail(ftpeDataConnection);
    };
    m_listen.OnAccept = [this](TMSocket *) { ListenerAccept(); };

    m_keepAliveTimer.setInterval(30 * 1000);
    m_keepAliveTimer.OnTimeout = [this] { KeepAliveTick(); };
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { RetryWaitOver(); });
    m_dataWatchTimer.OnTimeout = [this] { DataWatchTick(); };
    m_heldReleaseTimer.setSingleShot(true);
    m_heldReleaseTimer.setInterval(5000);
    connect(&m_heldReleaseTimer, &QTimer::timeout, this, [this] {
        // The server never answered the ABOR: stop waiting for it.
        m_abort.RepliesOwed = 0;
        m_abort.TransferReplyOwed = false;
        ReleaseHeldCommands();
    });
}

TMFtp::~TMFtp()
{
    *m_alive = false;
    m_data.OnDisconnect = nullptr;
    m_control.OnDisconnect = nullptr;
    m_data.Close();
    m_listen.Close();
    m_control.Close();
    if (m_transfer.File.isOpen())
        m_transfer.File.close();
    ForgetTlsSession();
    SSL_CTX_free(m_tls.Context);
}

void TMFtp::SetServer(const QString &server)
{
    m_server = server.trimmed();
    m_control.Server = m_server;
    // Numeric: dotted IPv4 (starts with a digit, as always) or IPv6 (has a
    // colon, with or without brackets).
    const bool ipv6 = m_server.contains(QLatin1Char(':'));
    if (!m_server.isEmpty() && ((m_server.at(0) >= QLatin1Char('0') && m_server.at(0) <= QLatin1Char('9')) || ipv6)) {
        m_control.NumericAddress = m_server;
        m_control.HostName.clear();
    } else {
        m_control.HostName = m_server;
        m_control.NumericAddress.clear();
    }
}

void TMFtp::SetNoopInterval(quint16 seconds)
{
    m_keepAliveTimer.setInterval(int(seconds) * 1000);
    if (seconds == 0)
        m_keepAliveTimer.stop();
}

void TMFtp::SetTimeOutConnect(int seconds)
{
    m_control.TimeOutConnect = seconds;
    m_data.TimeOutConnect = seconds;
}

void TMFtp::Info(FtpInfo info, const QString &text)
{
    if (OnFtpInfo)
        OnFtpInfo(this, info, text.isEmpty() ? defaultFtpInfoText(info) : text);
}

void TMFtp::Error(FtpError error)
{
    if (OnFtpError)
        OnFtpError(this, error, m_errorText);
}

bool TMFtp::Ask(TMFtpInfoNeeded need, QString &value)
{
    if (!OnFtpNeedInfo)
        return false;
    OnFtpNeedInfo(this, need, value);
    return true;
}

bool TMFtp::BeginOperation()
{
    m_succeeded = false;
    if (!m_ftpConnected) {
        Info(ftpiNotConnected);
        return false;
    }
    if (m_busy) {
        Info(ftpiBusy);
        return false;
    }
    m_busy = true;
    m_operationFinished = false;
    if (OnFtpBusy)
        OnFtpBusy(this);
    m_succeeded = true;
    m_keepAliveTimer.stop();
    m_lastErrorCode = ftpeNone;
    return true;
}

bool TMFtp::CheckName(const QString &name)
{
    if (!HasLineBreakCharacters(name))
        return true;
    // A name with a line break would become a second command on the wire.
    m_errorText = QStringLiteral("Invalid name: it contains CR, LF or NUL");
    EndOperationWithError(ftpeNoRemoteFile);
    return false;
}

void TMFtp::PostReady()
{
    m_control.PostMessage(ReadyMessage);
}

void TMFtp::FinishOperation()
{
    // Data close and final reply can both end a transfer; only the first
    // ending counts, so the ready notification comes exactly once.
    if (m_operationFinished)
        return;
    m_operationFinished = true;
    PostReady();
}

void TMFtp::EndOperationWithError(FtpError error)
{
    m_succeeded = false;
    Error(error);
    FinishOperation();
}

void TMFtp::OnControlMessage(const TMSocketMessage &message)
{
    if (message.Msg == QuitMessage)
        HandleQuitNotification();
    else if (message.Msg == ReadyMessage)
        HandleReadyNotification();
}

void TMFtp::HandleQuitNotification()
{
    m_busy = false;
    m_keepAliveTimer.stop();
    m_loggedIn = false;
    if (OnFtpQuit)
        OnFtpQuit(this);
}

void TMFtp::HandleReadyNotification()
{
    std::weak_ptr<bool> alive = m_alive;
    m_busy = false;
    m_abort.Requested = false;
    if (m_keepAliveTimer.interval() > 0)
        m_keepAliveTimer.start();
    if (OnFtpReady)
        OnFtpReady(this);
    if (alive.expired())
        return;
    if (m_transfer.Stop) {
        CloseDataSockets();
        m_transfer.Stop = false;
    }
    const int event = m_pendingEvent;
    m_pendingEvent = peNone;
    RaiseCompletion(event);
    // An operation queued behind the aborted one starts after its end.
    if (!alive.expired())
        StartQueuedOperation();
    // Every handler of this ending has run: what the next operation sent
    // ahead need not wait for another turn of the event loop (an owner's
    // own Abort in a handler has already taken it back).
    if (!alive.expired())
        SendAheadNow();
}

void TMFtp::RaiseCompletion(int event)
{
    std::weak_ptr<bool> alive = m_alive;
    switch (event) {
    case peLoggedIn:
        m_loggedIn = true;
        if (OnLoggedIn)
            OnLoggedIn(this);
        break;
    case peDirectoryChanged:
        if (OnDirectoryChanged)
            OnDirectoryChanged(this);
        break;
    case peDirectoryCreated:
        if (OnDirectoryCreated)
            OnDirectoryCreated(this);
        break;
    case peDirectoryDeleted:
        if (OnDirectoryDeleted)
            OnDirectoryDeleted(this);
        break;
    case peFileDeleted:
        if (OnFileDeleted)
            OnFileDeleted(this);
        break;
    case peIndexFileReceived:
        DropEmptyFailedDownload();
        IndexFileReceived();
        break;
    case peFileReceived:
        DropEmptyFailedDownload();
        if (OnFileReceived)
            OnFileReceived(this);
        break;
    case peFileStored:
        if (OnFileStored)
            OnFileStored(this);
        break;
    case peListingDone:
        if (!m_listing.FromCache && m_succeeded)
            SaveListingCache();
        if (OnListingDone)
            OnListingDone(this);
        if (!alive.expired())
            ListingDoneFollowUp();
        break;
    case peFileRenamed:
        if (OnFileRenamed)
            OnFileRenamed(this);
        break;
    default:
        break;
    }
}

void TMFtp::DropEmptyFailedDownload()
{
    // A failed download must not leave behind an empty file it created
    // itself; a partly received one stays for a later resume.
    if (!m_succeeded && m_transfer.LocalFileCreated && !m_transfer.LocalFile.isEmpty()
        && QFileInfo(m_transfer.LocalFile).size() == 0)
        QFile::remove(m_transfer.LocalFile);
    m_transfer.LocalFileCreated = false;
}

void TMFtp::KeepAliveTick()
{
    if (!m_loggedIn || m_busy || !m_keepAlive.Allowed || !m_ftpConnected)
        return;
    m_busy = true;
    m_keepAlive.InFlight = true;
    SendCommand(QStringLiteral("NOOP"), FtpState::KeepAliveNoop);
}

void TMFtp::KeepAliveReply(const QString &reply)
{
    if (reply.startsWith(QLatin1String("50")))
        m_keepAlive.Allowed = false;
    m_keepAlive.InFlight = false;
    m_busy = false;
    SetState(FtpState::Idle);
    StartQueuedOperation();
}

bool TMFtp::QueueOperation(std::function<void()> start)
{
    const bool ownWork = m_keepAlive.InFlight || m_abort.Requested;
    if (!m_busy || !ownWork || m_queued.Start)
        return false;
    m_queued.Start = std::move(start);
    m_queued.AbortWhenStarted = false;
    return true;
}

void TMFtp::StartQueuedOperation()
{
    if (!m_queued.Start || m_busy)
        return;
    const QueuedOperation queued = std::move(m_queued);
    m_queued = {};
    std::weak_ptr<bool> alive = m_alive;
    queued.Start();
    if (queued.AbortWhenStarted && !alive.expired() && m_busy)
        Abort();
}

void TMFtp::Fail(FtpError code)
{
    m_lastErrorCode = code;
    m_succeeded = false;
    Error(code);
    // The lost-connection sequence posts the ready notification; a transfer
    // that ends as the sockets close must not post one of its own.
    m_operationFinished = true;
    m_upload.Running = false;
    m_keepAlive.InFlight = false;
    CloseDataSockets();
    CloseLocalFile();
    if (m_control.SocketConnected) {
        m_control.Close();
    } else if (m_control.HandleValid() || m_control.LookupPending()) {
        // Never connected: stop the attempt so a late connect cannot log in
        // behind the owner's back. There is no session to lose, so nothing
        // else is announced.
        auto handler = std::move(m_control.OnDisconnect);
        m_control.OnDisconnect = nullptr;
        m_control.Close();
        m_control.OnDisconnect = std::move(handler);
        m_ftpConnected = false;
        SetState(FtpState::Idle);
        if (m_proxy.InUse) {
            SetServer(m_proxy.SavedServer);
            m_port = m_proxy.SavedPort;
            m_proxy.InUse = false;
        }
    }
}

bool TMFtp::CheckSocketError()
{
    const TMFtpSocketFailure failure = MapSocketError(m_control.LastError);
    if (!failure.IsError) {
        m_lastErrorCode = ftpeNone;
        return false;
    }
    m_errorText = failure.Text;
    m_connect.RetryCounter = -1;
    Fail(failure.Code);
    return true;
}
