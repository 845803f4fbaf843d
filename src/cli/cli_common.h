#pragma once

// Shared pieces of the command-line front end.
//
// Each command group lives in its own cli_<group>.cpp and registers its
// commands with a static TCliRegistration, so adding a group never touches
// main.cpp. A command gets the arguments after its name and returns the exit
// code. A command that needs the event loop (FTP work) starts its work, runs
// QCoreApplication::exec() itself and returns what exec() returns.
//
// Errors: one line on stderr ("siteward-cli: " + message), a non-zero exit
// code, and nothing written.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

enum CliExitCode {
    ExitOk = 0,
    ExitFailure = 1, // the command could not do its work (bad value, missing site, I/O)
    ExitUsage = 2,   // the command line itself is wrong
    ExitSiteBusy = 6, // another process is publishing the site
};

struct TCliCommand
{
    QString name;
    QString synopsis; // arguments, e.g. "NAME [--global] KEY VALUE"
    QString summary;  // one line for the command list
    QString help;     // further lines for "CMD --help" (may be empty)
    int order = 100;  // position in the command list (sites: 10..19)
    std::function<int(const QStringList &args)> run;
};

struct TCliRegistration
{
    explicit TCliRegistration(TCliCommand command);
};

// Every registered command, sorted by order, then name.
std::vector<TCliCommand> CliCommands();
const TCliCommand *FindCliCommand(const QString &name);

// Output helpers; every line ends with "\n".
void CliOut(const QString &line);
void CliErr(const QString &line);
// Prints "siteward-cli: message" on stderr and returns code.
int CliError(const QString &message, int code = ExitFailure);
// "cannot write FILE", with the reason the last write of FILE failed when it
// is known ("No space left on device").
QString CannotWrite(const QString &fileName);
// Prints "siteward-cli CMD: message" and a hint to --help; returns ExitUsage.
int CliUsageError(const QString &command, const QString &message);

// A small option parser: options are "--name VALUE" or "--name=VALUE" for
// value options and "--name" for flags; "--" ends the options; everything
// else is positional, in order.
class TCliArgs
{
public:
    TCliArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &flagOptions);

    bool Ok() const { return m_error.isEmpty(); }
    const QString &Error() const { return m_error; }
    const QStringList &Positional() const { return m_positional; }
    bool Has(const QString &option) const;
    QString Value(const QString &option, const QString &def = QString()) const;

private:
    QStringList m_positional;
    QStringList m_flags;
    QList<QPair<QString, QString>> m_values;
    QString m_error;
};

// A password for a command: with --password-stdin one line from standard
// input (echo off on a terminal; the line break is not part of it), otherwise
// SITEWARD_PASSWORD when set, otherwise none. Passwords never come from the
// command line, where other users could see them.
std::optional<QString> ReadPassword(bool fromStdin, QString *error);

// Shown instead of a stored password.
inline const QString PasswordMask = QStringLiteral("********");
