/*
 * Runs the dial state machine. Start resets the counters and calls ConnectNet, which dials through
 * TDialUp; progress arrives in DialEvent. A failure goes through AttemptFailed, which hangs up and
 * then either gives up or waits RedialDelayMs on the timer before calling ConnectNet again.
 * m_phase names the current step, and every asynchronous callback checks it, so late events from
 * an abandoned step do nothing. Callbacks capture a weak pointer to m_self, a shared slot holding
 * this. Finish sets Done, stops the timer and reports through onFinished.
 */
#include "dial_process.h"

#include "dialup.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"

TDialSettings TDialSettings::FromGlobals(const TSiteInfo &site)
{
    // The values follow the member order of TDialSettings: entry, redialtimes, user, password.
    return {site.entry, site.redialtimes, site.dialuser, site.dialpasswd};
}

TDialProcess::TDialProcess(TDialUp &dialUp, std::unique_ptr<TDialTimer> timer)
    : m_dialUp(dialUp), m_timer(timer ? std::move(timer) : std::make_unique<TQtDialTimer>()),
      m_self(std::make_shared<TDialProcess *>(this))
{
}

// The shared slot is nulled first, so callbacks still held by TDialUp or the timer find no
// process. Dial notifications are stopped only while a dial is in flight.
TDialProcess::~TDialProcess()
{
    *m_self = nullptr;
    m_timer->Stop();
    if (m_phase == TPhase::Dialling)
        m_dialUp.StopNotifying();
}

void TDialProcess::Start(const TDialSettings &settings)
{
    // A second Start while running is ignored, so the settings cannot change mid-process.
    if (Running())
        return;
    m_settings = settings;
    m_attempts = 0;
    m_dialLog.Active = false;
    ConnectNet();
}

void TDialProcess::ConnectNet()
{
    // A blank entry or used-up attempts give Cancel without dialling; with redialtimes 0 the very
    // first call gives up.
    if (m_settings.entry.trimmed().isEmpty() || m_attempts >= m_settings.redialtimes) {
        Finish(TResult::Cancel);
        return;
    }
    m_phase = TPhase::Dialling;
    SetStatus(Str(STR_DIALING));
    BeginReportEntry(m_dialLog, LogFile(), Str(STR_DIALING), ReportCommand, QString());
    // The attempt counts before the dial starts, so a refused request uses one up too.
    ++m_attempts;
    const std::weak_ptr<TDialProcess *> self = m_self;
    const bool started = m_dialUp.DialEntry(m_settings.entry, m_settings.user, m_settings.password,
                                            [self](TDialUp &, int state, int error) {
                                                // The callback holds only a weak pointer, so after
                                                // destruction it does nothing.
                                                if (const auto p = self.lock(); p && *p)
                                                    (*p)->DialEvent(state, error);
                                            });
    if (!started)
        AttemptFailed(QStringLiteral("Refused=") + m_dialUp.LastError());
}

void TDialProcess::DialEvent(int state, int error)
{
    // Events that arrive after the attempt failed, was cancelled or finished are dropped.
    if (m_phase != TPhase::Dialling)
        return;
    if (state == DialConnected) {
        SetStatus(Str(STR_BEGINUPLOAD));
        EndReportEntry(m_dialLog, QString(), 1);
        CloseReportFile();
        Finish(TResult::Ok);
    } else if (state == DialDisconnected) {
        AttemptFailed(QStringLiteral("Disconnected"));
    } else if (error != 0) {
        AttemptFailed(QStringLiteral("Message=") + QString::number(state) + QStringLiteral(",Error=")
                      + QString::number(error));
    } else if (state == DialAuthenticate) {
        SetStatus(Str(STR_RASCS_Authenticate));
    } else if (state == DialAuthenticated) {
        SetStatus(Str(STR_RASCS_LogonNetwork));
    }
}

void TDialProcess::AttemptFailed(const QString &response)
{
    SetStatus(Str(STR_DISDIAL));
    EndReportEntry(m_dialLog, response, 0);
    CloseReportFile();
    // The phase is set before HangUpAll, because its callback checks for HangingUp. A Cancel in
    // between changes the phase, and this callback then leaves the finish to Cancel's.
    m_phase = TPhase::HangingUp;
    m_dialUp.StopNotifying();
    const std::weak_ptr<TDialProcess *> self = m_self;
    m_dialUp.HangUpAll([self](TDialUp &) {
        const auto p = self.lock();
        if (!p || !*p || (*p)->m_phase != TPhase::HangingUp)
            return;
        TDialProcess &process = **p;
        // With redialtimes 3, the third failure ends here with Cancel and skips the 5-second wait.
        if (process.m_attempts >= process.m_settings.redialtimes) {
            process.Finish(TResult::Cancel);
            return;
        }
        process.m_phase = TPhase::Waiting;
        // The timer callback checks the phase again, so a dial starts only if the process is still
        // waiting.
        process.m_timer->Start(RedialDelayMs, [self] {
            if (const auto q = self.lock(); q && *q && (*q)->m_phase == TPhase::Waiting)
                (*q)->ConnectNet();
        });
    });
}

void TDialProcess::Cancel()
{
    // Cancel is ignored when the process is idle, finished or already cancelling.
    if (!Running() || m_phase == TPhase::Cancelling)
        return;
    m_timer->Stop();
    m_dialUp.StopNotifying();
    m_phase = TPhase::Cancelling;
    m_dialLog.Active = false; // the cut-short attempt leaves no line
    const std::weak_ptr<TDialProcess *> self = m_self;
    // Finish comes only after the hang-up completes, and only if nothing else has moved the phase
    // on.
    m_dialUp.HangUpAll([self](TDialUp &) {
        if (const auto p = self.lock(); p && *p && (*p)->m_phase == TPhase::Cancelling)
            (*p)->Finish(TResult::Cancel);
    });
}

void TDialProcess::SetStatus(const QString &status)
{
    m_status = status;
    if (onStatus)
        onStatus(*this, status);
}

void TDialProcess::Finish(TResult result)
{
    // Done is set before the callback, so Running is false inside onFinished.
    m_phase = TPhase::Done;
    m_timer->Stop();
    if (onFinished)
        onFinished(*this, result);
}
