#pragma once

// A site is the family of files in SiteDir() sharing its name as base name:
// ".ini" (which alone makes the site exist), ".ldr", ".rdr", ".lst", ".log"
// and ".rpt". Site names are used verbatim as file base names, so a name is
// accepted only when it is a safe base name.

#include <QString>
#include <QStringList>

// The family's extensions, in the order Rename moves them.
QStringList SiteFileExtensions();

// The sites: base names of the "*.ini" files in SiteDir(), in directory
// order (not sorted).
QStringList SiteNames();
bool SiteExists(const QString &siteName);

// False for "", ".", "..", and names holding "/" or a control character.
bool IsSafeSiteName(const QString &siteName);

// [upsites] of the settings file: the schedule dialog's order of the sites.
QStringList UpSites();
