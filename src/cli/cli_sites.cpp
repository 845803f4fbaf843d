// Site management commands: sites, show, add, rename, delete.

#include "cli_common.h"
#include "cli_site_common.h"
#include "cli_site_fields.h"

#include "lang/string_table.h"
#include "platform/program_paths.h"
#include "settings/site_checks.h"
#include "settings/site_family.h"
#include "settings/site_info.h"

#include <algorithm>

namespace {

// Each line carries the four values ReadSiteSummary reads from the site's INI file, joined by
// tabs. Empty values leave empty columns, so the column count never changes.
int RunSites(const QStringList &args)
{
    const TCliArgs opts(args, {}, {});
    if (!opts.Ok())
        return CliUsageError(QStringLiteral("sites"), opts.Error());
    if (!opts.Positional().isEmpty())
        return CliUsageError(QStringLiteral("sites"), QStringLiteral("takes no arguments"));
    QStringList names = SiteNames();
    // Sorting is by file name, not by the name printed in the first column.
    std::sort(names.begin(), names.end());
    for (const QString &siteName : std::as_const(names)) {
        QString name, localdir, remotedir, mirrorsite;
        ReadSiteSummary(SiteDir() + siteName + QStringLiteral(".ini"), name, localdir, remotedir, mirrorsite);
        CliOut(name + QLatin1Char('\t') + localdir + QLatin1Char('\t') + remotedir + QLatin1Char('\t') + mirrorsite);
    }
    return ExitOk;
}

// CheckOneExistingSite returns an exit code when the arguments are wrong or the site is missing.
// It returns nothing when there is exactly one existing site to show.
int RunShow(const QStringList &args)
{
    const TCliArgs opts(args, {}, {});
    if (const auto code = CheckOneExistingSite(QStringLiteral("show"), opts))
        return *code;
    const QString name = opts.Positional().first();
    TSiteInfo site;
    site.Load(name);
    // The schedule is loaded as well, so schedule keys show their stored values next to the rest
    // of the record.
    site.LoadSchedule(name);
    CliOut(QStringLiteral("name = ") + site.name);
    for (const TSiteField &f : SiteFields()) {
        const QString key = QString::fromLatin1(f.key);
        // Scalars go through FieldText, which masks passwords. Lists are printed here instead, one
        // numbered line per entry starting at 1, or a single "key =" line when the list is empty.
        if (f.kind != FieldKind::List) {
            CliOut(key + QStringLiteral(" = ") + FieldText(site, f));
            continue;
        }
        // This relies on every List field holding a QStringList member pointer; any other
        // alternative would make std::get throw std::bad_variant_access.
        const QStringList &entries = site.*std::get<QStringList TSiteInfo::*>(f.field);
        if (entries.isEmpty())
            CliOut(key + QStringLiteral(" ="));
        for (int i = 0; i < entries.size(); ++i)
            CliOut(key + QLatin1Char('[') + QString::number(i + 1) + QStringLiteral("] = ") + entries[i]);
    }
    return ExitOk;
}

int RunAdd(const QStringList &args)
{
    const QString cmd = QStringLiteral("add");
    const TCliArgs opts(args, {QStringLiteral("host"), QStringLiteral("local"), QStringLiteral("remote"),
                               QStringLiteral("port"), QStringLiteral("user")},
                        {QStringLiteral("password-stdin"), QStringLiteral("save-password"),
                         QStringLiteral("active"), QStringLiteral("plain")});
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    if (opts.Positional().size() != 1)
        return CliUsageError(cmd, QStringLiteral("expects one site name"));
    // Required options are checked in the order host, local, remote, and only the first missing
    // one is reported.
    for (const char *required : {"host", "local", "remote"}) {
        if (!opts.Has(QLatin1String(required)))
            return CliUsageError(cmd, QStringLiteral("missing --") + QLatin1String(required));
    }
    const QString name = opts.Positional().first();

    // A new site starts as the placeholder record, as in the site dialog.
    TSiteInfo site;
    // Loading the empty name gives the placeholder record. Its values fill every setting these
    // options do not set.
    site.Load(QString());
    site.host = opts.Value(QStringLiteral("host"));
    site.localdir = AbsoluteLocalDir(opts.Value(QStringLiteral("local")));
    site.remotedir = opts.Value(QStringLiteral("remote")).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A port text that does not parse stops here with the invalid-port message, before any check
    // or write.
    const std::optional<int> port = ParsePortText(opts.Value(QStringLiteral("port")));
    if (!port)
        return CliError(Str(STR_INVALIDPORT));
    site.port = *port;
    if (opts.Has(QStringLiteral("user")))
        site.user = opts.Value(QStringLiteral("user"));
    site.savepasswd = opts.Has(QStringLiteral("save-password"));
    site.passive = !opts.Has(QStringLiteral("active"));
    // New sites are encrypted (explicit TLS) unless plain FTP is asked for.
    site.tls = opts.Has(QStringLiteral("plain")) ? 0 : 1;

    // The checks run on a copy that carries the new name, because site keeps the placeholder's
    // name until Rename below. Record errors are reported before "site exists".
    TSiteInfo check = site;
    check.name = name;
    if (!CheckSiteRecord(check))
        return ExitFailure;
    if (SiteExists(name))
        return CliError(StrFormat(STR_SITEEXISTS, {name}));

    QString error;
    // Standard input is read only after every check has passed, so a rejected command never reads
    // the password.
    const std::optional<QString> password = ReadPassword(opts.Has(QStringLiteral("password-stdin")), &error);
    if (!error.isEmpty())
        return CliError(error);
    if (password)
        site.passwd = *password;
    // Without a password, no note is printed. With one, the site is still created; the note only
    // warns that the password is not kept.
    if (password && !site.savepasswd)
        CliErr(QStringLiteral("siteward-cli: note: the password is not stored without --save-password"));

    // On failure the exit status is 1, and no message is printed here.
    if (!EnsureSiteDir())
        return ExitFailure;
    // Rename gives the placeholder record the chosen name before the first save, and it refuses an
    // unusable name through error. Save then writes the file under that name.
    if (!site.Rename(name, &error))
        return CliError(error);
    if (!site.Save())
        return CliError(CannotWrite(site.IniFileName()));
    return ExitOk;
}

int RunRename(const QStringList &args)
{
    const QString cmd = QStringLiteral("rename");
    const TCliArgs opts(args, {}, {});
    if (!opts.Ok())
        return CliUsageError(cmd, opts.Error());
    if (opts.Positional().size() != 2)
        return CliUsageError(cmd, QStringLiteral("expects the old and the new site name"));
    const QString oldName = opts.Positional()[0];
    const QString newName = opts.Positional()[1];
    const QString missing = MissingSiteMessage(oldName);
    if (!missing.isEmpty())
        return CliError(missing);
    // A new name made only of whitespace counts as empty.
    if (newName.trimmed().isEmpty())
        return CliError(Str(STR_NOTNULL));
    // The placeholder's name is compared exactly, with no trimming and no case folding.
    if (newName == Str(STR_NEWSITE))
        return CliError(Str(STR_NEEDNAME));
    TSiteInfo site;
    site.Load(oldName);
    QString error;
    if (!site.Rename(newName, &error))
        return CliError(error);
    return ExitOk;
}

int RunDelete(const QStringList &args)
{
    const QString cmd = QStringLiteral("delete");
    const TCliArgs opts(args, {}, {});
    if (const auto code = CheckOneExistingSite(cmd, opts))
        return *code;
    const QString name = opts.Positional().first();
    TSiteInfo site;
    site.Load(name);
    QString error;
    // The site is loaded first, and then DeleteSite is called with its name; a refusal comes back
    // as a message in error.
    if (!site.DeleteSite(name, &error))
        return CliError(error);
    return ExitOk;
}

// The empty synopsis and help leave those parts out of the overview and the command help printed
// by main.
const TCliRegistration sitesCommand({
    QStringLiteral("sites"), QString(),
    QStringLiteral("List the sites, one per line: name, local dir, remote dir, mirror site (tab-separated)."),
    QString(), 10, RunSites});

const TCliRegistration showCommand({
    QStringLiteral("show"), QStringLiteral("NAME"),
    QStringLiteral("Show every setting of a site as \"key = value\" lines (passwords masked)."),
    QStringLiteral("The global settings every site carries are shown too. List settings show one\n"
                   "line per entry, \"key[N] = entry\"."),
    11, RunShow});

// The help lists tls values 0, 1 and 2, while RunAdd itself only sets 0 or 1.
const TCliRegistration addCommand({
    QStringLiteral("add"),
    QStringLiteral("NAME --host H --local DIR --remote DIR [--port N] [--user U] [--password-stdin] [--save-password] [--active] [--plain]"),
    QStringLiteral("Create a site."),
    QStringLiteral("  --host H          FTP server host name or address (no \"ftp://\")\n"
                   "  --local DIR       local root directory (made absolute)\n"
                   "  --remote DIR      server root directory\n"
                   "  --port N          server port (default 21)\n"
                   "  --user U          login name (default anonymous)\n"
                   "  --password-stdin  read the password as one line from standard input;\n"
                   "                    otherwise SITEWARD_PASSWORD is used when set\n"
                   "  --save-password   keep the password (scrambled) in the site file\n"
                   "  --active          active data connections (the server connects back);\n"
                   "                    the default is passive, which works behind NAT and\n"
                   "                    firewalls (the site's \"passive\" key)\n"
                   "  --plain           plain FTP: password and files go in clear; the default\n"
                   "                    is FTP over TLS (AUTH TLS), the site's \"tls\" key\n"
                   "                    (0 plain, 1 explicit TLS, 2 implicit TLS on port 990)\n"
                   "The name must not be taken and must be usable as a file name."),
    12, RunAdd});

const TCliRegistration renameCommand({
    QStringLiteral("rename"), QStringLiteral("OLD NEW"),
    QStringLiteral("Rename a site and all its files; refused when NEW is taken."),
    QString(), 14, RunRename});

const TCliRegistration deleteCommand({
    QStringLiteral("delete"), QStringLiteral("NAME"),
    QStringLiteral("Delete a site and all its files (records, upload list, log, report)."),
    QString(), 15, RunDelete});

} // namespace
