// STOR from a local file, with resume by SIZE and REST. The file goes out in
// 8192-byte blocks as the data socket takes them; StopTransfer ends it at
// the next block.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "ftp/socket_errors.h"

namespace {
// Blocks sent in one go before the event loop gets a turn.
constexpr int BlocksPerTurn = 256;
}

void TMFtp::Upload(const QString &localName, const QString &remoteName)
{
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
    SetType(m_transferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"), 30);
}

void TMFtp::HandleUploadReply(const QString &reply)
{
    const QChar kind = reply.isEmpty() ? QChar() : reply.at(0);
    const bool ok = kind == QLatin1Char('2');
    auto sendTransferCommand = [this](const QString &command, int next) {
        if (m_stopTransfer) {
            m_dataRole = DataRole::None; // the close below is ours
            CloseDataSockets();
            CloseLocalFile();
            m_succeeded = false;
            m_state = IdleState;
            FinishOperation();
            return;
        }
        // The data connection may be open and writable already (the role
        // was set before PORT/PASV); that must not be forgotten here.
        SendCommand(command, next);
    };
    // Set before PORT/PASV goes out: a server may connect the data
    // connection at once, and its one writability event must count.
    auto setUpData = [this](int continueState) {
        m_dataRole = DataRole::Upload;
        m_uploadWritable = false;
        m_uploadAccepted = false;
        m_uploadRunning = false;
        m_sendBuffer.clear();
        m_sendOffset = 0;
        SetupDataConnection(continueState);
    };
    auto refused = [this](const QString &text) {
        m_dataRole = DataRole::None; // the close below is ours
        CloseDataSockets();
        CloseLocalFile();
        Info(text.isEmpty() ? ftpiAccessDenied : ftpiResumeFailed, text);
        m_succeeded = false;
        m_state = IdleState;
        FinishOperation();
    };

    switch (m_state) {
    case 30: { // TYPE
        m_uploadOffset = 0;
        QString answer;
        Ask(niResume, answer);
        if (answer == QLatin1String("Resume") && m_canResume && m_sizeAllowed)
            SendCommand(QStringLiteral("SIZE ") + m_remoteFile, 130);
        else
            MadeUp(31, "299");
        break;
    }
    case 31: // no resume
        m_dataDone = false;
        m_replyDone = false;
        if (ok)
            setUpData(32);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 32: // PORT / PASV
    case 132:
        if (!ok) {
            Fail(ftpeUnexpectedReply);
            m_succeeded = false;
            return;
        }
        if (m_state == 32)
            sendTransferCommand(QStringLiteral("STOR ") + m_remoteFile, 33);
        else
            sendTransferCommand(QStringLiteral("REST ") + QString::number(m_uploadOffset), 133);
        break;
    case 33: // STOR
        if (kind == QLatin1Char('1')) {
            // Data goes out only once the server took the command, so a
            // refused STOR never meets a half-sent file.
            // A connected socket takes the first block or re-arms its
            // writability event, so the loop can always start here.
            m_uploadAccepted = true;
            StartDataWatch();
            if ((m_uploadWritable || m_data.SocketConnected) && !m_uploadRunning
                && m_dataRole == DataRole::Upload)
                StartUploadLoop();
            return;
        }
        if (ok) {
            m_replyDone = true;
            if (m_dataDone) {
                m_state = IdleState;
                FinishOperation();
            }
            return;
        }
        m_uploadRunning = false;
        refused(QString());
        break;
    case 130: { // SIZE, resume
        if (ok) {
            m_uploadOffset = ReplyNumber(reply);
            const qint64 localSize = m_file.size();
            if (m_uploadOffset <= 0) {
                m_uploadOffset = 0;
                MadeUp(31, "299");
            } else if (m_uploadOffset == localSize) {
                // The server already has all of it.
                Info(ftpiNothingToDo);
                CloseLocalFile();
                m_filePosition = localSize;
                m_state = IdleState;
                FinishOperation();
            } else if (m_uploadOffset > localSize) {
                // The remote file is not a prefix of this one: send it whole.
                Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
                m_uploadOffset = 0;
                m_file.seek(0);
                MadeUp(31, "299");
            } else {
                m_file.seek(m_uploadOffset);
                MadeUp(131, "299");
            }
            return;
        }
        if (reply.startsWith(QLatin1String("50")))
            m_sizeAllowed = false;
        m_uploadOffset = 0;
        MadeUp(31, "299");
        break;
    }
    case 131: // resume decided
        m_dataDone = false;
        m_replyDone = false;
        if (ok)
            setUpData(132);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 133: // REST
        if (kind == QLatin1Char('3')) {
            // Keep the data role set up for the STOR that follows.
            SendCommand(QStringLiteral("STOR ") + m_remoteFile, 33);
            return;
        }
        m_uploadRunning = false;
        refused(QString::fromLatin1(kTextResumeUploadFailed));
        break;
    default:
        break;
    }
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
    m_sendBuffer.clear();
    m_sendOffset = 0;
    m_blockStart = m_uploadOffset;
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
        if (m_sendOffset < m_sendBuffer.size()) {
            const int sent = m_data.Send(m_sendBuffer.constData() + m_sendOffset,
                                         int(m_sendBuffer.size() - m_sendOffset));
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
            if (sent <= 0)
                return; // OnWrite brings us back when there is room
            DataProgress();
            m_sendOffset += sent;
            m_filePosition = m_blockStart + m_sendOffset;
            if (m_sendOffset < m_sendBuffer.size())
                continue;
            Info(ftpiProgress);
            if (alive.expired())
                return;
            UpdateTransferTime();
            if (!m_uploadRunning)
                return;
        }
        if (m_uploadBlocksLeft <= 0) {
            EndUploadLoop();
            return;
        }
        if (m_stopTransfer) {
            m_succeeded = false;
            EndUploadLoop();
            return;
        }
        if (++blocks > BlocksPerTurn) {
            ScheduleUploadBlocks();
            return;
        }
        m_blockStart = m_file.pos();
        const qint64 expected = qMin<qint64>(BlockSize, m_fileSize - m_blockStart);
        m_sendBuffer = expected > 0 ? m_file.read(expected) : QByteArray();
        m_sendOffset = 0;
        if (expected <= 0 || m_sendBuffer.size() != expected) {
            m_uploadRunning = false;
            m_errorText = m_file.errorString();
            Error(ftpeReadFailed);
            CloseLocalFile();
            m_succeeded = false;
            CloseDataSockets();
            return;
        }
        m_bytesTransferred += m_sendBuffer.size();
        --m_uploadBlocksLeft;
    }
}

void TMFtp::EndUploadLoop()
{
    m_uploadRunning = false;
    m_dataRole = DataRole::None; // the close below is ours, not the server's
    CloseDataSockets();
    CloseLocalFile();
    UpdateTransferTime();
    Info(ftpiTransferDone);
    DataSideDone();
}
