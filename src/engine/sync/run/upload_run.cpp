#include "sync/run/upload_run.h"

#include <QFile>
#include <QFileInfo>

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "sync/compare/compare.h"
#include "sync/tree/dir_record.h"
#include "sync/jobs/job_list_file.h"
#include "sync/tree/local_scan.h"
#include "sync/tree/remote_listing.h"
#include "sync/run/upload_run_rules.h"
#include "util/background_work.h"

TUploadRun::TUploadRun()
    : m_ftp(std::make_unique<TMFtp>()),
      m_lister(std::make_unique<TRemoteLister>(*m_ftp, m_remoteTree, m_site))
{
    // The window's component keeps these settings for its whole life.
    m_ftp->SetNoopInterval(30);
    m_ftp->SetRetries(0);
    m_ftp->SetRetryInterval(15);
    m_ftp->SetServerType(ftpstAutoDetect);
    m_ftp->SetCache(false);
    m_ftp->SetCacheExpire(7);
    m_ftp->SetTimeOutConnect(30);
    m_ftp->SetTimeOutArp(15);
    WireFtp();

    // Jobs and the lister hold node pointers, the run job pointers: each
    // drops them before the memory goes.
    TFileTreeEvents treeEvents;
    treeEvents.AboutToRemove = [this](TFileTree &tree, TTreeNode *parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            TreeRemoving(tree, parent ? parent->Child(row) : tree.Root(row));
    };
    treeEvents.AboutToReset = [this](TFileTree &tree) { TreeRemoving(tree, nullptr); };
    m_localTreeListener = m_localTree.Listen(treeEvents);
    m_remoteTreeListener = m_remoteTree.Listen(treeEvents);
    TJobListEvents jobEvents;
    jobEvents.AboutToRemove = [this](TJobList &, int first, int last) { JobsRemoving(first, last); };
    jobEvents.AboutToReset = [this](TJobList &jobs) {
        if (jobs.Count() > 0)
            JobsRemoving(0, jobs.Count() - 1);
    };
    m_jobsListener = m_jobs.Listen(jobEvents);
    m_lister->OnComplete = [this](TRemoteLister &) { ListingComplete(); };
    m_messages.OnLine = [this](TMessageLog *, const TMessageLine &line) {
        Emit(&TUploadRunEvents::OnMessageLine, line);
    };
    m_messages.OnCleared = [this](TMessageLog *) { Emit(&TUploadRunEvents::OnMessagesCleared); };
    m_attachSlot->Run = this;

    m_commands.OnMessage = [this](TCommandRunner *, const QString &text) { m_messages.AddMessage(text); };
    m_commands.OnMonitors = [this](TCommandRunner *, bool on) { Emit(&TUploadRunEvents::OnMonitors, on); };
    m_commands.OnError = [this](TCommandRunner *, const QString &text) {
        if (!m_unattended)
            Emit(&TUploadRunEvents::OnErrorBox, text);
    };
    m_commands.OnReportError = [this](TCommandRunner *, const QString &file) { FileError(file); };
    m_commands.OnFinished = [this](TCommandRunner *) { CommandsFinished(); };

    m_rateTimer.setInterval(2000);
    m_rateTimer.OnTimeout = [this] { RateTick(); };
    m_idleTimer.setInterval(60000);
    m_idleTimer.OnTimeout = [this] { IdleTick(); };
    m_saveTimer.setSingleShot(true);
    QObject::connect(&m_saveTimer, &QTimer::timeout, [this] { FlushSaves(); });
    m_saveClock.start();
}

TUploadRun::~TUploadRun()
{
    // A worker still reading the disk finds nobody to hand its result to; a
    // compare worker reading the trees is stopped before they go.
    // The list in memory is behind the file a compare worker wrote: the file stays.
    if (StopCompareWorker())
        m_listDirty = false;
    m_background.reset();
    m_heldWhileBusy.clear();
    *m_alive = false;
    // The front end is going away with the run: nothing more is told to it,
    // and a hold on the events outliving the run has nothing to detach.
    DetachEvents();
    m_attachSlot.reset();
    m_messages.OnLine = nullptr;
    m_messages.OnCleared = nullptr;
    FlushSaves();
    m_commands.OnFinished = nullptr;
    m_commands.OnMonitors = nullptr;
    m_commands.OnMessage = nullptr;
    m_commands.OnReportError = nullptr;
    m_commands.Cancel();
    // The component goes first, deaf: no event of it may reach a
    // half-destroyed run.
    m_ftp->OnFtpInfo = nullptr;
    m_ftp->OnFtpError = nullptr;
    m_ftp->OnFtpNeedInfo = nullptr;
    for (TMFtp::TMFtpNotifyEvent *event :
         {&m_ftp->OnFtpBusy, &m_ftp->OnFtpReady, &m_ftp->OnFtpQuit, &m_ftp->OnAborted,
          &m_ftp->OnLoggedIn, &m_ftp->OnDirectoryCreated, &m_ftp->OnDirectoryDeleted,
          &m_ftp->OnFileDeleted, &m_ftp->OnFileStored, &m_ftp->OnListingDone,
          &m_ftp->OnFileRenamed})
        *event = nullptr;
    m_lister.reset();
    m_ftp.reset();
    m_jobsListener.Reset();
    m_localTreeListener.Reset();
    m_remoteTreeListener.Reset();
}

// --- The front end's events ----------------------------------------------------

TUploadRunEvents &TUploadRun::Events()
{
    // A handler under way holds the installed set: change a copy.
    if (m_events.use_count() > 1)
        m_events = std::make_shared<TUploadRunEvents>(*m_events);
    return *m_events;
}

void TUploadRun::SetEvents(TUploadRunEvents events)
{
    m_events = std::make_shared<TUploadRunEvents>(std::move(events));
    if (m_attachSlot)
        ++m_attachSlot->Generation;
}

TRunAttachment TUploadRun::Attach(TUploadRunEvents events)
{
    SetEvents(std::move(events));
    return TRunAttachment(m_attachSlot, m_attachSlot->Generation);
}

void TUploadRun::DetachEvents()
{
    SetEvents({});
}

// --- Small helpers ----------------------------------------------------------

void TUploadRun::Phase(TRunPhase phase)
{
    Emit(&TUploadRunEvents::OnPhase, phase);
}

void TUploadRun::Working(bool working)
{
    Emit(&TUploadRunEvents::OnWorking, working);
}

void TUploadRun::ClearRate()
{
    Emit(&TUploadRunEvents::OnClearRate);
}

void TUploadRun::ChangeJob(TUploadJob *job)
{
    if (job) {
        m_jobs.JobChanged(job);
        Emit(&TUploadRunEvents::OnJobChanged, job);
    }
}

void TUploadRun::FileError(const QString &fileName)
{
    Emit(&TUploadRunEvents::OnFileError, fileName);
}

int TUploadRun::JobsLeft() const
{
    int left = 0;
    for (int row = 0; row < m_jobs.Count(); ++row)
        left += m_jobs.At(row)->State != JobDone;
    return left;
}

void TUploadRun::SaveLog()
{
    if (!SaveMessageLog(m_site, m_messages))
        FileError(m_site.LogFileName());
}

void TUploadRun::TreeRemoving(TFileTree &tree, TTreeNode *removed)
{
    if (&tree == &m_remoteTree) {
        ++m_remoteRemovals;
        m_jobs.DropRemoteNodes(removed);
        if (m_lister)
            m_lister->TreeRemoving(removed);
    } else {
        m_jobs.DropLocalNodes(removed);
    }
}

void TUploadRun::JobsRemoving(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const TUploadJob *job = m_jobs.At(row);
        if (job == m_currentJob)
            m_currentJob = nullptr;
        if (job == m_awaitingDelete)
            m_awaitingDelete = nullptr;
        if (job == m_dirCheckJob)
            m_dirCheckJob = nullptr;
    }
}

// --- Saved state ------------------------------------------------------------

void TUploadRun::SaveJobList()
{
    m_listDirty = false;
    // The unreadable list still holds the unfinished jobs: it stays as it is.
    if (m_listUnreadable)
        return;
    // An empty list already on disk is not written again (a run that finds
    // nothing to do would otherwise rewrite it, synced, two or three times).
    const QFileInfo saved(m_site.LstFileName());
    if (m_jobs.Count() == 0 && saved.exists() && saved.size() == 0)
        return;
    if (!::SaveJobList(m_jobs, m_site.LstFileName()))
        FileError(m_site.LstFileName());
}

void TUploadRun::LoadJobList()
{
    m_listUnreadable = ::LoadJobList(m_jobs, m_site.LstFileName()) == TJobListLoad::Unreadable;
    if (m_listUnreadable) {
        m_messages.AddMessageLine(ListUnreadableMessage(), TMessageKind::Error);
        return;
    }
    DropNeverdelJobs();
}

QString TUploadRun::ListUnreadableMessage() const
{
    return StrFormat(STR_LISTUNREADABLE, {m_site.LstFileName()});
}

bool TUploadRun::RefuseUnreadableList()
{
    if (!m_listUnreadable)
        return false;
    // Read again: the user may have made it readable since.
    LoadJobList();
    if (!m_listUnreadable) {
        CountPending();
        RelinkJobs();
        return false;
    }
    RefuseToConnect(ListUnreadableMessage());
    return true;
}

void TUploadRun::DropNeverdelJobs()
{
    // Deletes queued before the site was told never to delete would never
    // run, and every run would end with work left: they go, once, and the
    // list file forgets them.
    if (!m_site.neverdel)
        return;
    const auto isDelete = [](const TUploadJob &job) {
        return job.Kind == JobDelete || job.Kind == JobRemoveDir;
    };
    int dropped = 0;
    for (int row = 0; row < m_jobs.Count(); ++row)
        dropped += isDelete(*m_jobs.At(row));
    if (dropped == 0)
        return;
    m_jobs.RemoveIf(isDelete);
    m_messages.AddMessage(NeverdelDroppedMessage(dropped));
    SaveJobList();
}

void TUploadRun::RelinkJobs()
{
    ::RelinkJobs(m_jobs, m_site, m_localTree, m_remoteTree);
    SaveJobList();
}

void TUploadRun::CountPending()
{
    m_pendingDirty = false;
    Emit(&TUploadRunEvents::OnPending, CountPendingJobs(m_jobs));
}

void TUploadRun::ScheduleSave()
{
    const qint64 now = m_saveClock.elapsed();
    // The first change of a run waits like every later one: a run shorter
    // than the interval rewrites the list and the record once, at its end,
    // not also after its first job.
    if (m_lastSaveMs < 0)
        m_lastSaveMs = now;
    if (now - m_lastSaveMs >= m_saveCoalesceMs) {
        FlushSaves();
        return;
    }
    if (!m_saveTimer.isActive())
        m_saveTimer.start(int(m_saveCoalesceMs - (now - m_lastSaveMs)));
}

void TUploadRun::FlushSaves()
{
    m_saveTimer.stop();
    WriteSettled();
    if (m_recordDirty)
        SaveRemoteRecord();
    // A compare under way owns the list's file until it is applied.
    if (m_listDirty && !m_compareGate)
        SaveJobList();
    if (m_pendingDirty)
        CountPending();
    m_lastSaveMs = m_saveClock.elapsed();
}

// --- Site, trees, compare ---------------------------------------------------

void TUploadRun::LoadSite(const QString &siteName)
{
    if (HoldWhileBusy([this, siteName] { LoadSite(siteName); }))
        return;
    m_site.Load(siteName);
    ScanLocalTree(m_localTree, m_site, &m_unsendable);
    LoadJobList();
    CountPending();
    RelinkJobs();
}

void TUploadRun::ScanLocal()
{
    if (HoldWhileBusy([this] { ScanLocal(); }))
        return;
    ScanLocalTree(m_localTree, m_site, &m_unsendable);
    RelinkJobs();
}

void TUploadRun::LocalDirectoryChanged()
{
    if (HoldWhileBusy([this] { LocalDirectoryChanged(); }))
        return;
    TFileTree fresh;
    BuildLocalTree(fresh, m_site, &m_unsendable);
    if (!LocalTreeDiffers(m_localTree, fresh))
        return;
    if (m_compared) {
        if (!m_unattended)
            Emit(&TUploadRunEvents::OnInformation, Str(STR_NEEDRECOMPARE));
        m_remoteTree.ClearMarks();
        m_compared = false;
    }
    m_localTree.Merge(fresh);
    RelinkJobs();
}

void TUploadRun::SaveRemoteRecord()
{
    m_recordDirty = false;
    if (!SaveDirRecord(m_remoteTree, m_site.RdrFileName(), RemoteRecordKind, m_site))
        FileError(m_site.RdrFileName());
}

void TUploadRun::CompareUp()
{
    if (HoldWhileBusy([this] { CompareUp(); }))
        return;
    bool listFailed = false;
    const TCompareOutcome outcome = ::CompareUp(m_site, m_localTree, m_remoteTree, m_jobs, CompareListSaver(listFailed));
    CompareSettled(outcome, listFailed);
}

std::function<bool()> TUploadRun::CompareListSaver(bool &listFailed)
{
    // The list is written before the local record, and a list that cannot
    // be written (or may not be replaced) keeps the record from being
    // rewritten: the record must never get ahead of the saved list.
    return [this, &listFailed] {
        if (m_listUnreadable)
            return false; // nothing of this compare may replace the list that could not be read
        listFailed = !::SaveJobList(m_jobs, m_site.LstFileName());
        return !listFailed;
    };
}

void TUploadRun::CompareSettled(const TCompareOutcome &outcome, bool listFailed)
{
    if (listFailed)
        FileError(m_site.LstFileName());
    if (!outcome.RecordSaved)
        FileError(m_site.LdrFileName());
    CountPending();
    m_listDirty = false;
    m_compared = true;
    Emit(&TUploadRunEvents::OnCompared, SummarizeJobs(m_jobs));
}

// --- Connect and the unattended entry ---------------------------------------

void TUploadRun::Connect()
{
    if (HoldWhileBusy([this] { Connect(); }))
        return;
    if (m_awaitingCredentials)
        return; // the front end has the question already
    if (RefuseUnreadableList())
        return;
    if (!IsValidPort(m_site.port)) {
        RefuseInvalidPort();
        return;
    }
    const TCredentials stored{m_site.user, m_site.passwd, m_site.savepasswd};
    if (!m_site.user.isEmpty() && !m_site.passwd.isEmpty()) {
        Connecting(stored);
        return;
    }
    m_awaitingCredentials = true;
    if (!m_events->OnCredentialsNeeded) {
        AnswerCredentials(std::nullopt);
        return;
    }
    // The answer may come from inside the handler or any time later.
    Emit(&TUploadRunEvents::OnCredentialsNeeded, stored);
}

void TUploadRun::AnswerCredentials(const std::optional<TCredentials> &credentials)
{
    if (!m_awaitingCredentials)
        return;
    m_awaitingCredentials = false;
    if (!credentials || credentials->User.isEmpty()) {
        CredentialsRefused();
        return;
    }
    if (credentials->SavePassword) {
        m_site.savepasswd = true;
        m_site.user = credentials->User;
        m_site.passwd = credentials->Password;
        if (!m_site.Save())
            FileError(m_site.IniFileName());
    }
    Connecting(*credentials);
}

void TUploadRun::CredentialsRefused()
{
    // Not a silent stop: the pane and the log say why nothing happened, and
    // an unattended run ends as a failed connect ends.
    m_messages.AddMessageLine(StrFormat(STR_LOGINCANCELLED, {m_site.host}), TMessageKind::Error);
    SaveLog();
    if (!m_unattended)
        return;
    if (m_site.autohangup || m_site.autoshutdown || m_site.autoclose)
        Emit(&TUploadRunEvents::OnCheckFinished);
    Emit(&TUploadRunEvents::OnCloseRequest);
}

void TUploadRun::Connecting(const TCredentials &credentials)
{
    m_ftp->SetServer(m_site.host);
    m_ftp->SetPort(quint16(m_site.port));
    m_ftp->SetPassive(m_site.passive);
    m_ftp->SetTlsMode(TMFtpTlsMode(qBound(0, m_site.tls, 2)));
    m_ftp->SetTrustedFingerprint(m_site.trustedcert);
    m_certificateDeclined = false;
    m_ftp->SetUsername(credentials.User);
    m_ftp->SetPassword(credentials.Password);
    m_ftp->SetProxyUsername(m_site.proxyuser);
    m_ftp->SetProxyPassword(m_site.proxypasswd);
    m_ftp->SetProxyType(m_site.proxytype >= proxyNone && m_site.proxytype <= proxyUserSite
                            ? TMFtpProxyType(m_site.proxytype)
                            : proxyNone);
    m_ftp->SetProxyServer(m_site.proxy);
    m_ftp->SetProxyPort(m_site.proxyport);
    m_connecting = true;
    m_endSaid = false;
    m_sessionOpen = true;
    Phase(TRunPhase::Connecting);
    m_ftp->Connect();
}

void TUploadRun::RefuseInvalidPort()
{
    // Another port than the site's would reach another server, or none.
    const QString text = m_site.name + QStringLiteral(": ") + Str(STR_INVALIDPORT) + QStringLiteral(" (")
                         + QString::number(m_site.port) + u')';
    m_messages.AddMessageLine(text, TMessageKind::Error);
    RefuseToConnect(text);
}

void TUploadRun::RefuseToConnect(const QString &why)
{
    // The pane has the reason already; the log keeps it, a window shows it,
    // an unattended run closes instead of waiting for a connection.
    SaveLog();
    Phase(TRunPhase::Disconnected);
    if (!m_unattended)
        Emit(&TUploadRunEvents::OnErrorBox, why);
    else
        Emit(&TUploadRunEvents::OnCloseRequest);
}

void TUploadRun::StartAutoRun(bool compare)
{
    m_unattended = true;
    m_compareFirst = compare;
    m_site.LoadSchedule(m_site.name);
    Connect();
}
