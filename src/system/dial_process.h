#pragma once

// The dial window's logic without the window: dial the configured entry,
// follow the dial's progress, redial 5 s after a failed attempt until the
// attempts are used up, and leave one program-log line per attempt. The
// window (or the command line) shows Status and acts on the result.
//
// Attempts count dials, not retries: a limit of 3 dials at most three
// times, a limit of 0 gives up before dialling. A dial request refused at
// once counts as a failed attempt. After a failed attempt every dial-up
// connection is hung up (asynchronously) before the redial timer starts;
// after the last attempt the process gives up as soon as the hang-up is
// done instead of waiting out the redial delay for nothing.
//
// Log lines (program log, command kind, text STR_DIALING): success with no
// response when connected; failure with "Disconnected" when the line went
// away, "Message=<state>,Error=<error>" when the dial failed, and
// "Refused=<why>" when the request was refused. An attempt cut short by
// Cancel leaves no line.
//
// The result goes to onFinished once; the owner may delete the process only
// after that call has returned (deleteLater).

#include "dial_timer.h"

#include "sync/report/report.h"

#include <QString>

#include <functional>
#include <memory>

class TDialUp;
class TSiteInfo;

struct TDialSettings
{
    QString entry;
    int redialtimes = 0; // the attempt limit
    QString user;
    QString password;

    // The dial settings of the global settings a record carries.
    static TDialSettings FromGlobals(const TSiteInfo &site);
};

class TDialProcess
{
public:
    enum class TResult { Ok, Cancel };

    // timer: the redial timer; none gives a QTimer.
    explicit TDialProcess(TDialUp &dialUp, std::unique_ptr<TDialTimer> timer = nullptr);
    ~TDialProcess();
    TDialProcess(const TDialProcess &) = delete;
    TDialProcess &operator=(const TDialProcess &) = delete;

    // The status label changed.
    std::function<void(TDialProcess &, const QString &status)> onStatus;
    // The process is over: Ok when the connection came up.
    std::function<void(TDialProcess &, TResult)> onFinished;

    // Shows the window: takes the settings and makes the first attempt.
    void Start(const TDialSettings &settings);
    // The Cancel button: stops the redial timer, hangs up, then Cancel.
    void Cancel();

    int Attempts() const { return m_attempts; }
    QString Status() const { return m_status; }
    bool Running() const { return m_phase != TPhase::Idle && m_phase != TPhase::Done; }

    static constexpr int RedialDelayMs = 5000;

private:
    enum class TPhase { Idle, Dialling, HangingUp, Waiting, Cancelling, Done };

    void ConnectNet();
    void DialEvent(int state, int error);
    void AttemptFailed(const QString &response);
    void SetStatus(const QString &status);
    void Finish(TResult result);

    TDialUp &m_dialUp;
    std::unique_ptr<TDialTimer> m_timer;
    TDialSettings m_settings;
    TReportInfo m_dialLog;
    int m_attempts = 0;
    QString m_status;
    TPhase m_phase = TPhase::Idle;
    // Callbacks that outlive the process find it gone.
    std::shared_ptr<TDialProcess *> m_self;
};
