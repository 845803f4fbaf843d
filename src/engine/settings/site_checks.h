#pragma once

// The checks a site's fields must pass before the site is saved, shared by
// the site dialog and the command line. The first failing check wins, in the
// dialog's order.

#include "lang/string_table.h"
#include <optional>

struct TSiteCheckInput
{
    QString name;
    QString host;
    QString proxy;
    QString localdir;
    bool checkDate = false; // the "upload files after a date" box is set
    QString date;           // its "yyyy/mm/dd" text
};

enum class SiteCheckField { None, Date, Host, Proxy, Name, LocalDir };

struct TSiteCheckFailure
{
    StrId message;
    SiteCheckField field;
};

// Date, host, proxy host, required fields (name, host, local dir), the
// placeholder name, and a name that cannot be a file name (STR_INVALIDSITENAME,
// whose %s is the name). Empty result: all checks pass.
std::optional<TSiteCheckFailure> CheckSiteInput(const TSiteCheckInput &input);

// A port text: blank means 21; otherwise a decimal number from 1 to 65535.
std::optional<int> ParsePortText(const QString &text);
