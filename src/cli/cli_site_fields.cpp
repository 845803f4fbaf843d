/*
 * A table of site settings in which each entry ties an ini key to a scope (site, schedule or
 * global), a value kind and a pointer to the TSiteInfo member it reads and writes. Integer entries
 * also carry an inclusive range. Lookups find an entry by key and scope. FieldText renders the
 * member as text, while SetFieldText parses and checks text before storing it and explains any
 * refusal through the error string. List entries are written through SetFieldList, which
 * normalises each entry. The table is a function-local static built on first use, so pointers
 * returned by FindSiteField stay valid for the rest of the program.
 */
#include "cli_site_fields.h"

#include "cli_common.h"
#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "settings/colour_names.h"
#include "settings/site_checks.h"

#include <QRegularExpression>
#include <climits>

namespace {

using S = TSiteInfo;

// Each builder fixes the kind from the member type it accepts. Only Number passes a range, and
// Colour entries are always global.
TSiteField Text(const char *key, FieldScope scope, QString S::*f) { return {key, scope, FieldKind::Text, f}; }
TSiteField Pass(const char *key, FieldScope scope, QString S::*f) { return {key, scope, FieldKind::Password, f}; }
TSiteField Flag(const char *key, FieldScope scope, bool S::*f) { return {key, scope, FieldKind::Bool, f}; }
TSiteField Port(const char *key, FieldScope scope, int S::*f) { return {key, scope, FieldKind::Port, f}; }
TSiteField Colour(const char *key, int S::*f) { return {key, FieldScope::Global, FieldKind::Colour, f}; }
TSiteField List(const char *key, FieldScope scope, QStringList S::*f) { return {key, scope, FieldKind::List, f}; }
TSiteField Number(const char *key, FieldScope scope, int S::*f, int lo, int hi)
{
    return {key, scope, FieldKind::Integer, f, lo, hi};
}

constexpr FieldScope Site = FieldScope::Site;
constexpr FieldScope Sched = FieldScope::Schedule;
constexpr FieldScope Global = FieldScope::Global;

// Trimmed, case-insensitive words: " Yes " reads as true. On unrecognised text, *value is left
// untouched and false is returned.
bool ParseBool(const QString &text, bool *value)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on"))
        *value = true;
    else if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off"))
        *value = false;
    else
        return false;
    return true;
}

} // namespace

const std::vector<TSiteField> &SiteFields()
{
    // Keys are matched without regard to case, and the first entry in this order wins.
    static const std::vector<TSiteField> fields = {
        Text("host", Site, &S::host),
        Port("port", Site, &S::port),
        Text("user", Site, &S::user),
        Pass("passwd", Site, &S::passwd),
        Text("localdir", Site, &S::localdir),
        Text("remotedir", Site, &S::remotedir),
        Flag("passive", Site, &S::passive),
        Number("tls", Site, &S::tls, 0, 2),
        Text("trustedcert", Site, &S::trustedcert),
        Text("proxy", Global, &S::proxy),
        Port("proxyport", Global, &S::proxyport),
        Text("proxyuser", Global, &S::proxyuser),
        Pass("proxypasswd", Global, &S::proxypasswd),
        Number("proxytype", Global, &S::proxytype, 0, 5),
        Flag("saveproxy", Global, &S::saveproxy),
        Flag("savepasswd", Site, &S::savepasswd),
        List("ascfileext", Global, &S::ascfileext),
        List("filterext", Global, &S::filterext),
        Number("filechange", Global, &S::filechange, 0, 2),
        Flag("autoclose", Global, &S::autoclose),
        Flag("showtipsstart", Global, &S::showtipsstart),
        Number("tipsno", Global, &S::tipsno, INT_MIN, INT_MAX),
        Flag("notdelexe", Global, &S::notdelexe),
        Flag("onlyarchive", Global, &S::onlyarchive),
        Flag("judgelen", Global, &S::judgelen),
        Flag("judgedate", Global, &S::judgedate),
        Flag("judgespecialdate", Global, &S::judgespecialdate),
        TSiteField{"specialdate", Site, FieldKind::Date, &S::specialdate},
        Number("comparetype", Site, &S::comparetype, 0, 1),
        Flag("saveserverdir", Site, &S::saveserverdir),
        Flag("successjob", Global, &S::successjob),
        Text("mirrorsite", Site, &S::mirrorsite),
        Flag("neverdel", Global, &S::neverdel),
        Colour("backcolor", &S::backcolor),
        Colour("frontcolor", &S::frontcolor),
        Number("fullspeed", Global, &S::fullspeed, 1, 100000),
        Number("errortimes", Global, &S::errortimes, 1, 50),
        Flag("autohangup", Global, &S::autohangup),
        Flag("autoshutdown", Global, &S::autoshutdown),
        List("skiplocalfiles", Site, &S::skiplocalfiles),
        List("skipremotefiles", Site, &S::skipremotefiles),
        List("commandlist", Site, &S::commandlist),
        Flag("uselog", Site, &S::uselog),
        Flag("disablecommand", Site, &S::disablecommand),
        Text("entry", Global, &S::entry),
        Flag("autodial", Global, &S::autodial),
        Flag("usedial", Global, &S::usedial),
        TSiteField{"begintime", Sched, FieldKind::Time, &S::begintime},
        Flag("compare", Sched, &S::compare),
        Flag("autoupload", Sched, &S::autoupload),
        Number("overtime", Sched, &S::overtime, 5, 100000),
        Number("redialtimes", Global, &S::redialtimes, 0, 1000),
        List("skipheaddir", Site, &S::skipheaddir),
        Flag("skiphead", Site, &S::skiphead),
        Text("dialuser", Global, &S::dialuser),
        Pass("dialpasswd", Global, &S::dialpasswd),
        Flag("savedial", Global, &S::savedial),
    };
    return fields;
}

const TSiteField *FindSiteField(const QString &key, bool global)
{
    for (const TSiteField &f : SiteFields()) {
        // A true global argument matches only Global entries. A false one matches both Site and
        // Schedule entries. For example, "HOST" with global false finds host, while with global
        // true it returns nullptr.
        if (key.compare(QLatin1String(f.key), Qt::CaseInsensitive) == 0
            && (f.scope == FieldScope::Global) == global)
            return &f;
    }
    return nullptr;
}

QString FieldText(const TSiteInfo &site, const TSiteField &field)
{
    switch (field.kind) {
    case FieldKind::Password: {
        const QString &value = site.*std::get<QString S::*>(field.field);
        // A set password never shows its value, only the mask. An empty one prints as empty, so
        // "no password" stays visible.
        return value.isEmpty() ? QString() : PasswordMask;
    }
    case FieldKind::Text:
    case FieldKind::Time:
    case FieldKind::Date:
        return site.*std::get<QString S::*>(field.field);
    case FieldKind::Integer:
    case FieldKind::Port:
        return QString::number(site.*std::get<int S::*>(field.field));
    case FieldKind::Colour:
        return ColorToText(site.*std::get<int S::*>(field.field));
    case FieldKind::Bool:
        // Written as "1" or "0", which ParseBool accepts back.
        return site.*std::get<bool S::*>(field.field) ? QStringLiteral("1") : QStringLiteral("0");
    case FieldKind::List:
        // One list entry per line of output.
        return (site.*std::get<QStringList S::*>(field.field)).join(QLatin1Char('\n'));
    }
    return QString();
}

bool SetFieldText(TSiteInfo &site, const TSiteField &field, const QString &text, QString *error)
{
    const QString key = QString::fromLatin1(field.key);
    switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::Password:
        site.*std::get<QString S::*>(field.field) = text;
        return true;
    case FieldKind::Time: {
        // Two-digit hour and minute are required. "07:30" passes, while "7:30" and "24:00" are
        // refused.
        static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
        if (!form.match(text).hasMatch()) {
            *error = key + QStringLiteral(" must be a time written hh:nn (00:00 to 23:59)");
            return false;
        }
        site.*std::get<QString S::*>(field.field) = text;
        return true;
    }
    case FieldKind::Date:
        // An empty text is accepted and clears the date. Otherwise the date must pass IsValidDate,
        // and it is stored trimmed.
        if (!text.isEmpty() && !IsValidDate(text)) {
            *error = Str(STR_INVALIDDATE) + QStringLiteral(" (yyyy/mm/dd)");
            return false;
        }
        site.*std::get<QString S::*>(field.field) = text.trimmed();
        return true;
    case FieldKind::Port: {
        const std::optional<int> port = ParsePortText(text);
        if (!port) {
            *error = Str(STR_INVALIDPORT);
            return false;
        }
        site.*std::get<int S::*>(field.field) = *port;
        return true;
    }
    case FieldKind::Integer: {
        bool ok = false;
        const int value = ParseIniInteger(text, &ok);
        // The range is inclusive. For tls (0 to 2), "3" is refused with "tls must be a number from
        // 0 to 2".
        if (!ok || value < field.minimum || value > field.maximum) {
            *error = key + QStringLiteral(" must be a number from ") + QString::number(field.minimum)
                + QStringLiteral(" to ") + QString::number(field.maximum);
            return false;
        }
        site.*std::get<int S::*>(field.field) = value;
        return true;
    }
    case FieldKind::Colour: {
        bool ok = false;
        ParseIniInteger(text, &ok);
        const int value = ColorFromText(text, 0);
        // Text that parses as an integer is always accepted. Otherwise the name is resolved twice
        // with the fallbacks 0 and 1. Equal results mean a recognised name such as clGray.
        // Differing results mean only the fallback was used, as for "nonsense", which gives 0 and
        // 1, and the text is refused.
        if (!ok && ColorFromText(text, 1) != value) {
            *error = key + QStringLiteral(" must be a colour name such as clGray or a number such as $00808080");
            return false;
        }
        site.*std::get<int S::*>(field.field) = value;
        return true;
    }
    case FieldKind::Bool: {
        bool value = false;
        if (!ParseBool(text, &value)) {
            *error = key + QStringLiteral(" must be 1 or 0 (or true/false, yes/no, on/off)");
            return false;
        }
        site.*std::get<bool S::*>(field.field) = value;
        return true;
    }
    case FieldKind::List:
        // List fields are not set from one text; this returns false with error left untouched.
        // SetFieldList writes them.
        break;
    }
    return false;
}

void SetFieldList(TSiteInfo &site, const TSiteField &field, const QStringList &values)
{
    const QString key = QString::fromLatin1(field.key);
    const bool extensions = key == QLatin1String("ascfileext") || key == QLatin1String("filterext");
    const bool commands = key == QLatin1String("commandlist");
    QStringList entries;
    for (const QString &value : values) {
        // Surrounding blanks are removed and empty entries dropped.
        QString entry = value.trimmed();
        if (entry.isEmpty())
            continue;
        // Extensions are kept lower case with their dot, as the site dialog
        // enters them; relative paths use "/". A command may run twice.
        if (extensions) {
            entry = entry.toLower();
            if (!entry.startsWith(QLatin1Char('.')))
                entry.prepend(QLatin1Char('.'));
        } else if (!commands) {
            entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
        // Duplicates are dropped after normalising, except in commandlist. For ascfileext, ["TXT",
        // ".txt", " htm "] gives [".txt", ".htm"], and for a skip list "a\b" becomes "a/b".
        if (commands || !entries.contains(entry))
            entries << entry;
    }
    // The member is replaced as a whole, not merged with its old entries.
    site.*std::get<QStringList S::*>(field.field) = entries;
}
