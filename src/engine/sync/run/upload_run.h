#pragma once

// TUploadRun: one site's session with its server, from connect to the end of
// the upload list, without any window.
//
// It owns the site record, the FTP component, both trees, the upload list,
// the message pane's lines and the transfer report entry, and it is driven
// by the component's events: login brings the server tree (from the saved
// record or a breadth-first listing), StartUpload runs the site's commands
// and then one job after another, each completion event settles its job,
// rewrites the saved state and starts the next.
//
// What a window shows or asks goes through TUploadRunEvents (run_events.h):
// events that say what happened, with numbers the front end formats, and
// questions it answers when it is ready. Unattended runs show nothing and
// ask nothing but the credentials a site does not store.
//
// Threading: the engine lives on one thread, the one whose event loop drives
// it; nothing here blocks, waits or starts a nested event loop. Handlers run
// synchronously inside the run and may re-enter it: answer a question, abort,
// disconnect, start or compare again, replace or detach the events. The run
// therefore settles its own state before it raises an event and checks after
// the event whether the handler moved it on. What a handler must not do is
// destroy the run itself (the component that raised the event is part of
// it): use deleteLater, or drop the run from a zero-length timer.
//
// The site's commands run as processes watched from the event loop, so the
// component's keep-alive and the window stay alive while they run; the idle
// guard of unattended runs counts a running command as work.
//
// The ".lst" and ".rdr" files are rewritten after every job so that an
// interrupted run resumes where it stopped. When jobs finish faster than
// once a second (thousands of small files), the rewrites are coalesced to at
// most one a second, and any pending rewrite is done before the session ends,
// so a list of 100,000 jobs does not cost 100,000 full rewrites. The
// pending-upload count of the second status panel is redone with them.
//
// Because of that, a run killed outright may leave jobs in the list that
// the server has already seen. A directory that cannot be made is therefore
// looked for in its parent's listing before the refusal counts: when it is
// there, the job is done.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ftp/ftp_types.h"
#include "settings/site_info.h"
#include "sync/run/commands.h"
#include "sync/run/run_events.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/report/message_log.h"
#include "sync/report/report.h"
#include "util/lazy_timer.h"

class TMFtp;
class TRemoteLister;
class TBackgroundWork;
struct TLocalLoad;
struct TCompareOutcome;

enum TRunMode : int {
    ModeIdle = 0,
    ModeListing = 1,
    ModeUploading = 2,
};

class TUploadRun {
public:
    TUploadRun();
    ~TUploadRun();
    TUploadRun(const TUploadRun &) = delete;
    TUploadRun &operator=(const TUploadRun &) = delete;

    // --- What the run owns --------------------------------------------------
    TSiteInfo &Site() { return m_site; }
    const TSiteInfo &Site() const { return m_site; }
    TMFtp &Ftp() { return *m_ftp; }
    TFileTree &LocalTree() { return m_localTree; }
    TFileTree &RemoteTree() { return m_remoteTree; }
    TJobList &Jobs() { return m_jobs; }
    TMessageLog &Messages() { return m_messages; }
    const TReportInfo &Report() const { return m_report; }
    TCommandRunner &Commands() { return m_commands; }

    // --- State the window reads --------------------------------------------
    int Mode() const { return m_mode; }
    bool StopRequested() const { return m_stopRequested; }
    bool Unattended() const { return m_unattended; }
    bool CompareFirst() const { return m_compareFirst; }
    bool Uploading() const { return m_uploading; }
    bool WorkDone() const { return m_workDone; }
    TUploadJob *CurrentJob() const { return m_currentJob; }
    QString LoginDir() const { return m_loginDir; }
    int IdleMinutes() const { return m_idleMinutes; }
    bool Compared() const { return m_compared; }
    bool AwaitingDeleteAnswer() const { return m_awaitingDelete != nullptr; }
    // The site's ".lst" exists but could not be read: the run refuses to
    // connect and leaves the file alone until it reads or is cleared.
    bool ListUnreadable() const { return m_listUnreadable; }
    // Local files the last run could not upload at all (a control character
    // in the name, two names that the case rule makes one): named in the
    // pane, the log and the report; a run with any is not complete.
    const QStringList &LeftOut() const { return m_leftOut; }

    bool AwaitingCredentials() const { return m_awaitingCredentials; }
    // Jobs of the list that are not done.
    int JobsLeft() const;

    // --- The front end's events ------------------------------------------------
    // The installed events, to change a handler in place.
    TUploadRunEvents &Events();
    void SetEvents(TUploadRunEvents events);
    // Installs events and returns the hold that detaches them when dropped.
    [[nodiscard]] TRunAttachment Attach(TUploadRunEvents events);
    // Removes every handler at once: nothing more reaches the front end.
    void DetachEvents();

    // --- Operations ---------------------------------------------------------
    // Loads the site record by name, scans the local tree, reads the saved
    // upload list and relinks it (FullReload without the window's parts).
    void LoadSite(const QString &siteName);
    void ScanLocal();

    // --- The same on a worker thread (upload_run_background.cpp) -------------
    // A window's road for big sites: the disk is read by a worker while the
    // event loop goes on, and the result is adopted in one step when it
    // arrives. Meanwhile the run is Busy: the operations that need the local
    // tree or the list (Connect, CompareUp, StartUpload, ListRemoteTree, the
    // scans, a directory change) are held and run in order once it is over.
    // OnBackground tells the front end when it starts and ends. Abort drops
    // the work and what was held; the trees and the list stay as they were.
    // The command-line front end keeps the synchronous road above.
    //
    // LoadSite: the site record is read now, the rest in the worker.
    void LoadSiteInBackground(const QString &siteName);
    void ScanLocalInBackground();
    void LocalDirectoryChangedInBackground();
    // CompareUp with the walk on a worker: the trees and the list are only
    // read there, while the run is Busy and nothing else changes them; the
    // marks and jobs are applied in one batch when it is done, then the
    // list and the record are saved as CompareUp saves them. A run that is
    // listing or uploading compares synchronously (those change the trees).
    void CompareUpInBackground();
    // A window's run: unattended runs compare on a worker too (the upload
    // waits), and a list linked to a new server tree is written with the
    // coalesced saves instead of at once.
    void SetBackgroundRoad(bool on) { m_backgroundRoad = on; }
    bool Busy() const { return m_busy; }

    void Connect();
    void StartUpload();
    void Abort();
    void Disconnect();
    // Unattended entry point of the scheduler.
    void StartAutoRun(bool compare);
    // Compares the local tree with the server tree or the local record.
    void CompareUp();
    // Lists the server afresh (the remote refresh button).
    void ListRemoteTree();
    // The answer to OnDeleteQuestion; ignored when none is open.
    void AnswerDelete(TDeleteAnswer answer);
    // The answer to OnCredentialsNeeded: the login to use, or nothing when
    // the user cancelled (the attempt ends, and says so in the pane).
    // Ignored when no question is open.
    void AnswerCredentials(const std::optional<TCredentials> &credentials);
    // The answer to OnCertificateQuestion: trust stores the certificate's
    // fingerprint in the site file (the "trustedcert" key) and the login
    // goes on; otherwise the attempt ends. Ignored when no question is open.
    void AnswerCertificate(bool trust);
    bool AwaitingCertificateAnswer() const;

    // --- Deciding before connecting (a front end's choice) ---------------------
    // An unattended run that would only log in to learn that nothing changed
    // can be settled from the saved state: the command-line publish does so,
    // the windows keep the connect-first road.
    //
    // The site runs commands before an upload (commandlist, not disabled).
    bool HasCommands() const;
    // Runs the site's commands now, as the unattended run would, ahead of
    // the connection, so that what they generate is seen by the decision and
    // by the compare; OnCommandsRun follows when the last has ended (or was
    // cancelled). The next StartUpload does not run them again.
    void RunCommandsAhead();
    // The quick part of SettleWithoutServer: false when the saved state
    // cannot settle the run whatever the compare finds (unfinished jobs, no
    // usable saved server record, a server directory only the login names).
    bool SavedStateMaySettle() const;
    // True when the saved state proves that an unattended run with compare
    // would find nothing to do: no unfinished list, a usable saved server
    // record, and a compare (the run's own, against the local record or the
    // saved server tree) that queues no job. The run's traces are then left
    // as that run leaves them (local record, empty list, log). False, with
    // nothing written to disk, whenever only the server can tell: the run
    // must connect.
    bool SettleWithoutServer();

    // The directory monitors saw a change: the disk is scanned once, and
    // when the local tree really changed, a comparison made before is void
    // (its server marks go, and an interactive run says so) and the tree is
    // brought up to date in place.
    void LocalDirectoryChanged();
    // A job the user marked done, or one that finished: the trees learn it.
    void ApplyJobSuccess(TUploadJob *job);
    // Rewrites the server record from the server tree.
    void SaveRemoteRecord();

    void SaveJobList();
    void LoadJobList();
    void RelinkJobs();
    void CountPending();

    // Bounds and periods; the tests shorten them.
    void SetCommandTimeoutMs(int ms) { m_commands.SetTimeoutMs(ms); }
    void SetIdleTickMs(int ms) { m_idleTimer.setInterval(ms); }
    void SetRateTickMs(int ms) { m_rateTimer.setInterval(ms); }
    void SetSaveCoalesceMs(int ms) { m_saveCoalesceMs = ms; }

private:
    // upload_run_session.cpp
    void WireFtp();
    void AfterLogin();
    void AutoContinue();
    void ListingDone();
    void ListingComplete();
    void InfoEvent(FtpInfo info, const QString &text);
    void ErrorEvent(FtpError error, const QString &text);
    void CertificateQuestion(const TMFtpCertificate &certificate);
    QString CertificateMessage(const QString &text) const;
    void NeedInfo(TMFtpInfoNeeded need, QString &value);
    void Aborted();
    void FtpQuit();
    void EndOfSession(bool sessionWasOpen);
    void StartListing(bool fromLogin);
    void FtpReady();
    void FtpBusy();
    void IdleTick();
    void RateTick();

    // upload_run_jobs.cpp
    void ReportLeftOut();
    void StartNextJob();
    bool UploadSourceVanished(const TUploadJob &job) const;
    void DropVanishedUpload(TUploadJob *job);
    bool UploadSourceSkipped(const TUploadJob &job) const;
    void DropSkippedUpload(TUploadJob *job);
    // Takes a job out of the list for good; the list and the count follow.
    void DropQueuedJob(TUploadJob *job);
    void StartJob(TUploadJob *job);
    void JobFinished();
    void StopRun();
    void RunOver();
    void ChangeJob(TUploadJob *job);
    void JobRefused(TUploadJob *job);
    void SettleJob(TUploadJob *job, bool succeeded);
    bool StartDirectoryCheck(TUploadJob *job);
    // listed: the check's listing completed (false: it was aborted).
    void DirectoryChecked(bool listed = true);
    void DropNeverdelJobs();
    void CommandsFinished();
    TCommandContext CommandContext() const;
    void RemoteTreeReady();
    // Links the list to a new server tree, then calls then. A window's run
    // does it in slices, one turn of the event loop each, while Busy, and
    // writes the list with the coalesced saves.
    void RelinkToServerTree(std::function<void()> then);
    void RelinkSlice();

    // upload_run_background.cpp
    // Holds call while the run is Busy; true when it was held.
    bool HoldWhileBusy(std::function<void()> call);
    // apply adopts the result; true: the list is to be relinked on the next
    // turn of the event loop.
    void StartBackgroundScan(bool readList, std::function<bool(TLocalLoad &)> apply);
    void BackgroundDone();
    void CancelBackground();
    void AdoptLocalLoad(TLocalLoad &load);
    bool AdoptRescan(TLocalLoad &load);
    // Stops a compare worker and waits until it no longer reads the trees;
    // true when it had written the list and the record already.
    bool StopCompareWorker();
    std::function<bool()> CompareListSaver(bool &listFailed);
    void CompareSettled(const TCompareOutcome &outcome, bool listFailed);

    // upload_run.cpp
    // Raises an event: the handlers are held for the call, so a handler
    // that detaches or replaces them does not destroy itself.
    template <typename F, typename... Args>
    void Emit(F TUploadRunEvents::*event, const Args &...args)
    {
        const std::shared_ptr<const TUploadRunEvents> events = m_events;
        if (const F &handler = (*events).*event)
            handler(this, args...);
    }
    void Phase(TRunPhase phase);
    void Working(bool working);
    void ClearRate();
    void Connecting(const TCredentials &credentials);
    void CredentialsRefused();
    void AskDelete(TUploadJob *job);
    bool DeleteAnswered(TDeleteAnswer answer, TUploadJob *job);
    void FinishRun(TRunOutcome outcome);
    void SaveLog();
    void ScheduleSave();
    void FlushSaves();
    // Writes what the last settled job left (see m_settled).
    void WriteSettled();
    // ApplyJobSuccess with the archive stamp left in m_settled.
    void ApplyToTrees(TUploadJob *job);
    // EndReportEntry of the run's record, after the settled job's line.
    void EndRunReportEntry(const QString &response, int result);
    void FileError(const QString &fileName);
    void RefuseInvalidPort();
    // Ends a connect that cannot go ahead: why is shown or the run closes.
    void RefuseToConnect(const QString &why);
    QString ListUnreadableMessage() const;
    // The saved list could not be read: says so and ends the attempt (true),
    // unless it reads now.
    bool RefuseUnreadableList();
    void TreeRemoving(TFileTree &tree, TTreeNode *removed);
    void JobsRemoving(int first, int last);

    TSiteInfo m_site;
    std::unique_ptr<TMFtp> m_ftp;
    TFileTree m_localTree;
    TFileTree m_remoteTree;
    TJobList m_jobs;
    TMessageLog m_messages;
    TReportInfo m_report;
    // What a settled job still has to write: its report line and its
    // archive stamp. They wait until the next job's first command is on its
    // way, so that the server works on it meanwhile; every other report line
    // and the end of the run write them first, so the order stays.
    struct TSettledWrites {
        TReportInfo Line; // finished, still active until written
        bool Stamp = false;
        bool StampLooked = false; // size and time as the file went out
        QString StampDir;
        QString StampName;
        qint64 StampSize = 0;
        struct timespec StampModified {};
    };
    TSettledWrites m_settled;
    TCommandRunner m_commands;
    std::unique_ptr<TRemoteLister> m_lister;
    TListenerToken m_localTreeListener;
    TListenerToken m_remoteTreeListener;
    TListenerToken m_jobsListener;

    TLazyTimer m_rateTimer; // timespeed
    QElapsedTimer m_rateClock; // the real interval since the last rate
    TLazyTimer m_idleTimer; // tovertime
    QTimer m_saveTimer; // coalesced rewrites of ".lst" and ".rdr"
    QElapsedTimer m_saveClock;
    qint64 m_lastSaveMs = -1;
    int m_saveCoalesceMs = 1000;
    bool m_listDirty = false;
    bool m_recordDirty = false;
    bool m_pendingDirty = false;

    int m_mode = ModeIdle;
    int m_pickCursor = 0; // row of the last job picked (NextEligibleJob)
    bool m_stopRequested = false;
    bool m_unattended = false;
    bool m_compareFirst = true;
    bool m_uploading = false;
    bool m_workDone = false;
    bool m_compared = false;
    bool m_autoAfterListing = false;
    bool m_connecting = false;
    QStringList m_unsendable; // local entries the scan left out for their names
    QStringList m_leftOut;    // files the run reported as not uploadable
    bool m_listUnreadable = false; // the ".lst" is there but cannot be read: never written over
    bool m_endSaid = false; // the pane tells why the session ends (QUIT, abort, an error)
    bool m_commandsAhead = false;    // RunCommandsAhead's commands are running
    bool m_commandsRanAhead = false; // ... and have run: StartUpload skips them
    bool m_sessionOpen = false;  // Connect was called; OnSessionEnded not yet raised
    bool m_awaitingCredentials = false;
    bool m_certificateDeclined = false;
    // A question is being raised: an answer given from inside its handler
    // is kept here and acted on once the handler has returned.
    bool m_asking = false;
    std::optional<TDeleteAnswer> m_deleteAnswer;
    quint64 m_runSerial = 0; // counts StartUpload: a handler may start a new run
    TUploadJob *m_currentJob = nullptr;
    TUploadJob *m_awaitingDelete = nullptr;
    // A refused directory job is being checked against a listing of its
    // parent: the job (nullptr once removed from the list), the name looked
    // for, and the refusal's reply.
    bool m_dirChecking = false;
    TUploadJob *m_dirCheckJob = nullptr;
    QString m_dirCheckName;
    QString m_dirCheckResponse;
    qint64 m_lastBytes = 0;
    QString m_loginDir;
    int m_idleMinutes = 0;
    bool m_busy = false; // a worker reads the disk for this run
    std::vector<std::function<void()>> m_heldWhileBusy;
    std::unique_ptr<TBackgroundWork> m_background;
    bool m_backgroundRoad = false;
    quint64 m_remoteRemovals = 0; // counts removals from the server tree
    bool m_relinking = false;     // RelinkToServerTree's slices are under way
    int m_relinkRow = 0;
    std::function<void()> m_relinkThen;
    // A compare worker reads the trees and the list while it holds Lock;
    // whoever must change them (or destroy them) sets Cancel and takes Lock.
    struct TCompareGate;
    std::shared_ptr<TCompareGate> m_compareGate;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<TUploadRunEvents> m_events = std::make_shared<TUploadRunEvents>();
    std::shared_ptr<TRunAttachment::TSlot> m_attachSlot = std::make_shared<TRunAttachment::TSlot>();
};
