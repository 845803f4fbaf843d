#include "settings/site_family.h"

#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "platform/program_paths.h"
#include "settings/site_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString UpSitesSection = QStringLiteral("upsites");

} // namespace

QStringList SiteFileExtensions()
{
    return {QStringLiteral(".ini"), QStringLiteral(".ldr"), QStringLiteral(".rdr"),
            QStringLiteral(".lst"), QStringLiteral(".log"), QStringLiteral(".rpt")};
}

QStringList SiteNames()
{
    QStringList names;
    const QFileInfoList files = QDir(SiteDir()).entryInfoList(
        {QStringLiteral("*.ini")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    for (const QFileInfo &info : files) {
        const QString name = info.completeBaseName();
        if (IsSafeSiteName(name))
            names << name;
    }
    return names;
}

bool SiteExists(const QString &siteName)
{
    return IsSafeSiteName(siteName) && QFileInfo(SiteDir() + siteName + QStringLiteral(".ini")).isFile();
}

bool IsSafeSiteName(const QString &siteName)
{
    if (siteName.isEmpty() || siteName == QLatin1String(".") || siteName == QLatin1String(".."))
        return false;
    // The name must stay one file name ("/", length) and one line of the
    // settings file's [upsites], where it is a key: no control characters, no
    // "=", nothing that reads as a section or comment at the line start, and
    // no white space at its ends (keys are trimmed when read).
    if (siteName.trimmed() != siteName)
        return false;
    if (siteName.startsWith(QLatin1Char('[')) || siteName.startsWith(QLatin1Char(';')))
        return false;
    for (QChar c : siteName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('=') || c.category() == QChar::Other_Control)
            return false;
    }
    return siteName.toUtf8().size() + 4 <= 255;
}

QStringList UpSites()
{
    return TIniFile(SettingsFile()).ReadSection(UpSitesSection);
}

bool TSiteInfo::Rename(const QString &newName, QString *error)
{
    if (newName == name || newName == Str(STR_NEWSITE))
        return true;
    if (!IsSafeSiteName(newName) || !IsSafeSiteName(name)) {
        if (error)
            *error = StrFormat(STR_INVALIDSITENAME, {IsSafeSiteName(newName) ? name : newName});
        return false;
    }
    // Moving onto another site would leave its files where they are while
    // this record took its name, and the next save would overwrite its
    // settings.
    if (QFileInfo::exists(SiteDir() + newName + QStringLiteral(".ini"))) {
        if (error)
            *error = StrFormat(STR_SITEEXISTS, {newName});
        return false;
    }
    for (const QString &ext : SiteFileExtensions()) {
        const QString from = SiteDir() + name + ext;
        const QString to = SiteDir() + newName + ext;
        // A missing source or a target already present is skipped; rename()
        // never replaces an existing file.
        if (QFileInfo::exists(from) && !QFileInfo::exists(to))
            QFile::rename(from, to);
    }
    TIniFile settings(SettingsFile());
    settings.DeleteKey(UpSitesSection, name);
    settings.WriteString(UpSitesSection, newName, QString());
    // The files have moved whatever happens to the settings file, so the
    // record follows them: a record left on the old name would save a second
    // copy of the site under it.
    settings.Save();
    name = newName;
    return true;
}

bool TSiteInfo::DeleteSite(const QString &siteName, QString *error)
{
    if (!IsSafeSiteName(siteName)) {
        if (error)
            *error = StrFormat(STR_INVALIDSITENAME, {siteName});
        return false;
    }
    for (const char *ext : {".ldr", ".rdr", ".lst", ".ini", ".log", ".rpt"})
        QFile::remove(SiteDir() + siteName + QLatin1String(ext));
    TIniFile settings(SettingsFile());
    settings.DeleteKey(UpSitesSection, siteName);
    settings.Save();
    name = Str(STR_NEWSITE);
    return true;
}
