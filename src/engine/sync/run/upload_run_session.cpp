// The session side of the upload run: the component's events, login and the
// server tree, abort, disconnect and the end of the session, the idle guard
// and the rate.

#include "sync/run/upload_run.h"

#include <QFile>

#include <utility>

#include "ftp/tm_ftp.h"
#include "platform/ini_file.h"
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
    ftp.OnCertificateQuestion = [this](TMFtp *, const TMFtpCertificate &certificate) {
        CertificateQuestion(certificate);
    };
}

// --- The server's certificate --------------------------------------------------

void TUploadRun::CertificateQuestion(const TMFtpCertificate &certificate)
{
    if (m_unattended || !m_events->OnCertificateQuestion) {
        m_ftp->AnswerCertificate(false);
        return;
    }
    // The answer may come from inside the handler or any time later.
    Emit(&TUploadRunEvents::OnCertificateQuestion, certificate);
}

bool TUploadRun::AwaitingCertificateAnswer() const
{
    return m_ftp->AwaitingCertificateAnswer();
}

void TUploadRun::AnswerCertificate(bool trust)
{
    if (!m_ftp->AwaitingCertificateAnswer())
        return;
    if (trust) {
        // Only this key is written: the rest of the site file stays as the
        // front end or another window left it.
        m_site.trustedcert = m_ftp->ServerCertificate().Fingerprint;
        TIniFile ini(m_site.IniFileName());
        ini.WriteString(QStringLiteral("options"), QStringLiteral("trustedcert"), m_site.trustedcert);
        if (!ini.SaveAlways())
            FileError(m_site.IniFileName());
    } else {
        m_certificateDeclined = true;
    }
    m_ftp->AnswerCertificate(trust);
}

QString TUploadRun::CertificateMessage(const QString &text) const
{
    const TMFtpCertificate &cert = m_ftp->ServerCertificate();
    if (cert.Fingerprint.isEmpty())
        return StrFormat(STR_TLSFAILED, {text});
    const QString trusted = m_ftp->TrustedFingerprint();
    if (!trusted.isEmpty() && trusted != cert.Fingerprint)
        return StrFormat(STR_CERTCHANGED, {trusted, cert.Fingerprint});
    if (m_certificateDeclined)
        return StrFormat(STR_CERTNOTTRUSTED, {cert.Fingerprint});
    return StrFormat(STR_CERTUNVERIFIED,
                     {cert.Problem, cert.Fingerprint, cert.Subject, cert.Issuer,
                      cert.NotBefore.toString(Qt::ISODate), cert.NotAfter.toString(Qt::ISODate), m_site.name,
                      cert.Fingerprint});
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
    Emit(&TUploadRunEvents::OnLoggedIn);
    if (!m_ftp->LoggedIn())
        return; // the handler ended the session

    const QString record = m_site.RdrFileName();
    if (!m_site.saveserverdir || !QFile::exists(record)) {
        StartListing(true);
        return;
    }
    if (!RecordHeaderMatches(m_site.RemotePath(), record)) {
        if (!m_unattended)
            Emit(&TUploadRunEvents::OnInformation, Str(STR_REMOTEDIRCHANGED));
        StartListing(true);
        return;
    }
    if (!LoadDirRecord(m_remoteTree, record, m_site) || m_remoteTree.IsEmpty()) {
        if (!m_unattended)
            Emit(&TUploadRunEvents::OnErrorBox, Str(STR_ERR_READREMOTEDIRFILE));
        m_remoteTree.Clear();
        StartListing(true);
        return;
    }
    Phase(TRunPhase::ListingServer);
    RelinkToServerTree([this] {
        CountPending();
        Phase(TRunPhase::Ready);
        Working(false);
        RemoteTreeReady();
        if (m_mode == ModeIdle && m_ftp->LoggedIn()) // else a handler moved on
            AutoContinue();
    });
}

void TUploadRun::RemoteTreeReady()
{
    Emit(&TUploadRunEvents::OnRemoteTreeReady);
}

void TUploadRun::AutoContinue()
{
    if (!m_unattended)
        return;
    if (m_compareFirst) {
        if (m_backgroundRoad)
            CompareUpInBackground(); // StartUpload waits for it
        else
            CompareUp();
    }
    StartUpload();
}

void TUploadRun::ListRemoteTree()
{
    if (HoldWhileBusy([this] { ListRemoteTree(); }))
        return;
    StartListing(false);
}

void TUploadRun::StartListing(bool fromLogin)
{
    m_autoAfterListing = fromLogin;
    // A walk stopped by an earlier abort must not stop this one.
    m_stopRequested = false;
    m_mode = ModeListing;
    Working(true);
    Phase(TRunPhase::ListingServer);
    if (m_mode != ModeListing)
        return; // stopped from a handler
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
        Working(false);
    }
}

void TUploadRun::ListingComplete()
{
    m_mode = ModeIdle;
    Phase(TRunPhase::ServerListed);
    Working(false);
    RelinkToServerTree([this] {
        CountPending();
        RemoteTreeReady();
        if (m_unattended && m_autoAfterListing && m_mode == ModeIdle && m_ftp->LoggedIn()) {
            m_autoAfterListing = false;
            AutoContinue();
        }
        m_autoAfterListing = false;
    });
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
            const int percent = ProgressPercent(m_ftp->FilePosition(), m_ftp->FileSize());
            if (percent >= 0 && percent != m_currentJob->Percent) {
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
    const QString message = error == ftpeCertificateRefused ? CertificateMessage(text) : FtpErrorMessage(error, text);
    if (!message.isEmpty()) {
        m_messages.AddMessageLine(message, TMessageKind::Error);
        m_endSaid = true;
    }
    // A lost connection takes the operation with it and no completion
    // follows: its report line ends here, with the reason instead of the
    // server's last reply (often a "226" for the file that failed).
    if (IsConnectionLoss(error) && m_report.Active && !message.isEmpty())
        EndRunReportEntry(message, 0);
    SaveLog();
    // A local file that cannot be read fails its job only; the session and
    // the run go on.
    if (IsLocalFileError(error) && m_ftp->LoggedIn())
        return;
    const bool sessionGone = !m_ftp->FtpConnected();
    m_connecting = false;
    // Without a control connection no OnFtpQuit follows: the session ends
    // here. With one, the component closes it and FtpQuit ends it.
    if (sessionGone && std::exchange(m_sessionOpen, false))
        Emit(&TUploadRunEvents::OnSessionEnded);
    if (!m_unattended)
        return;
    // An end-of-run option must still learn that this site is over.
    if (sessionGone && (m_site.autohangup || m_site.autoshutdown || m_site.autoclose))
        Emit(&TUploadRunEvents::OnCheckFinished);
    Emit(&TUploadRunEvents::OnCloseRequest);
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
    if (m_busy) {
        // Reading the disk is all there is to stop: the window stays as it was.
        CancelBackground();
        if (!m_ftp->Busy() && !m_connecting && !m_commands.Running() && !m_awaitingDelete)
            return;
    }
    m_endSaid = true;
    m_stopRequested = true;
    if (m_awaitingCredentials) {
        AnswerCredentials(std::nullopt);
        return;
    }
    Phase(TRunPhase::Aborting);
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
    // Only the server's confirmation makes a job done, however much of its
    // file went out: the next run resumes it.
    if (m_mode == ModeUploading && m_currentJob) {
        m_currentJob->State = JobResume;
        ChangeJob(m_currentJob);
    }
    SaveLog();
}

void TUploadRun::Disconnect()
{
    m_rateTimer.stop();
    ClearRate();
    Working(true);
    Phase(TRunPhase::Disconnecting);
    m_endSaid = true;
    FlushSaves();
    // Behind a keep-alive NOOP or an aborted operation the component
    // queues QUIT itself.
    m_ftp->Quit();
}

void TUploadRun::FtpQuit()
{
    // A session that ends without our QUIT, an abort or an error that said
    // why was closed by the other side: the pane must not end as if all went well.
    if (!m_endSaid)
        m_messages.AddMessageLine(Str(STR_ServerDown), TMessageKind::Error);
    m_endSaid = false;
    // A handler below may connect again: this session is over already.
    const bool sessionWasOpen = std::exchange(m_sessionOpen, false);
    m_stopRequested = true;
    m_connecting = false;
    if (m_commands.Running())
        m_commands.Cancel();
    SaveLog();
    m_rateTimer.stop();
    ClearRate();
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
    // A compare under way reads the server tree: it is over with the session.
    if (m_compareGate)
        CancelBackground();
    m_remoteTree.Clear();
    Phase(TRunPhase::Disconnected);
    if (m_uploading)
        FinishRun(TRunOutcome::ConnectionLost);
    m_mode = ModeIdle;
    m_workDone = false;
    EndOfSession(sessionWasOpen);
}

void TUploadRun::EndOfSession(bool sessionWasOpen)
{
    Phase(TRunPhase::TransferDone);
    if (sessionWasOpen)
        Emit(&TUploadRunEvents::OnSessionEnded);
    const bool endOfRunOption = m_site.autohangup || m_site.autoshutdown || m_site.autoclose;
    if (!endOfRunOption) {
        if (m_unattended)
            Emit(&TUploadRunEvents::OnCloseRequest);
        return;
    }
    Emit(&TUploadRunEvents::OnCheckFinished);
    if (m_site.autoclose || m_site.autoshutdown)
        Emit(&TUploadRunEvents::OnCloseRequest);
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
    Emit(&TUploadRunEvents::OnCloseRequest);
}

void TUploadRun::RateTick()
{
    if (!m_currentJob)
        return;
    const qint64 position = m_ftp->FilePosition();
    const qint64 moved = position - m_lastBytes;
    if (moved < 0)
        return;
    // The tick is late whenever the loop was busy: the real interval counts.
    const qint64 elapsedMs = m_rateClock.restart();
    m_currentJob->Rate = BytesPerSecond(moved, elapsedMs);
    m_lastBytes = position;
    ChangeJob(m_currentJob);
    if (m_currentJob)
        Emit(&TUploadRunEvents::OnRate, m_currentJob->Rate);
}
