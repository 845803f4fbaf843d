/*
 * Helpers that the site commands share to check their command line and a site record before
 * acting. They cover a single existing site name, the site directory, a local directory path and
 * the site dialog's record checks. The helpers that can fail print their own message, and the
 * callers only return the exit code or stop.
 */
#include "cli_site_common.h"

#include "cli_common.h"
#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_checks.h"
#include "settings/site_family.h"
#include "settings/site_info.h"

#include <QDir>

QString MissingSiteMessage(const QString &name)
{
    if (SiteExists(name))
        return QString();
    return QStringLiteral("no site named '") + name + QStringLiteral("'");
}

std::optional<int> CheckOneExistingSite(const QString &cmd, const TCliArgs &opts)
{
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    // Zero names and two or more names both fail with the same usage message.
    if (opts.Positional().size() != 1)
        return CliUsageError(cmd, QStringLiteral("expects one site name"));
    const QString missing = MissingSiteMessage(opts.Positional().first());
    if (!missing.isEmpty())
        return CliError(missing);
    return std::nullopt;
}

bool EnsureSiteDir()
{
    if (QDir(SiteDir()).exists() || QDir().mkpath(SiteDir()))
        return true;
    CliError(Str(STR_MAKEDIRERR));
    return false;
}

QString AbsoluteLocalDir(const QString &dir)
{
    if (dir.trimmed().isEmpty())
        return QString();
    // A relative directory is resolved against the current directory. For example, "docs/../web"
    // run from /home/u becomes "/home/u/web/". cleanPath removes the trailing slash, so it is
    // added back.
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool CheckSiteRecord(const TSiteInfo &site)
{
    // Only the name, host, proxy and local directory reach the check; other fields of the record
    // are not examined here.
    TSiteCheckInput input;
    input.name = site.name;
    input.host = site.host;
    input.proxy = site.proxy;
    input.localdir = site.localdir;
    const std::optional<TSiteCheckFailure> failure = CheckSiteInput(input);
    if (!failure)
        return true;
    QString message = StrFormat(failure->message, {site.name});
    // Date and None failures get no field suffix, so only the message is printed.
    switch (failure->field) {
    case SiteCheckField::Name: message += QStringLiteral(" (name)"); break;
    case SiteCheckField::Host: message += QStringLiteral(" (host)"); break;
    case SiteCheckField::Proxy: message += QStringLiteral(" (proxy)"); break;
    case SiteCheckField::LocalDir: message += QStringLiteral(" (local directory)"); break;
    case SiteCheckField::Date:
    case SiteCheckField::None: break;
    }
    CliError(message);
    return false;
}
