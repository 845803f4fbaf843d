// STOR from a local file, with resume by SIZE and REST. The file is counted
// and reported in 8192-byte blocks, but its bytes go out in chunks of many
// blocks, sent from a memory map of the file (one copy, into the socket)
// or, where it cannot be mapped, read and sent; a StopTransfer ends it at
// the next block.
//
// Why not sendfile(2): on a loopback connection it only moves the copy to
// the receiving process, which then reads cold page-cache pages and becomes
// the bottleneck; sending from the map keeps the copy on this side, where
// the data is warm for the receiver.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "ftp/socket_errors.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Blocks sent in one go before the event loop gets a turn.
constexpr int BlocksPerTurn = 256;
// Blocks handed to the socket in one call: few calls, yet an Abort from a
// progress handler finds little more than its own block on the way.
constexpr qint64 ChunkBlocks = 32;
// Bytes of the file mapped at a time (a whole number of chunks): the pages
// sent stay resident while mapped, so a window keeps the memory small.
constexpr qint64 MapWindow = 256 * qint64(TMFtp::BlockSize);
}

void TMFtp::Upload(const QString &localName, const QString &remoteName)
{
    if (QueueOperation([this, localName, remoteName] { Upload(localName, remoteName); }))
        return;
    if (!BeginOperation())
        return;
    m_pendingEvent = peFileStored;
    m_remoteFile = remoteName;
    m_localFile = localName;
    m_localFileCreated = false;
    if (remoteName.isEmpty()) {
        EndOperationWithError(ftpeNoRemoteFile);
        return;
    }
    if (!CheckName(remoteName))
        return;
    CloseLocalFile();
    m_file.setFileName(localName);
    if (localName.isEmpty() || !m_file.open(QIODevice::ReadOnly)) {
        EndOperationWithError(ftpeNoLocalFile);
        return;
    }
    m_fileOpen = true;
    m_dataDone = false;
    m_replyDone = false;
    m_filePosition = 0;
    m_fileSize = m_file.size();
    m_bytesTransferred = 0;
    SetType(m_transferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"), FtpState::UploadType);
}

namespace {
QChar replyKind(const QString &reply)
{
    return reply.isEmpty() ? QChar() : reply.at(0);
}
}

void TMFtp::HandleUploadReply(const QString &reply)
{
    switch (m_state) {
    case FtpState::UploadType:
        UploadTypeReply();
        break;
    case FtpState::UploadSize:
        UploadSizeReply(reply);
        break;
    case FtpState::UploadStart:
        UploadStartReply(reply, FtpState::UploadDataReady);
        break;
    case FtpState::UploadResume:
        UploadStartReply(reply, FtpState::UploadResumeDataReady);
        break;
    case FtpState::UploadDataReady:
    case FtpState::UploadResumeDataReady:
        UploadDataReadyReply(reply);
        break;
    case FtpState::UploadRest:
        UploadRestReply(reply);
        break;
    case FtpState::Stor:
        StorReply(reply);
        break;
    default:
        break;
    }
}

void TMFtp::UploadTypeReply()
{
    m_uploadOffset = 0;
    QString answer;
    Ask(niResume, answer);
    if (answer == QLatin1String("Resume") && m_canResume && m_sizeAllowed)
        SendCommand(QStringLiteral("SIZE ") + m_remoteFile, FtpState::UploadSize);
    else
        MadeUp(FtpState::UploadStart, "299");
}

void TMFtp::UploadSizeReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        if (reply.startsWith(QLatin1String("50")))
            m_sizeAllowed = false;
        m_uploadOffset = 0;
        MadeUp(FtpState::UploadStart, "299");
        return;
    }
    m_uploadOffset = ReplyNumber(reply);
    const qint64 localSize = m_file.size();
    if (m_uploadOffset <= 0) {
        m_uploadOffset = 0;
        MadeUp(FtpState::UploadStart, "299");
    } else if (m_uploadOffset == localSize) {
        // The server already has all of it.
        Info(ftpiNothingToDo);
        CloseLocalFile();
        m_filePosition = localSize;
        SetState(FtpState::Idle);
        FinishOperation();
    } else if (m_uploadOffset > localSize) {
        // The remote file is not a prefix of this one: send it whole.
        Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
        m_uploadOffset = 0;
        m_file.seek(0);
        MadeUp(FtpState::UploadStart, "299");
    } else {
        m_file.seek(m_uploadOffset);
        MadeUp(FtpState::UploadResume, "299");
    }
}

void TMFtp::UploadStartReply(const QString &reply, FtpState dataReady)
{
    m_dataDone = false;
    m_replyDone = false;
    if (replyKind(reply) != QLatin1Char('2')) {
        Fail(ftpeUnexpectedReply);
        return;
    }
    // Set before PORT/PASV goes out: a server may connect the data
    // connection at once, and its one writability event must count.
    m_dataRole = DataRole::Upload;
    m_uploadWritable = false;
    m_uploadAccepted = false;
    m_uploadRunning = false;
    m_sendBuffer.clear();
    m_sendOffset = 0;
    SetupDataConnection(dataReady);
}

void TMFtp::UploadDataReadyReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        Fail(ftpeUnexpectedReply);
        m_succeeded = false;
        return;
    }
    if (m_stopTransfer) {
        m_dataRole = DataRole::None; // the close below is ours
        CloseDataSockets();
        CloseLocalFile();
        m_succeeded = false;
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    // The data connection may be open and writable already (the role was
    // set before PORT/PASV); that must not be forgotten here.
    if (m_state == FtpState::UploadDataReady)
        SendCommand(QStringLiteral("STOR ") + m_remoteFile, FtpState::Stor);
    else
        SendCommand(QStringLiteral("REST ") + QString::number(m_uploadOffset), FtpState::UploadRest);
}

void TMFtp::UploadRestReply(const QString &reply)
{
    if (replyKind(reply) == QLatin1Char('3')) {
        // Keep the data role set up for the STOR that follows.
        SendCommand(QStringLiteral("STOR ") + m_remoteFile, FtpState::Stor);
        return;
    }
    m_uploadRunning = false;
    UploadRefused(QString::fromLatin1(kTextResumeUploadFailed));
}

void TMFtp::StorReply(const QString &reply)
{
    const QChar kind = replyKind(reply);
    if (kind == QLatin1Char('1')) {
        // Data goes out only once the server took the command, so a refused
        // STOR never meets a half-sent file. A connected socket takes the
        // first block or re-arms its writability event, so the loop can
        // always start here.
        m_uploadAccepted = true;
        StartDataWatch();
        if ((m_uploadWritable || m_data.SocketConnected) && !m_uploadRunning && m_dataRole == DataRole::Upload)
            StartUploadLoop();
        return;
    }
    if (kind == QLatin1Char('2')) {
        // Some servers take a reset of the data connection for the end of
        // the file and answer 2xx for what they got of it.
        if (m_dataDone && m_succeeded && m_data.ConnectionError() != 0) {
            m_errorText = MapSocketError(m_data.LastError).Text;
            Fail(ftpeDataConnection);
            return;
        }
        m_replyDone = true;
        if (m_dataDone) {
            CloseDataSockets();
            SetState(FtpState::Idle);
            FinishOperation();
        }
        return;
    }
    m_uploadRunning = false;
    UploadRefused(QString());
}

void TMFtp::UploadRefused(const QString &text)
{
    m_dataRole = DataRole::None; // the close below is ours
    CloseDataSockets();
    CloseLocalFile();
    Info(text.isEmpty() ? ftpiAccessDenied : ftpiResumeFailed, text);
    m_succeeded = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::StartUploadLoop()
{
    if (m_uploadRunning || !m_fileOpen)
        return;
    m_uploadRunning = true;
    m_bytesTransferred = 0;
    m_startTick.start();
    m_transferTime = 0;
    m_fileSize = m_file.size();
    Info(ftpiFileSize, QString::number(m_fileSize));
    const qint64 remaining = qMax<qint64>(0, m_fileSize - m_uploadOffset);
    m_uploadBlocksLeft = remaining / BlockSize + (remaining % BlockSize ? 1 : 0);
    m_uploadCopying = !m_uploadMapped || m_file.handle() < 0;
    // A map left by a failed transfer went with the reopening of m_file.
    m_map = nullptr;
    m_mapStart = 0;
    m_mapEnd = 0;
    m_blockOpen = false;
    m_blockStart = m_uploadOffset;
    m_blockEnd = m_uploadOffset;
    m_sentPosition = m_uploadOffset;
    m_checkedEnd = m_uploadOffset;
    m_sendBuffer.clear();
    m_bufferStart = m_uploadOffset;
    m_sendOffset = 0;
    m_filePosition = m_uploadOffset;
    UploadBlocks();
}

void TMFtp::ScheduleUploadBlocks()
{
    if (m_uploadScheduled)
        return;
    m_uploadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_uploadScheduled = false;
        UploadBlocks();
    });
}

void TMFtp::UploadBlocks()
{
    if (!m_uploadRunning || m_dataRole != DataRole::Upload)
        return;
    std::weak_ptr<bool> alive = m_alive;
    int blocks = 0;
    for (;;) {
        // One send may have carried several blocks: each is reported on its
        // own, in order, as if it had gone out alone.
        while (m_blockOpen && m_sentPosition >= m_blockEnd) {
            m_blockOpen = false;
            --m_uploadBlocksLeft;
            ++blocks;
            m_filePosition = m_blockEnd;
            Info(ftpiProgress);
            if (alive.expired())
                return;
            UpdateTransferTime();
            if (!m_uploadRunning)
                return;
            if (m_stopTransfer) {
                // Stopped from the progress handler: the transfer ends at
                // this block. What the socket took beyond it is not counted;
                // a resume goes by the size the server reports anyway.
                m_succeeded = false;
                EndUploadLoop();
                return;
            }
            if (m_sentPosition > m_blockEnd && !BeginUploadBlock())
                return;
        }
        m_filePosition = m_sentPosition;
        if (!m_blockOpen) {
            if (m_uploadBlocksLeft <= 0) {
                EndUploadLoop();
                return;
            }
            if (m_stopTransfer) {
                m_succeeded = false;
                EndUploadLoop();
                return;
            }
            if (blocks >= BlocksPerTurn) {
                ScheduleUploadBlocks();
                return;
            }
            if (!BeginUploadBlock())
                return;
        }
        // Once stopped, only the block already begun is finished.
        const qint64 target = m_stopTransfer ? m_blockEnd
                                             : qMin(m_checkedEnd, m_blockStart + ChunkBlocks * BlockSize);
        const qint64 sent = SendUploadBytes(target);
        if (sent < 0)
            return; // a read failure, raised
        const quint16 error = m_data.LastError;
        if (error != 0) {
            m_uploadRunning = false;
            if (m_stopTransfer || error == SocketError::NotASocket) {
                m_succeeded = false;
                EndUploadLoop();
            } else {
                m_errorText = MapSocketError(error).Text;
                Fail(ftpeDataConnection);
            }
            return;
        }
        if (sent == 0)
            return; // OnWrite brings us back when there is room
        DataProgress();
        m_sentPosition += sent;
        m_filePosition = m_sentPosition;
        if (m_uploadCopying)
            m_sendOffset = m_sentPosition - m_bufferStart;
    }
}

qint64 TMFtp::SendUploadBytes(qint64 target)
{
    const char *from = m_uploadCopying
        ? m_sendBuffer.constData() + (m_sentPosition - m_bufferStart)
        : reinterpret_cast<const char *>(m_map) + (m_sentPosition - m_mapStart);
    const int sent = m_data.Send(from, int(target - m_sentPosition));
    if (!m_uploadCopying && m_data.LastError == SocketError::Fault) {
        // A mapped page the file no longer has: it was cut short after the
        // size was looked at.
        m_data.LastError = 0;
        UploadReadFailed(0);
        return -1;
    }
    return sent;
}

bool TMFtp::BeginUploadBlock()
{
    m_blockStart = m_blockEnd;
    m_blockEnd = qMin<qint64>(m_blockStart + BlockSize, m_fileSize);
    if (m_blockEnd > m_checkedEnd && !CheckUploadData())
        return false;
    m_bytesTransferred += m_blockEnd - m_blockStart;
    m_blockOpen = true;
    return true;
}

qint64 TMFtp::UploadBlockFloor(qint64 position) const
{
    if (position >= m_fileSize)
        return m_fileSize;
    return m_uploadOffset + (position - m_uploadOffset) / BlockSize * BlockSize;
}

bool TMFtp::CheckUploadData()
{
    // A block counts as read only when the file holds all of it, as it did
    // when it was read block by block: a file that shrank or cannot be read
    // fails at the first block it cannot give whole, before any byte of it
    // goes out. One look covers a chunk of blocks.
    const qint64 want = qMin<qint64>(m_fileSize, m_blockStart + ChunkBlocks * BlockSize);
    qint64 holds = m_blockStart;
    int error = 0;
    if (!m_uploadCopying) {
        struct stat info {};
        if (::fstat(m_file.handle(), &info) == 0)
            holds = qMin<qint64>(want, info.st_size);
        else
            error = errno;
        if (holds >= m_blockEnd && !MapUploadWindow(holds, info.st_size))
            m_uploadCopying = true; // it cannot be mapped: read it instead
    }
    if (m_uploadCopying) {
        m_sendBuffer.resize(want - m_blockStart);
        qint64 got = 0;
        if (m_file.handle() >= 0) {
            while (got < m_sendBuffer.size()) {
                const ssize_t n = ::pread(m_file.handle(), m_sendBuffer.data() + got,
                                          size_t(m_sendBuffer.size() - got), off_t(m_blockStart + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    error = errno;
                if (n <= 0)
                    break;
                got += n;
            }
        } else if (m_file.seek(m_blockStart)) {
            got = qMax<qint64>(0, m_file.read(m_sendBuffer.data(), m_sendBuffer.size()));
        }
        holds = m_blockStart + got;
        m_bufferStart = m_blockStart;
        m_sendOffset = 0;
    }
    m_checkedEnd = qMax(m_blockStart, UploadBlockFloor(holds));
    if (m_uploadCopying)
        m_sendBuffer.resize(m_checkedEnd - m_bufferStart);
    if (m_checkedEnd >= m_blockEnd)
        return true;
    UploadReadFailed(error);
    return false;
}

bool TMFtp::MapUploadWindow(qint64 end, qint64 fileHolds)
{
    if (m_map && m_blockStart >= m_mapStart && end <= m_mapEnd)
        return true;
    UnmapUpload();
    m_mapStart = m_blockStart;
    // Not beyond what the file holds now: mapping past its end is not
    // portable, and those bytes would fail the transfer anyway.
    m_mapEnd = qMin(qMin(m_fileSize, fileHolds), m_blockStart + MapWindow);
    if (m_mapEnd < end)
        return false;
    m_map = m_file.map(m_mapStart, m_mapEnd - m_mapStart);
    return m_map != nullptr;
}

void TMFtp::UnmapUpload()
{
    if (m_map)
        m_file.unmap(m_map);
    m_map = nullptr;
}

void TMFtp::UploadReadFailed(int error)
{
    m_uploadRunning = false;
    UnmapUpload();
    m_errorText = error != 0 ? qt_error_string(error)
                             : QStringLiteral("The file is shorter than when its upload began");
    Error(ftpeReadFailed);
    CloseLocalFile();
    m_succeeded = false;
    CloseDataSockets();
}

void TMFtp::EndUploadLoop()
{
    m_uploadRunning = false;
    UnmapUpload();
    m_dataRole = DataRole::None; // the close below is ours, not the server's
    if (m_replyDone) {
        CloseDataSockets();
    } else {
        // Until the final reply only the sending side is closed, so that a
        // reset of the connection before it is still heard.
        StopDataWatch();
        m_listen.Close();
        m_data.ShutdownSend();
    }
    CloseLocalFile();
    UpdateTransferTime();
    Info(ftpiTransferDone);
    DataSideDone();
}
