/*
 * Entry point of the command-line tool: it picks the event dispatcher, builds the Qt application,
 * then sends the first argument to the overview, the version banner, per-command help or a
 * registered command. Commands are found by name with FindCliCommand and run with the remaining
 * arguments. Whatever the command returns becomes the exit status, which is 0, 1 or 2 as the
 * overview prints. Usage and help texts are printed before the language is loaded; only a command
 * that actually runs gets the chosen language.
 */
#include "cli_common.h"

#include "lang/string_table.h"
#include "platform/poll_event_dispatcher.h"
#include "platform/version.h"

#include <QCoreApplication>

namespace {

void PrintOverview()
{
    CliOut(QStringLiteral("Usage: siteward-cli COMMAND [ARGS...]"));
    CliOut(QStringLiteral("       siteward-cli COMMAND --help | --help | --version"));
    CliOut(QString());
    CliOut(QStringLiteral("Manages the sites of siteward from a shell or a script."));
    CliOut(QString());
    CliOut(QStringLiteral("Commands:"));
    // Commands are printed in the order CliCommands returns them: the name and synopsis on one
    // line, the summary indented below.
    for (const TCliCommand &c : CliCommands()) {
        QString line = QStringLiteral("  ") + c.name;
        if (!c.synopsis.isEmpty())
            line += QLatin1Char(' ') + c.synopsis;
        CliOut(line);
        CliOut(QStringLiteral("      ") + c.summary);
    }
    CliOut(QString());
    CliOut(QStringLiteral("Settings live in $SITEWARD_HOME when set, else beside the program when"));
    CliOut(QStringLiteral("siteward.ini is there, else in ~/.local/share/siteward/."));
    CliOut(QStringLiteral("Exit status: 0 success, 1 failure, 2 wrong command line."));
}

void PrintCommandHelp(const TCliCommand &c)
{
    CliOut(QStringLiteral("Usage: siteward-cli ") + c.name
           + (c.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + c.synopsis));
    CliOut(QString());
    CliOut(c.summary);
    if (!c.help.isEmpty()) {
        CliOut(QString());
        CliOut(c.help);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The program's own lean poll loop rather than Qt's: it wakes itself
    // through its eventfd only for events posted from other threads, which
    // spares a turn and two system calls per uploaded file.
    // SITEWARD_EVENT_LOOP=qt keeps Qt's plain poll loop (to compare).
    const bool qtLoop = qgetenv("SITEWARD_EVENT_LOOP") == "qt";
    // Only when the Qt loop is chosen and the user has not set QT_NO_GLIB is it set around the
    // construction of QCoreApplication, and removed right afterwards. A QT_NO_GLIB the user set
    // stays untouched.
    const bool chooseLoop = qtLoop && !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (chooseLoop)
        qputenv("QT_NO_GLIB", "1");
    // The dispatcher is installed before QCoreApplication is constructed, which is when Qt picks
    // up a dispatcher set this way.
    if (!qtLoop)
        QCoreApplication::setEventDispatcher(new TPollEventDispatcher);
    QCoreApplication app(argc, argv);
    if (chooseLoop)
        qunsetenv("QT_NO_GLIB");
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, leaving the command and its arguments.
    args.removeFirst();

    // No arguments at all prints the overview but exits with the usage status, not success.
    if (args.isEmpty()) {
        PrintOverview();
        return ExitUsage;
    }
    const QString first = args.takeFirst();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        PrintOverview();
        return ExitOk;
    }
    if (first == QLatin1String("--version")) {
        CliOut(QString::fromUtf8(VersionBanner));
        return ExitOk;
    }
    // "help" alone prints the overview. "help CMD" prints that command's help, and an unknown CMD
    // exits with the usage status.
    if (first == QLatin1String("help")) {
        if (args.isEmpty()) {
            PrintOverview();
            return ExitOk;
        }
        const TCliCommand *c = FindCliCommand(args.first());
        if (!c)
            return CliError(QStringLiteral("unknown command '") + args.first() + QStringLiteral("'"), ExitUsage);
        PrintCommandHelp(*c);
        return ExitOk;
    }
    const TCliCommand *command = FindCliCommand(first);
    if (!command)
        return CliError(QStringLiteral("unknown command '") + first
                            + QStringLiteral("' (see 'siteward-cli --help')"),
                        ExitUsage);
    // --help or -h anywhere among the command's arguments prints its help instead of running it,
    // even where it would be an option's value.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        PrintCommandHelp(*command);
        return ExitOk;
    }
    // Messages follow the language chosen in the program.
    LoadLanguage();
    // The command's return value is the process exit status.
    return command->run(args);
}
