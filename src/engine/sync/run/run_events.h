#pragma once

// What an upload run tells its front end, and what it asks.
//
// Events say what happened (logged in, server tree ready, compare done, run
// started, job changed, run finished and how, session ended) and carry
// numbers, not texts: the front end decides which widget shows what and
// formats with run_text.h. Questions (the login a site does not store, the
// delete confirmation) are requests: the run asks and goes on with the
// event loop; the front end answers through TUploadRun::AnswerCredentials /
// AnswerDelete, from inside the handler or any time later, so a window can
// show a dialog without a nested event loop.
//
// All of a front end's handlers live in one TUploadRunEvents, installed and
// removed as a whole: a front end that goes away detaches every handler in
// one step (TUploadRun::DetachEvents, or by dropping its TRunAttachment).

#include <QString>

#include <functional>
#include <memory>

#include "ftp/tls_certificate.h"
#include "sync/jobs/job.h"

class TUploadRun;
struct TMessageLine;

// Where the run stands; a front end shows it in its status panel
// (RunPhaseText).
enum class TRunPhase {
    Connecting,
    ListingServer,  // the server tree is being taken (record or listing)
    Ready,          // the server tree came from the saved record
    ServerListed,   // the server tree came from a listing
    Transferring,   // the upload list runs (a job started)
    TransferDone,   // the upload list or the session is over
    Aborting,       // the user stopped the run
    Disconnecting,
    Disconnected,
};

// How a run of the upload list ended.
enum class TRunOutcome {
    AllDone,        // no job is left
    SomeFailed,     // every job was tried; some are not done, or some local
                    // files could not be queued at all (TRunResult::LeftOut)
    Aborted,        // the user stopped it (abort, or an aborted delete question)
    ConnectionLost, // the session ended under it
};

struct TRunResult {
    TRunOutcome Outcome = TRunOutcome::AllDone;
    int JobsLeft = 0;      // jobs of the list that are not done
    bool WorkDone = false; // some job was settled in this run
    int LeftOut = 0;       // local files no job could carry (TUploadRun::LeftOut)
};

// Jobs a compare left waiting in the list, by kind.
struct TCompareSummary {
    int Uploads = 0;
    int Directories = 0;   // directories to make
    int Deletes = 0;       // files to delete
    int RemoveDirs = 0;    // directories to remove
    TPendingCount Pending; // of the whole list
    int Total() const { return Uploads + Directories + Deletes + RemoveDirs; }
};
TCompareSummary SummarizeJobs(const TJobList &jobs);

// Answers to the delete confirmation.
enum class TDeleteAnswer { Ok, Cancel, Abort };

// The login a site does not store, asked from the front end.
struct TCredentials {
    QString User;
    QString Password;
    bool SavePassword = false; // the dialog's save box
};

// Every handler gets the run first. Unassigned handlers are skipped.
struct TUploadRunEvents {
    // --- Questions: answer with AnswerCredentials / AnswerDelete / AnswerCertificate
    // The site stores no user name or password; proposed holds what it has.
    std::function<void(TUploadRun *sender, const TCredentials &proposed)> OnCredentialsNeeded;
    // Deleting this job's file needs consent (question: STR_NOTTEXTDEL +
    // the remote path). Unassigned: the delete goes ahead.
    std::function<void(TUploadRun *sender, TUploadJob *job, const QString &question)> OnDeleteQuestion;
    // The server's certificate did not verify and the site trusts none:
    // show it (fingerprint, subject, issuer, dates, Problem) and answer
    // with AnswerCertificate, now or later. Unassigned, or in an unattended
    // run: refused, and the message names the fingerprint.
    std::function<void(TUploadRun *sender, const TMFtpCertificate &certificate)> OnCertificateQuestion;
    // Message boxes; never raised in unattended mode.
    std::function<void(TUploadRun *sender, const QString &text)> OnInformation;
    std::function<void(TUploadRun *sender, const QString &text)> OnErrorBox;

    // --- What happened -------------------------------------------------------
    std::function<void(TUploadRun *sender, TRunPhase phase)> OnPhase;
    std::function<void(TUploadRun *sender)> OnLoggedIn;
    // The server tree is ready: taken from the record after login, or a
    // listing walk completed.
    std::function<void(TUploadRun *sender)> OnRemoteTreeReady;
    std::function<void(TUploadRun *sender, const TCompareSummary &summary)> OnCompared;
    // The upload list began to run (its commands first, when the site has).
    std::function<void(TUploadRun *sender)> OnRunStarted;
    // A row of the upload list changed (state, attempts, percent, rate).
    std::function<void(TUploadRun *sender, TUploadJob *job)> OnJobChanged;
    std::function<void(TUploadRun *sender, const TRunResult &result)> OnRunFinished;
    // The connection is gone or never came: after QUIT, a lost connection,
    // a failed connect or login.
    std::function<void(TUploadRun *sender)> OnSessionEnded;
    // The pending uploads, counted again (at most once a second while jobs
    // finish); a window clears its panel when the session ends.
    std::function<void(TUploadRun *sender, const TPendingCount &pending)> OnPending;
    // A worker reads the disk for the run (true) or is done (false): see
    // TUploadRun::Busy. Abort stops it.
    std::function<void(TUploadRun *sender, bool busy)> OnBackground;
    // An operation Abort can stop is under way (true) or over (false).
    std::function<void(TUploadRun *sender, bool working)> OnWorking;
    // The current transfer's rate; cleared when no transfer runs.
    std::function<void(TUploadRun *sender, double bytesPerSecond)> OnRate;
    std::function<void(TUploadRun *sender)> OnClearRate;
    // A line of the message pane, and the pane emptied.
    std::function<void(TUploadRun *sender, const TMessageLine &line)> OnMessageLine;
    std::function<void(TUploadRun *sender)> OnMessagesCleared;
    std::function<void(TUploadRun *sender, bool on)> OnMonitors; // directory monitors
    // A file could not be written (report, list, record, log, site).
    std::function<void(TUploadRun *sender, const QString &fileName)> OnFileError;
    // RunCommandsAhead's commands have ended.
    std::function<void(TUploadRun *sender)> OnCommandsRun;

    // --- Requests to the window ------------------------------------------------
    // The window should close (unattended end, idle guard, end-of-run option).
    std::function<void(TUploadRun *sender)> OnCloseRequest;
    // The main window's CheckFinished (an end-of-run option is set).
    std::function<void(TUploadRun *sender)> OnCheckFinished;
};

// A front end's hold on a run's events (TUploadRun::Attach): dropping it
// detaches them, unless other events were installed since. Safe whichever
// of the run and the holder goes first.
class TRunAttachment {
public:
    TRunAttachment() = default;
    ~TRunAttachment() { Reset(); }
    TRunAttachment(TRunAttachment &&other) noexcept;
    TRunAttachment &operator=(TRunAttachment &&other) noexcept;
    TRunAttachment(const TRunAttachment &) = delete;
    TRunAttachment &operator=(const TRunAttachment &) = delete;

    void Reset();

    struct TSlot {
        TUploadRun *Run = nullptr;
        quint64 Generation = 0;
    };

private:
    friend class TUploadRun;
    TRunAttachment(std::weak_ptr<TSlot> slot, quint64 generation)
        : m_slot(std::move(slot)), m_generation(generation) {}

    std::weak_ptr<TSlot> m_slot;
    quint64 m_generation = 0;
};
