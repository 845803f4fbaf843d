// The session side of the upload run: the component's events, login and the
// server tree, abort, disconnect and the end of the session, the idle guard
// and the rate.

#include "sync/run/upload_run.h"

#include <QFile>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/remote_listing.h"
#include "sync/run/upload_run_rules.h"

void TUploadRun::WireFtp()
{
    TMFtp &ftp = *m_ftp;
    ftp.OnFtpInfo = [this](TMFtp *, FtpInfo info, const QString &text) { InfoEvent(info, text); };
    ftp.OnFtpError = [this](TMFtp *, FtpError error, const QString &text) { ErrorEvent(error, text); };
    ftp.OnFtpNeedInfo = [this](TMFtp *, TMFtpInfoNeeded need, QString &value) { NeedInfo(need, value); };
    ftp.OnLoggedIn = [this](TMFtp *) { AfterLogin(); };
    ftp.OnListingDone = [this](TMFtp *) { ListingDone(); };
    const auto finished = [this](TMFtp *) { JobFinished(); };
    ftp.OnFileStored = finished;
    ftp.OnDirectoryCreated = finished;
    ftp.OnDirectoryDeleted = finished;
    ftp.OnFileDeleted = finished;
    ftp.OnFileRenamed = finished;
    ftp.OnAborted = [this](TMFtp *) { Aborted(); };
    ftp.OnFtpQuit = [this](TMFtp *) { FtpQuit(); };
    ftp.OnFtpReady = [this](TMFtp *) { FtpReady(); };
    ftp.OnFtpBusy = [this](TMFtp *) { FtpBusy(); };
}

// --- Login and the server tree ----------------------------------------------

void TUploadRun::AfterLogin()
{
    m_connecting = false;
    SaveLog();
    QString dir = m_ftp->CurrentDirectory();
    dir.replace(u'\\', u'/');
    if (!dir.endsWith(u'/'))
        dir += u'/';
    m_loginDir = dir;
    if (m_site.RemotePath().isEmpty())
        m_site.remotedir = m_loginDir;
    Buttons(ButtonsConnected);

    const QString record = m_site.RdrFileName();
    if (!m_site.saveserverdir || !QFile::exists(record)) {
        StartListing(true);
        return;
    }
    if (!RecordHeaderMatches(m_site.RemotePath(), record)) {
        if (!m_unattended && OnInformation)
            OnInformation(this, Str(STR_REMOTEDIRCHANGED));
        StartListing(true);
        return;
    }
    if (!LoadDirRecord(m_remoteTree, record, m_site) || m_remoteTree.IsEmpty()) {
        if (!m_unattended && OnErrorBox)
            OnErrorBox(this, Str(STR_ERR_READREMOTEDIRFILE));
        m_remoteTree.Clear();
        StartListing(true);
        return;
    }
    Status(Str(STR_GETHOSTDIR));
    RelinkJobs();
    CountPending();
    Status(Str(STR_READY));
    AbortEnabled(false);
    if (OnTreesChanged)
        OnTreesChanged(this);
    RemoteTreeReady();
    AutoContinue();
}

void TUploadRun::RemoteTreeReady()
{
    if (OnRemoteTreeReady)
        OnRemoteTreeReady(this);
}

void TUploadRun::AutoContinue()
{
    if (!m_unattended)
        return;
    if (m_compareFirst)
        CompareUp();
    StartUpload();
}

void TUploadRun::ListRemoteTree()
{
    StartListing(false);
}

void TUploadRun::StartListing(bool fromLogin)
{
    m_autoAfterListing = fromLogin;
    // A walk stopped by an earlier abort must not stop this one.
    m_stopRequested = false;
    m_mode = ModeListing;
    AbortEnabled(true);
    Status(Str(STR_GETHOSTDIR));
    // Behind a keep-alive NOOP the component queues the listing itself.
    m_lister->Start(m_loginDir);
}

void TUploadRun::ListingDone()
{
    SaveLog();
    if (m_dirChecking) {
        DirectoryChecked();
        return;
    }
    if (m_mode != ModeListing || !m_lister->Listing())
        return;
    const bool goOn = !m_stopRequested;
    m_lister->ListingDone(goOn);
    if (!goOn && m_mode == ModeListing) {
        // Stopped by the user: what was listed so far stays shown.
        m_mode = ModeIdle;
        m_autoAfterListing = false;
        AbortEnabled(false);
        if (OnTreesChanged)
            OnTreesChanged(this);
    }
}

void TUploadRun::ListingComplete()
{
    m_mode = ModeIdle;
    Status(Str(STR_READHOSTDIR));
    AbortEnabled(false);
    Buttons(ButtonsConnected);
    RelinkJobs();
    CountPending();
    if (OnTreesChanged)
        OnTreesChanged(this);
    RemoteTreeReady();
    if (m_unattended && m_autoAfterListing) {
        m_autoAfterListing = false;
        AutoContinue();
    }
    m_autoAfterListing = false;
}

// --- Messages, progress and the resume question ------------------------------

void TUploadRun::InfoEvent(FtpInfo info, const QString &text)
{
    // Keep-alive traffic is not worth a line (a file named NOOP.html is).
    if (m_ftp->KeepAliveInProgress())
        return;
    if (info == ftpiReply)
        CaptureResponse(m_report, text);
    if (info == ftpiProgress) {
        if (m_mode == ModeUploading && m_currentJob && m_currentJob->IsUpload()) {
            const QString percent = ProgressPercent(m_ftp->FilePosition(), m_ftp->FileSize());
            if (!percent.isEmpty() && percent != m_currentJob->Percent) {
                m_currentJob->Percent = percent;
                ChangeJob(m_currentJob);
            }
        }
        return;
    }
    const QString message = FtpInfoMessage(info, text);
    if (!message.isEmpty())
        m_messages.AddMessage(message);
}

void TUploadRun::ErrorEvent(FtpError error, const QString &text)
{
    const QString message = FtpErrorMessage(error, text);
    if (!message.isEmpty())
        m_messages.AddMessageLine(message, TMessageKind::Error);
    SaveLog();
    // A local file that cannot be read fails its job only; the session and
    // the run go on.
    if (IsLocalFileError(error) && m_ftp->LoggedIn())
        return;
    const bool sessionGone = !m_ftp->FtpConnected();
    m_connecting = false;
    if (int(error) <= int(ftpeDataConnection))
        Buttons(ButtonsDisconnected);
    if (!m_unattended)
        return;
    // Without a control connection no session end follows to tell the main
    // window; an end-of-run option must still learn that this site is over.
    if (sessionGone && (m_site.autohangup || m_site.autoshutdown || m_site.autoclose)
        && OnCheckFinished)
        OnCheckFinished(this);
    if (OnCloseRequest)
        OnCloseRequest(this);
}

void TUploadRun::NeedInfo(TMFtpInfoNeeded need, QString &value)
{
    if (need != niResume)
        return;
    if (!m_currentJob) {
        value.clear();
        return;
    }
    value = m_currentJob->State == JobResume ? QStringLiteral("Resume") : QString();
    m_currentJob->State = JobRunning;
    ChangeJob(m_currentJob);
}

// --- Abort, disconnect, end of session ---------------------------------------

void TUploadRun::Abort()
{
    Status(Str(STR_USER_ABORT));
    m_stopRequested = true;
    m_rateTimer.stop();
    ClearRate();
    if (m_awaitingDelete) {
        m_awaitingDelete = nullptr;
        StopRun();
    }
    if (m_commands.Running())
        m_commands.Cancel(); // its end stops the run
    // While connecting the component is not busy, yet the abort must drop
    // the attempt.
    if (m_ftp->Busy() || (m_connecting && !m_ftp->LoggedIn()))
        m_ftp->Abort();
}

void TUploadRun::Aborted()
{
    m_connecting = false;
    if (m_dirChecking) {
        // The check was cut short: the refusal stands.
        SaveLog();
        DirectoryChecked(false);
        return;
    }
    if (m_mode == ModeUploading && m_currentJob) {
        m_currentJob->State = m_currentJob->Percent == QLatin1String("100%") ? JobDone : JobResume;
        ChangeJob(m_currentJob);
    }
    SaveLog();
}

void TUploadRun::Disconnect()
{
    m_rateTimer.stop();
    ClearRate();
    AbortEnabled(true);
    Status(Str(STR_DISCONNECTING));
    FlushSaves();
    // Behind a keep-alive NOOP or an aborted operation the component
    // queues QUIT itself.
    m_ftp->Quit();
}

void TUploadRun::FtpQuit()
{
    m_stopRequested = true;
    m_connecting = false;
    if (m_commands.Running())
        m_commands.Cancel();
    SaveLog();
    m_rateTimer.stop();
    ClearRate();
    Buttons(ButtonsDisconnected);
    // The job cut off by the lost connection is resumed by the next run.
    if (m_currentJob) {
        if (m_currentJob->State == JobRunning) {
            m_currentJob->State = JobResume;
            ChangeJob(m_currentJob);
        }
        m_currentJob = nullptr;
        m_listDirty = true;
    }
    m_awaitingDelete = nullptr;
    m_dirChecking = false;
    m_dirCheckJob = nullptr;
    FlushSaves(); // before the server tree goes
    m_remoteTree.Clear();
    if (OnTreesChanged)
        OnTreesChanged(this);
    Status(Str(STR_DISCONNECT));
    if (OnPending)
        OnPending(this, QString());
    m_mode = ModeIdle;
    m_uploading = false;
    const bool workDone = m_workDone;
    m_workDone = false;
    EndOfSession(workDone);
}

void TUploadRun::EndOfSession(bool workDone)
{
    Status(Str(STR_TransferDone));
    const bool endOfRunOption = m_site.autohangup || m_site.autoshutdown || m_site.autoclose;
    if (!endOfRunOption) {
        if (workDone && !m_unattended && OnTransferDone)
            OnTransferDone(this);
        if (m_unattended && OnCloseRequest)
            OnCloseRequest(this);
        return;
    }
    if (OnCheckFinished)
        OnCheckFinished(this);
    if ((m_site.autoclose || m_site.autoshutdown) && OnCloseRequest)
        OnCloseRequest(this);
}

// --- Idle guard and rate -----------------------------------------------------

void TUploadRun::FtpReady()
{
    if (!m_unattended)
        return;
    m_idleMinutes = 0;
    m_idleTimer.start();
}

void TUploadRun::FtpBusy()
{
    m_idleTimer.stop();
}

void TUploadRun::IdleTick()
{
    if (m_site.overtime > m_idleMinutes) {
        ++m_idleMinutes;
        return;
    }
    // Commands run while the component idles; they are work all the same.
    if (m_ftp->Busy() || m_commands.Running()) {
        m_idleMinutes = 0;
        return;
    }
    m_idleTimer.stop();
    if (OnCloseRequest)
        OnCloseRequest(this);
}

void TUploadRun::RateTick()
{
    if (!m_currentJob)
        return;
    const qint64 position = m_ftp->FilePosition();
    const qint64 moved = position - m_lastBytes;
    if (moved < 0)
        return;
    m_currentJob->Rate = RateText(moved);
    m_lastBytes = position;
    ChangeJob(m_currentJob);
    if (OnRate)
        OnRate(this, double(moved) / 2048.0);
}
