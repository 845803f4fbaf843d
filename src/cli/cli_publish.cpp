// Publishing from the command line: "compare" and "publish" drive the
// engine's upload run exactly as a transfer window does.

#include "cli_common.h"
#include "cli_publish_session.h"
#include "cli_site_common.h"

namespace {

// Takes one site name and the --password-stdin flag; the compare saves and prints the upload list
// but uploads nothing.
int RunCompare(const QStringList &args)
{
    const QString cmd = QStringLiteral("compare");
    const TCliArgs opts(args, {}, {QStringLiteral("password-stdin")});
    // CheckOneExistingSite returns a code only when the command line or the site is wrong, and
    // that code is the exit status.
    if (const auto code = CheckOneExistingSite(cmd, opts))
        return *code;
    TCliSession session(opts.Positional().first());
    // Prepare returns a code only on failure (no password, a bad port, the site busy and the
    // like); otherwise the session is ready to connect.
    if (const auto code = session.Prepare(opts.Has(QStringLiteral("password-stdin"))))
        return *code;
    // Compare runs the session's work and returns its exit status.
    return session.Compare();
}

// Same steps as RunCompare, with the extra --no-compare flag.
int RunPublish(const QStringList &args)
{
    const QString cmd = QStringLiteral("publish");
    const TCliArgs opts(args, {}, {QStringLiteral("password-stdin"), QStringLiteral("no-compare")});
    if (const auto code = CheckOneExistingSite(cmd, opts))
        return *code;
    TCliSession session(opts.Positional().first());
    // Prepare has to succeed before Publish; its failure code is returned as the exit status.
    if (const auto code = session.Prepare(opts.Has(QStringLiteral("password-stdin"))))
        return *code;
    // The flag is inverted: without --no-compare, Publish compares before uploading; with it, the
    // saved upload list is worked through.
    return session.Publish(!opts.Has(QStringLiteral("no-compare")));
}

// Appended to both help texts below, so compare and publish describe the login the same way.
const QString LoginHelp = QStringLiteral(
    "The login is the site's user name with its saved password; a password\n"
    "read with --password-stdin, or else taken from SITEWARD_PASSWORD, is used\n"
    "instead for this run (it is not saved).");

// Order 40 lists compare just before publish (41).
const TCliRegistration compareCommand({
    QStringLiteral("compare"),
    QStringLiteral("NAME [--password-stdin]"),
    QStringLiteral("Compare the site with its server and print the upload list; uploads nothing."),
    QStringLiteral("Connects, reads the server tree (from the saved record when the site keeps\n"
                   "one, else by listing the server), compares by the site's comparetype,\n"
                   "saves the upload list and prints it, one job per line separated by tabs:\n"
                   "kind (mkdir, put-binary, put-ascii, delete, rmdir), local path, remote\n"
                   "path, size; then the pending-upload summary.\n")
        + LoginHelp
        + QStringLiteral("\nExit status: 0 done; 1 unknown site, no local directory, no password, a\n"
                         "bad port or an unreadable upload list;\n"
                         "6 another process (a window, the schedule, siteward-cli) works on the site;\n"
                         "3 connection or login failed; 5 the upload list or a record could not be\n"
                         "written (full or read-only disk); 130 interrupted (143 by SIGTERM)."),
    40,
    RunCompare,
});

// The help text lists every exit status the command can return, which the unattended runs rely on.
const TCliRegistration publishCommand({
    QStringLiteral("publish"),
    QStringLiteral("NAME [--no-compare] [--password-stdin]"),
    QStringLiteral("Publish the site: connect, compare, run its commands, upload, disconnect."),
    QStringLiteral("The unattended run of the schedule. Prints every line of the message pane\n"
                   "with its time stamp as it happens, writes the transfer report and (with\n"
                   "uselog) the site log. Unfinished jobs stay in the saved upload list, so\n"
                   "the next run goes on where this one stopped.\n"
                   "  --no-compare   skip the compare: work through the saved upload list\n"
                   "Ctrl+C (or SIGTERM) stops cleanly: the file under way stays resumable.\n")
        + LoginHelp
        + QStringLiteral("\nExit status: 0 every job done; 1 unknown site, no local directory, no\n"
                         "password, a port not from 1 to 65535, or an upload list that cannot be\n"
                         "read (left as it is until it reads or 'jobs NAME --clear' removes it);\n"
                         "3 connection or login failed, or lost before the uploads began;\n"
                         "4 some jobs not done (see jobs NAME, report NAME --failed), or local\n"
                         "files no upload can carry (a line break in the name, two names the\n"
                         "filechange case rule makes one: neither goes up); 5 the upload\n"
                         "list, a record, the report or the log could not be written (full or\n"
                         "read-only disk); 6 another process (a window, the schedule,\n"
                         "siteward-cli) works on the site and nothing was done;\n"
                         "130 interrupted by SIGINT, 143 by SIGTERM."),
    41,
    RunPublish,
});

} // namespace
