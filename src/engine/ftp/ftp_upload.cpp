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
    m_transfer.RemoteFile = remoteName;
    m_transfer.LocalFile = localName;
    m_transfer.LocalFileCreated = false;
    if (remoteName.isEmpty()) {
        EndOperationWithError(ftpeNoRemoteFile);
        return;
    }
    if (!CheckName(remoteName))
        return;
    CloseLocalFile();
    m_upload.Looked = false;
    if (!m_upload.Source.Open(localName)) {
        EndOperationWithError(ftpeNoLocalFile);
        return;
    }
    m_transfer.FileOpen = true;
    m_transfer.DataDone = false;
    m_transfer.ReplyDone = false;
    m_transfer.FilePosition = 0;
    m_transfer.FileSize = m_upload.Source.LookedSize();
    m_transfer.BytesTransferred = 0;
    m_upload.ResumeAsked = false;
    const QString type = m_transferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A");
    if (type == m_abilities.LastType || !CanSendAhead())
        SetType(type, FtpState::UploadType);
    else
        UploadSendType(type);
}

void TMFtp::UploadSendType(const QString &type)
{
    m_abilities.LastType = type;
    if (!BufferCommand(QStringLiteral("TYPE ") + type, FtpState::UploadType))
        return;
    // What follows the TYPE depends on the resume question, which is put
    // now rather than on the reply, so that it can go with the TYPE. The
    // owner hears it right after the TYPE's trace, as it hears it at once
    // when no TYPE is needed.
    std::weak_ptr<bool> alive = m_alive;
    m_upload.ResumeAsked = true;
    m_upload.ResumeAnswer.clear();
    Ask(niResume, m_upload.ResumeAnswer);
    if (alive.expired())
        return;
    if (m_state == FtpState::UploadType && !m_transfer.Stop)
        SendAhead(UploadWillSize(m_upload.ResumeAnswer) ? QStringLiteral("SIZE ") + m_transfer.RemoteFile
                                                        : DataSetupCommand());
    else
        FlushControl();
}

bool TMFtp::UploadWillSize(const QString &answer) const
{
    return answer == QLatin1String("Resume") && m_abilities.CanResume && m_abilities.SizeAllowed;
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
    m_upload.Offset = 0;
    QString answer;
    if (m_upload.ResumeAsked) {
        answer = m_upload.ResumeAnswer;
        m_upload.ResumeAsked = false;
    } else {
        Ask(niResume, answer);
    }
    if (UploadWillSize(answer))
        SendCommand(QStringLiteral("SIZE ") + m_transfer.RemoteFile, FtpState::UploadSize);
    else
        MadeUp(FtpState::UploadStart, "299");
}

void TMFtp::UploadSizeReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        if (reply.startsWith(QLatin1String("50")))
            m_abilities.SizeAllowed = false;
        m_upload.Offset = 0;
        MadeUp(FtpState::UploadStart, "299");
        return;
    }
    m_upload.Offset = ReplyNumber(reply);
    const qint64 localSize = m_upload.Source.Size();
    if (m_upload.Offset <= 0) {
        m_upload.Offset = 0;
        MadeUp(FtpState::UploadStart, "299");
    } else if (m_upload.Offset == localSize) {
        // The server already has all of it.
        Info(ftpiNothingToDo);
        CloseLocalFile();
        m_transfer.FilePosition = localSize;
        SetState(FtpState::Idle);
        FinishOperation();
    } else if (m_upload.Offset > localSize) {
        // The remote file is not a prefix of this one: send it whole.
        Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
        m_upload.Offset = 0;
        MadeUp(FtpState::UploadStart, "299");
    } else {
        MadeUp(FtpState::UploadResume, "299");
    }
}

void TMFtp::UploadStartReply(const QString &reply, FtpState dataReady)
{
    m_transfer.DataDone = false;
    m_transfer.ReplyDone = false;
    if (replyKind(reply) != QLatin1Char('2')) {
        Fail(ftpeUnexpectedReply);
        return;
    }
    // Set before PORT/PASV goes out: a server may connect the data
    // connection at once, and its one writability event must count.
    m_transfer.Role = DataRole::Upload;
    m_upload.Writable = false;
    m_upload.Accepted = false;
    m_upload.Running = false;
    m_upload.SendBuffer.resize(0); // keeps its room for the next file
    m_upload.SendOffset = 0;
    SetupDataConnection(dataReady);
}

void TMFtp::UploadDataReadyReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        Fail(ftpeUnexpectedReply);
        m_succeeded = false;
        return;
    }
    if (m_transfer.Stop) {
        m_transfer.Role = DataRole::None; // the close below is ours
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
        SendCommand(QStringLiteral("STOR ") + m_transfer.RemoteFile, FtpState::Stor);
    else
        SendCommand(QStringLiteral("REST ") + QString::number(m_upload.Offset), FtpState::UploadRest);
}

void TMFtp::UploadRestReply(const QString &reply)
{
    if (replyKind(reply) == QLatin1Char('3')) {
        // Keep the data role set up for the STOR that follows.
        SendCommand(QStringLiteral("STOR ") + m_transfer.RemoteFile, FtpState::Stor);
        return;
    }
    m_upload.Running = false;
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
        m_upload.Accepted = true;
        StartDataWatch();
        if ((m_upload.Writable || m_data.SocketConnected) && !m_upload.Running && m_transfer.Role == DataRole::Upload)
            StartUploadLoop();
        return;
    }
    if (kind == QLatin1Char('2')) {
        // Some servers take a reset of the data connection for the end of
        // the file and answer 2xx for what they got of it.
        if (m_transfer.DataDone && m_succeeded && m_data.ConnectionError() != 0) {
            m_errorText = MapSocketError(m_data.LastError).Text;
            Fail(ftpeDataConnection);
            return;
        }
        m_transfer.ReplyDone = true;
        if (m_transfer.DataDone) {
            CloseDataSockets();
            SetState(FtpState::Idle);
            FinishOperation();
        }
        return;
    }
    m_upload.Running = false;
    UploadRefused(QString());
}

void TMFtp::UploadRefused(const QString &text)
{
    m_transfer.Role = DataRole::None; // the close below is ours
    CloseDataSockets();
    CloseLocalFile();
    Info(text.isEmpty() ? ftpiAccessDenied : ftpiResumeFailed, text);
    m_succeeded = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::StartUploadLoop()
{
    if (m_upload.Running || !m_transfer.FileOpen)
        return;
    m_upload.Running = true;
    m_transfer.BytesTransferred = 0;
    m_transfer.StartTick.start();
    m_transfer.Time = 0;
    m_transfer.FileSize = m_upload.Source.Size();
    if (m_transfer.FileSize < 0) {
        // The file cannot even be looked at: nothing of it can be sent.
        const int error = errno;
        m_transfer.FileSize = 0;
        UploadReadFailed(error);
        return;
    }
    m_upload.Looked = true;
    Info(ftpiFileSize, QString::number(m_transfer.FileSize));
    const qint64 remaining = qMax<qint64>(0, m_transfer.FileSize - m_upload.Offset);
    m_upload.BlocksLeft = remaining / BlockSize + (remaining % BlockSize ? 1 : 0);
    // A file of one chunk or less is read in one go: mapping it costs more
    // (map, page faults, unmap) than copying it once.
    m_upload.Copying = !m_upload.Mapped || remaining <= ChunkBlocks * BlockSize;
    // A map left by a failed transfer went with the reopening of the source.
    m_upload.Map = nullptr;
    m_upload.MapStart = 0;
    m_upload.MapEnd = 0;
    m_upload.BlockOpen = false;
    m_upload.BlockStart = m_upload.Offset;
    m_upload.BlockEnd = m_upload.Offset;
    m_upload.SentPosition = m_upload.Offset;
    m_upload.CheckedEnd = m_upload.Offset;
    m_upload.SendBuffer.resize(0);
    m_upload.BufferStart = m_upload.Offset;
    m_upload.SendOffset = 0;
    m_transfer.FilePosition = m_upload.Offset;
    UploadBlocks();
}

void TMFtp::ScheduleUploadBlocks()
{
    if (m_upload.Scheduled)
        return;
    m_upload.Scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_upload.Scheduled = false;
        UploadBlocks();
    });
}

void TMFtp::UploadBlocks()
{
    if (!m_upload.Running || m_transfer.Role != DataRole::Upload)
        return;
    std::weak_ptr<bool> alive = m_alive;
    int blocks = 0;
    for (;;) {
        // One send may have carried several blocks: each is reported on its
        // own, in order, as if it had gone out alone.
        while (m_upload.BlockOpen && m_upload.SentPosition >= m_upload.BlockEnd) {
            m_upload.BlockOpen = false;
            --m_upload.BlocksLeft;
            ++blocks;
            m_transfer.FilePosition = m_upload.BlockEnd;
            Info(ftpiProgress);
            if (alive.expired())
                return;
            UpdateTransferTime();
            if (!m_upload.Running)
                return;
            if (m_transfer.Stop) {
                // Stopped from the progress handler: the transfer ends at
                // this block. What the socket took beyond it is not counted;
                // a resume goes by the size the server reports anyway.
                m_succeeded = false;
                EndUploadLoop();
                return;
            }
            if (m_upload.SentPosition > m_upload.BlockEnd && !BeginUploadBlock())
                return;
        }
        m_transfer.FilePosition = m_upload.SentPosition;
        if (!m_upload.BlockOpen) {
            if (m_upload.BlocksLeft <= 0) {
                EndUploadLoop();
                return;
            }
            if (m_transfer.Stop) {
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
        const qint64 target = m_transfer.Stop ? m_upload.BlockEnd
                                             : qMin(m_upload.CheckedEnd, m_upload.BlockStart + ChunkBlocks * BlockSize);
        const qint64 sent = SendUploadBytes(target);
        if (sent < 0)
            return; // a read failure, raised
        const quint16 error = m_data.LastError;
        if (error != 0) {
            m_upload.Running = false;
            if (m_transfer.Stop || error == SocketError::NotASocket) {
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
        m_upload.SentPosition += sent;
        m_transfer.FilePosition = m_upload.SentPosition;
        if (m_upload.Copying)
            m_upload.SendOffset = m_upload.SentPosition - m_upload.BufferStart;
    }
}

qint64 TMFtp::SendUploadBytes(qint64 target)
{
    const char *from = m_upload.Copying
        ? m_upload.SendBuffer.constData() + (m_upload.SentPosition - m_upload.BufferStart)
        : reinterpret_cast<const char *>(m_upload.Map) + (m_upload.SentPosition - m_upload.MapStart);
    const int sent = m_data.Send(from, int(target - m_upload.SentPosition));
    if (!m_upload.Copying && m_data.LastError == SocketError::Fault) {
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
    m_upload.BlockStart = m_upload.BlockEnd;
    m_upload.BlockEnd = qMin<qint64>(m_upload.BlockStart + BlockSize, m_transfer.FileSize);
    if (m_upload.BlockEnd > m_upload.CheckedEnd && !CheckUploadData())
        return false;
    m_transfer.BytesTransferred += m_upload.BlockEnd - m_upload.BlockStart;
    m_upload.BlockOpen = true;
    return true;
}

qint64 TMFtp::UploadBlockFloor(qint64 position) const
{
    if (position >= m_transfer.FileSize)
        return m_transfer.FileSize;
    return m_upload.Offset + (position - m_upload.Offset) / BlockSize * BlockSize;
}

bool TMFtp::CheckUploadData()
{
    // A block counts as read only when the file holds all of it, as it did
    // when it was read block by block: a file that shrank or cannot be read
    // fails at the first block it cannot give whole, before any byte of it
    // goes out. One look covers a chunk of blocks.
    const qint64 want = qMin<qint64>(m_transfer.FileSize, m_upload.BlockStart + ChunkBlocks * BlockSize);
    qint64 holds = m_upload.BlockStart;
    int error = 0;
    if (!m_upload.Copying) {
        struct stat info {};
        if (::fstat(m_upload.Source.Handle(), &info) == 0)
            holds = qMin<qint64>(want, info.st_size);
        else
            error = errno;
        if (holds >= m_upload.BlockEnd && !MapUploadWindow(holds, info.st_size))
            m_upload.Copying = true; // it cannot be mapped: read it instead
    }
    if (m_upload.Copying) {
        m_upload.SendBuffer.resize(want - m_upload.BlockStart);
        qint64 got = 0;
        if (m_upload.Source.IsOpen()) {
            while (got < m_upload.SendBuffer.size()) {
                const ssize_t n = ::pread(m_upload.Source.Handle(), m_upload.SendBuffer.data() + got,
                                          size_t(m_upload.SendBuffer.size() - got), off_t(m_upload.BlockStart + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    error = errno;
                if (n <= 0)
                    break;
                got += n;
            }
        }
        holds = m_upload.BlockStart + got;
        m_upload.BufferStart = m_upload.BlockStart;
        m_upload.SendOffset = 0;
    }
    m_upload.CheckedEnd = qMax(m_upload.BlockStart, UploadBlockFloor(holds));
    if (m_upload.Copying)
        m_upload.SendBuffer.resize(m_upload.CheckedEnd - m_upload.BufferStart);
    if (m_upload.CheckedEnd >= m_upload.BlockEnd)
        return true;
    UploadReadFailed(error);
    return false;
}

bool TMFtp::UploadedFileLook(const QString &localName, qint64 &size, struct timespec &modified) const
{
    if (!m_upload.Looked || localName != m_transfer.LocalFile)
        return false;
    size = m_upload.Source.LookedSize();
    modified = m_upload.Source.LookedModified();
    return true;
}

bool TMFtp::MapUploadWindow(qint64 end, qint64 fileHolds)
{
    if (m_upload.Map && m_upload.BlockStart >= m_upload.MapStart && end <= m_upload.MapEnd)
        return true;
    UnmapUpload();
    m_upload.MapStart = m_upload.BlockStart;
    // Not beyond what the file holds now: mapping past its end is not
    // portable, and those bytes would fail the transfer anyway.
    m_upload.MapEnd = qMin(qMin(m_transfer.FileSize, fileHolds), m_upload.BlockStart + MapWindow);
    if (m_upload.MapEnd < end)
        return false;
    m_upload.Map = m_upload.Source.Map(m_upload.MapStart, m_upload.MapEnd - m_upload.MapStart);
    return m_upload.Map != nullptr;
}

void TMFtp::UnmapUpload()
{
    if (m_upload.Map)
        m_upload.Source.Unmap();
    m_upload.Map = nullptr;
}

void TMFtp::UploadReadFailed(int error)
{
    m_upload.Running = false;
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
    m_upload.Running = false;
    UnmapUpload();
    m_transfer.Role = DataRole::None; // the close below is ours, not the server's
    if (m_transfer.ReplyDone) {
        CloseDataSockets();
    } else {
        // Until the final reply only the sending side is closed, so that a
        // reset of the connection before it is still heard (the final
        // reply asks for it). The server's closing of its side is of no
        // interest: it would only wake the loop once more per file.
        StopDataWatch();
        m_listen.Close();
        m_data.ShutdownSend();
        m_data.IgnoreIncoming();
    }
    CloseLocalFile();
    UpdateTransferTime();
    Info(ftpiTransferDone);
    DataSideDone();
}
