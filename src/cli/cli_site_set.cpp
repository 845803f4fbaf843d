// The set command: one setting of a site file, or a global setting.

#include "cli_common.h"
#include "cli_site_common.h"
#include "cli_site_fields.h"

#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "platform/program_paths.h"
#include "settings/site_family.h"
#include "settings/site_info.h"

namespace {

// The command name used in every usage message this file prints.
const QString Cmd = QStringLiteral("set");

// True for the two global keys that have no entry in the field table. They are written straight to
// [common] instead of going through TSiteInfo. Case is ignored, so "DefaultLang" matches as well.
bool IsLanguageKey(const QString &key)
{
    return key.compare(QLatin1String("defaultlang"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("defaultlangfile"), Qt::CaseInsensitive) == 0;
}

// The value(s) for a field: list fields take any number of values, a password
// comes from standard input or SITEWARD_PASSWORD, anything else takes one.
int ApplyValue(TSiteInfo &site, const TSiteField &field, const QStringList &values, bool passwordStdin)
{
    // List fields accept any number of values, zero included; SetFieldList then empties the list,
    // as the help text promises.
    if (field.kind == FieldKind::List) {
        SetFieldList(site, field, values);
        return ExitOk;
    }
    QString text;
    // A password passed as a VALUE is refused as a usage error. Only ReadPassword supplies it,
    // from standard input or SITEWARD_PASSWORD.
    if (field.kind == FieldKind::Password) {
        if (!values.isEmpty())
            return CliUsageError(Cmd, QStringLiteral("give passwords with --password-stdin or SITEWARD_PASSWORD, "
                                                     "not on the command line"));
        QString error;
        const std::optional<QString> password = ReadPassword(passwordStdin, &error);
        // The read error is tested before the empty result, so a failed read reports its own
        // message rather than "no password given".
        if (!error.isEmpty())
            return CliError(error);
        if (!password)
            return CliUsageError(Cmd, QStringLiteral("no password given (use --password-stdin or SITEWARD_PASSWORD)"));
        text = *password;
    } else {
        // Every other kind takes exactly one VALUE. None, or two or more, is a usage error, not a
        // failure.
        if (values.size() != 1)
            return CliUsageError(Cmd, QStringLiteral("expects exactly one VALUE for ") + QLatin1String(field.key));
        text = values.first();
    }
    QString error;
    // SetFieldText does the parsing and the range checks for the field's kind. On refusal its
    // message is printed and nothing is saved.
    if (!SetFieldText(site, field, text, &error))
        return CliError(error);
    return ExitOk;
}

int SetGlobal(const QString &key, const QStringList &values, bool passwordStdin)
{
    // Language keys skip the field table: the key is lower-cased and the value is written to
    // [common] as given, with no check of its content.
    if (IsLanguageKey(key)) {
        if (values.size() != 1)
            return CliUsageError(Cmd, QStringLiteral("expects exactly one VALUE for ") + key);
        TIniFile settings(SettingsFile());
        settings.WriteString(QStringLiteral("common"), key.toLower(), values.first());
        if (!settings.Save())
            return CliError(CannotWrite(SettingsFile()));
        return ExitOk;
    }
    const TSiteField *field = FindSiteField(key, true);
    if (!field)
        return CliError(QStringLiteral("unknown global setting '") + key + QStringLiteral("'"));
    // A fresh, unloaded record receives the one value, and SaveCommon then writes it out.
    TSiteInfo site;
    const int rc = ApplyValue(site, *field, values, passwordStdin);
    if (rc != ExitOk)
        return rc;
    if (site.proxy.contains(QLatin1String("http://")) || site.proxy.contains(QLatin1String("ftp://")))
        return CliError(Str(STR_INVALIDHOSTADDRESS) + QStringLiteral(" (proxy)"));
    if (!site.SaveCommon())
        return CliError(CannotWrite(SettingsFile()));
    return ExitOk;
}

// The site must exist before the key is looked up, so an unknown site is reported ahead of an
// unknown key.
int SetSite(const QString &name, const QString &key, const QStringList &values, bool passwordStdin)
{
    const QString missing = MissingSiteMessage(name);
    if (!missing.isEmpty())
        return CliError(missing);
    const TSiteField *field = FindSiteField(key, false);
    if (!field) {
        // A key that exists only globally gets a hint to use --global, with usage-error status,
        // instead of "unknown site setting".
        if (FindSiteField(key, true) || IsLanguageKey(key))
            return CliUsageError(Cmd, key + QStringLiteral(" is a global setting; use --global"));
        return CliError(QStringLiteral("unknown site setting '") + key + QStringLiteral("'"));
    }
    TSiteInfo site;
    // Schedule keys are loaded and saved on their own through LoadSchedule and SaveSchedule. The
    // site record is not loaded for them, and the path checks, mirror checks and CheckSiteRecord
    // below do not run.
    if (field->scope == FieldScope::Schedule) {
        site.LoadSchedule(name);
        const int rc = ApplyValue(site, *field, values, passwordStdin);
        if (rc != ExitOk)
            return rc;
        if (!site.SaveSchedule())
            return CliError(CannotWrite(site.IniFileName()));
        return ExitOk;
    }
    site.Load(name);
    const int rc = ApplyValue(site, *field, values, passwordStdin);
    if (rc != ExitOk)
        return rc;
    // After the generic parse, localdir is made absolute and remotedir gets forward slashes, the
    // same treatment add gives --local and --remote.
    if (field->key == QLatin1String("localdir"))
        site.localdir = AbsoluteLocalDir(site.localdir);
    if (field->key == QLatin1String("remotedir"))
        site.remotedir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An empty mirrorsite clears the mirror and skips both checks. Otherwise the site may not name
    // itself, and the named site must exist.
    if (field->key == QLatin1String("mirrorsite") && !site.mirrorsite.isEmpty()) {
        if (site.mirrorsite == site.name)
            return CliError(QStringLiteral("a site cannot be its own mirror site"));
        const QString noMirror = MissingSiteMessage(site.mirrorsite);
        if (!noMirror.isEmpty())
            return CliError(noMirror);
    }
    // This is only a note on standard error: the password is still set and the record is saved.
    if (field->kind == FieldKind::Password && !site.savepasswd)
        CliErr(QStringLiteral("siteward-cli: note: the password is not stored while savepasswd is 0"));
    // CheckSiteRecord prints its own message, so only the failure status is returned here.
    if (!CheckSiteRecord(site))
        return ExitFailure;
    if (!site.Save())
        return CliError(CannotWrite(site.IniFileName()));
    return ExitOk;
}

// Only the two flags are accepted, and no option takes a value. With --global the positionals are
// KEY VALUE..., otherwise NAME KEY VALUE.... Everything after the key is passed on as values, so a
// password key followed by a VALUE is refused in ApplyValue.
int RunSet(const QStringList &args)
{
    const TCliArgs opts(args, {}, {QStringLiteral("global"), QStringLiteral("password-stdin")});
    if (!opts.Ok())
        return CliUsageError(Cmd, opts.Error());
    const QStringList &pos = opts.Positional();
    const bool passwordStdin = opts.Has(QStringLiteral("password-stdin"));
    if (opts.Has(QStringLiteral("global"))) {
        if (pos.isEmpty())
            return CliUsageError(Cmd, QStringLiteral("expects KEY [VALUE]"));
        return SetGlobal(pos[0], pos.mid(1), passwordStdin);
    }
    if (pos.size() < 2)
        return CliUsageError(Cmd, QStringLiteral("expects NAME KEY [VALUE]"));
    return SetSite(pos[0], pos[1], pos.mid(2), passwordStdin);
}

// Builds the key list for the help text. It holds either the site keys (Site and Schedule scopes)
// or the global keys plus the two language keys, in table order.
QString KeyList(bool global)
{
    QStringList keys;
    for (const TSiteField &f : SiteFields()) {
        if ((f.scope == FieldScope::Global) == global)
            keys << QString::fromLatin1(f.key);
    }
    if (global)
        keys << QStringLiteral("defaultlang") << QStringLiteral("defaultlangfile");
    QString text;
    QString line = QStringLiteral("   ");
    for (const QString &k : std::as_const(keys)) {
        // A key moves to a new line when a space plus the key would pass 78 characters. For
        // example, a 72-character line and an 8-character key give 81, so the line is flushed
        // first and the key starts a new line of three spaces.
        if (line.size() + k.size() + 1 > 78) {
            text += line + QLatin1Char('\n');
            line = QStringLiteral("   ");
        }
        line += QLatin1Char(' ') + k;
    }
    return text + line;
}

// The help text, key lists included, is built once, when this registration object is constructed.
const TCliRegistration setCommand({
    Cmd, QStringLiteral("NAME KEY VALUE | --global KEY VALUE"),
    QStringLiteral("Change one setting of a site file, or with --global one global setting."),
    QStringLiteral("Booleans take 1/0 (also true/false, yes/no, on/off); colours a name such as\n"
                   "clGray or $00BBGGRR; begintime hh:nn. List settings take any number of\n"
                   "VALUEs (none empties the list). Password settings (passwd, proxypasswd,\n"
                   "dialpasswd) take no VALUE: they are read with --password-stdin or from\n"
                   "SITEWARD_PASSWORD. The checks of the site dialog apply before anything is\n"
                   "written.\n"
                   "Site keys:\n") + KeyList(false)
        + QStringLiteral("\nGlobal keys (--global):\n") + KeyList(true),
    13, RunSet});

} // namespace
