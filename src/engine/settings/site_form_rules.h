#pragma once

// The decisions of the site dialog that are not layout: which fields are
// required, when OK and the proxy fields are enabled, what is checked
// before a save and in which order, the mirror-site menu and the text an
// edited skip entry keeps. The dialog only shows what these say.

#include "lang/string_table.h"
#include "settings/site_checks.h"

#include <QString>
#include <QStringList>
#include <optional>

// A field the dialog checks, so that it can bring up the page holding the
// field and focus it.
enum class SiteFormField { Name, Host, LocalDir, Date, Proxy, Port, ProxyPort };

// The texts of the fields the checks read.
struct TSiteFormInput
{
    QString oldName;    // the name the dialog was opened with or last saved as
    QString name;
    QString host;
    QString port;
    QString localdir;
    QString proxy;
    QString proxyPort;
    int proxyType = 0; // the proxy port is checked only when a proxy is used
    bool checkDate = false;
    QString date;
};

struct TSiteFormFailure
{
    QString message; // the text of the error box, placeholders filled
    SiteFormField field;
};

// The first of name, host and local directory that is blank after
// trimming, or nothing.
std::optional<SiteFormField> FirstEmptyRequired(const QString &name, const QString &host,
                                                const QString &localdir);
// OK and Apply are enabled exactly when no required field is blank.
bool SiteFormComplete(const QString &name, const QString &host, const QString &localdir);
// The proxy fields are enabled exactly for a proxy type above 0 (a proxy).
bool ProxyFieldsEnabled(int proxyTypeIndex);

// The log and report file names the dialog shows for a name text.
QString SiteLogFileText(const QString &name);
QString SiteReportFileText(const QString &name);

// Every check before a save, first failure wins: the date, the host and the
// proxy host, the required fields, the placeholder name and a name that
// cannot be a file name (CheckSiteInput), then the port and, with a proxy
// type above 0, the proxy port (blank or 1 to 65535), then a new name
// another site already has.
std::optional<TSiteFormFailure> CheckSiteForm(const TSiteFormInput &input);

// The mirror-site menu: STR_NONE first, then every site of siteNames in
// their order except the one named currentName; checked is the item whose
// caption equals currentMirror, else 0.
struct TMirrorMenu
{
    QStringList captions;
    int checked = 0;
};
TMirrorMenu MirrorMenu(const QStringList &siteNames, const QString &currentName,
                       const QString &currentMirror);
// The mirror-site text item index of that menu sets: "" for the first.
QString MirrorChoice(const TMirrorMenu &menu, int index);

// A local skip entry as it is kept after an in-place edit: "/" for "\".
QString LocalSkipEntryText(const QString &edited);
