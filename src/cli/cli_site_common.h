#pragma once

// Helpers shared by the site commands.

#include <QString>

#include <optional>

class TCliArgs;

class TSiteInfo;

// "" when the site exists, else the message to print.
QString MissingSiteMessage(const QString &name);
// For commands that take exactly one existing site name: the exit code of a
// bad command line or an unknown site (after printing why), else nothing.
std::optional<int> CheckOneExistingSite(const QString &cmd, const TCliArgs &opts);
// Creates SiteDir() when needed; false (after printing STR_MAKEDIRERR) when
// it cannot be created.
bool EnsureSiteDir();
// A local directory as stored: absolute (relative to the current directory)
// and with a trailing "/"; "" stays "".
QString AbsoluteLocalDir(const QString &dir);
// The checks of the site dialog for a record about to be saved; prints the
// message and returns false when one fails.
bool CheckSiteRecord(const TSiteInfo &site);
