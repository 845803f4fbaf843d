/*
 * Holds the site dialog's decisions apart from its widgets: which required field is blank, whether
 * OK and the proxy fields are enabled, the full check before a save, the mirror-site menu, and the
 * text an edited skip entry keeps. CheckSiteForm runs the shared CheckSiteInput first and turns
 * its failure into the dialog's message text and field. It then adds the port, proxy-port and
 * name-clash checks that only the dialog makes.
 */
#include "settings/site_form_rules.h"

#include "settings/site_family.h"

namespace {

SiteFormField FromCheckField(SiteCheckField field)
{
    switch (field) {
    case SiteCheckField::Date:
        return SiteFormField::Date;
    case SiteCheckField::Host:
        return SiteFormField::Host;
    case SiteCheckField::Proxy:
        return SiteFormField::Proxy;
    case SiteCheckField::LocalDir:
        return SiteFormField::LocalDir;
    // Name and None both fall through to Name, so every failure has a field the dialog can focus.
    case SiteCheckField::Name:
    case SiteCheckField::None:
        break;
    }
    return SiteFormField::Name;
}

} // namespace

std::optional<SiteFormField> FirstEmptyRequired(const QString &name, const QString &host,
                                                const QString &localdir)
{
    if (name.trimmed().isEmpty())
        return SiteFormField::Name;
    if (host.trimmed().isEmpty())
        return SiteFormField::Host;
    if (localdir.trimmed().isEmpty())
        return SiteFormField::LocalDir;
    return std::nullopt;
}

bool SiteFormComplete(const QString &name, const QString &host, const QString &localdir)
{
    // Uses the same test as FirstEmptyRequired, so the enabled buttons and the first field
    // reported as blank always agree.
    return !FirstEmptyRequired(name, host, localdir);
}

bool ProxyFieldsEnabled(int proxyTypeIndex)
{
    return proxyTypeIndex > 0;
}

QString SiteLogFileText(const QString &name)
{
    return name + QStringLiteral(".log");
}

QString SiteReportFileText(const QString &name)
{
    return name + QStringLiteral(".rpt");
}

std::optional<TSiteFormFailure> CheckSiteForm(const TSiteFormInput &input)
{
    TSiteCheckInput site;
    site.name = input.name;
    site.host = input.host;
    site.proxy = input.proxy;
    site.localdir = input.localdir;
    site.checkDate = input.checkDate;
    site.date = input.date;
    if (const auto failure = CheckSiteInput(site)) {
        // Only STR_INVALIDSITENAME has a placeholder, filled with the typed name; every other
        // message is shown as it stands.
        const QString text = failure->message == STR_INVALIDSITENAME
                                 ? StrFormat(STR_INVALIDSITENAME, {input.name})
                                 : Str(failure->message);
        return TSiteFormFailure{text, FromCheckField(failure->field)};
    }
    // A pasted text gets past the key filter of the port fields.
    if (!ParsePortText(input.port))
        return TSiteFormFailure{Str(STR_INVALIDPORT), SiteFormField::Port};
    // With proxy type 0 the proxy port text is not looked at, even when it is invalid.
    if (ProxyFieldsEnabled(input.proxyType) && !ParsePortText(input.proxyPort))
        return TSiteFormFailure{Str(STR_INVALIDPORT), SiteFormField::ProxyPort};
    // Saving a new site, or renaming one, onto another site's name would
    // overwrite that site's files.
    if (input.name != input.oldName && SiteExists(input.name))
        return TSiteFormFailure{StrFormat(STR_SITEEXISTS, {input.name}), SiteFormField::Name};
    return std::nullopt;
}

TMirrorMenu MirrorMenu(const QStringList &siteNames, const QString &currentName,
                       const QString &currentMirror)
{
    TMirrorMenu menu;
    // Item 0 is always the "none" caption, which is why MirrorChoice treats index 0 as no mirror.
    menu.captions << Str(STR_NONE);
    for (const QString &site : siteNames) {
        if (site != currentName)
            menu.captions << site;
    }
    const qsizetype at = menu.captions.indexOf(currentMirror);
    // Example: sites A, B and C, current site B, mirror C give the captions none, A, C, with
    // checked 2. A mirror that is not among the captions checks item 0.
    menu.checked = at < 0 ? 0 : int(at);
    return menu;
}

QString MirrorChoice(const TMirrorMenu &menu, int index)
{
    // An index outside the captions also reads as no mirror.
    if (index <= 0 || index >= menu.captions.size())
        return QString();
    return menu.captions[index];
}

QString LocalSkipEntryText(const QString &edited)
{
    QString text = edited;
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
