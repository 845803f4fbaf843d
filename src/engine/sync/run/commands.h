#pragma once

// The site's local commands, run one after the other before an upload starts.
//
// Each line is expanded (three macros, case ignored), split into a program and
// its arguments the way a shell would split words, and started directly: no
// shell stands between unless the line itself names one ("sh -c '...'"), so a
// path with blanks or shell characters coming from a macro stays one argument
// and is never interpreted. The process runs in the program's own directory
// with its input and output tied to the null device, in a session of its own.
//
// The wait never blocks the event loop: the process is watched through its
// signals and the next command starts from the finished notification. A command
// that does not end within the bound is killed together with the processes it
// started, reported as failed, and the run goes on.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "sync/report/report.h"

class QProcess;
class QTimer;

// Values the macros expand to.
struct TCommandContext {
    QString WorkDir;   // "$(workdir)": the program's directory, trailing "/"
    QString LocalDir;  // "$(localdir)": the site's local directory, trailing "/"
    QString MirrorDir; // "$(mirrordir)": the mirror site's local directory or empty
    QString ReportFile; // the site's report
    bool Unattended = false;
};

// One command line after macro expansion.
struct TCommandLine {
    QString Program;   // text before the first blank, only "$(workdir)" expanded
    QString Arguments; // the rest, every macro expanded
    QStringList Argv;  // what is started: program first
    QString WorkingDirectory;
    QString Text() const; // program + " " + arguments, as shown and reported
};

// Splits a command line into words as a POSIX shell would, without expanding
// anything: blanks separate words; '...' keeps everything literally; "..."
// keeps blanks, a backslash there escapes only \ " $ and `; outside quotes a
// backslash keeps the next character. An unterminated quote runs to the end.
QStringList SplitCommandLine(const QString &line);

// Replaces every occurrence of macro in text, ignoring case.
QString ReplaceMacro(const QString &text, const QString &macro, const QString &value);
TCommandLine ExpandCommand(const QString &line, const TCommandContext &context);

inline constexpr int DefaultCommandTimeoutMs = 30 * 60 * 1000;

enum class TProgramOutcome {
    NotStarted, // the program could not be started
    Succeeded,  // ended with exit code 0
    Failed,     // ended with another exit code, or crashed
    TimedOut,   // still running at the bound: killed
};

// One started program. The outcome is always delivered from the event loop,
// never from inside Start.
class TProgramRun {
public:
    TProgramRun();
    ~TProgramRun();
    TProgramRun(const TProgramRun &) = delete;
    TProgramRun &operator=(const TProgramRun &) = delete;

    std::function<void(TProgramRun *sender, TProgramOutcome outcome)> OnDone;

    void Start(const QStringList &argv, const QString &workingDirectory, int timeoutMs);
    // The command line program + " " + arguments, split into words and run in
    // the program's directory. There is no window to show, so show is unused.
    void RunProgram(const QString &program, const QString &arguments, bool show,
                    int timeoutMs = DefaultCommandTimeoutMs);
    // Kills a running program (and its descendants); no OnDone follows.
    void Kill();
    bool Running() const;

private:
    void Finish(TProgramOutcome outcome);
    void KillGroup();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTimer> m_bound;
    bool m_started = false;
    bool m_timedOut = false;
    bool m_done = true;
    quint64 m_generation = 0;
};

class TCommandRunner {
public:
    TCommandRunner();
    ~TCommandRunner();
    TCommandRunner(const TCommandRunner &) = delete;
    TCommandRunner &operator=(const TCommandRunner &) = delete;

    // AddMessage of the message pane.
    std::function<void(TCommandRunner *sender, const QString &text)> OnMessage;
    // Directory monitors off (false) while the commands run, on (true) after.
    std::function<void(TCommandRunner *sender, bool on)> OnMonitors;
    // Interactive runs only: the error box text for a command that failed.
    std::function<void(TCommandRunner *sender, const QString &text)> OnError;
    // The report file could not be written.
    std::function<void(TCommandRunner *sender, const QString &fileName)> OnReportError;
    // The last command has ended (or the run was cancelled).
    std::function<void(TCommandRunner *sender)> OnFinished;

    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }
    int TimeoutMs() const { return m_timeoutMs; }

    // Starts the list; report is the caller's record of the line under way and
    // must outlive the run.
    void RunCommands(const QStringList &list, const TCommandContext &context, TReportInfo &report);
    // Kills the command under way (reported as failed), skips the rest and
    // finishes.
    void Cancel();
    bool Running() const { return m_running; }

private:
    void RunNext();
    void CommandDone(TProgramOutcome outcome);
    void Finish();

    TProgramRun m_program;
    QStringList m_list;
    TCommandContext m_context;
    TReportInfo *m_report = nullptr;
    QString m_currentText;
    qsizetype m_next = 0;
    int m_timeoutMs = DefaultCommandTimeoutMs;
    bool m_running = false;
};
