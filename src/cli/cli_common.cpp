/*
 * Holds the command registry and the output, error and argument helpers that the command groups
 * share. Static TCliRegistration objects append to a registry built on first use; CliCommands
 * hands out a sorted copy and FindCliCommand searches in registration order. Every output line
 * passes through WriteCliLine, and TCliArgs does all its parsing in its constructor.
 */
#include "cli_common.h"

#include "platform/atomic_save.h"
#include "util/line_text.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// A function-local static is constructed on first use, so registrations from static objects in any
// translation unit find it ready whatever their initialisation order.
std::vector<TCliCommand> &Registry()
{
    static std::vector<TCliCommand> commands;
    return commands;
}

// Only the main thread prints to standard output (the engine's threads
// print nothing, and Qt's own messages go to standard error): the stream's
// lock, taken per line, guards nothing there.
void WriteBytes(const char *bytes, size_t size, std::FILE *stream)
{
    // Only stdout skips the stream lock; stderr keeps the locked write.
    if (stream == stdout)
        fwrite_unlocked(bytes, 1, size, stream);
    else
        std::fwrite(bytes, 1, size, stream);
}

void WriteCliLine(const QString &line, std::FILE *stream)
{
    // A publish prints every command and reply: a plain ASCII line (nearly
    // all of them) is narrowed on the stack and written in one call, without
    // a temporary on the heap.
    constexpr qsizetype StackLine = 512;
    const qsizetype size = line.size();
    // Below 512 characters the line plus its '\n' fit the buffer: a 10-character line uses bytes 0
    // to 10 and 11 bytes are written.
    if (size < StackLine) {
        char bytes[StackLine];
        if (NarrowAscii(line, bytes)) {
            bytes[size] = '\n';
            WriteBytes(bytes, static_cast<size_t>(size + 1), stream);
            return;
        }
    }
    // Lines of 512 or more characters, and lines NarrowAscii rejects, go through UTF-8.
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    WriteBytes(bytes.constData(), static_cast<size_t>(bytes.size()), stream);
}

} // namespace

TCliRegistration::TCliRegistration(TCliCommand command)
{
    // The command is moved in; a name registered twice is kept twice, and FindCliCommand returns
    // the first.
    Registry().push_back(std::move(command));
}

std::vector<TCliCommand> CliCommands()
{
    // A copy is sorted so the registry keeps registration order for FindCliCommand; equal orders
    // fall back to comparing names.
    std::vector<TCliCommand> commands = Registry();
    std::sort(commands.begin(), commands.end(), [](const TCliCommand &a, const TCliCommand &b) {
        return a.order != b.order ? a.order < b.order : a.name < b.name;
    });
    return commands;
}

const TCliCommand *FindCliCommand(const QString &name)
{
    // The pointer points into the registry vector and stays valid only while no further command is
    // registered.
    for (const TCliCommand &c : Registry()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

void CliOut(const QString &line)
{
    WriteCliLine(line, stdout);
}

void CliErr(const QString &line)
{
    // Flushing stdout first keeps earlier output lines ahead of the error when both streams go to
    // one terminal.
    std::fflush(stdout);
    WriteCliLine(line, stderr);
}

QString CannotWrite(const QString &fileName)
{
    const QString reason = FileWriteError(fileName);
    // Without a known reason the text ends after the file name, with no colon.
    return QStringLiteral("cannot write ") + fileName + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

int CliError(const QString &message, int code)
{
    CliErr(QStringLiteral("siteward-cli: ") + message);
    return code;
}

int CliUsageError(const QString &command, const QString &message)
{
    // For command "due" and message "takes no site name": "siteward-cli due: takes no site name
    // (see 'siteward-cli due --help')".
    CliErr(QStringLiteral("siteward-cli ") + command + QStringLiteral(": ") + message
           + QStringLiteral(" (see 'siteward-cli ") + command + QStringLiteral(" --help')"));
    return ExitUsage;
}

TCliArgs::TCliArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &flagOptions)
{
    // Parsing stops at the first error, leaving the rest of args unread; callers check Ok() before
    // using the results.
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A single dash or a bare word is positional, so "-x" is never taken as an option.
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            m_positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const int eq = a.indexOf(QLatin1Char('='));
        // For "--port=21" eq is 6 and mid(2, 4) gives "port"; without '=' the whole rest is the
        // name.
        const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
        if (valueOptions.contains(name)) {
            if (eq >= 0) {
                m_values.append({name, a.mid(eq + 1)});
            } else if (i + 1 < args.size()) {
                m_values.append({name, args[++i]});
            } else {
                m_error = QStringLiteral("option --") + name + QStringLiteral(" needs a value");
                return;
            }
        } else if (flagOptions.contains(name) && eq < 0) {
            m_flags << name;
        } else {
            m_error = QStringLiteral("unknown option ") + a;
            return;
        }
    }
}

bool TCliArgs::Has(const QString &option) const
{
    // True for a flag or for a value option given at least once.
    if (m_flags.contains(option))
        return true;
    for (const auto &v : m_values) {
        if (v.first == option)
            return true;
    }
    return false;
}

QString TCliArgs::Value(const QString &option, const QString &def) const
{
    // The last occurrence wins, as usual for command lines.
    for (auto it = m_values.crbegin(); it != m_values.crend(); ++it) {
        if (it->first == option)
            return it->second;
    }
    return def;
}

std::optional<QString> ReadPassword(bool fromStdin, QString *error)
{
    // Without --password-stdin, standard input is never read.
    if (!fromStdin) {
        if (qEnvironmentVariableIsSet("SITEWARD_PASSWORD"))
            return qEnvironmentVariable("SITEWARD_PASSWORD");
        return std::nullopt;
    }
    // Only a terminal gets the prompt and the echo change; piped input is read as it is.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        // The current settings are saved so the same ones can be put back once the line is read.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // Echo is restored before the result is judged, so an empty read still leaves the terminal
        // as it was.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // Only end of input with nothing read is an error; an empty line (just Enter) gives an empty
    // password.
    if (!got && line.empty()) {
        if (error)
            *error = QStringLiteral("no password on standard input");
        return std::nullopt;
    }
    // Drops the CR of a CRLF line ending, so a password piped from a file with CRLF line endings
    // matches.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}
