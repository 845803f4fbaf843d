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
// Whatever a window shows or asks becomes a callback: status texts, button
// states, the rate, message boxes, the password dialog and the delete
// confirmation. Unattended runs show nothing and ask nothing but the
// credentials a site does not store. The message pane's lines, with their
// colour kind, reach the window through Messages().OnLine.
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
#include <QTimer>

#include <functional>
#include <memory>

#include "ftp/ftp_types.h"
#include "settings/site_info.h"
#include "sync/run/commands.h"
#include "sync/tree/file_tree.h"
#include "sync/jobs/job.h"
#include "sync/report/message_log.h"
#include "sync/report/report.h"

class TMFtp;
class TRemoteLister;

enum TRunMode : int {
    ModeIdle = 0,
    ModeListing = 1,
    ModeUploading = 2,
};

// SetButtons states of the window.
enum TButtonState : int {
    ButtonsDisconnected = 0,
    ButtonsConnected = 1,
    ButtonsConnecting = 2,
};

// Answers to the delete confirmation. Later: the front end answers through
// AnswerDelete once its question has been answered.
enum class TDeleteAnswer { Ok, Cancel, Abort, Later };

// The login a site does not store, asked from the front end.
struct TCredentials {
    QString User;
    QString Password;
    bool SavePassword = false; // the dialog's save box
};

// Callbacks may close the window, but must not destroy the run from inside
// one (the component that raised the event is part of it): use deleteLater.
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

    // --- Callbacks to the front end ------------------------------------------
    // Login values for a site without a stored user name or password; false
    // when the user cancelled.
    std::function<bool(TUploadRun *sender, TCredentials &credentials)> OnCredentials;
    // The delete confirmation (STR_NOTTEXTDEL + remote path). Unassigned: OK.
    std::function<TDeleteAnswer(TUploadRun *sender, const QString &question)> OnConfirmDelete;
    std::function<void(TUploadRun *sender, const QString &text)> OnStatus;  // first panel
    std::function<void(TUploadRun *sender, const QString &text)> OnPending; // second panel
    std::function<void(TUploadRun *sender, int state)> OnButtons;           // TButtonState
    // The server tree is ready: taken from the record after login, or a
    // listing walk completed.
    std::function<void(TUploadRun *sender)> OnRemoteTreeReady;
    std::function<void(TUploadRun *sender, bool enabled)> OnAbortEnabled;
    std::function<void(TUploadRun *sender)> OnShowQueue;                    // upload-queue page
    // Message boxes; never called in unattended mode.
    std::function<void(TUploadRun *sender, const QString &text)> OnInformation;
    std::function<void(TUploadRun *sender, const QString &text)> OnErrorBox;
    // The run ended with work done: beep, bring the window up, tell the user.
    std::function<void(TUploadRun *sender)> OnTransferDone;
    // The window should close (unattended end, idle guard, end-of-run option).
    std::function<void(TUploadRun *sender)> OnCloseRequest;
    // The main window's CheckFinished (an end-of-run option is set).
    std::function<void(TUploadRun *sender)> OnCheckFinished;
    // A row of the upload list changed (state, attempts, percent, rate).
    std::function<void(TUploadRun *sender, TUploadJob *job)> OnJobChanged;
    std::function<void(TUploadRun *sender, double kbPerSecond)> OnRate; // DrawRate
    std::function<void(TUploadRun *sender)> OnClearRate;
    std::function<void(TUploadRun *sender, bool on)> OnMonitors;        // directory monitors
    std::function<void(TUploadRun *sender)> OnTreesChanged;             // repaint both trees
    // Rows were inserted / are about to be removed (the list's own hooks are
    // the run's: views hang their models here instead).
    std::function<void(TUploadRun *sender, int first, int last)> OnJobsInserted;
    std::function<void(TUploadRun *sender, int first, int last)> OnJobsRemoving;
    // A file could not be written (report, list, record, log).
    std::function<void(TUploadRun *sender, const QString &fileName)> OnFileError;

    // --- Operations ---------------------------------------------------------
    // Loads the site record by name, scans the local tree, reads the saved
    // upload list and relinks it (FullReload without the window's parts).
    void LoadSite(const QString &siteName);
    void ScanLocal();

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
    // The answer to a delete confirmation that was answered Later.
    void AnswerDelete(TDeleteAnswer answer);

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
    std::function<void(TUploadRun *sender)> OnCommandsRun;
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

    // The directory monitors saw a change: when the local tree really
    // changed, a comparison made before is void (its server marks go, and
    // an interactive run says so), and the tree is scanned again.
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
    void NeedInfo(TMFtpInfoNeeded need, QString &value);
    void Aborted();
    void FtpQuit();
    void EndOfSession(bool workDone);
    void StartListing(bool fromLogin);
    void FtpReady();
    void FtpBusy();
    void IdleTick();
    void RateTick();

    // upload_run_jobs.cpp
    void StartNextJob();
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

    // upload_run.cpp
    void Status(const QString &text);
    void Buttons(int state);
    void AbortEnabled(bool enabled);
    void ClearRate();
    void SaveLog();
    void SaveState(bool now);
    void ScheduleSave();
    void FlushSaves();
    void FileError(const QString &fileName);
    void TreeRemoving(TFileTree &tree, TTreeNode *removed);

    TSiteInfo m_site;
    std::unique_ptr<TMFtp> m_ftp;
    TFileTree m_localTree;
    TFileTree m_remoteTree;
    TJobList m_jobs;
    TMessageLog m_messages;
    TReportInfo m_report;
    TCommandRunner m_commands;
    std::unique_ptr<TRemoteLister> m_lister;

    QTimer m_rateTimer; // timespeed
    QTimer m_idleTimer; // tovertime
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
    bool m_commandsAhead = false;    // RunCommandsAhead's commands are running
    bool m_commandsRanAhead = false; // ... and have run: StartUpload skips them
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
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
