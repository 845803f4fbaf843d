#pragma once

// One site's session with its server, driven from the command line.
//
// The session is the engine's own upload run (TUploadRun), the object a
// transfer window drives: the same connect, server tree, compare, commands,
// jobs, report and log. This class is only the front end: it answers the
// run's questions (the login), prints the message pane's lines as they
// come, turns Ctrl+C into the window's abort, and decides the exit status
// once the session is over.
//
// A publish that the saved state proves to have nothing to do ends without
// a login (TUploadRun::SettleWithoutServer); when the site runs commands,
// they run first, ahead of that decision, and the run that follows when it
// finds work does not run them again.
//
// Ending is two-step, as closing a window is: when the run asks to close
// (or the user interrupted it) a live session is first disconnected so the
// server sees QUIT and the run writes its list and records; the event loop
// then ends on the session's end, or after a grace period when the server
// does not answer.

#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

#include "platform/site_lock.h"
#include "sync/run/run_events.h"

class TUploadRun;
class TCliSignalWatch;

// Exit codes of compare and publish besides those of cli_common.h.
enum CliSessionExitCode {
    ExitConnectFailed = 3, // no connection, login refused, or lost before the upload list ran
    ExitJobsLeft = 4,      // the run ended with jobs that are not done
    ExitFilesUnwritten = 5, // the list, a record, the report or the log could not be written
    ExitInterrupted = 130, // 128 + the signal's number (SIGINT 130, SIGTERM 143)
};

class TCliSession
{
public:
    explicit TCliSession(const QString &siteName);
    ~TCliSession();
    TCliSession(const TCliSession &) = delete;
    TCliSession &operator=(const TCliSession &) = delete;

    // Takes the site's lock, loads the site and settles the login; on
    // failure prints why and returns the exit code, else nothing.
    std::optional<int> Prepare(bool passwordFromStdin);

    // Connect, obtain the server tree, compare, print the upload list,
    // disconnect. Runs the event loop.
    int Compare();
    // The unattended run: connect, compare when asked, commands, uploads.
    // Runs the event loop.
    int Publish(bool compare);

private:
    void Wire();
    void PrintLine(const QString &text);
    void ShowProgress(TUploadJob *job);
    void ClearProgress();
    void TreeReady();
    void Interrupted(int signalNumber);
    void RequestEnd();
    void Quit();
    int PublishExitCode() const;
    void CommandsRunAhead();
    void FileError(const QString &fileName);
    bool ReportUnwrittenFiles() const;

    QString m_siteName;
    TSiteLock m_lock;           // held from Prepare until the session ends
    std::unique_ptr<TUploadRun> m_run;
    TRunAttachment m_events;
    std::unique_ptr<TCliSignalWatch> m_signals;
    QTimer m_graceTimer;
    QTimer m_flushTimer;        // output to a pipe or file: flushed shortly after

    bool m_compareOnly = false;
    bool m_loggedIn = false;    // a login succeeded in this session
    bool m_runStarted = false;  // the upload list began to run
    std::optional<TRunResult> m_result; // how it ended
    TCompareSummary m_summary;  // of the last compare
    bool m_compared = false;
    bool m_settled = false;     // publish ended without connecting: nothing to do
    bool m_disconnecting = false;
    bool m_quitting = false;
    int m_signal = 0;           // the first signal received, 0 for none

    bool m_terminal = false;    // stdout is a terminal: progress lines
    bool m_progressShown = false;
    QString m_rateText;
    QStringList m_unwritten;    // files a save of this session failed to write
};
