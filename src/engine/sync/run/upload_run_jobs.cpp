// The job side of the upload run: starting the run, picking and starting
// jobs, settling a finished job and carrying its outcome into the trees.

#include "sync/run/upload_run.h"

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/tree/archive_attribute.h"
#include "sync/compare/compare_paths.h"
#include "sync/run/upload_run_rules.h"

#include <utility>

void TUploadRun::StartUpload()
{
    // A second start while a run is under way would take over its job.
    if (m_currentJob || m_awaitingDelete || m_commands.Running())
        return;
    m_mode = ModeUploading;
    m_uploading = true;
    if (OnShowQueue)
        OnShowQueue(this);
    Status(Str(STR_BEGINTRANSFER));
    m_workDone = false;
    m_stopRequested = false;
    m_pickCursor = 0;
    // Commands the front end ran ahead of the connection belong to this run.
    const bool ranAhead = std::exchange(m_commandsRanAhead, false);
    if (!ranAhead && HasCommands()) {
        // The first job starts when the last command has ended.
        m_commands.RunCommands(m_site.commandlist, CommandContext(), m_report);
        return;
    }
    StartNextJob();
}

void TUploadRun::StopRun()
{
    m_mode = ModeIdle;
    m_uploading = false;
    FlushSaves();
}

void TUploadRun::RunOver()
{
    SaveLog();
    Status(Str(STR_TransferDone));
    FlushSaves();
    const bool endOfRunOption = m_site.autohangup || m_site.autoshutdown || m_site.autoclose;
    const bool workDone = m_workDone;
    m_workDone = false;
    m_mode = ModeIdle;
    m_uploading = false;
    if (m_unattended || endOfRunOption)
        Disconnect();
    else if (workDone && OnTransferDone)
        OnTransferDone(this);
}

void TUploadRun::StartNextJob()
{
    if (m_stopRequested || !m_ftp->LoggedIn()) {
        StopRun();
        return;
    }
    const int limit = AttemptLimit(m_site);
    for (;;) {
        TUploadJob *job = NextEligibleJob(m_jobs, limit, m_site.neverdel, m_pickCursor);
        if (!job) {
            RunOver();
            return;
        }
        job->Attempts = QString::number(job->Attempts.trimmed().toInt() + 1);
        if (NeedsDeleteConfirmation(*job, m_site, m_unattended)) {
            TDeleteAnswer answer = TDeleteAnswer::Ok;
            if (OnConfirmDelete)
                answer = OnConfirmDelete(this, Str(STR_NOTTEXTDEL) + job->RemotePath());
            if (answer == TDeleteAnswer::Later) {
                m_awaitingDelete = job;
                ChangeJob(job);
                return;
            }
            if (answer == TDeleteAnswer::Abort) {
                ChangeJob(job);
                StopRun();
                return;
            }
            if (answer == TDeleteAnswer::Cancel) {
                // Skipped: handled without contacting the server.
                job->State = JobDone;
                ChangeJob(job);
                m_listDirty = true;
                m_pendingDirty = true;
                ScheduleSave();
                continue;
            }
        }
        m_currentJob = job;
        StartJob(job);
        return;
    }
}

void TUploadRun::AnswerDelete(TDeleteAnswer answer)
{
    TUploadJob *job = m_awaitingDelete;
    m_awaitingDelete = nullptr;
    if (!job)
        return;
    switch (answer) {
    case TDeleteAnswer::Ok:
        if (m_stopRequested || !m_ftp->LoggedIn()) {
            StopRun();
            return;
        }
        m_currentJob = job;
        StartJob(job);
        return;
    case TDeleteAnswer::Cancel:
        job->State = JobDone;
        ChangeJob(job);
        m_listDirty = true;
        m_pendingDirty = true;
        ScheduleSave();
        StartNextJob();
        return;
    case TDeleteAnswer::Abort:
    case TDeleteAnswer::Later:
        StopRun();
        return;
    }
}

void TUploadRun::StartJob(TUploadJob *job)
{
    // Behind a keep-alive NOOP the component queues the operation itself.
    AbortEnabled(true);
    m_ftp->SetTransferMode(job->Kind == JobPutBinary ? BinaryTransfer : AsciiTransfer);
    // A resumed or failed job keeps counting its attempts, so a refusal
    // cannot repeat without end.
    if (job->State == JobWaiting)
        job->Attempts = QStringLiteral("1");
    ClearRate();
    const QString rpt = m_site.RptFileName();
    switch (job->Kind) {
    case JobDelete:
        BeginReportEntry(m_report, rpt, QString(), ReportDelete, job->RemotePath());
        m_ftp->DeleteFile(job->RemotePath());
        break;
    case JobRemoveDir:
        BeginReportEntry(m_report, rpt, QString(), ReportRemoveDir, job->RemotePath());
        m_ftp->RemoveDirectory(job->RemotePath());
        break;
    case JobMakeDir:
        BeginReportEntry(m_report, rpt, QString(), ReportMakeDir, job->RemotePath());
        m_ftp->MakeDirectory(job->RemotePath());
        break;
    default:
        BeginReportEntry(m_report, rpt, job->LocalPath(), ReportUpload, job->RemotePath());
        m_ftp->Upload(job->LocalPath(), job->RemotePath());
        break;
    }
    if (!m_ftp->Busy()) {
        JobRefused(job);
        return;
    }
    m_lastBytes = 0;
    Status(Str(STR_BEGINTRANSFER));
    m_rateTimer.start();
    ChangeJob(job);
}

void TUploadRun::JobRefused(TUploadJob *job)
{
    // The component took no operation (no connection, or a path it will not
    // send): no completion event follows, so the job is settled here.
    m_currentJob = nullptr;
    job->State = FinishedJobState(*job, false, AttemptLimit(m_site));
    if (!EndReportEntry(m_report, m_report.Response, 0))
        FileError(m_report.FileName);
    AbortEnabled(false);
    ChangeJob(job);
    m_listDirty = true;
    ScheduleSave();
    if (!m_ftp->LoggedIn()) {
        StopRun();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, m_ftp.get(), [this, alive] {
        if (!alive.expired() && m_mode == ModeUploading && !m_currentJob)
            StartNextJob();
    });
}

void TUploadRun::JobFinished()
{
    m_messages.AddMessage(Str(STR_TransferDone));
    TUploadJob *job = m_currentJob;
    if (!job || m_dirChecking)
        return; // a rename of the window's, or a job removed while it ran
    const bool succeeded = m_ftp->Succeeded();
    const bool checkable = job->Kind == JobMakeDir || job->Kind == JobDelete || job->Kind == JobRemoveDir;
    if (!succeeded && checkable && !m_stopRequested && StartDirectoryCheck(job))
        return;
    SettleJob(job, succeeded);
}

bool TUploadRun::StartDirectoryCheck(TUploadJob *job)
{
    // "550 exists" and "550 permission denied" look alike: only a listing
    // of the parent tells whether the directory is there after all.
    QString path = job->RemotePath();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || !m_ftp->LoggedIn() || m_ftp->Busy())
        return false;
    const QString parent = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    m_dirChecking = true;
    m_dirCheckJob = job;
    m_dirCheckName = name;
    m_dirCheckResponse = m_report.Response;
    m_ftp->SetFileMask(parent);
    m_ftp->List();
    if (m_ftp->Busy() && m_ftp->PendingEvent() == peListingDone)
        return true;
    // Not taken (the component was busy after all): the refusal stands.
    m_dirChecking = false;
    m_dirCheckJob = nullptr;
    m_report.Response = m_dirCheckResponse;
    return false;
}

void TUploadRun::DirectoryChecked(bool listed)
{
    TUploadJob *job = m_dirCheckJob;
    m_dirChecking = false;
    m_dirCheckJob = nullptr;
    // The report keeps the refusal, not the listing's replies.
    m_report.Response = m_dirCheckResponse;
    if (!job || job != m_currentJob) {
        // The row went while its directory was looked for: on with the rest.
        m_currentJob = nullptr;
        m_rateTimer.stop();
        AbortEnabled(false);
        if (m_mode != ModeUploading)
            return;
        if (m_stopRequested)
            StopRun();
        else
            StartNextJob();
        return;
    }
    const bool listedOk = listed && m_ftp->Succeeded();
    const bool exists = m_ftp->Directories().contains(m_dirCheckName);
    // A delete whose entry is gone already has done its work: an earlier run
    // removed it, and a server record that could not be saved afterwards
    // (full disk, crash) still names it. Left failed, it would fail every run.
    const bool gone = !exists && !m_ftp->Files().contains(m_dirCheckName);
    SettleJob(job, listedOk && (job->Kind == JobMakeDir ? exists : gone));
}

void TUploadRun::SettleJob(TUploadJob *job, bool succeeded)
{
    if (succeeded) {
        job->Percent = QStringLiteral("100%");
        job->State = JobDone;
    } else if (m_stopRequested && job->IsUpload()) {
        // Stopped by the user: not a failed attempt.
        job->State = job->Percent == QLatin1String("100%") ? JobDone : JobResume;
    } else {
        job->State = FinishedJobState(*job, false, AttemptLimit(m_site));
    }
    if (!EndReportEntry(m_report, m_report.Response, succeeded ? 1 : 0))
        FileError(m_report.FileName);
    m_rateTimer.stop();
    ApplyJobSuccess(job);
    m_currentJob = nullptr;
    if (job->State == JobDone && m_site.successjob)
        m_jobs.Remove(job);
    else
        ChangeJob(job);
    m_recordDirty = true;
    m_listDirty = true;
    // The pending count goes with the coalesced rewrites: recounting a
    // long list after every small file would cost more than the files.
    m_pendingDirty = true;
    ScheduleSave();
    AbortEnabled(false);
    m_workDone = true;
    if (m_stopRequested)
        StopRun();
    else
        StartNextJob();
}

void TUploadRun::ApplyJobSuccess(TUploadJob *job)
{
    job->Rate = QStringLiteral(" ");
    if (job->State != JobDone)
        return;
    switch (job->Kind) {
    case JobDelete:
    case JobRemoveDir:
        if (TTreeNode *node = job->RemoteNode)
            m_remoteTree.Remove(node);
        job->LocalNode = nullptr;
        job->RemoteNode = nullptr;
        break;
    default: {
        TTreeNode *local = job->LocalNode;
        if (!local || !local->Data())
            return;
        const TMyFtpFileInfo &info = *local->Data();
        if (TTreeNode *remote = job->RemoteNode) {
            remote->Mark = MarkSame;
            if (remote->Data()) {
                remote->Data()->Size = info.Size;
                remote->Data()->DateText = info.DateText;
            }
        } else {
            // The server now has the entry: give the server tree its node,
            // named and placed as the upload made it.
            QString path = job->RemotePath();
            if (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            const qsizetype slash = path.lastIndexOf(u'/');
            auto copy = std::make_unique<TMyFtpFileInfo>(info);
            copy->FileName = path.mid(slash + 1);
            copy->DirPath = path.left(slash + 1);
            const QString base = m_site.RemotePath();
            copy->RelPath = copy->DirPath.startsWith(base) ? copy->DirPath.mid(base.size()) : QString();
            TTreeNode *parent = local->Parent()
                                    ? FindRemoteCounterpart(m_site, m_remoteTree, local->Parent())
                                    : nullptr;
            const bool directory = info.IsDirectory;
            // A directory found to exist already (or a file the list did not
            // link) may have its node: one node per name.
            TTreeNode *node = m_remoteTree.FindChildExact(parent, copy->FileName);
            if (node) {
                if (node->Data()) {
                    node->Data()->Size = info.Size;
                    node->Data()->DateText = info.DateText;
                }
            } else {
                node = m_remoteTree.AddSorted(parent, std::move(copy), directory ? ImgDir : ImgFile,
                                              directory ? ImgDirOpen : ImgFile);
            }
            node->Mark = MarkSame;
            job->RemoteNode = node;
        }
        local->Mark = MarkSame;
        if (!info.IsDirectory)
            ResetArchiveAttribute(info.DirPath + local->Text());
        break;
    }
    }
    if (OnTreesChanged)
        OnTreesChanged(this);
}
