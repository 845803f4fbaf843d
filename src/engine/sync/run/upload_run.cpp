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
    m_ftp->SetPassive(false);
    m_ftp->SetTimeOutConnect(30);
    m_ftp->SetTimeOutArp(15);
    WireFtp();

    m_localTree.OnRemoving = [this](TFileTree &tree, TTreeNode *removed) { TreeRemoving(tree, removed); };
    m_remoteTree.OnRemoving = [this](TFileTree &tree, TTreeNode *removed) { TreeRemoving(tree, removed); };
    m_jobs.OnInserted = [this](TJobList &, int first, int last) {
        if (OnJobsInserted)
            OnJobsInserted(this, first, last);
    };
    m_jobs.OnRemoving = [this](TJobList &jobs, int first, int last) {
        for (int row = first; row <= last; ++row) {
            if (jobs.At(row) == m_currentJob)
                m_currentJob = nullptr;
            if (jobs.At(row) == m_awaitingDelete)
                m_awaitingDelete = nullptr;
            if (jobs.At(row) == m_dirCheckJob)
                m_dirCheckJob = nullptr;
        }
        if (OnJobsRemoving)
            OnJobsRemoving(this, first, last);
    };
    m_lister->OnComplete = [this](TRemoteLister &) { ListingComplete(); };

    m_commands.OnMessage = [this](TCommandRunner *, const QString &text) { m_messages.AddMessage(text); };
    m_commands.OnMonitors = [this](TCommandRunner *, bool on) {
        if (OnMonitors)
            OnMonitors(this, on);
    };
    m_commands.OnError = [this](TCommandRunner *, const QString &text) {
        if (!m_unattended && OnErrorBox)
            OnErrorBox(this, text);
    };
    m_commands.OnReportError = [this](TCommandRunner *, const QString &file) { FileError(file); };
    m_commands.OnFinished = [this](TCommandRunner *) { CommandsFinished(); };

    m_rateTimer.setInterval(2000);
    QObject::connect(&m_rateTimer, &QTimer::timeout, [this] { RateTick(); });
    m_idleTimer.setInterval(60000);
    QObject::connect(&m_idleTimer, &QTimer::timeout, [this] { IdleTick(); });
    m_saveTimer.setSingleShot(true);
    QObject::connect(&m_saveTimer, &QTimer::timeout, [this] { FlushSaves(); });
    m_saveClock.start();
}

TUploadRun::~TUploadRun()
{
    *m_alive = false;
    // The front end is going away with the run: nothing more is told to it.
    OnCredentials = nullptr;
    OnConfirmDelete = nullptr;
    OnStatus = OnPending = OnInformation = OnErrorBox = nullptr;
    OnButtons = nullptr;
    OnRemoteTreeReady = nullptr;
    OnAbortEnabled = OnMonitors = nullptr;
    OnShowQueue = OnTransferDone = OnCloseRequest = OnCheckFinished = OnClearRate = nullptr;
    OnCommandsRun = nullptr;
    OnTreesChanged = nullptr;
    OnJobChanged = nullptr;
    OnRate = nullptr;
    OnJobsInserted = OnJobsRemoving = nullptr;
    OnFileError = nullptr;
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
    m_jobs.OnRemoving = nullptr;
    m_jobs.OnInserted = nullptr;
    m_localTree.OnRemoving = nullptr;
    m_remoteTree.OnRemoving = nullptr;
}

// --- Small helpers ----------------------------------------------------------

void TUploadRun::Status(const QString &text)
{
    if (OnStatus)
        OnStatus(this, text);
}

void TUploadRun::Buttons(int state)
{
    if (OnButtons)
        OnButtons(this, state);
}

void TUploadRun::AbortEnabled(bool enabled)
{
    if (OnAbortEnabled)
        OnAbortEnabled(this, enabled);
}

void TUploadRun::ClearRate()
{
    if (OnClearRate)
        OnClearRate(this);
}

void TUploadRun::ChangeJob(TUploadJob *job)
{
    if (job && OnJobChanged)
        OnJobChanged(this, job);
}

void TUploadRun::FileError(const QString &fileName)
{
    if (OnFileError)
        OnFileError(this, fileName);
}

void TUploadRun::SaveLog()
{
    if (!SaveMessageLog(m_site, m_messages))
        FileError(m_site.LogFileName());
}

void TUploadRun::TreeRemoving(TFileTree &tree, TTreeNode *removed)
{
    if (&tree == &m_remoteTree) {
        m_jobs.DropRemoteNodes(removed);
        if (m_lister)
            m_lister->TreeRemoving(removed);
    } else {
        m_jobs.DropLocalNodes(removed);
    }
}

// --- Saved state ------------------------------------------------------------

void TUploadRun::SaveJobList()
{
    m_listDirty = false;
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
    ::LoadJobList(m_jobs, m_site.LstFileName());
    DropNeverdelJobs();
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
    if (OnPending)
        OnPending(this, ::CountPending(m_jobs));
}

void TUploadRun::ScheduleSave()
{
    const qint64 now = m_saveClock.elapsed();
    if (m_lastSaveMs < 0 || now - m_lastSaveMs >= m_saveCoalesceMs) {
        FlushSaves();
        return;
    }
    if (!m_saveTimer.isActive())
        m_saveTimer.start(int(m_saveCoalesceMs - (now - m_lastSaveMs)));
}

void TUploadRun::FlushSaves()
{
    m_saveTimer.stop();
    if (m_recordDirty)
        SaveRemoteRecord();
    if (m_listDirty)
        SaveJobList();
    if (m_pendingDirty)
        CountPending();
    m_lastSaveMs = m_saveClock.elapsed();
}

// --- Site, trees, compare ---------------------------------------------------

void TUploadRun::LoadSite(const QString &siteName)
{
    m_site.Load(siteName);
    ScanLocalTree(m_localTree, m_site);
    LoadJobList();
    CountPending();
    RelinkJobs();
    if (OnTreesChanged)
        OnTreesChanged(this);
}

void TUploadRun::ScanLocal()
{
    ScanLocalTree(m_localTree, m_site);
    RelinkJobs();
    if (OnTreesChanged)
        OnTreesChanged(this);
}

void TUploadRun::LocalDirectoryChanged()
{
    if (!LocalTreeChanged(m_localTree, m_site))
        return;
    if (m_compared) {
        if (!m_unattended && OnInformation)
            OnInformation(this, Str(STR_NEEDRECOMPARE));
        m_remoteTree.Walk([](TTreeNode *node, int) { node->Mark = MarkNone; });
        m_compared = false;
    }
    ScanLocal();
}

void TUploadRun::SaveRemoteRecord()
{
    m_recordDirty = false;
    if (!SaveDirRecord(m_remoteTree, m_site.RdrFileName(), RemoteRecordKind, m_site))
        FileError(m_site.RdrFileName());
}

void TUploadRun::CompareUp()
{
    const TCompareOutcome outcome = ::CompareUp(m_site, m_localTree, m_remoteTree, m_jobs);
    if (!outcome.RecordSaved)
        FileError(m_site.LdrFileName());
    CountPending();
    if (OnShowQueue)
        OnShowQueue(this);
    m_listDirty = false;
    if (!::SaveJobList(m_jobs, m_site.LstFileName())) {
        FileError(m_site.LstFileName());
        // The local record must not get ahead of the saved list: the next
        // compare would take the files still to upload for done, and no list
        // would name them. Without the record it compares with the server.
        if (outcome.RecordSaved)
            QFile::remove(m_site.LdrFileName());
    }
    m_compared = true;
    if (OnTreesChanged)
        OnTreesChanged(this);
}

// --- Connect and the unattended entry ---------------------------------------

void TUploadRun::Connect()
{
    TCredentials credentials{m_site.user, m_site.passwd, m_site.savepasswd};
    if (m_site.user.isEmpty() || m_site.passwd.isEmpty()) {
        const bool confirmed = OnCredentials && OnCredentials(this, credentials);
        if (!confirmed) {
            credentials.User.clear();
            credentials.Password.clear();
        } else if (credentials.SavePassword) {
            m_site.savepasswd = true;
            m_site.user = credentials.User;
            m_site.passwd = credentials.Password;
            if (!m_site.Save())
                FileError(m_site.IniFileName());
        }
    }
    if (credentials.User.isEmpty())
        return;

    m_ftp->SetServer(m_site.host);
    m_ftp->SetPort(m_site.port > 0 && m_site.port <= 65535 ? quint16(m_site.port) : quint16(21));
    m_ftp->SetUsername(credentials.User);
    m_ftp->SetPassword(credentials.Password);
    m_ftp->SetProxyUsername(m_site.proxyuser);
    m_ftp->SetProxyPassword(m_site.proxypasswd);
    m_ftp->SetProxyType(m_site.proxytype >= proxyNone && m_site.proxytype <= proxyUserSite
                            ? TMFtpProxyType(m_site.proxytype)
                            : proxyNone);
    m_ftp->SetProxyServer(m_site.proxy);
    m_ftp->SetProxyPort(m_site.proxyport);
    Status(Str(STR_CONNECTING));
    Buttons(ButtonsConnecting);
    m_connecting = true;
    m_ftp->Connect();
}

void TUploadRun::StartAutoRun(bool compare)
{
    m_unattended = true;
    m_compareFirst = compare;
    m_site.LoadSchedule(m_site.name);
    Connect();
}
