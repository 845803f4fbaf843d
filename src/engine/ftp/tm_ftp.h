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
// After an ABOR the server owes one reply more than the aborted command
// needs; commands of the next operation are held until it is in, so
// replies never get out of step.
//
// An operation requested while the component is busy with work of its own
// (its keep-alive NOOP) or with an operation that was aborted is not
// refused: it is queued, one at a time, and starts once the NOOP's reply
// is in or the aborted operation has raised its completion. The owner
// never has to poll for the end of either.

#include "ftp/ftp_file_info_list.h"
#include "ftp/ftp_state.h"
#include "ftp/ftp_types.h"
#include "ftp/server_type.h"
#include "ftp/tm_socket.h"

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
    TMFtpProxyType ProxyType() const { return m_proxyType; }
    void SetProxyType(TMFtpProxyType value) { m_proxyType = value; }
    QString ProxyServer() const { return m_proxyServer; }
    void SetProxyServer(const QString &value) { m_proxyServer = value; }
    int ProxyPort() const { return m_proxyPort; }
    void SetProxyPort(int value) { m_proxyPort = value; }
    QString ProxyUsername() const { return m_proxyUsername; }
    void SetProxyUsername(const QString &value) { m_proxyUsername = value; }
    QString ProxyPassword() const { return m_proxyPassword; }
    void SetProxyPassword(const QString &value) { m_proxyPassword = value; }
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
    bool CanResume() const { return m_canResume; }
    int PendingEvent() const { return m_pendingEvent; }
    FtpState State() const { return m_state; }
    FtpError LastErrorCode() const { return m_lastErrorCode; }
    // True while the component raises the events of its own keep-alive
    // (the NOOP's command trace and its reply), so an owner can leave them
    // out of what it shows.
    bool KeepAliveInProgress() const { return m_keepAlive.InFlight; }
    QString ErrorText() const { return m_errorText; }

    // Results of the last listing; row i of a name list and row i of its
    // info list describe the same entry.
    const QStringList &ListingLines() const { return m_listingLines; }
    const QStringList &Directories() const { return m_directories; }
    const TMFtpFileInfoList &DirectoryInfos() const { return m_directoryInfos; }
    const QStringList &Files() const { return m_files; }
    const TMFtpFileInfoList &FileInfos() const { return m_fileInfos; }
    bool FromCache() const { return m_fromCache; }

    // Counters of the current or last transfer.
    qint64 BytesTransferred() const { return m_bytesTransferred; }
    qint64 TransferTime() const { return m_transferTime; }
    qint64 FilePosition() const { return m_filePosition; }
    qint64 FileSize() const { return m_fileSize; }

    // Uploads send the file's bytes from a memory map of it, without reading
    // them into a buffer first, unless this is switched off; off, or for a
    // file that cannot be mapped, they are read and sent.
    bool UploadMapped() const { return m_uploadMapped; }
    void SetUploadMapped(bool value) { m_uploadMapped = value; }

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
    void FilterReplyLine(const QString &line);
    void Dispatch(const QString &reply);
    void MadeUp(FtpState state, const char *reply);
    // The one place the state changes.
    void SetState(FtpState next);
    static bool StateTraceFromEnvironment();

    // ftp_commands.cpp: sending, remote file commands, keep-alive
    void SendCommand(const QString &line, FtpState nextState);
    void ArmReplyCountdown();
    void FlushControl();
    void ReleaseHeldCommands();
    void HandleCommandReply(const QString &reply);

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

    // ftp_abort.cpp
    void AbortTransfer();
    void SendRaw(const QByteArray &bytes, bool urgent);

    // ftp_data_connection.cpp
    void SetType(const QString &type, FtpState nextState);
    void SetupDataConnection(FtpState continueState);
    void HandlePassiveReply(const QString &reply);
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
    TMFtpProxyType m_proxyType = proxyNone;
    QString m_proxyServer;
    int m_proxyPort = 21;
    QString m_proxyUsername, m_proxyPassword;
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

    // --- Sockets and timers ----------------------------------------------
    TMSocket m_control;
    TMSocket m_listen;
    TMSocket m_data;
    QTimer m_keepAliveTimer;
    QTimer m_retryTimer;
    QTimer m_heldReleaseTimer;
    QTimer m_dataWatchTimer;
    QElapsedTimer m_dataIdle;        // since the running transfer last moved a byte
    int m_dataTimeOut = 0;

    // --- Session state ---------------------------------------------------
    bool m_ftpConnected = false;
    bool m_busy = false;
    bool m_loggedIn = false;
    bool m_succeeded = false;
    FtpState m_state = FtpState::Idle;
    TMFtpStateTrace m_stateTrace;
    FtpState m_statePasv = FtpState::Idle;
    QByteArray m_replyBuffer;
    bool m_multiLine = false;
    QString m_multiLineCode;
    bool m_inReply = false;
    bool m_inControlRead = false;
    bool m_rearmAfterRead = false;   // a countdown was armed inside ControlRead
    quint64 m_replyChunks = 0;       // reply data received so far
    int m_pendingEvent = peNone;
    bool m_operationFinished = false;
    int m_retryCounter = 0;
    bool m_retrying = false;
    bool m_cancelRetry = false;
    struct KeepAliveState {
        bool Allowed = true;         // a 50x reply to NOOP switches it off
        bool InFlight = false;       // our NOOP is out, its reply not yet in
    } m_keepAlive;
    // An operation requested behind the keep-alive or an aborted operation.
    struct QueuedOperation {
        std::function<void()> Start;
        bool AbortWhenStarted = false;
    } m_queued;
    bool m_sizeAllowed = true;
    bool m_rmdRecursiveAllowed = true;
    bool m_canResume = false;
    QString m_lastType;
    FtpError m_lastErrorCode = ftpeNone;
    QString m_errorText;
    QString m_savedServer;
    quint16 m_savedPort = 21;
    bool m_proxyInUse = false;
    QString m_renameTarget;
    QString m_rmdName;
    QByteArray m_outBuffer;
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

    // --- Transfers -------------------------------------------------------
    DataRole m_dataRole = DataRole::None;
    QString m_remoteFile;
    QString m_localFile;
    QFile m_file;
    bool m_fileOpen = false;
    bool m_localFileCreated = false;
    bool m_truncatePending = false;  // overwrite: empty the file once data comes
    qint64 m_expectedSize = -1;      // size announced in the 150 reply
    bool m_dataDone = false;
    bool m_replyDone = false;
    bool m_stopTransfer = false;
    QElapsedTimer m_startTick;
    qint64 m_downloadOffset = 0;
    qint64 m_uploadOffset = 0;
    QByteArray m_listPartial;
    // The listed directory was entered with CWD (its name would be split or
    // taken for options as a LIST argument); CWD back before the end.
    bool m_listReturnPending = false;
    bool m_fromCache = false;
    bool m_indexFetch = false;
    QString m_indexFile;
    qint64 m_bytesTransferred = 0;
    qint64 m_transferTime = 0;
    qint64 m_filePosition = 0;
    qint64 m_fileSize = 0;
    // Upload loop. The bytes go out in chunks of whole blocks, sent from a
    // map of the file (only the kernel ever touches it, so a file cut short
    // meanwhile is an EFAULT, never a SIGBUS) or read into m_sendBuffer;
    // the accounting walks block by block.
    bool m_uploadWritable = false;   // the data connection can take data
    bool m_uploadAccepted = false;   // the server answered STOR with 1xx
    bool m_uploadRunning = false;
    bool m_uploadScheduled = false;
    bool m_uploadMapped = true;
    bool m_uploadCopying = false;    // read into m_sendBuffer instead of mapping
    uchar *m_map = nullptr;          // m_mapStart..m_mapEnd of the file
    qint64 m_mapStart = 0;
    qint64 m_mapEnd = 0;
    bool m_blockOpen = false;        // m_blockStart..m_blockEnd counted, not yet reported
    qint64 m_uploadBlocksLeft = 0;   // blocks whose bytes are not all out
    qint64 m_blockStart = 0;
    qint64 m_blockEnd = 0;
    qint64 m_sentPosition = 0;       // file position up to which bytes went out
    qint64 m_checkedEnd = 0;         // the file was seen to hold its bytes up to here
    QByteArray m_sendBuffer;         // copying: file bytes from m_bufferStart on
    qint64 m_bufferStart = 0;
    qint64 m_sendOffset = 0;         // copying: bytes of m_sendBuffer already sent

    QStringList m_listingLines;
    QStringList m_directories;
    TMFtpFileInfoList m_directoryInfos;
    QStringList m_files;
    TMFtpFileInfoList m_fileInfos;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
