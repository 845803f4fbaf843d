// "due": the schedule's walk once, for machines where nobody stays logged
// in to keep the program's timer running (a systemd timer calls it every
// minute). The sites start as the scheduler starts them: armed, due this
// minute (or any armed site with --all), in the main window's order, each
// disarmed as it starts; then each is published unattended.

#include "cli_common.h"
#include "cli_publish_session.h"

#include "connection_check.h"
#include "lang/string_table.h"
#include "schedule/due_walk.h"
#include "settings/site_family.h"
#include "settings/site_info.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <algorithm>

namespace {

// The main window lists the sites sorted by name.
QStringList SitesInListOrder()
{
    QStringList names = SiteNames();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

int RunDue(const QStringList &args)
{
    const QString cmd = QStringLiteral("due");
    const TCliArgs opts(args, {QStringLiteral("at")}, {QStringLiteral("all")});
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    if (!opts.Positional().isEmpty())
        return CliUsageError(cmd, QStringLiteral("takes no site name"));
    QString minute;
    if (opts.Has(QStringLiteral("at"))) {
        const QTime at = QTime::fromString(opts.Value(QStringLiteral("at")), QStringLiteral("H:m"));
        if (!at.isValid())
            return CliUsageError(cmd, QStringLiteral("--at expects a time of day as HH:MM"));
        minute = ScheduleMinute(at.hour(), at.minute());
    } else {
        const QTime now = QTime::currentTime();
        minute = ScheduleMinute(now.hour(), now.minute());
    }

    struct Start { QString name; bool compare; };
    std::vector<Start> starts;
    bool stopped = false;
    bool over = false;
    // The dial window's logic without the window: its status goes to stdout.
    TConnectionCheck connection([] { return QDBusConnection::systemBus(); });
    connection.onDial = [](TDialProcess &dial) {
        dial.onStatus = [](TDialProcess &, const QString &status) { CliOut(status); };
    };
    TDueWalkHooks hooks;
    hooks.ensureConnection = [&](TDueWalk &, std::function<void(bool)> done) {
        connection.Ensure([&connection, done](bool ok) {
            if (!ok && !connection.Refusal().isEmpty())
                CliErr(connection.Refusal());
            done(ok);
        });
    };
    hooks.openSite = [&](TDueWalk &, const QString &name, bool compare) { starts.push_back({name, compare}); };
    hooks.finished = [&](TDueWalk &, const QStringList &, bool s) {
        stopped = s;
        over = true;
        QCoreApplication::quit();
    };
    TDueWalk walk(hooks);
    if (opts.Has(QStringLiteral("all"))) {
        walk.RunMarkedSites(SitesInListOrder());
    } else {
        walk.RunDueSites(SitesInListOrder(), minute);
    }
    // A dial answers later: the event loop runs until the walk is over.
    if (!over)
        QCoreApplication::exec();

    // One site after the other: each session runs the event loop to its end.
    int worst = ExitOk;
    for (const Start &s : starts) {
        CliOut(QStringLiteral("== ") + s.name);
        TCliSession session(s.name);
        int code = ExitOk;
        if (const auto failed = session.Prepare(false))
            code = *failed;
        else
            code = session.Publish(s.compare);
        worst = std::max(worst, code);
    }
    return stopped && worst == ExitOk ? ExitFailure : worst;
}

const TCliRegistration dueCommand({
    QStringLiteral("due"),
    QStringLiteral("[--all | --at HH:MM]"),
    QStringLiteral("Publish the armed sites whose start time is this minute, as the schedule does."),
    QStringLiteral("Goes through the sites in the main window's order (sorted by name). A site\n"
                   "armed for this minute (or, with --all, any armed site) is disarmed and\n"
                   "published unattended, with its compare setting; then the next. When the\n"
                   "settings ask for a dial-up connection (usedial) and none is up, the\n"
                   "NetworkManager profile named by 'entry' is dialled first, up to\n"
                   "'redialtimes' attempts 5 s apart; when it does not connect, or there is no\n"
                   "NetworkManager, the walk stops with a line in the program log and the\n"
                   "sites stay armed.\n"
                   "  --all         every armed site, whatever its start time\n"
                   "  --at HH:MM    the sites due at that minute instead of this one (to\n"
                   "                catch up a minute the timer missed)\n"
                   "Run it every minute from a systemd user timer (see the README).\n"
                   "Exit status: 0 nothing due or every due site published; otherwise the\n"
                   "highest exit status of the publishes (see publish --help), or 1 when the\n"
                   "walk stopped for want of a connection."),
    45,
    RunDue,
});

} // namespace
