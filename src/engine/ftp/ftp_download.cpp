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
            existed ? FtpState::DownloadTypeExisting : FtpState::DownloadStart);
}

namespace {
QChar replyKind(const QString &reply)
{
    return reply.isEmpty() ? QChar() : reply.at(0);
}
}

void TMFtp::HandleDownloadReply(const QString &reply)
{
    switch (m_state) {
    case FtpState::DownloadTypeExisting:
        DownloadTypeExistingReply();
        break;
    case FtpState::DownloadSize:
        DownloadSizeReply(reply);
        break;
    case FtpState::DownloadStart:
        // The old content goes only once the server agreed to send the new
        // one, so a refused RETR leaves the local file as it was.
        m_truncatePending = true;
        m_file.seek(0);
        DownloadDataSetup(reply, FtpState::DownloadDataReady);
        break;
    case FtpState::DownloadResume:
        DownloadDataSetup(reply, FtpState::DownloadResumeDataReady);
        break;
    case FtpState::DownloadDataReady:
        DownloadDataReadyReply(reply, QStringLiteral("RETR ") + m_remoteFile, FtpState::Retr);
        break;
    case FtpState::DownloadResumeDataReady:
        DownloadDataReadyReply(reply, QStringLiteral("REST ") + QString::number(m_file.size()),
                               FtpState::DownloadRest);
        break;
    case FtpState::DownloadRest:
        DownloadRestReply(reply);
        break;
    case FtpState::Retr:
        RetrReply(reply);
        break;
    default:
        break;
    }
}

void TMFtp::DownloadTypeExistingReply()
{
    m_downloadOffset = 0;
    QString answer;
    Ask(niResume, answer);
    if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        MadeUp(FtpState::DownloadStart, "299");
    } else if (answer != QLatin1String("Resume")) {
        DownloadNothingMore();
    } else if (!m_canResume) {
        Info(ftpiCannotResume);
        DownloadNothingMore();
    } else if (m_sizeAllowed) {
        SendCommand(QStringLiteral("SIZE ") + m_remoteFile, FtpState::DownloadSize);
    } else {
        MadeUp(FtpState::DownloadSize, "500");
    }
}

void TMFtp::DownloadSizeReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        if (reply.startsWith(QLatin1String("50")))
            m_sizeAllowed = false;
        // Without the remote size there is no safe resume point: start over.
        MadeUp(FtpState::DownloadStart, "299");
        return;
    }
    m_downloadOffset = ReplyNumber(reply);
    const qint64 localSize = m_file.size();
    if (localSize > m_downloadOffset || localSize == 0) {
        Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
        MadeUp(FtpState::DownloadStart, "299");
    } else if (localSize == m_downloadOffset) {
        Info(ftpiNothingToDo);
        DownloadNothingMore();
    } else {
        m_file.seek(localSize);
        MadeUp(FtpState::DownloadResume, "299");
    }
}

void TMFtp::DownloadDataSetup(const QString &reply, FtpState dataReady)
{
    if (replyKind(reply) == QLatin1Char('2'))
        SetupDataConnection(dataReady);
    else
        Fail(ftpeUnexpectedReply);
}

void TMFtp::DownloadDataReadyReply(const QString &reply, const QString &command, FtpState next)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        Fail(ftpeUnexpectedReply);
        return;
    }
    if (m_stopTransfer) {
        // Aborted before the transfer began: it never will.
        CloseDataSockets();
        m_succeeded = false;
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    m_dataRole = DataRole::Download;
    SendCommand(command, next);
}

void TMFtp::DownloadRestReply(const QString &reply)
{
    if (replyKind(reply) == QLatin1Char('3')) {
        SendCommand(QStringLiteral("RETR ") + m_remoteFile, FtpState::Retr);
        return;
    }
    CloseDataSockets();
    Info(ftpiResumeFailed, QString::fromLatin1(kTextResumeDownloadFailed));
    m_succeeded = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::RetrReply(const QString &reply)
{
    const QChar kind = replyKind(reply);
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
    if (kind == QLatin1Char('2')) {
        m_replyDone = true;
        SetState(FtpState::Idle);
        if (m_dataDone)
            FinishDownload();
        return;
    }
    CloseDataSockets();
    Info(ftpiAccessDenied);
    m_succeeded = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::DownloadNothingMore()
{
    CloseLocalFile();
    m_pendingEvent = peNone;
    SetState(FtpState::Idle);
    FinishOperation();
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
        SetState(FtpState::Idle);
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
