// LIST into the listing results, the listing cache, and the index file that
// may follow a listing.

#include "ftp/tm_ftp.h"

#include "ftp/ftp_protocol.h"
#include "ftp/index_file.h"
#include "ftp/listing_cache.h"
#include "ftp/listing_parser.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

void TMFtp::List()
{
    // When QueueOperation takes the call, this one returns; the lambda repeats List from the
    // start, cache check included.
    if (QueueOperation([this] { List(); }))
        return;
    // An answer from the cache must not take over the completion of an
    // operation that is still running.
    if (m_cache && m_busy) {
        Info(ftpiBusy);
        return;
    }
    if (m_cache) {
        const TMFtpListingCache cache(m_cacheDirectory);
        QStringList directories, files;
        TMFtpFileInfoList directoryInfos, fileInfos;
        // A cache hit fills the results and posts peListingDone without BeginOperation, so no
        // command goes to the server.
        if (cache.LoadDirectory(m_server, m_username, m_currentDirectory, m_cacheExpire,
                                directories, directoryInfos, files, fileInfos)) {
            m_listing.Directories = directories;
            m_listing.DirectoryInfos = directoryInfos;
            m_listing.Files = files;
            m_listing.FileInfos = fileInfos;
            m_listing.FromCache = true;
            m_succeeded = true;
            m_pendingEvent = peListingDone;
            PostReady();
            return;
        }
    }
    // From here the listing goes over the wire; if BeginOperation refuses, nothing is sent.
    if (!BeginOperation())
        return;
    m_pendingEvent = peListingDone;
    m_listing.FromCache = false;
    m_listing.ReturnPending = false;
    // Servers split a LIST argument at blanks, and read one that starts with
    // "-" as options: such a directory is entered and listed from inside.
    if (m_fileMask.contains(QLatin1Char(' ')) || m_fileMask.startsWith(QLatin1Char('-'))) {
        SendCommand(QStringLiteral("CWD ") + m_fileMask, FtpState::ListCwd);
        return;
    }
    SetType(QStringLiteral("A"), FtpState::ListType, DataSetupCommand());
}

void TMFtp::HandleListReply(const QString &reply)
{
    const QChar kind = reply.isEmpty() ? QChar() : reply.at(0);
    const bool ok = kind == QLatin1Char('2');
    switch (m_state) {
    case FtpState::ListCwd:
        ListCwdReply(ok);
        break;
    case FtpState::ListType:
        // The listing ends only once the data connection has closed (DataDone) and the final 2xx
        // reply has come (ReplyDone). Either may arrive first, so both start false.
        m_transfer.DataDone = false;
        m_transfer.ReplyDone = false;
        if (ok)
            SetupDataConnection(FtpState::ListDataReady);
        else
            Fail(ftpeUnexpectedReply);
        break;
    case FtpState::ListDataReady:
        ListDataReadyReply(ok);
        break;
    case FtpState::List:
        ListReply(kind);
        break;
    case FtpState::ListCwdBack:
        // The listing itself may be fine, but the session now stands in
        // another directory than CurrentDirectory says: not a success.
        if (!ok) {
            Info(ftpiAccessDenied);
            m_succeeded = false;
        }
        SetState(FtpState::Idle);
        FinishOperation();
        break;
    default:
        break;
    }
}

void TMFtp::ListCwdReply(bool ok)
{
    // A refused CWD ends the operation without listing. The directory did not change, so no CWD
    // back is needed.
    if (!ok) {
        Info(ftpiAccessDenied);
        m_succeeded = false;
        SetState(FtpState::Idle);
        FinishOperation();
        return;
    }
    // Marks that the session stepped into the mask directory: the LIST then goes out without an
    // argument, and EndListing sends a CWD back.
    m_listing.ReturnPending = true;
    if (m_transfer.Stop) {
        m_succeeded = false;
        EndListing();
        return;
    }
    SetType(QStringLiteral("A"), FtpState::ListType, DataSetupCommand());
}

void TMFtp::ListDataReadyReply(bool ok)
{
    if (!ok) {
        Fail(ftpeUnexpectedReply);
        return;
    }
    if (m_transfer.Stop) {
        CloseDataSockets();
        m_succeeded = false;
        EndListing();
        return;
    }
    m_transfer.Role = DataRole::Listing;
    // Results and the unfinished line are reset right before LIST, so entries of an earlier
    // listing never mix into this one.
    m_listing.Lines.clear();
    m_listing.Files.clear();
    m_listing.FileInfos.Clear();
    m_listing.Directories.clear();
    m_listing.DirectoryInfos.Clear();
    m_listing.Partial.clear();
    SendListCommand();
}

void TMFtp::ListReply(QChar kind)
{
    // 1xx means the transfer has started. 2xx means the server is done, and the listing ends here
    // only if the data side has already closed. Any other code ends it as a failure.
    if (kind == QLatin1Char('1')) {
        StartDataWatch();
        return;
    }
    if (kind == QLatin1Char('2')) {
        m_transfer.ReplyDone = true;
        if (m_transfer.DataDone)
            EndListing();
        return;
    }
    CloseDataSockets();
    Info(ftpiAccessDenied);
    m_succeeded = false;
    EndListing();
}

void TMFtp::SendListCommand()
{
    // Inside the mask directory, or with no mask, plain LIST is sent; otherwise the mask is the
    // argument.
    if (m_listing.ReturnPending || m_fileMask.isEmpty())
        SendCommand(QStringLiteral("LIST"), FtpState::List);
    else
        SendCommand(QStringLiteral("LIST ") + m_fileMask, FtpState::List);
}

void TMFtp::EndListing()
{
    // ReturnPending is cleared before the CWD back, so its reply, handled in ListCwdBack, finishes
    // the operation instead of coming back here.
    if (m_listing.ReturnPending && m_control.SocketConnected && !m_currentDirectory.isEmpty()) {
        m_listing.ReturnPending = false;
        SendCommand(QStringLiteral("CWD ") + m_currentDirectory, FtpState::ListCwdBack);
        return;
    }
    m_listing.ReturnPending = false;
    SetState(FtpState::Idle);
    FinishOperation();
}

void TMFtp::ListingRead()
{
    char buffer[BlockSize];
    // At most ReadsPerTurn blocks are read per call. Lines end at LF, with an optional CR before
    // it. Bytes after the last LF wait in Partial: "ab\r\ncd" takes "ab" and keeps "cd" for the
    // next block.
    for (int round = 0; round < ReadsPerTurn; ++round) {
        const int received = m_data.Receive(buffer, BlockSize);
        if (DataSocketFailed())
            return;
        if (received <= 0)
            return;
        // A zero byte is kept: cutting the block there would silently drop
        // the lines after it, while the line holding it is refused below.
        DataProgress();
        const QByteArray text(buffer, received);
        m_transfer.BytesTransferred += text.size();
        m_listing.Partial += text;
        qsizetype end;
        while ((end = m_listing.Partial.indexOf('\n')) >= 0) {
            QByteArray line = m_listing.Partial.left(end);
            m_listing.Partial.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            TakeListingLine(line);
        }
    }
}

void TMFtp::TakeListingLine(const QByteArray &raw)
{
    const QString line = QString::fromUtf8(raw);
    UpdateTransferTime();
    Info(ftpiProgress, line);
    // The join looks at the previous raw line, so it must run before this line is appended to
    // Lines.
    const QString joined = JoinedListingLine(
        m_serverType, m_listing.Lines.isEmpty() ? QString() : m_listing.Lines.last(), line);
    m_listing.Lines.append(line);
    Info(ftpiListingLine, line);
    TMFtpListEntry entry;
    if (!ParseListingLine(m_serverType, joined, QDate::currentDate(), entry))
        return;
    // The parser already refuses such names; a listing is hostile input, so
    // nothing reaches the name lists without passing this gate here too.
    if (!IsAcceptableListingName(entry.Name))
        return;
    AddListingEntry(entry, m_listing.Directories, m_listing.DirectoryInfos, m_listing.Files, m_listing.FileInfos);
}

void TMFtp::ListingClosed()
{
    // Data still buffered is read before the sockets close.
    ListingRead();
    m_transfer.Role = DataRole::None;
    UpdateTransferTime();
    CloseDataSockets();
    Info(ftpiListingReady);
    Info(ftpiTransferDone);
    // If the 2xx reply already came, the listing ends now; otherwise the rest is left to
    // DataSideDone.
    if (m_transfer.ReplyDone) {
        m_transfer.DataDone = true;
        EndListing();
        return;
    }
    DataSideDone();
}

void TMFtp::SaveListingCache()
{
    const TMFtpListingCache cache(m_cacheDirectory);
    // Stored under server, user name and current directory, the same key List loads with.
    cache.SaveDirectory(m_server, m_username, m_currentDirectory, m_listing.Directories, m_listing.DirectoryInfos,
                        m_listing.Files, m_listing.FileInfos);
}

void TMFtp::ListingDoneFollowUp()
{
    // Cached listings never fetch an index file. The host names the file through the niIndexFile
    // callback, and a blank answer means none.
    if (m_listing.FromCache || !OnFtpNeedInfo)
        return;
    QString name;
    OnFtpNeedInfo(this, niIndexFile, name);
    name = name.trimmed();
    if (!name.isEmpty())
        FetchIndexFile(name);
}

void TMFtp::FetchIndexFile(const QString &name)
{
    if (QueueOperation([this, name] { FetchIndexFile(name); }))
        return;
    const QString tempDir = QDir::tempPath() + QLatin1Char('/');
    QString local;
    do {
        // A random number below 1000000000 in the temp directory, drawn again while a file of that
        // name exists.
        local = tempDir + QString::number(QRandomGenerator::global()->bounded(1000000000));
    } while (QFileInfo::exists(local));
    m_listing.IndexFile = local;
    // IndexFetch is set only for the span of the Download call.
    m_listing.IndexFetch = true;
    Download(name, local);
    m_listing.IndexFetch = false;
}

void TMFtp::IndexFileReceived()
{
    const QString file = m_listing.IndexFile;
    // The stored name is cleared before use. On failure the temp file is removed instead of
    // merged.
    m_listing.IndexFile.clear();
    if (m_succeeded) {
        // Reads the file and deletes it: it was only ever a temporary copy.
        MergeIndexFile(file, m_listing.Directories, m_listing.Files, m_listing.DirectoryInfos, m_listing.FileInfos);
        SaveListingCache();
    } else if (!file.isEmpty()) {
        QFile::remove(file);
    }
    if (OnIndexFileReceived)
        OnIndexFileReceived(this);
}
