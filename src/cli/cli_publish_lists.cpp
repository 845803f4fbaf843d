// The saved state of the last publishing run: "jobs" (the upload list kept
// in the site's ".lst") and "report" (the transfer report ".rpt"). Both only
// read files; neither connects.

#include "cli_common.h"
#include "cli_publish_format.h"
#include "cli_site_common.h"

#include "lang/string_table.h"
#include "platform/site_lock.h"
#include "settings/site_info.h"
#include "sync/jobs/job.h"
#include "sync/jobs/job_list_file.h"
#include "sync/run/run_text.h"

#include <QFile>

namespace {

// Prints each saved job as state, kind, local path, remote path, size and percent, then the
// pending summary. With --clear it deletes the list file instead.
int RunJobs(const QStringList &args)
{
    const QString cmd = QStringLiteral("jobs");
    const TCliArgs opts(args, {}, {QStringLiteral("clear")});
    if (const auto code = CheckOneExistingSite(cmd, opts))
        return *code;
    const QString name = opts.Positional().first();
    TSiteInfo site;
    site.Load(name);
    // Clearing needs the site lock, so it never runs while another run holds the list. A missing
    // list file counts as already cleared and returns ExitOk.
    if (opts.Has(QStringLiteral("clear"))) {
        // The user gives the unfinished work up: the next compare queues
        // what still differs. Not under a run that is using the list.
        TSiteLock lock;
        if (!lock.Acquire(name))
            return CliError(StrFormat(STR_SITEBUSY, {name, lock.Holder()}), ExitSiteBusy);
        QFile list(site.LstFileName());
        if (list.exists() && !list.remove())
            return CliError(QStringLiteral("cannot remove ") + list.fileName() + QStringLiteral(": ")
                            + list.errorString());
        return ExitOk;
    }
    TJobList jobs;
    // Only an unreadable list is an error. Any other load result falls through and prints whatever
    // the list holds, possibly nothing.
    if (LoadJobList(jobs, site.LstFileName()) == TJobListLoad::Unreadable)
        return CliError(QStringLiteral("cannot read ") + site.LstFileName()
                        + QStringLiteral("; make it readable, or give it up with 'siteward-cli jobs ") + name
                        + QStringLiteral(" --clear'"));
    for (int row = 0; row < jobs.Count(); ++row) {
        const TUploadJob &job = *jobs.At(row);
        CliOut(JobStateName(job.State) + u'\t' + JobRowText(job) + u'\t' + PercentText(job.Percent));
    }
    // An empty pending text means there is nothing to summarise, and no line is printed for it.
    const QString pending = PendingText(CountPendingJobs(jobs));
    if (!pending.isEmpty())
        CliOut(pending);
    return ExitOk;
}

// Prints the report with the numeric result turned into "ok" or "failed". --failed and --ok filter
// on that value.
int RunReport(const QStringList &args)
{
    const QString cmd = QStringLiteral("report");
    const TCliArgs opts(args, {}, {QStringLiteral("failed"), QStringLiteral("ok")});
    // The clash is tested only when the arguments parsed. A parse error is left to
    // CheckOneExistingSite, which reports it as a usage error.
    if (opts.Ok() && opts.Has(QStringLiteral("failed")) && opts.Has(QStringLiteral("ok")))
        return CliUsageError(cmd, QStringLiteral("--failed and --ok exclude each other"));
    if (const auto code = CheckOneExistingSite(cmd, opts))
        return *code;
    const QString name = opts.Positional().first();
    TSiteInfo site;
    site.Load(name);
    QFile file(site.RptFileName());
    // A site that has never run has no report file. This prints nothing and succeeds.
    if (!file.exists())
        return ExitOk; // no run has written a line yet
    if (!file.open(QIODevice::ReadOnly))
        return CliError(QStringLiteral("cannot read ") + file.fileName());
    const bool onlyFailed = opts.Has(QStringLiteral("failed"));
    const bool onlyOk = opts.Has(QStringLiteral("ok"));
    // The whole file is read at once and split on "\n". The "\r" of CRLF lines is removed per line
    // below.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = SplitReportLine(line);
        // Lines that do not have the report form are skipped silently, as are blank ones.
        if (f.isEmpty())
            continue;
        // Only the result 1 counts as success. Any other integer, such as 0, is printed as failed.
        const bool ok = f[0].toInt() == 1;
        if ((onlyFailed && ok) || (onlyOk && !ok))
            continue;
        // The six fields after the result are joined with tabs. A path that held a comma has
        // already shifted them, and the response keeps its own commas.
        CliOut((ok ? QStringLiteral("ok") : QStringLiteral("failed")) + u'\t' + f.mid(1).join(u'\t'));
    }
    return ExitOk;
}

const TCliRegistration jobsCommand({
    QStringLiteral("jobs"),
    QStringLiteral("NAME [--clear]"),
    QStringLiteral("Print the site's saved upload list (the work a run left unfinished)."),
    QStringLiteral("One job per line, separated by tabs: state (waiting, resume, failed),\n"
                   "kind (mkdir, put-binary, put-ascii, delete, rmdir), local path, remote\n"
                   "path, size in bytes, percent done; then the pending-upload summary.\n"
                   "Finished jobs are not kept in the list.\n"
                   "  --clear   delete the saved list (the unfinished work is given up; the\n"
                   "            next compare queues what still differs). A site whose list\n"
                   "            cannot be read does not run until it reads or is cleared."),
    42,
    RunJobs,
});

const TCliRegistration reportCommand({
    QStringLiteral("report"),
    QStringLiteral("NAME [--failed|--ok]"),
    QStringLiteral("Print the site's transfer report."),
    QStringLiteral("One operation per line, separated by tabs: ok or failed, operation,\n"
                   "start time, end time, local item, server item, server reply.\n"
                   "  --failed   only the operations that failed\n"
                   "  --ok       only the operations that succeeded"),
    43,
    RunReport,
});

} // namespace
