// RETR into a local file: overwrite, or resume after a SIZE probe and REST.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"

#include <QFileInfo>

void TMFtp::Download(const QString &remoteName, const QString &localName)
{
    if (QueueOperation([this, remoteName, localName] { Download(remoteName, localName); }))
        return;
    if (!BeginOperation())
        return;
    m_pendingEvent = m_indexFetch ? peIndexFileReceived : peFileReceived;
    m_remoteFile = remoteName;
    m_localFile = localName;
    if (remoteName.isEmpty()) {
        EndOperationWithError(ftpeNoRemoteFile);
        return;
    }
    if (!CheckName(remoteName))
        return;
    if (localName.isEmpty()) {
        EndOperationWithError(ftpeNoLocalFile);
        return;
    }
    CloseLocalFile();
    const bool existed = QFileInfo::exists(localName);
    m_file.setFileName(localName);
    if (!m_file.open(QIODevice::ReadWrite)) {
        EndOperationWithError(ftpeNoLocalFile);
        return;
    }
    m_localFileCreated = !existed;
    m_fileOpen = true;
    m_truncatePending = false;
    m_expectedSize = -1;
    m_dataDone = false;
    m_replyDone = false;
    m_bytesTransferred = 0;
    SetType(m_transferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"),
            existed ? 20 : 21);
}

void TMFtp::HandleDownloadReply(const QString &reply)
{
    const QChar kind = reply.isEmpty() ? QChar() : reply.at(0);
    const bool ok = kind == QLatin1Char('2');
    auto nothingMore = [this] {
        CloseLocalFile();
        m_pendingEvent = peNone;
        m_state = IdleState;
        FinishOperation();
    };
    auto sendTransferCommand = [this](const QString &command, int next) {
        if (m_stopTransfer) {
            // Aborted before the transfer began: it never will.
            CloseDataSockets();
            m_succeeded = false;
            m_state = IdleState;
            FinishOperation();
            return;
        }
        m_dataRole = DataRole::Download;
        SendCommand(command, next);
    };

    switch (m_state) {
    case 20: { // TYPE, local file exists
        m_downloadOffset = 0;
        QString answer;
        Ask(niResume, answer);
        if (answer == QLatin1String("Resume")) {
            if (m_canResume) {
                if (m_sizeAllowed)
                    SendCommand(QStringLiteral("SIZE ") + m_remoteFile, 120);
                else
                    MadeUp(120, "500");
            } else {
                Info(ftpiCannotResume);
                nothingMore();
            }
        } else if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
            MadeUp(21, "299");
        } else {
            nothingMore();
        }
        break;
    }
    case 21: // TYPE, or overwrite decided
        // The old content goes only once the server agreed to send the new
        // one, so a refused RETR leaves the local file as it was.
        m_truncatePending = true;
        m_file.seek(0);
        if (ok)
            SetupDataConnection(22);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 22: // PORT / PASV
        if (ok)
            sendTransferCommand(QStringLiteral("RETR ") + m_remoteFile, 23);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 23: // RETR
        if (kind == QLatin1Char('1')) {
            StartDataWatch();
            TruncateIfPending();
            const qsizetype open = reply.indexOf(QLatin1Char('('));
            if (open >= 0) {
                const QString rest = reply.mid(open + 1);
                const QString size = rest.left(rest.indexOf(QLatin1Char(' ')));
                Info(ftpiFileSize, size);
                bool number = false;
                const qint64 value = size.toLongLong(&number);
                if (number && rest.mid(size.size()).startsWith(QLatin1String(" bytes")))
                    m_expectedSize = value;
            }
            return;
        }
        if (ok) {
            m_replyDone = true;
            m_state = IdleState;
            if (m_dataDone)
                FinishDownload();
            return;
        }
        CloseDataSockets();
        Info(ftpiAccessDenied);
        m_succeeded = false;
        m_state = IdleState;
        FinishOperation();
        break;
    case 120: { // SIZE, resume
        if (ok) {
            m_downloadOffset = ReplyNumber(reply);
            const qint64 localSize = m_file.size();
            if (localSize > m_downloadOffset || localSize == 0) {
                Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
                MadeUp(21, "299");
            } else if (localSize == m_downloadOffset) {
                Info(ftpiNothingToDo);
                nothingMore();
            } else {
                m_file.seek(localSize);
                MadeUp(121, "299");
            }
            return;
        }
        if (reply.startsWith(QLatin1String("50")))
            m_sizeAllowed = false;
        // Without the remote size there is no safe resume point: start over.
        MadeUp(21, "299");
        break;
    }
    case 121: // resume decided
        if (ok)
            SetupDataConnection(122);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 122: // PORT / PASV
        if (ok)
            sendTransferCommand(QStringLiteral("REST ") + QString::number(m_file.size()), 123);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case 123: // REST
        if (kind == QLatin1Char('3')) {
            SendCommand(QStringLiteral("RETR ") + m_remoteFile, 23);
            return;
        }
        CloseDataSockets();
        Info(ftpiResumeFailed, QString::fromLatin1(kTextResumeDownloadFailed));
        m_succeeded = false;
        m_state = IdleState;
        FinishOperation();
        break;
    default:
        break;
    }
}

void TMFtp::TruncateIfPending()
{
    if (!m_truncatePending)
        return;
    m_truncatePending = false;
    if (m_fileOpen) {
        m_file.resize(0);
        m_file.seek(0);
    }
}

void TMFtp::FileRead()
{
    char buffer[BlockSize];
    for (int round = 0; round < ReadsPerTurn; ++round) {
        const int received = m_data.Receive(buffer, BlockSize);
        if (DataSocketFailed())
            return;
        if (received <= 0)
            return;
        DataProgress();
        TruncateIfPending();
        m_bytesTransferred += received;
        UpdateTransferTime();
        Info(ftpiProgress);
        if (m_fileOpen) {
            const qint64 written = m_file.write(buffer, received);
            if (written < received) {
                m_succeeded = false;
                m_errorText = m_file.errorString();
                Error(ftpeWriteFailed);
                CloseLocalFile();
            }
        }
    }
}

void TMFtp::FileClosed()
{
    const DataRole role = m_dataRole;
    m_dataRole = DataRole::None;
    if (role == DataRole::Download) {
        FileRead();
    } else if (role == DataRole::Upload && m_uploadRunning) {
        // The server hung up before the whole file went out.
        m_uploadRunning = false;
        if (m_uploadBlocksLeft > 0 || m_sendOffset < m_sendBuffer.size())
            m_succeeded = false;
    } else if (role == DataRole::Upload) {
        // Closed before the file began to go out: nothing was stored.
        m_succeeded = false;
    }
    UpdateTransferTime();
    CloseDataSockets();
    CloseLocalFile();
    Info(ftpiTransferDone);
    if (m_replyDone && role == DataRole::Download) {
        m_dataDone = true;
        m_state = IdleState;
        FinishDownload();
        return;
    }
    DataSideDone();
}

void TMFtp::FinishDownload()
{
    // A binary download that ended short of the size the server announced
    // is not a copy of the remote file, whatever the final reply said.
    if (m_transferMode == BinaryTransfer && m_expectedSize >= 0 && m_downloadOffset == 0
        && m_bytesTransferred != m_expectedSize)
        m_succeeded = false;
    FinishOperation();
}

void TMFtp::CloseLocalFile()
{
    if (!m_fileOpen && !m_file.isOpen())
        return;
    m_fileOpen = false;
    m_file.close();
}
