// The job side of the upload run: starting the run, picking and starting
// jobs, settling a finished job and carrying its outcome into the trees.

#include "sync/run/upload_run.h"

#include <QFileInfo>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "platform/native_path.h"
#include "sync/tree/archive_attribute.h"
#include "sync/compare/compare_paths.h"
#include "sync/run/upload_run_rules.h"

#include <utility>

namespace {

// Sets target to text, sharing the string of same (or target's own) when
// it holds the same text: a settled upload names its node and folder much
// as the local node and the siblings before it do.
void SetShared(QString &target, QStringView text, const QString *same)
{
    if (target == text)
        return;
    if (same && *same == text)
        target = *same;
    else
        target = text.toString();
}

} // namespace

void TUploadRun::StartUpload()
{
    if (HoldWhileBusy([this] { StartUpload(); }))
        return;
    // A second start while a run is under way would take over its job.
    if (m_currentJob || m_awaitingDelete || m_commands.Running())
        return;
    const quint64 serial = ++m_runSerial;
    m_mode = ModeUploading;
    m_uploading = true;
    m_workDone = false;
    m_stopRequested = false;
    m_pickCursor = 0;
    ReportLeftOut();
    Phase(TRunPhase::Transferring);
    Emit(&TUploadRunEvents::OnRunStarted);
    if (serial != m_runSerial || !m_uploading)
        return; // a handler stopped it or started another
    WriteSettled(); // before the commands' lines
    // Commands the front end ran ahead of the connection belong to this run.
    const bool ranAhead = std::exchange(m_commandsRanAhead, false);
    if (!ranAhead && HasCommands()) {
        // The first job starts when the last command has ended.
        m_commands.RunCommands(m_site.commandlist, CommandContext(), m_report);
        return;
    }
    StartNextJob();
}

void TUploadRun::ReportLeftOut()
{
    // Local files no job can carry: each is named in the pane, the log and
    // the report, and the run counts them as work not done.
    m_leftOut.clear();
    const QString rpt = m_site.RptFileName();
    const auto leaveOut = [&](const QString &local, const QString &remote, const QString &why) {
        m_leftOut << local;
        BeginReportEntry(m_report, rpt, local, ReportUpload, remote);
        EndRunReportEntry(why, 0);
    };
    for (const QString &path : std::as_const(m_unsendable)) {
        // The pane shows the control characters as escapes, not as breaks.
        QString shown = path;
        shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
        const QString why = StrFormat(STR_UNSENDABLENAME, {shown});
        m_messages.AddMessageLine(why, TMessageKind::Error);
        leaveOut(path, QString(), why);
    }
    for (const auto &group : CaseCollisions(m_localTree, m_site.filechange)) {
        const QString remote = RemoteUploadDir(m_site, &m_remoteTree, group.front())
                               + RemoteFileName(group.front()->Text(), m_site.filechange);
        for (size_t k = 1; k < group.size(); ++k) {
            const QString why = StrFormat(STR_CASECOLLISION, {NodeFullPath(group.front()), NodeFullPath(group[k]), remote});
            m_messages.AddMessageLine(why, TMessageKind::Error);
            if (k == 1)
                leaveOut(NodeFullPath(group.front()), remote, why);
            leaveOut(NodeFullPath(group[k]), remote, why);
        }
    }
    if (!m_leftOut.isEmpty())
        SaveLog();
}

void TUploadRun::StopRun()
{
    if (!m_uploading) {
        m_mode = ModeIdle;
        FlushSaves();
        return;
    }
    FlushSaves();
    // Stopped by the user (abort, an aborted delete question) while the
    // session stands; else the session went under it.
    FinishRun(m_ftp->LoggedIn() ? TRunOutcome::Aborted : TRunOutcome::ConnectionLost);
}

void TUploadRun::FinishRun(TRunOutcome outcome)
{
    const TRunResult result{outcome, JobsLeft(), m_workDone, int(m_leftOut.size())};
    WriteSettled();
    m_mode = ModeIdle;
    m_uploading = false;
    m_workDone = false;
    CloseReportFile();
    m_lastSaveMs = -1; // the next run's first change waits its interval
    Emit(&TUploadRunEvents::OnRunFinished, result);
}

void TUploadRun::RunOver()
{
    SaveLog();
    Phase(TRunPhase::TransferDone);
    FlushSaves();
    const bool endOfRunOption = m_site.autohangup || m_site.autoshutdown || m_site.autoclose;
    const quint64 serial = m_runSerial;
    FinishRun(JobsLeft() > 0 || !m_leftOut.isEmpty() ? TRunOutcome::SomeFailed : TRunOutcome::AllDone);
    if (serial != m_runSerial || !m_ftp->FtpConnected())
        return; // a handler started another run, or ended the session
    if (m_unattended || endOfRunOption)
        Disconnect();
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
        if (UploadSourceVanished(*job)) {
            DropVanishedUpload(job);
            continue;
        }
        if (UploadSourceSkipped(*job)) {
            DropSkippedUpload(job);
            continue;
        }
        ++job->Attempts;
        if (NeedsDeleteConfirmation(*job, m_site, m_unattended) && m_events->OnDeleteQuestion) {
            // Answered from inside the handler, the answer is acted on here
            // (a long run of skipped deletes must not nest one call per job);
            // answered later, AnswerDelete goes on.
            m_awaitingDelete = job;
            m_deleteAnswer.reset();
            m_asking = true;
            Emit(&TUploadRunEvents::OnDeleteQuestion, job, Str(STR_NOTTEXTDEL) + job->RemotePath());
            m_asking = false;
            const std::optional<TDeleteAnswer> answer = std::exchange(m_deleteAnswer, std::nullopt);
            if (!answer) {
                if (m_awaitingDelete == job)
                    ChangeJob(job);
                return;
            }
            if (DeleteAnswered(*answer, job))
                continue;
            return;
        }
        m_currentJob = job;
        StartJob(job);
        return;
    }
}

bool TUploadRun::UploadSourceVanished(const TUploadJob &job) const
{
    // Only when the site's folder is there: an unmounted folder makes
    // every file look gone, and then nothing may leave the list.
    return job.IsUpload() && !LocalPathExists(job.LocalPath()) && QFileInfo(m_site.LocalPath()).isDir();
}

bool TUploadRun::UploadSourceSkipped(const TUploadJob &job) const
{
    return (job.IsUpload() || job.Kind == JobMakeDir)
           && LocalPathSkipped(m_site, job.LocalPath(), job.Kind == JobMakeDir);
}

void TUploadRun::DropQueuedJob(TUploadJob *job)
{
    m_jobs.Remove(job);
    m_listDirty = true;
    m_pendingDirty = true;
    ScheduleSave();
}

void TUploadRun::DropSkippedUpload(TUploadJob *job)
{
    // Queued before the user put it on a skip list (the list file keeps its
    // rows across a change of the site's settings): the user's latest word
    // is that it stays off the server.
    m_messages.AddMessageLine(StrFormat(STR_SKIPPEDDROPPED, {job->LocalPath()}));
    DropQueuedJob(job);
}

void TUploadRun::DropVanishedUpload(TUploadJob *job)
{
    // A file deleted after it was queued can never go up: left in the list
    // it would fail on every run, and an unattended site would never end
    // with everything done. The compare queues the server copy's delete
    // when the site deletes vanished files.
    const QString path = job->LocalPath();
    m_messages.AddMessageLine(StrFormat(STR_LOCALFILEGONE, {path}), TMessageKind::Error);
    BeginReportEntry(m_report, m_site.RptFileName(), path, ReportUpload, job->RemotePath());
    EndRunReportEntry(Str(STR_FileNotFound), 0);
    DropQueuedJob(job);
}

void TUploadRun::AnswerDelete(TDeleteAnswer answer)
{
    if (!m_awaitingDelete)
        return;
    if (m_asking) {
        m_deleteAnswer = answer;
        m_awaitingDelete = nullptr;
        return;
    }
    TUploadJob *job = std::exchange(m_awaitingDelete, nullptr);
    if (DeleteAnswered(answer, job))
        StartNextJob();
}

bool TUploadRun::DeleteAnswered(TDeleteAnswer answer, TUploadJob *job)
{
    switch (answer) {
    case TDeleteAnswer::Ok:
        if (m_stopRequested || !m_ftp->LoggedIn()) {
            StopRun();
            return false;
        }
        m_currentJob = job;
        StartJob(job);
        return false;
    case TDeleteAnswer::Cancel:
        // Skipped: handled without contacting the server.
        job->State = JobDone;
        ChangeJob(job);
        m_listDirty = true;
        m_pendingDirty = true;
        ScheduleSave();
        return true;
    case TDeleteAnswer::Abort:
        ChangeJob(job);
        StopRun();
        return false;
    }
    return false;
}

void TUploadRun::StartJob(TUploadJob *job)
{
    // Behind a keep-alive NOOP the component queues the operation itself.
    Working(true);
    m_ftp->SetTransferMode(job->Kind == JobPutBinary ? BinaryTransfer : AsciiTransfer);
    // A resumed or failed job keeps counting its attempts, so a refusal
    // cannot repeat without end.
    if (job->State == JobWaiting)
        job->Attempts = 1;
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
    Phase(TRunPhase::Transferring);
    m_rateTimer.start();
    m_rateClock.start();
    ChangeJob(job);
}

void TUploadRun::JobRefused(TUploadJob *job)
{
    // The component took no operation (no connection, or a path it will not
    // send): no completion event follows, so the job is settled here.
    m_currentJob = nullptr;
    job->State = FinishedJobState(*job, false, AttemptLimit(m_site));
    EndRunReportEntry(m_report.Response, 0);
    Working(false);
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
        Working(false);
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
        job->Percent = 100;
        job->State = JobDone;
    } else if (m_stopRequested && job->IsUpload()) {
        // Stopped by the user: not a failed attempt. Unconfirmed by the
        // server, it is resumed next time however much of it went out.
        job->State = JobResume;
    } else {
        job->State = FinishedJobState(*job, false, AttemptLimit(m_site));
    }
    // The line and the archive stamp are written once the next job's first
    // command has gone (at the end, below): the server then answers it
    // meanwhile instead of waiting for the disk.
    WriteSettled();
    FinishReportEntry(m_report, m_report.Response, succeeded ? 1 : 0);
    std::swap(m_settled.Line, m_report);
    m_rateTimer.stop();
    ApplyToTrees(job);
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
    Working(false);
    m_workDone = true;
    if (m_stopRequested)
        StopRun();
    else
        StartNextJob();
    // What the next job sent ahead (a TYPE with its PASV) goes now rather
    // than a turn of the event loop later, and the disk is written while
    // the server answers it.
    m_ftp->SendAheadNow();
    WriteSettled();
}

void TUploadRun::EndRunReportEntry(const QString &response, int result)
{
    WriteSettled();
    if (!EndReportEntry(m_report, response, result))
        FileError(m_report.FileName);
}

void TUploadRun::WriteSettled()
{
    TSettledWrites &settled = m_settled;
    if (settled.Line.Active) {
        const bool written = WriteReportLine(settled.Line);
        settled.Line.Active = false;
        if (!written)
            FileError(settled.Line.FileName);
    }
    if (settled.Stamp) {
        settled.Stamp = false;
        if (settled.StampLooked)
            ResetArchiveAttribute(settled.StampDir, settled.StampName, settled.StampSize, settled.StampModified);
        else
            ResetArchiveAttribute(settled.StampDir, settled.StampName);
    }
}

void TUploadRun::ApplyJobSuccess(TUploadJob *job)
{
    ApplyToTrees(job);
    WriteSettled();
}

void TUploadRun::ApplyToTrees(TUploadJob *job)
{
    job->Rate = 0;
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
            remote->SetMark(MarkSame);
            if (remote->Data()) {
                remote->Data()->Size = info.Size;
                remote->Data()->DateText = info.DateText;
                m_remoteTree.NodeChanged(remote, NodeFieldRecord);
            }
        } else {
            // The server now has the entry: give the server tree its node,
            // named and placed as the upload made it.
            QStringView path = job->RemotePath();
            if (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            const qsizetype slash = path.lastIndexOf(u'/');
            TTreeNode *parent = local->Parent()
                                    ? FindRemoteCounterpart(m_site, m_remoteTree, local->Parent())
                                    : nullptr;
            auto copy = std::make_unique<TMyFtpFileInfo>(info);
            SetShared(copy->FileName, path.mid(slash + 1), &local->Text());
            // The folder's texts are those of the sibling added before,
            // mostly: shared, not copied, when they are the same.
            const int siblings = parent ? parent->ChildCount() : m_remoteTree.RootCount();
            const TTreeNode *last = siblings == 0 ? nullptr
                                    : parent      ? parent->Child(siblings - 1)
                                                  : m_remoteTree.Root(siblings - 1);
            const TMyFtpFileInfo *near = last ? last->Data() : nullptr;
            SetShared(copy->DirPath, path.left(slash + 1), near ? &near->DirPath : nullptr);
            const QString base = m_site.RemotePath();
            const QStringView rel = copy->DirPath.startsWith(base) ? QStringView(copy->DirPath).mid(base.size())
                                                                   : QStringView();
            SetShared(copy->RelPath, rel, near ? &near->RelPath : nullptr);
            // A directory found to exist already (or a file the list did not
            // link) may have its node: one node per name.
            TTreeNode *node = m_remoteTree.FindChildExact(parent, copy->FileName);
            if (node) {
                if (node->Data()) {
                    node->Data()->Size = info.Size;
                    node->Data()->DateText = info.DateText;
                    m_remoteTree.NodeChanged(node, NodeFieldRecord);
                }
            } else {
                node = m_remoteTree.AddSorted(parent, std::move(copy));
            }
            node->SetMark(MarkSame);
            job->RemoteNode = node;
        }
        local->SetMark(MarkSame);
        if (!info.IsDirectory) {
            // Recorded as the file was when it went out: a change made
            // while the upload was finishing is not taken for uploaded.
            TSettledWrites &settled = m_settled;
            if (settled.Stamp)
                WriteSettled(); // one waits already (marked done from a handler)
            settled.Stamp = true;
            settled.StampLooked = m_ftp->UploadedFileLook(job->LocalPath(), settled.StampSize, settled.StampModified);
            settled.StampDir = info.DirPath;
            settled.StampName = local->Text();
        }
        break;
    }
    }
}
