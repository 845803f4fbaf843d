/*
 * Validates a site's name, host, proxy host, local directory and cut-off date before a save, and
 * parses port text. CheckSiteInput returns the first failing check as a message id and the field
 * to focus. ParsePortText turns a port field's text into a number, or nothing when the text is not
 * a valid port.
 */
#include "settings/site_checks.h"

#include "settings/site_family.h"
#include "settings/site_info.h"

namespace {

bool HasScheme(const QString &host)
{
    // Only these two scheme prefixes are looked for, anywhere in the text, so a host typed as such
    // a URL is refused.
    return host.contains(QLatin1String("http://")) || host.contains(QLatin1String("ftp://"));
}

} // namespace

std::optional<TSiteCheckFailure> CheckSiteInput(const TSiteCheckInput &input)
{
    if (input.checkDate && !IsValidDate(input.date))
        return TSiteCheckFailure{STR_INVALIDDATE, SiteCheckField::Date};
    if (HasScheme(input.host))
        return TSiteCheckFailure{STR_INVALIDHOSTADDRESS, SiteCheckField::Host};
    if (HasScheme(input.proxy))
        return TSiteCheckFailure{STR_INVALIDHOSTADDRESS, SiteCheckField::Proxy};
    if (input.name.trimmed().isEmpty())
        return TSiteCheckFailure{STR_NOTNULL, SiteCheckField::Name};
    if (input.host.trimmed().isEmpty())
        return TSiteCheckFailure{STR_NOTNULL, SiteCheckField::Host};
    if (input.localdir.trimmed().isEmpty())
        return TSiteCheckFailure{STR_NOTNULL, SiteCheckField::LocalDir};
    // A new site starts under the placeholder name, which must be replaced before saving.
    if (input.name == Str(STR_NEWSITE))
        return TSiteCheckFailure{STR_NEEDNAME, SiteCheckField::Name};
    // The name becomes a file name and a key of the settings file.
    if (!IsSafeSiteName(input.name))
        return TSiteCheckFailure{STR_INVALIDSITENAME, SiteCheckField::Name};
    return std::nullopt;
}

std::optional<int> ParsePortText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 21;
    // More than five characters cannot be a port in range, and the limit keeps toInt far from
    // overflow.
    if (t.size() > 5)
        return std::nullopt;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    // Every character has been checked to be a digit, so this conversion succeeds; "0" or "70000"
    // are then refused by the range check.
    const int port = t.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}
