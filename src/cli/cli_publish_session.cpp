#include "cli_publish_session.h"

#include "cli_common.h"
#include "cli_publish_format.h"
#include "cli_publish_signals.h"

#include "ftp/tm_ftp.h"
#include "lang/string_table.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/run/run_text.h"
#include "sync/run/upload_run.h"
#include "sync/run/upload_run_rules.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

// How long a session that was asked to end may take to say goodbye.
constexpr int GraceMs = 10000;
// The longest a line printed to a pipe or file waits in the buffer.
constexpr int FlushDelayMs = 200;
// Uploads smaller than this finish too fast for a progress line to help.
constexpr qint64 ProgressMinBytes = 256 * 1024;

void WriteRaw(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

TCliSession::TCliSession(const QString &siteName)
    : m_siteName(siteName), m_terminal(isatty(STDOUT_FILENO))
{
    m_graceTimer.setSingleShot(true);
    m_graceTimer.setInterval(GraceMs);
    QObject::connect(&m_graceTimer, &QTimer::timeout, [this] {
        CliErr(QStringLiteral("siteward-cli: the server did not end the session in time"));
        Quit();
    });
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelayMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [] { std::fflush(stdout); });
}

TCliSession::~TCliSession()
{
    m_signals.reset();
    m_events.Reset();
    m_run.reset();
}

std::optional<int> TCliSession::Prepare(bool passwordFromStdin)
{
    QString error;
    const std::optional<QString> password = ReadPassword(passwordFromStdin, &error);
    if (!error.isEmpty())
        return CliError(error);

    // Checked before anything is scanned or compared: an unmounted or renamed
    // local directory must not look like a site whose files were all deleted.
    TSiteInfo probe;
    probe.Load(m_siteName);
    if (probe.host.trimmed().isEmpty())
        return CliError(QStringLiteral("site '") + m_siteName + QStringLiteral("' has no host"));
    if (!IsValidPort(probe.port))
        return CliError(QStringLiteral("site '") + m_siteName + QStringLiteral("': ") + Str(STR_INVALIDPORT));
    if (probe.LocalPath().isEmpty() || !QDir(probe.LocalPath()).exists())
        return CliError(QStringLiteral("local directory '") + probe.localdir
                        + QStringLiteral("' of site '") + m_siteName + QStringLiteral("' does not exist"));
    if (probe.user.isEmpty())
        return CliError(QStringLiteral("site '") + m_siteName + QStringLiteral("' has no user name"));
    const bool anonymous = probe.user.compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0
                           || probe.user.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
    // Without a saved password the record carries the anonymous default,
    // which is no use for a personal login.
    if (!password && (!probe.savepasswd || probe.passwd.isEmpty()) && !anonymous)
        return CliError(QStringLiteral("site '") + m_siteName
                        + QStringLiteral("' keeps no password: give one with --password-stdin or SITEWARD_PASSWORD"));

    // One run per site: a window, the scheduler or another siteward-cli on
    // the same site would write the same list and records.
    if (!m_lock.Acquire(m_siteName))
        return CliError(StrFormat(STR_SITEBUSY, {m_siteName, m_lock.Holder()}), ExitSiteBusy);

    m_run = std::make_unique<TUploadRun>();
    Wire();
    m_run->LoadSite(m_siteName);
    if (m_run->ListUnreadable())
        return CliError(StrFormat(STR_LISTUNREADABLE, {m_run->Site().LstFileName()})
                        + QStringLiteral(" ('siteward-cli jobs ") + m_siteName + QStringLiteral(" --clear')"));
    // A password given for this run replaces the stored one in memory only;
    // the site file is not written.
    if (password)
        m_run->Site().passwd = *password;
    return std::nullopt;
}

void TCliSession::Wire()
{
    TUploadRunEvents events;
    events.OnMessageLine = [this](TUploadRun *, const TMessageLine &line) { PrintLine(line.Text); };
    events.OnCredentialsNeeded = [](TUploadRun *sender, const TCredentials &proposed) {
        // Only reached for a site that saves an empty password: Prepare
        // refused the others without one. Log in with the empty one.
        TCredentials credentials;
        credentials.User = proposed.User;
        sender->AnswerCredentials(credentials);
    };
    events.OnFileError = [this](TUploadRun *, const QString &fileName) { FileError(fileName); };
    events.OnInformation = [this](TUploadRun *, const QString &text) {
        ClearProgress();
        CliErr(QStringLiteral("siteward-cli: ") + text);
    };
    events.OnErrorBox = events.OnInformation;
    events.OnLoggedIn = [this](TUploadRun *) { m_loggedIn = true; };
    events.OnSessionEnded = [this](TUploadRun *) {
        // The session is over: the rest of its end runs before we quit.
        if (m_compareOnly || m_disconnecting)
            QTimer::singleShot(0, [this] { Quit(); });
    };
    events.OnRemoteTreeReady = [this](TUploadRun *) {
        if (m_compareOnly && !m_compared)
            QTimer::singleShot(0, [this] { TreeReady(); });
    };
    events.OnCompared = [this](TUploadRun *, const TCompareSummary &summary) { m_summary = summary; };
    events.OnRunStarted = [this](TUploadRun *) { m_runStarted = true; };
    events.OnRunFinished = [this](TUploadRun *, const TRunResult &result) { m_result = result; };
    events.OnJobChanged = [this](TUploadRun *, TUploadJob *job) { ShowProgress(job); };
    events.OnRate = [this](TUploadRun *sender, double bytesPerSecond) {
        m_rateText = QString::number(bytesPerSecond / 1024.0, 'f', 1) + QStringLiteral("K/s");
        if (sender->CurrentJob())
            ShowProgress(sender->CurrentJob());
    };
    events.OnClearRate = [this](TUploadRun *) { m_rateText.clear(); };
    // The unattended run ended, failed or went idle too long.
    events.OnCloseRequest = [this](TUploadRun *) { QTimer::singleShot(0, [this] { RequestEnd(); }); };
    // End-of-run options (hang up, shut down, quit) belong to the main
    // window; a command-line run never acts on them: no OnCheckFinished.
    m_events = m_run->Attach(std::move(events));
}

void TCliSession::FileError(const QString &fileName)
{
    // A full disk fails every save of the run: say it once per file.
    if (m_unwritten.contains(fileName))
        return;
    m_unwritten << fileName;
    ClearProgress();
    CliErr(QStringLiteral("siteward-cli: ") + CannotWrite(fileName));
}

bool TCliSession::ReportUnwrittenFiles() const
{
    if (m_unwritten.isEmpty())
        return false;
    CliErr(QStringLiteral("siteward-cli: %1 file(s) of the site could not be written (full or read-only disk?);"
                          " the saved upload list, records, report or log may be out of date")
               .arg(m_unwritten.size()));
    return true;
}

void TCliSession::PrintLine(const QString &text)
{
    ClearProgress();
    CliOut(text);
    // A terminal shows every line as it comes. A pipe or a file takes them
    // in blocks (a line written and flushed per message cost more than the
    // upload of a small file), and at the latest shortly after the last.
    if (m_terminal)
        std::fflush(stdout);
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TCliSession::ShowProgress(TUploadJob *job)
{
    if (!m_terminal || !job || job != m_run->CurrentJob() || !job->IsUpload())
        return;
    if (job->Size < ProgressMinBytes)
        return;
    // Nothing to show before the first block went out.
    if (job->Percent == 0 && m_rateText.isEmpty())
        return;
    QString line = QStringLiteral("\r\033[K  ") + job->Caption + u' ' + PercentText(job->Percent);
    if (!m_rateText.isEmpty())
        line += u' ' + m_rateText;
    WriteRaw(line.toUtf8().constData());
    m_progressShown = true;
}

void TCliSession::ClearProgress()
{
    if (!m_progressShown)
        return;
    WriteRaw("\r\033[K");
    m_progressShown = false;
}

// --- compare -----------------------------------------------------------------

int TCliSession::Compare()
{
    m_compareOnly = true;
    m_signals = std::make_unique<TCliSignalWatch>([this](int sig) { Interrupted(sig); });
    m_run->Connect();
    QCoreApplication::exec();
    ClearProgress();
    if (m_signal)
        return 128 + m_signal;
    if (!m_compared) {
        CliErr(QStringLiteral("siteward-cli: the server tree could not be obtained"));
        return ExitConnectFailed;
    }
    return ReportUnwrittenFiles() ? int(ExitFilesUnwritten) : int(ExitOk);
}

void TCliSession::TreeReady()
{
    if (m_compared || m_signal || !m_run->Ftp().LoggedIn())
        return;
    m_compared = true;
    m_run->CompareUp();
    const TJobList &jobs = m_run->Jobs();
    for (int row = 0; row < jobs.Count(); ++row) {
        if (jobs.At(row)->State != JobDone)
            CliOut(JobRowText(*jobs.At(row)));
    }
    const QString pending = PendingText(m_summary.Pending);
    if (!pending.isEmpty())
        CliOut(pending);
    std::fflush(stdout);
    RequestEnd();
}

// --- publish -----------------------------------------------------------------

int TCliSession::Publish(bool compare)
{
    m_signals = std::make_unique<TCliSignalWatch>([this](int sig) { Interrupted(sig); });
    // A run that would only log in to find that nothing changed is settled
    // from the saved state. The site's commands come first then, since what
    // they generate may be the change.
    if (!compare || !m_run->SavedStateMaySettle()) {
        m_run->StartAutoRun(compare);
    } else if (m_run->HasCommands()) {
        m_run->Events().OnCommandsRun = [this](TUploadRun *) {
            QTimer::singleShot(0, [this] { CommandsRunAhead(); });
        };
        m_run->RunCommandsAhead();
    } else if (m_run->SettleWithoutServer()) {
        m_settled = true;
        return PublishExitCode();
    } else {
        m_run->StartAutoRun(compare);
    }
    QCoreApplication::exec();
    ClearProgress();
    return PublishExitCode();
}

void TCliSession::CommandsRunAhead()
{
    if (m_signal || m_quitting) {
        Quit();
        return;
    }
    // What the commands wrote is part of this run.
    m_run->ScanLocal();
    if (m_run->SettleWithoutServer()) {
        m_settled = true;
        Quit();
        return;
    }
    m_run->StartAutoRun(true);
}

int TCliSession::PublishExitCode() const
{
    if (m_signal) {
        if (!ReportUnwrittenFiles())
            CliErr(QStringLiteral("siteward-cli: interrupted; the next run resumes the upload list"));
        return 128 + m_signal;
    }
    if (m_settled)
        return ReportUnwrittenFiles() ? int(ExitFilesUnwritten) : int(ExitOk);
    if (!m_loggedIn) {
        CliErr(QStringLiteral("siteward-cli: could not connect or log in to ") + m_run->Site().host);
        return ExitConnectFailed;
    }
    if (!m_runStarted) {
        CliErr(QStringLiteral("siteward-cli: the session ended before the upload list ran"));
        return ExitConnectFailed;
    }
    // A run cut short before it could finish (the session did not end in
    // time) leaves what the list holds.
    int left = m_result ? m_result->JobsLeft : m_run->JobsLeft();
    if (left > 0) {
        CliErr(QStringLiteral("siteward-cli: %1 job(s) not done; see 'siteward-cli jobs %2'")
                   .arg(left)
                   .arg(m_siteName));
    }
    // Files no job could carry (their names) are work not done as well.
    const int leftOut = int(m_run->LeftOut().size());
    if (leftOut > 0) {
        CliErr(QStringLiteral("siteward-cli: %1 local file(s) not uploaded; see the messages above").arg(leftOut));
        left += leftOut;
    }
    // Published or not, a run whose list or records did not reach the disk
    // is no success: the next run would start from what is there.
    if (ReportUnwrittenFiles())
        return ExitFilesUnwritten;
    return left > 0 ? int(ExitJobsLeft) : int(ExitOk);
}

// --- ending ------------------------------------------------------------------

void TCliSession::Interrupted(int signalNumber)
{
    if (m_signal) {
        // A second Ctrl+C: do not wait for the server any longer.
        Quit();
        return;
    }
    m_signal = signalNumber;
    ClearProgress();
    CliErr(QStringLiteral("siteward-cli: interrupted, stopping"));
    // The window's abort: the job under way stops and stays resumable. The
    // component sends QUIT once the aborted operation has ended.
    m_run->Abort();
    RequestEnd();
}

void TCliSession::RequestEnd()
{
    if (m_quitting)
        return;
    if (m_run->Ftp().FtpConnected()) {
        if (!m_disconnecting) {
            m_disconnecting = true;
            m_graceTimer.start();
            m_run->Disconnect();
        }
        return;
    }
    Quit();
}

void TCliSession::Quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    m_graceTimer.stop();
    // Whatever the session managed to settle is on disk before we leave; a
    // transfer the server never confirmed stays resumable.
    if (TUploadJob *job = m_run->CurrentJob()) {
        if (job->State == JobRunning && job->IsUpload())
            job->State = JobResume;
    }
    m_run->SaveJobList();
    QCoreApplication::exit(0);
}
