/*
 * Expands and runs a site's local command list, one command at a time. ExpandCommand substitutes
 * the $(workdir), $(localdir) and $(mirrordir) macros twice: into a text that is shown and into an
 * argv that is split separately. TProgramRun starts that argv in a session of its own with every
 * standard stream on the null device. It bounds the run with a single-shot timer and delivers one
 * outcome through OnDone from the event loop. TCommandRunner chains these runs, writes one report
 * entry per command and turns the monitors off for the run and on again at its end. A generation
 * counter lets Kill drop an outcome that is already queued.
 */
#include "sync/run/commands.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "lang/string_table.h"

namespace {

const QString WorkDirMacro = QStringLiteral("$(workdir)");
const QString LocalDirMacro = QStringLiteral("$(localdir)");
const QString MirrorDirMacro = QStringLiteral("$(mirrordir)");

// $(workdir) is not among these; callers substitute it first.
QString ExpandArgumentMacros(QString text, const TCommandContext &context)
{
    text = ReplaceMacro(text, LocalDirMacro, context.LocalDir);
    return ReplaceMacro(text, MirrorDirMacro, context.MirrorDir);
}

} // namespace

QString TCommandLine::Text() const
{
    return Program.isEmpty() ? Arguments : Program + u' ' + Arguments;
}

// Shell-like splitting, without any expansion. Blanks and tabs separate words outside quotes.
// Single quotes keep everything literally. Inside double quotes a backslash escapes only \, ", $
// or `; outside quotes it takes any next character. For example, a "b c" 'd\e' gives a, b c and
// d\e. An unclosed quote runs to the end of the line.
QStringList SplitCommandLine(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum { Plain, Single, Double } quote = Plain;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        switch (quote) {
        case Single:
            if (c == u'\'')
                quote = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == u'"') {
                quote = Plain;
            } else if (c == u'\\' && i + 1 < line.size()
                       && QStringView(u"\\\"$`").contains(line.at(i + 1))) {
                word += line.at(++i);
            } else {
                word += c;
            }
            break;
        case Plain:
            if (c == u' ' || c == u'\t') {
                if (inWord)
                    words.append(word);
                word.clear();
                inWord = false;
                continue;
            }
            // Set before the quote check, so '' on its own still yields one empty word.
            inWord = true;
            if (c == u'\'')
                quote = Single;
            else if (c == u'"')
                quote = Double;
            else if (c == u'\\' && i + 1 < line.size())
                word += line.at(++i);
            else
                word += c;
            break;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// Case-insensitive and for every occurrence, so $(WorkDir) and $(WORKDIR) are both replaced.
QString ReplaceMacro(const QString &text, const QString &macro, const QString &value)
{
    QString result = text;
    return result.replace(macro, value, Qt::CaseInsensitive);
}

TCommandLine ExpandCommand(const QString &line, const TCommandContext &context)
{
    TCommandLine command;
    const QString trimmed = line.trimmed();

    // The shown text: "$(workdir)" over the whole line, the other macros only
    // after the first blank (a line without one is all arguments).
    const QString whole = ReplaceMacro(trimmed, WorkDirMacro, context.WorkDir);
    // Cut at the first space only; a tab does not separate program from arguments in the shown
    // text.
    const qsizetype blank = whole.indexOf(u' ');
    command.Program = blank < 0 ? QString() : whole.left(blank);
    command.Arguments = ExpandArgumentMacros(blank < 0 ? whole : whole.mid(blank + 1), context);

    // What is started: the same macros, but expanded word by word after the
    // split, so an expanded path never falls apart at its blanks.
    const QStringList words = SplitCommandLine(trimmed);
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = ReplaceMacro(words.at(i), WorkDirMacro, context.WorkDir);
        // The first word gets only $(workdir), unless it is the only word. This matches the shown
        // text, where a line without a blank is all arguments.
        if (i > 0 || words.size() == 1)
            word = ExpandArgumentMacros(word, context);
        command.Argv.append(word);
    }

    if (!command.Argv.isEmpty()) {
        const QString program = command.Argv.constFirst();
        // A program named with a slash runs in its own directory. A relative one is resolved
        // against this process's current directory. Any other program runs in context.WorkDir.
        command.WorkingDirectory = program.contains(u'/') ? QFileInfo(program).absolutePath()
                                                          : context.WorkDir;
    }
    return command;
}

// ---------------------------------------------------------------------------

TProgramRun::TProgramRun() : m_bound(std::make_unique<QTimer>())
{
    // The timer is started once per program, after the start. On timeout it marks the run and
    // kills the group and the process; the finished signal then reports TimedOut.
    m_bound->setSingleShot(true);
    QObject::connect(m_bound.get(), &QTimer::timeout, m_bound.get(), [this] {
        if (!m_process || m_done)
            return;
        m_timedOut = true;
        KillGroup();
        m_process->kill();
        // The finished notification of the killed process ends the run.
    });
}

TProgramRun::~TProgramRun()
{
    Kill();
}

bool TProgramRun::Running() const
{
    return !m_done;
}

// Kills any earlier run first, so one TProgramRun never owns two processes. An empty argv still
// reports its outcome through Finish, from the event loop.
void TProgramRun::Start(const QStringList &argv, const QString &workingDirectory, int timeoutMs)
{
    Kill();
    m_done = false;
    m_started = false;
    m_timedOut = false;

    if (argv.isEmpty() || argv.constFirst().isEmpty()) {
        Finish(TProgramOutcome::NotStarted);
        return;
    }

    m_process = std::make_unique<QProcess>();
    QProcess *process = m_process.get();
    process->setProgram(argv.constFirst());
    process->setArguments(argv.mid(1));
    process->setWorkingDirectory(workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: no terminal to read from, and one process group to
    // kill when the bound is reached, the command's own children included.
    process->setChildProcessModifier([] { ::setsid(); });

    QObject::connect(process, &QProcess::started, process, [this, timeoutMs] {
        m_started = true;
        // The bound counts from the moment the process has started; a timeout of zero or less
        // means no bound.
        if (timeoutMs > 0)
            m_bound->start(timeoutMs);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [this](QProcess::ProcessError error) {
        // Only a failure to start ends the run here. A crash arrives through finished and counts
        // as Failed.
        if (error == QProcess::FailedToStart && !m_started)
            Finish(TProgramOutcome::NotStarted);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [this](int exitCode, QProcess::ExitStatus status) {
                         // Checked first, so a process the bound killed reports TimedOut rather
                         // than Failed.
                         if (m_timedOut)
                             Finish(TProgramOutcome::TimedOut);
                         else if (status == QProcess::NormalExit && exitCode == 0)
                             Finish(TProgramOutcome::Succeeded);
                         else
                             Finish(TProgramOutcome::Failed);
                     });
    process->start();
}

void TProgramRun::RunProgram(const QString &program, const QString &arguments, bool show,
                             int timeoutMs)
{
    Q_UNUSED(show);
    // Program and arguments are joined and split again, so quotes in either count. The show flag
    // has no effect.
    const QStringList argv = SplitCommandLine(program + u' ' + arguments);
    const QString first = argv.value(0);
    Start(argv, first.contains(u'/') ? QFileInfo(first).absolutePath() : QString(), timeoutMs);
}

void TProgramRun::KillGroup()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_process->processId();
    // A negative pid signals the whole process group. setsid made the group's id the child's pid,
    // so the command's own children die too.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

void TProgramRun::Kill()
{
    // A new Start also calls Kill, so an outcome queued by the previous run never reaches OnDone.
    ++m_generation; // an outcome already posted is not delivered
    m_bound->stop();
    m_done = true;
    if (!m_process)
        return;
    // Ownership is given up and every connection is cut, so nothing the old process emits reaches
    // this object.
    QProcess *process = m_process.release();
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Not waited for here: the object goes once the killed process is reaped.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process->kill();
}

void TProgramRun::Finish(TProgramOutcome outcome)
{
    // Only the first outcome counts; a later finished or error signal of the same run is ignored.
    if (m_done)
        return;
    m_done = true;
    m_bound->stop();
    // Delivered from the event loop: the handler may start the next program,
    // which must not happen inside this process object's own signal.
    if (m_process)
        m_process.release()->deleteLater();
    const quint64 generation = m_generation;
    // Queued with m_bound as its context, so it is dropped if this object is destroyed first.
    QTimer::singleShot(0, m_bound.get(), [this, outcome, generation] {
        if (generation == m_generation && OnDone)
            OnDone(this, outcome);
    });
}

// ---------------------------------------------------------------------------

TCommandRunner::TCommandRunner()
{
    m_program.OnDone = [this](TProgramRun *, TProgramOutcome outcome) { CommandDone(outcome); };
}

TCommandRunner::~TCommandRunner() = default;

void TCommandRunner::RunCommands(const QStringList &list, const TCommandContext &context,
                                 TReportInfo &report)
{
    // The record is kept by pointer: the caller's report must outlive the run.
    Cancel();
    m_list = list;
    m_context = context;
    m_report = &report;
    m_next = 0;
    m_running = true;
    // Files the commands write must not count as changes of the compared tree.
    if (OnMonitors)
        OnMonitors(this, false);
    RunNext();
}

void TCommandRunner::RunNext()
{
    // An empty list finishes at once: the monitors come back and OnFinished fires, still inside
    // RunCommands.
    if (m_next >= m_list.size()) {
        Finish();
        return;
    }
    const TCommandLine command = ExpandCommand(m_list.at(m_next++), m_context);
    m_currentText = command.Text();
    if (OnMessage)
        OnMessage(this, Str(STR_EXE) + m_currentText);
    // The entry begins before the start, so a command that never starts still gets a failure line.
    BeginReportEntry(*m_report, m_context.ReportFile, m_currentText, ReportCommand, QString());
    m_program.Start(command.Argv, command.WorkingDirectory, m_timeoutMs);
}

void TCommandRunner::CommandDone(TProgramOutcome outcome)
{
    if (!m_running)
        return;
    // NotStarted, Failed and TimedOut all give result 0.
    const bool ok = outcome == TProgramOutcome::Succeeded;
    if (OnMessage)
        OnMessage(this, Str(ok ? STR_SUCCESS : STR_FAIL));
    if (!ok && !m_context.Unattended && OnError)
        OnError(this, StrFormat(STR_RUNAPP, {m_currentText}));
    // If OnError called Cancel, that call has already written the entry and finished the run, so
    // nothing more is done here.
    if (!m_running) // the error box's owner may have cancelled the run
        return;
    if (!EndReportEntry(*m_report, QString(), ok ? 1 : 0) && OnReportError)
        OnReportError(this, m_report->FileName);
    RunNext();
}

void TCommandRunner::Cancel()
{
    if (!m_running)
        return;
    m_program.Kill();
    // Only the command under way gets a failure line; lines already written stay.
    if (m_report && m_report->Active) {
        if (OnMessage)
            OnMessage(this, Str(STR_FAIL));
        if (!EndReportEntry(*m_report, QString(), 0) && OnReportError)
            OnReportError(this, m_report->FileName);
    }
    Finish();
}

void TCommandRunner::Finish()
{
    m_running = false;
    m_list.clear();
    // The monitors are turned back on before OnFinished, so its handler sees them active.
    if (OnMonitors)
        OnMonitors(this, true);
    if (OnFinished)
        OnFinished(this);
}
