// RETR into a local file: overwrite, or resume after a SIZE probe and REST.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"

#include <QFileInfo>

// Queues itself while another operation runs, then opens the local file for reading and writing,
// which creates it if missing without cutting an existing one. Whether the file already existed
// picks the TYPE reply's next state; only a new file gets the data setup command (EPSV or PASV)
// sent ahead with TYPE, because an existing one first raises the resume question.
void TMFtp::Download(const QString &remoteName, const QString &localName)
{
    if (QueueOperation([this, remoteName, localName] { Download(remoteName, localName); }))
        return;
    if (!BeginOperation())
        return;
    // An index fetch gets its own event, so a lost connection removes the partial index copy
    // instead of keeping it.
    m_pendingEvent = m_listing.IndexFetch ? peIndexFileReceived : peFileReceived;
    m_transfer.RemoteFile = remoteName;
    m_transfer.LocalFile = localName;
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
    m_transfer.File.setFileName(localName);
    if (!m_transfer.File.open(QIODevice::ReadWrite)) {
        EndOperationWithError(ftpeNoLocalFile);
        return;
    }
    // Records whether this call made the file, so a failed download can tell a file it created
    // from one it found.
    m_transfer.LocalFileCreated = !existed;
    m_transfer.FileOpen = true;
    m_download.TruncatePending = false;
    m_download.ExpectedSize = -1;
    m_transfer.DataDone = false;
    m_transfer.ReplyDone = false;
    m_transfer.BytesTransferred = 0;
    // An existing file raises the resume question on the TYPE reply; what
    // follows it is not known before.
    SetType(m_transferMode == BinaryTransfer ? QStringLiteral("I") : QStringLiteral("A"),
            existed ? FtpState::DownloadTypeExisting : FtpState::DownloadStart,
            existed ? QString() : DataSetupCommand());
}

namespace {
// An empty reply gives a null QChar, which matches no reply kind and so counts as a failure in
// every handler below.
QChar replyKind(const QString &reply)
{
    return reply.isEmpty() ? QChar() : reply.at(0);
}
}

// Order of states: TypeExisting, then SIZE when resuming, then Start or Resume, then data setup,
// then DataReady, which sends RETR or REST, then Retr.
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
        m_download.TruncatePending = true;
        // Writing starts at the front; the old bytes past it go only in TruncateIfPending, on the
        // 1xx reply or the first data block.
        m_transfer.File.seek(0);
        DownloadDataSetup(reply, FtpState::DownloadDataReady);
        break;
    case FtpState::DownloadResume:
        DownloadDataSetup(reply, FtpState::DownloadResumeDataReady);
        break;
    case FtpState::DownloadDataReady:
        DownloadDataReadyReply(reply, QStringLiteral("RETR ") + m_transfer.RemoteFile, FtpState::Retr);
        break;
    case FtpState::DownloadResumeDataReady:
        DownloadDataReadyReply(reply, QStringLiteral("REST ") + QString::number(m_transfer.File.size()),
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

// Offset goes back to 0 so FinishDownload checks the size unless a SIZE reply sets a resume point.
// An empty answer or "Overwrite" starts over, any answer other than "Resume" ends the operation,
// and a resume without server support ends it with a notice.
void TMFtp::DownloadTypeExistingReply()
{
    m_download.Offset = 0;
    QString answer;
    Ask(niResume, answer);
    if (answer.isEmpty() || answer == QLatin1String("Overwrite")) {
        MadeUp(FtpState::DownloadStart, "299");
    } else if (answer != QLatin1String("Resume")) {
        DownloadNothingMore();
    } else if (!m_abilities.CanResume) {
        Info(ftpiCannotResume);
        DownloadNothingMore();
    } else if (m_abilities.SizeAllowed) {
        SendCommand(QStringLiteral("SIZE ") + m_transfer.RemoteFile, FtpState::DownloadSize);
    } else {
        // Without SIZE support a made-up 500 reply goes to DownloadSizeReply, which then starts
        // the download over.
        MadeUp(FtpState::DownloadSize, "500");
    }
}

void TMFtp::DownloadSizeReply(const QString &reply)
{
    if (replyKind(reply) != QLatin1Char('2')) {
        if (reply.startsWith(QLatin1String("50")))
            m_abilities.SizeAllowed = false;
        // Without the remote size there is no safe resume point: start over.
        MadeUp(FtpState::DownloadStart, "299");
        return;
    }
    // Example: remote 1000 bytes and local 400 seeks to 400 and resumes; local 1200 or local 0
    // overwrites; local 1000 has nothing left to fetch.
    m_download.Offset = ReplyNumber(reply);
    const qint64 localSize = m_transfer.File.size();
    if (localSize > m_download.Offset || localSize == 0) {
        Info(ftpiCannotResume, QString::fromLatin1(kTextWillOverwrite));
        MadeUp(FtpState::DownloadStart, "299");
    } else if (localSize == m_download.Offset) {
        Info(ftpiNothingToDo);
        DownloadNothingMore();
    } else {
        m_transfer.File.seek(localSize);
        MadeUp(FtpState::DownloadResume, "299");
    }
}

// Any reply other than 2xx to the TYPE step, or to a made-up reply, fails the operation before any
// data connection is opened.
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
    // An abort that came in before RETR went out ends the operation here as unsuccessful; nothing
    // is sent.
    if (m_transfer.Stop) {
        // Aborted before the transfer began: it never will.
        CloseDataSockets();
        m_succeeded = false;
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    // The role is set before RETR or REST goes out, so data arriving early is already routed to
    // FileRead.
    m_transfer.Role = DataRole::Download;
    SendCommand(command, next);
}

void TMFtp::DownloadRestReply(const QString &reply)
{
    // REST is accepted with a 3xx reply; any other reply closes the data connection and leaves the
    // local file as it was.
    if (replyKind(reply) == QLatin1Char('3')) {
        SendCommand(QStringLiteral("RETR ") + m_transfer.RemoteFile, FtpState::Retr);
        return;
    }
    CloseDataSockets();
    Info(ftpiResumeFailed, QString::fromLatin1(kTextResumeDownloadFailed));
    m_succeeded = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

// 1xx starts the idle watch and clears the old content. 2xx finishes the download only if the data
// side is already done; otherwise FileClosed finishes it. Any other reply fails the transfer.
void TMFtp::RetrReply(const QString &reply)
{
    const QChar kind = replyKind(reply);
    if (kind == QLatin1Char('1')) {
        StartDataWatch();
        TruncateIfPending();
        // Example: "150 Opening (1234 bytes)" gives rest "1234 bytes)" and size "1234"; the text
        // after it starts with " bytes", so ExpectedSize becomes 1234.
        const qsizetype open = reply.indexOf(QLatin1Char('('));
        if (open >= 0) {
            const QString rest = reply.mid(open + 1);
            const QString size = rest.left(rest.indexOf(QLatin1Char(' ')));
            Info(ftpiFileSize, size);
            bool number = false;
            const qint64 value = size.toLongLong(&number);
            if (number && rest.mid(size.size()).startsWith(QLatin1String(" bytes")))
                m_download.ExpectedSize = value;
        }
        return;
    }
    if (kind == QLatin1Char('2')) {
        m_transfer.ReplyDone = true;
        SetState(FtpState::Idle);
        if (m_transfer.DataDone)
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

// The flag is cleared first, so the file is cut to zero only once, whichever of the 1xx reply or
// the first block comes first.
void TMFtp::TruncateIfPending()
{
    if (!m_download.TruncatePending)
        return;
    m_download.TruncatePending = false;
    if (m_transfer.FileOpen) {
        m_transfer.File.resize(0);
        m_transfer.File.seek(0);
    }
}

void TMFtp::FileRead()
{
    char buffer[BlockSize];
    // Reads at most ReadsPerTurn blocks per call. After a short write the file is closed, so later
    // blocks are still counted but no longer written.
    for (int round = 0; round < ReadsPerTurn; ++round) {
        const int received = m_data.Receive(buffer, BlockSize);
        if (DataSocketFailed())
            return;
        if (received <= 0)
            return;
        DataProgress();
        TruncateIfPending();
        m_transfer.BytesTransferred += received;
        UpdateTransferTime();
        Info(ftpiProgress);
        if (m_transfer.FileOpen) {
            const qint64 written = m_transfer.File.write(buffer, received);
            if (written < received) {
                m_succeeded = false;
                m_errorText = m_transfer.File.errorString();
                Error(ftpeWriteFailed);
                CloseLocalFile();
            }
        }
    }
}

void TMFtp::FileClosed()
{
    // The role is cleared first, but FileRead does not check it, so a download still drains what
    // is left on the socket.
    const DataRole role = m_transfer.Role;
    m_transfer.Role = DataRole::None;
    if (role == DataRole::Download) {
        FileRead();
    } else if (role == DataRole::Upload && m_upload.Running) {
        // The server hung up before the whole file went out.
        m_upload.Running = false;
        if (m_upload.BlocksLeft > 0 || m_upload.SendOffset < m_upload.SendBuffer.size())
            m_succeeded = false;
    } else if (role == DataRole::Upload) {
        // Closed before the file began to go out: nothing was stored.
        m_succeeded = false;
    }
    UpdateTransferTime();
    CloseDataSockets();
    CloseLocalFile();
    Info(ftpiTransferDone);
    // The final reply has already come, so the download finishes here; otherwise DataSideDone
    // waits for that reply.
    if (m_transfer.ReplyDone && role == DataRole::Download) {
        m_transfer.DataDone = true;
        SetState(FtpState::Idle);
        FinishDownload();
        return;
    }
    DataSideDone();
}

// The check applies only to binary downloads started from offset 0 with a known size: 1234
// announced and 1000 received marks the download as failed.
void TMFtp::FinishDownload()
{
    // A binary download that ended short of the size the server announced
    // is not a copy of the remote file, whatever the final reply said.
    if (m_transferMode == BinaryTransfer && m_download.ExpectedSize >= 0 && m_download.Offset == 0
        && m_transfer.BytesTransferred != m_download.ExpectedSize)
        m_succeeded = false;
    FinishOperation();
}

void TMFtp::CloseLocalFile()
{
    // Returns at once when neither the download file nor the upload source is open; otherwise both
    // are closed together.
    if (!m_transfer.FileOpen && !m_transfer.File.isOpen() && !m_upload.Source.IsOpen())
        return;
    m_transfer.FileOpen = false;
    m_transfer.File.close();
    m_upload.Source.Close();
}
