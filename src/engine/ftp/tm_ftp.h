#pragma once

// TMFtp: the FTP client component, one per transfer window.
//
// Every operation is asynchronous: the call checks and sends its first
// command and returns; a reply state machine (FtpState in ftp_state.h,
// changed only through SetState, which can trace each change by name)
// drives the rest from socket events. The end of each operation is a ready
// notification posted to the control socket, so OnFtpReady and then the one
// completion event named by PendingEvent always arrive after the handler
// that caused them has returned. Progress is a stream of OnFtpInfo, failures
// are OnFtpError, and missing values are asked through OnFtpNeedInfo.
//
// Nothing here waits: a command that does not fit the socket buffer is
// finished from OnWrite, the retry pause is a timer, and an upload sends its
// 8192-byte blocks as the data socket takes them, giving the event loop a
// turn between bursts so a reply or an Abort can get in.
//
// Hostile input: reply lines are bounded, PASV replies are validated and
// never steer the data connection away from the control connection's peer,
// and no name holding CR, LF or NUL is ever put on the wire. A server that
// stops answering (after a command, or after the data of a transfer) gets
// TimeOutConnect seconds before the session is failed, and so does a running
// transfer whose data connection moves no byte for DataTimeOut seconds, so
// nothing hangs.
//
// TLS (ftp_tls.cpp): with TlsMode explicit the greeting is followed by
// AUTH TLS, with implicit the connection starts with the handshake; either
// way the certificate is checked before USER goes out, and PBSZ 0 / PROT P
// after login put listings and files under TLS too, each data connection
// resuming the control connection's session. A certificate that does not
// verify is put to the front end as a question (OnCertificateQuestion,
// answered later by AnswerCertificate); the session waits without a nested
// loop. Over TLS an abort sends ABOR alone: an urgent byte outside the
// records would break the stream.
//
// After login a TLS or IPv6 session asks FEAT once and uses what the
// server lists (OPTS UTF8 ON, EPSV); a plain IPv4 session sends what it
// always sent. Over IPv6 the data connections use EPSV and EPRT.
//
// After an ABOR the server owes one reply more than the aborted command
// needs; commands of the next operation are held until it is in, so
// replies never get out of step.
//
// A TYPE that changes goes out together with the command that follows it
// (the data connection's PASV or EPSV, or the SIZE of a resumed upload),
// saving a round trip per switch. The state machine still walks every step:
// when it comes to a command that already went ahead, the command's trace
// is raised then and no bytes are sent, and a reply chunk that holds the
// replies of both is reported in pieces, one per reply, so the trace reads
// as if they had gone one at a time. Through a proxy every command waits
// for the reply before it: what a gateway does with a second line it was
// not yet asked to relay is nobody's guess.
//
// An operation requested while the component is busy with work of its own
// (its keep-alive NOOP) or with an operation that was aborted is not
// refused: it is queued, one at a time, and starts once the NOOP's reply
// is in or the aborted operation has raised its completion. The owner
// never has to poll for the end of either.
//
// Threading: the engine's rule (see sync/run/upload_run.h) holds here too:
// one thread, its event loop; handlers run synchronously and may re-enter
// the component (start the next operation, abort, quit). Where a handler
// could have destroyed it, the component checks that it still exists
// before it touches its state again.

#include "ftp/ftp_features.h"
#include "ftp/ftp_file_info_list.h"
#include "ftp/ftp_state.h"
#include "ftp/ftp_types.h"
#include "ftp/server_type.h"
#include "ftp/tls_certificate.h"
#include "ftp/tm_socket.h"
#include "ftp/upload_source.h"
#include "util/lazy_timer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class TMFtp : public QObject
{
    Q_OBJECT

public:
    using TMFtpNotifyEvent = std::function<void(TMFtp *sender)>;
    using TMFtpInfoEvent = std::function<void(TMFtp *sender, FtpInfo info, const QString &addinfo)>;
    using TMFtpErrorEvent = std::function<void(TMFtp *sender, FtpError error, const QString &addinfo)>;
    using TMFtpInfoNeededEvent = std::function<void(TMFtp *sender, TMFtpInfoNeeded need, QString &value)>;
    using TMFtpCertificateEvent = std::function<void(TMFtp *sender, const TMFtpCertificate &certificate)>;

    static constexpr int BlockSize = 8192;
    static constexpr int MaxReplyLine = 8192;
    static constexpr int ReadsPerTurn = 256; // receives per data event before yielding
    static constexpr quint32 QuitMessage = TMSocket::UserMessage + 2;
    static constexpr quint32 ReadyMessage = TMSocket::UserMessage + 4;

    explicit TMFtp(QObject *parent = nullptr);
    ~TMFtp() override;

    // --- Published properties -------------------------------------------
    QString Server() const { return m_server; }
    void SetServer(const QString &server);
    quint16 Port() const { return m_port; }
    void SetPort(quint16 port) { m_port = port; }
    QString Username() const { return m_username; }
    void SetUsername(const QString &value) { m_username = value; }
    QString Password() const { return m_password; }
    void SetPassword(const QString &value) { m_password = value; }
    QString Account() const { return m_account; }
    void SetAccount(const QString &value) { m_account = value; }
    TMFtpProxyType ProxyType() const { return m_proxy.Type; }
    void SetProxyType(TMFtpProxyType value) { m_proxy.Type = value; }
    QString ProxyServer() const { return m_proxy.Server; }
    void SetProxyServer(const QString &value) { m_proxy.Server = value; }
    int ProxyPort() const { return m_proxy.Port; }
    void SetProxyPort(int value) { m_proxy.Port = value; }
    QString ProxyUsername() const { return m_proxy.Username; }
    void SetProxyUsername(const QString &value) { m_proxy.Username = value; }
    QString ProxyPassword() const { return m_proxy.Password; }
    void SetProxyPassword(const QString &value) { m_proxy.Password = value; }
    bool Passive() const { return m_passive; }
    void SetPassive(bool value) { m_passive = value; }
    TTransferType TransferMode() const { return m_transferMode; }
    void SetTransferMode(TTransferType value) { m_transferMode = value; }
    TMFtpServerType ServerType() const { return m_serverType; }
    void SetServerType(TMFtpServerType value) { m_serverType = value; }
    QString CurrentDirectory() const { return m_currentDirectory; }
    QString InitialDirectory() const { return m_initialDirectory; }
    void SetInitialDirectory(const QString &value) { m_initialDirectory = value; }
    QString FileMask() const { return m_fileMask; }
    void SetFileMask(const QString &value) { m_fileMask = value; }
    bool Cache() const { return m_cache; }
    void SetCache(bool value) { m_cache = value; }
    int CacheExpire() const { return m_cacheExpire; }
    void SetCacheExpire(int days) { m_cacheExpire = days; }
    int Retries() const { return m_retries; }
    void SetRetries(int value) { m_retries = value; }
    quint16 RetryInterval() const { return m_retryInterval; }
    void SetRetryInterval(quint16 seconds) { m_retryInterval = seconds; }
    quint16 NoopInterval() const { return quint16(m_keepAliveTimer.interval() / 1000); }
    void SetNoopInterval(quint16 seconds);
    int TimeOutConnect() const { return m_control.TimeOutConnect; }
    void SetTimeOutConnect(int seconds);
    int TimeOutArp() const { return m_control.TimeOutArp; }
    void SetTimeOutArp(int seconds) { m_control.TimeOutArp = seconds; }
    QString Version() const { return QStringLiteral("Vozodaz IDI Revuvu 0.3.3"); }

    // TLS: the mode, and the fingerprint of a certificate the user trusts
    // although it does not verify (empty: none). With a fingerprint set,
    // that certificate and no other is accepted.
    TMFtpTlsMode TlsMode() const { return m_tls.Mode; }
    void SetTlsMode(TMFtpTlsMode mode) { m_tls.Mode = mode; }
    QString TrustedFingerprint() const { return m_tls.Trusted; }
    void SetTrustedFingerprint(const QString &fingerprint);
    // The server's certificate of the current or last TLS session.
    const TMFtpCertificate &ServerCertificate() const { return m_tls.Certificate; }
    // The answer to OnCertificateQuestion: trust makes the certificate the
    // trusted one (TrustedFingerprint) and the login goes on; otherwise the
    // attempt ends. Ignored when no question is open.
    void AnswerCertificate(bool trust);
    bool AwaitingCertificateAnswer() const { return m_state == FtpState::CertificateWait; }
    // FEAT after login in a plain IPv4 session too (TLS and IPv6 sessions
    // always ask). Off by default, so such a session sends what it always
    // sent.
    bool AskFeatures() const { return m_askFeatures; }
    void SetAskFeatures(bool value) { m_askFeatures = value; }
    // What FEAT found in this session (Known false when it was not asked).
    const TMFtpFeatures &Features() const { return m_features; }

    // Where listings are cached (tests point it at a private folder).
    QString CacheDirectory() const { return m_cacheDirectory; }
    void SetCacheDirectory(const QString &directory) { m_cacheDirectory = directory; }

    // Seconds a running transfer may go without moving a byte before it is
    // failed as timed out. 0 (the default) means TimeOutConnect, but never
    // less than 30 seconds, so a short connect time-out does not cut a slow
    // transfer; with TimeOutConnect 0 there is no limit either.
    int DataTimeOut() const { return m_dataTimeOut; }
    void SetDataTimeOut(int seconds) { m_dataTimeOut = qMax(0, seconds); }

    // --- State read by the owner ------------------------------------------
    bool Busy() const { return m_busy; }
    bool LoggedIn() const { return m_loggedIn; }
    bool Succeeded() const { return m_succeeded; }
    bool FtpConnected() const { return m_ftpConnected; }
    bool CanResume() const { return m_abilities.CanResume; }
    int PendingEvent() const { return m_pendingEvent; }
    FtpState State() const { return m_state; }
    FtpError LastErrorCode() const { return m_lastErrorCode; }
    // True while the component raises the events of its own keep-alive
    // (the NOOP's command trace and its reply), so an owner can leave them
    // out of what it shows.
    bool KeepAliveInProgress() const { return m_keepAlive.InFlight; }
    // Sends what an operation sent ahead (a TYPE with the command after it)
    // at once instead of when the event loop next turns: for an owner that
    // started the operation from a completion handler and has nothing left
    // to do that might abort it. The component does the same itself once
    // the handlers of an ending have run.
    void SendAheadNow();
    QString ErrorText() const { return m_errorText; }

    // Results of the last listing; row i of a name list and row i of its
    // info list describe the same entry.
    const QStringList &ListingLines() const { return m_listing.Lines; }
    const QStringList &Directories() const { return m_listing.Directories; }
    const TMFtpFileInfoList &DirectoryInfos() const { return m_listing.DirectoryInfos; }
    const QStringList &Files() const { return m_listing.Files; }
    const TMFtpFileInfoList &FileInfos() const { return m_listing.FileInfos; }
    bool FromCache() const { return m_listing.FromCache; }

    // Counters of the current or last transfer.
    qint64 BytesTransferred() const { return m_transfer.BytesTransferred; }
    qint64 TransferTime() const { return m_transfer.Time; }
    qint64 FilePosition() const { return m_transfer.FilePosition; }
    qint64 FileSize() const { return m_transfer.FileSize; }
    // The size and modification time the local file of the last upload had
    // when its sending began, so that what is recorded of it is what went
    // up; false when that upload sent nothing or was of another file.
    bool UploadedFileLook(const QString &localName, qint64 &size, struct timespec &modified) const;

    // Uploads send the file's bytes from a memory map of it, without reading
    // them into a buffer first, unless this is switched off; off, or for a
    // file that cannot be mapped, they are read and sent.
    bool UploadMapped() const { return m_upload.Mapped; }
    void SetUploadMapped(bool value) { m_upload.Mapped = value; }

    // Every change of the reply state machine's state, as "OLD -> NEW" by
    // name, goes to this sink when one is set (tests set one); without a
    // sink it goes to standard error when SITEWARD_FTP_TRACE=1 is set.
    using TMFtpStateTrace = std::function<void(const QString &line)>;
    void SetStateTrace(TMFtpStateTrace sink) { m_stateTrace = std::move(sink); }

    // --- Operations ------------------------------------------------------
    void Connect();
    void Quit();
    void Abort();
    void MakeDirectory(const QString &name);
    void RemoveDirectory(const QString &name);
    void DeleteFile(const QString &name);
    void Rename(const QString &oldName, const QString &newName);
    void List();
    void Download(const QString &remoteName, const QString &localName);
    void Upload(const QString &localName, const QString &remoteName);
    void FetchIndexFile(const QString &name);

    // --- Events ----------------------------------------------------------
    TMFtpInfoEvent OnFtpInfo;
    TMFtpErrorEvent OnFtpError;
    TMFtpInfoNeededEvent OnFtpNeedInfo;
    TMFtpNotifyEvent OnFtpBusy;
    TMFtpNotifyEvent OnFtpReady;
    TMFtpNotifyEvent OnFtpQuit;
    TMFtpNotifyEvent OnAborted;
    TMFtpNotifyEvent OnLoggedIn;
    TMFtpNotifyEvent OnDirectoryChanged; // published, never raised
    TMFtpNotifyEvent OnDirectoryCreated;
    TMFtpNotifyEvent OnDirectoryDeleted;
    TMFtpNotifyEvent OnFileDeleted;
    TMFtpNotifyEvent OnIndexFileReceived;
    TMFtpNotifyEvent OnFileReceived;
    TMFtpNotifyEvent OnFileStored;
    TMFtpNotifyEvent OnListingDone;
    TMFtpNotifyEvent OnFileRenamed;
    // A certificate that did not verify, on a site that trusts none: the
    // front end shows it and calls AnswerCertificate, now or later. Without
    // a handler such a certificate is refused.
    TMFtpCertificateEvent OnCertificateQuestion;

private:
    enum class DataRole { None, Listing, Download, Upload };

    // tm_ftp.cpp: events, busy/ready protocol, failures
    void Info(FtpInfo info, const QString &text = QString());
    void Error(FtpError error);
    bool Ask(TMFtpInfoNeeded need, QString &value);
    bool BeginOperation();
    bool CheckName(const QString &name);
    void PostReady();
    void FinishOperation();
    // An operation refused before anything was sent: not succeeded, the
    // error raised, the ready notification posted.
    void EndOperationWithError(FtpError error);
    void OnControlMessage(const TMSocketMessage &message);
    void HandleQuitNotification();
    void HandleReadyNotification();
    void RaiseCompletion(int event);
    void KeepAliveTick();
    void KeepAliveReply(const QString &reply);
    // Queues start when the component is busy with its keep-alive or an
    // aborted operation; true when queued.
    bool QueueOperation(std::function<void()> start);
    void StartQueuedOperation();
    void DropEmptyFailedDownload();
    void Fail(FtpError code);
    bool CheckSocketError();

    // ftp_connect.cpp: connect attempts, retries, time-out
    void ConnectAttempt();
    void ControlLookupDone();
    void ControlConnected();
    void ControlDisconnected();
    void ControlTimedOut();
    void RetryWaitOver();
    void ConnectionLost();

    // ftp_reply.cpp: reply assembly and dispatch
    void ControlRead();
    void ControlReadReplies();
    // Takes one line into the multi-line filter; true when it ends a reply
    // (which is then to be dispatched).
    bool TakeReplyLine(const QString &line);
    void Dispatch(const QString &reply);
    void MadeUp(FtpState state, const char *reply);
    // The one place the state changes.
    void SetState(FtpState next);
    static bool StateTraceFromEnvironment();

    // ftp_commands.cpp: sending, remote file commands, keep-alive
    void SendCommand(const QString &line, FtpState nextState);
    // SendCommand without the flush: the line waits in OutBuffer for more.
    bool BufferCommand(const QString &line, FtpState nextState);
    // Puts a command on the wire ahead of the state machine (see above); it
    // is reported when the state machine sends it.
    void SendAhead(const QString &line);
    bool CanSendAhead() const;
    // Forgets the commands sent ahead; returns how many replies they owe
    // (those whose bytes went out).
    int TakeSentAhead();
    void FlushAhead();
    void ArmReplyCountdown();
    void FlushControl();
    void ReleaseHeldCommands();
    void HandleCommandReply(const QString &reply);
    void EndCommand(bool ok);
    void QuitReply(bool ok);

    // ftp_login.cpp
    void HandleLoginReply(const QString &reply);
    void GreetingReply(const QString &reply, bool ok);
    void ProxyLoginReply(bool ok, bool more);
    void UserLoginReply(bool ok, bool more);
    void RestProbeReply(const QString &reply, bool more);
    void AskIfEmpty(TMFtpInfoNeeded need, QString &value);
    void AfterLogin();
    void SendFirstLoginCommand();
    void LoginComplete(const QString &directory, bool convert);

    // ftp_tls.cpp
    bool TlsRefusedWithProxy();
    ssl_ctx_st *TlsContext();
    void StartControlTls();
    void ControlTlsDone();
    void CheckCertificate();
    void CertificateAccepted();
    void RefuseCertificate(const QString &text);
    void StartDataTls();
    void DataTlsDone();
    void AuthTlsReply(const QString &reply);
    void ProtectionReply(const QString &reply);
    void ForgetTlsSession();
    static int NewTlsSession(ssl_st *ssl, ssl_session_st *session);

    // ftp_login.cpp: FEAT and what follows it
    bool WantFeatures() const;
    void FeatReply();
    void AfterFeatures();
    void StartSessionSetup();

    // ftp_abort.cpp
    void AbortTransfer();
    void SendRaw(const QByteArray &bytes, bool urgent);

    // ftp_data_connection.cpp
    // ahead: the command the next state sends when the TYPE is taken, to go
    // with the TYPE (empty: none).
    void SetType(const QString &type, FtpState nextState, const QString &ahead = QString());
    // The command a data connection setup starts with, when it can go ahead
    // (passive mode); empty otherwise.
    QString DataSetupCommand() const;
    void SetupDataConnection(FtpState continueState);
    void HandlePassiveReply(const QString &reply);
    void HandleEpsvReply(const QString &reply);
    void ConnectDataTo(quint16 port);
    bool UseEpsv() const;
    void DataOpened();
    bool DataSocketFailed();
    void CloseDataSockets();
    void ResetDataSocket();
    void ListenerAccept();
    void DataRead();
    void DataClosed();
    void DataWritable();
    void UpdateTransferTime();
    void DataSideDone();
    int DataIdleLimit() const;
    void StartDataWatch();
    void StopDataWatch();
    void DataProgress() { m_dataIdle.restart(); }
    void DataWatchTick();

    // ftp_list.cpp
    void HandleListReply(const QString &reply);
    void ListCwdReply(bool ok);
    void ListDataReadyReply(bool ok);
    void ListReply(QChar kind);
    void SendListCommand();
    void EndListing();
    void ListingRead();
    void ListingClosed();
    void TakeListingLine(const QByteArray &raw);
    void SaveListingCache();
    void ListingDoneFollowUp();
    void IndexFileReceived();

    // ftp_download.cpp
    void HandleDownloadReply(const QString &reply);
    void DownloadTypeExistingReply();
    void DownloadSizeReply(const QString &reply);
    void DownloadDataSetup(const QString &reply, FtpState dataReady);
    void DownloadDataReadyReply(const QString &reply, const QString &command, FtpState next);
    void DownloadRestReply(const QString &reply);
    void RetrReply(const QString &reply);
    void DownloadNothingMore();
    void FileRead();
    void FileClosed();
    void CloseLocalFile();
    void TruncateIfPending();
    void FinishDownload();

    // ftp_upload.cpp
    void HandleUploadReply(const QString &reply);
    void UploadTypeReply();
    void UploadSendType(const QString &type);
    bool UploadWillSize(const QString &answer) const;
    void UploadSizeReply(const QString &reply);
    void UploadStartReply(const QString &reply, FtpState dataReady);
    void UploadDataReadyReply(const QString &reply);
    void UploadRestReply(const QString &reply);
    void StorReply(const QString &reply);
    void UploadRefused(const QString &text);
    void StartUploadLoop();
    void UploadBlocks();
    qint64 SendUploadBytes(qint64 target);
    bool BeginUploadBlock();
    bool CheckUploadData();
    bool MapUploadWindow(qint64 end, qint64 fileHolds);
    void UnmapUpload();
    qint64 UploadBlockFloor(qint64 position) const;
    void UploadReadFailed(int error);
    void EndUploadLoop();
    void ScheduleUploadBlocks();

    // --- Properties ------------------------------------------------------
    QString m_server;
    quint16 m_port = 21;
    QString m_username, m_password, m_account;
    bool m_passive = false;
    TTransferType m_transferMode = AsciiTransfer;
    TMFtpServerType m_serverType = ftpstAutoDetect;
    QString m_currentDirectory;
    QString m_initialDirectory;
    QString m_fileMask;
    bool m_cache = true;
    int m_cacheExpire = 7;
    int m_retries = 3;
    quint16 m_retryInterval = 15;
    QString m_cacheDirectory;
    struct ProxySettings {
        TMFtpProxyType Type = proxyNone;
        QString Server;
        int Port = 21;
        QString Username, Password;
        // While a connection goes through the proxy, Server and Port name
        // the proxy and the target waits here.
        QString SavedServer;
        quint16 SavedPort = 21;
        bool InUse = false;
    } m_proxy;

    // --- Sockets and timers ----------------------------------------------
    TMSocket m_control;
    TMSocket m_listen;
    TMSocket m_data;
    TLazyTimer m_keepAliveTimer;
    QTimer m_retryTimer;
    QTimer m_heldReleaseTimer;
    TLazyTimer m_dataWatchTimer;
    QElapsedTimer m_dataIdle;        // since the running transfer last moved a byte
    int m_dataTimeOut = 0;

    // --- Session ---------------------------------------------------------
    bool m_ftpConnected = false;
    bool m_busy = false;
    bool m_loggedIn = false;
    bool m_succeeded = false;
    FtpState m_state = FtpState::Idle;
    TMFtpStateTrace m_stateTrace;
    FtpState m_statePasv = FtpState::Idle; // where a PASV reply goes on
    int m_pendingEvent = peNone;
    bool m_operationFinished = false;
    FtpError m_lastErrorCode = ftpeNone;
    QString m_errorText;

    // Replies coming in and commands going out on the control connection.
    struct ControlWire {
        QByteArray ReplyBuffer;
        bool MultiLine = false;
        QString MultiLineCode;
        QStringList ReplyLines;      // every line of the reply being dispatched (while it is)
        QString TraceText;           // the last reply trace, its buffer kept for the next
        QString LineText;            // the last reply line, likewise
        bool InReply = false;
        bool InControlRead = false;
        bool RearmAfterRead = false; // a countdown was armed inside ControlRead
        quint64 ReplyChunks = 0;     // reply data received so far
        QByteArray OutBuffer;
        QString CommandText;         // the last command line traced, its buffer kept for the next
        // Commands sent ahead of the state machine, oldest first. Their
        // bytes (and the TYPE's before them) go out when the event loop
        // next turns, so that an Abort right after the call finds them not
        // yet sent; AheadOut holds the last AheadUnsent of them till then.
        // An operation started from a completion handler has them sent as
        // soon as the handlers are done (SendAheadNow).
        QStringList SentAhead;
        QByteArray AheadOut;
        int AheadUnsent = 0;
        bool AheadFlushPosted = false;
        quint64 AheadFlushGeneration = 0; // which posted flush is the live one
    } m_wire;

    // --- Connect and login -------------------------------------------------
    struct ConnectState {
        int RetryCounter = 0;
        bool Retrying = false;
        bool CancelRetry = false;
    } m_connect;
    // What the server was found to take, for this connection.
    struct ServerAbilities {
        bool CanResume = false;
        bool SizeAllowed = true;
        bool RmdRecursiveAllowed = true;
        QString LastType;            // TYPE last sent
        bool SendAhead = true;       // commands may go before a reply (no proxy)
    } m_abilities;

    // --- TLS and extensions ---------------------------------------------------
    struct TlsState {
        TMFtpTlsMode Mode = tlsNone;
        QString Trusted;              // fingerprint the user trusts
        ssl_ctx_st *Context = nullptr;
        // Sessions the server issued on this session's connections, newest
        // last, for the data connections to resume. A TLS 1.3 ticket is
        // good for one resumption (servers that cache sessions refuse it
        // twice), so it is taken out when used; a TLS 1.2 session stays.
        QList<ssl_session_st *> Sessions;
        TMFtpCertificate Certificate;
        bool DataProtected = false;   // PROT P accepted
    } m_tls;
    TMFtpFeatures m_features;
    bool m_epsvRefused = false;
    bool m_askFeatures = false;

    // --- Keep-alive and queued operations ------------------------------------
    struct KeepAliveState {
        bool Allowed = true;         // a 50x reply to NOOP switches it off
        bool InFlight = false;       // our NOOP is out, its reply not yet in
    } m_keepAlive;
    // An operation requested behind the keep-alive or an aborted operation.
    struct QueuedOperation {
        std::function<void()> Start;
        bool AbortWhenStarted = false;
    } m_queued;

    // --- Remote file commands ------------------------------------------------
    struct CommandState {
        QString RenameTarget;
        QString RmdName;
    } m_command;

    // --- Abort -------------------------------------------------------------
    struct HeldCommand { QString line; FtpState nextState; };
    struct AbortState {
        // Replies still owed for an ABOR after its transfer ended; commands
        // of a following operation wait in Held until they are in.
        int RepliesOwed = 0;
        bool TransferReplyOwed = false;
        QList<HeldCommand> Held;
        bool Requested = false;      // Abort came during a running operation
    } m_abort;

    // --- Transfers (listing, download and upload) ----------------------------
    struct TransferState {
        DataRole Role = DataRole::None;
        QString RemoteFile;
        QString LocalFile;
        QFile File;
        bool FileOpen = false;
        bool LocalFileCreated = false;
        bool DataDone = false;
        bool ReplyDone = false;
        bool Stop = false;           // aborted: end at the next block
        QElapsedTimer StartTick;
        qint64 BytesTransferred = 0;
        qint64 Time = 0;
        qint64 FilePosition = 0;
        qint64 FileSize = 0;
    } m_transfer;

    struct DownloadState {
        bool TruncatePending = false; // overwrite: empty the file once data comes
        qint64 ExpectedSize = -1;     // size announced in the 150 reply
        qint64 Offset = 0;
    } m_download;

    // Upload loop. The bytes go out in chunks of whole blocks, sent from a
    // map of the file (only the kernel ever touches it, so a file cut short
    // meanwhile is an EFAULT, never a SIGBUS) or read into SendBuffer; the
    // accounting walks block by block.
    struct UploadState {
        TUploadSource Source;        // the local file being sent
        bool Looked = false;         // Source was looked at as the sending began
        qint64 Offset = 0;
        // The resume question, asked as the TYPE went out (so the command
        // after it could go too) and answered for the TYPE reply.
        bool ResumeAsked = false;
        QString ResumeAnswer;
        bool Writable = false;       // the data connection can take data
        bool Accepted = false;       // the server answered STOR with 1xx
        bool Running = false;
        bool Scheduled = false;
        bool Mapped = true;
        bool Copying = false;        // read into SendBuffer instead of mapping
        const uchar *Map = nullptr;  // MapStart..MapEnd of the file
        qint64 MapStart = 0;
        qint64 MapEnd = 0;
        bool BlockOpen = false;      // BlockStart..BlockEnd counted, not yet reported
        qint64 BlocksLeft = 0;       // blocks whose bytes are not all out
        qint64 BlockStart = 0;
        qint64 BlockEnd = 0;
        qint64 SentPosition = 0;     // file position up to which bytes went out
        qint64 CheckedEnd = 0;       // the file was seen to hold its bytes up to here
        QByteArray SendBuffer;       // copying: file bytes from BufferStart on
        qint64 BufferStart = 0;
        qint64 SendOffset = 0;       // copying: bytes of SendBuffer already sent
    } m_upload;

    // Listing results and the listing under way; row i of a name list and
    // row i of its info list describe the same entry.
    struct ListingState {
        QByteArray Partial;
        // The listed directory was entered with CWD (its name would be split
        // or taken for options as a LIST argument); CWD back before the end.
        bool ReturnPending = false;
        bool FromCache = false;
        bool IndexFetch = false;
        QString IndexFile;
        QStringList Lines;
        QStringList Directories;
        TMFtpFileInfoList DirectoryInfos;
        QStringList Files;
        TMFtpFileInfoList FileInfos;
    } m_listing;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
