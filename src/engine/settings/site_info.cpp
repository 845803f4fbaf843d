/*
 * Loads and saves one site's settings and the program-wide common settings, and answers the
 * per-file questions a scan or a transfer asks of a site. Load reads the site file's [options]
 * section, then calls LoadCommon, which the constructor also runs, to read the settings file's
 * [common] section. Save writes the site file and then the common part; LoadSchedule and
 * SaveSchedule touch only the schedule keys. A password in either file is scrambled only when its
 * save flag is set. Every family file name is derived from name, so name must be set by Load or
 * LoadSchedule before those helpers are used.
 */
#include "settings/site_info.h"

#include "lang/string_table.h"
#include "platform/ini_file.h"
#include "platform/program_paths.h"
#include "settings/colour_names.h"
#include "settings/scramble.h"
#include "settings/site_family.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString Options = QStringLiteral("options");
const QString Common = QStringLiteral("common");

QString WithSlash(const QString &dir)
{
    // An empty directory stays empty rather than becoming "/".
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        return dir + QLatin1Char('/');
    return dir;
}

// The extension of a file name as written, or the whole argument when it
// is a bare extension (".php") or empty.
QStringView ExtensionOf(QStringView fileName)
{
    // A name starting with "." is returned whole, so list entries typed as bare extensions such as
    // ".php" compare as they are.
    if (fileName.isEmpty() || fileName.front() == u'.')
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    // Example: in "dir.v2/readme" the last dot comes before a "/", so it belongs to a directory
    // and the file has no extension.
    for (qsizetype k = dot + 1; k < fileName.size(); ++k) {
        if (fileName[k] == u'/')
            return {};
    }
    return fileName.mid(dot);
}

// True when text needs no change to be in lower case.
bool IsLowerAscii(QStringView text)
{
    for (const QChar c : text) {
        // Any non-ASCII character counts as needing change, so toLower handles it rather than this
        // test.
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
}

bool ExtensionListed(QStringView ext, const QStringList &list, std::initializer_list<const char *> builtIn)
{
    // An empty entry (a hand-edited "ext1=") must not make every file without
    // an extension match.
    if (ext.isEmpty())
        return false;
    // The extension is compared in lower case; most are already, and are
    // looked at in place (this runs for every scanned file and every job).
    QString lowered;
    if (!IsLowerAscii(ext)) {
        lowered = ext.toString().toLower();
        // lowered is declared outside the if, so it outlives the view that now points into it.
        ext = lowered;
    }
    // The stored list is matched without regard to case. The built-in names are lower case and
    // compared exactly, which is why ext was lowered first.
    if (list.contains(ext, Qt::CaseInsensitive))
        return true;
    for (const char *b : builtIn) {
        if (ext == QLatin1String(b))
            return true;
    }
    return false;
}

} // namespace

TSiteInfo::TSiteInfo()
{
    // A new record already carries the common settings; Load then reads the site's own keys over
    // it.
    LoadCommon();
}

void TSiteInfo::LoadList(const TIniFile &ini, const QString &section, QStringList &list)
{
    list = ini.ReadSectionValues(section);
}

void TSiteInfo::SaveList(TIniFile &ini, const QString &section, const QStringList &list,
                         const QString &prefix)
{
    // prefix is used in the entries' keys: the site lists pass an empty prefix, the common lists
    // "ext".
    ini.WriteList(section, list, prefix);
}

void TSiteInfo::LoadCommon()
{
    const TIniFile ini(SettingsFile());
    proxy = ini.ReadString(Common, QStringLiteral("proxy"), QString());
    proxyport = ini.ReadInteger(Common, QStringLiteral("proxyport"), 21);
    proxyuser = ini.ReadString(Common, QStringLiteral("proxyuser"), QString());
    proxypasswd = ini.ReadString(Common, QStringLiteral("proxypasswd"), QString());
    proxytype = ini.ReadInteger(Common, QStringLiteral("proxytype"), 0);
    saveproxy = ini.ReadBool(Common, QStringLiteral("saveproxy"), false);
    // SaveCommon writes the password empty when saveproxy is off, so only a password stored with
    // the flag set has been scrambled and is unscrambled here.
    if (saveproxy && !proxypasswd.isEmpty())
        proxypasswd = Unscramble(proxypasswd);

    showtipsstart = ini.ReadBool(Common, QStringLiteral("showtipsstart"), true);
    tipsno = ini.ReadInteger(Common, QStringLiteral("tipsno"), 0);
    autoclose = ini.ReadBool(Common, QStringLiteral("autoclose"), false);
    // Names keep their case unless the settings say otherwise: links on a
    // case-sensitive server break when Logo.PNG arrives as logo.png. A
    // stored choice is kept; a settings file without one (a new install)
    // gets 0 written by the next SaveCommon.
    filechange = ini.ReadInteger(Common, QStringLiteral("filechange"), 0);
    notdelexe = ini.ReadBool(Common, QStringLiteral("notdelexe"), true);
    onlyarchive = ini.ReadBool(Common, QStringLiteral("onlyarchive"), false);
    judgelen = ini.ReadBool(Common, QStringLiteral("judgelen"), true);
    judgedate = ini.ReadBool(Common, QStringLiteral("judgedate"), true);
    judgespecialdate = ini.ReadBool(Common, QStringLiteral("judgespecialdate"), false);
    successjob = ini.ReadBool(Common, QStringLiteral("successjob"), false);
    neverdel = ini.ReadBool(Common, QStringLiteral("neverdel"), true);

    // These are the fallbacks used when the stored text is neither a colour identifier nor a
    // number.
    const int gray = ColorFromText(QStringLiteral("clgray"), 0);
    const int lime = ColorFromText(QStringLiteral("cllime"), 0);
    // A missing key reads as "clgray", which the table matches in any case.
    backcolor = ColorFromText(ini.ReadString(Common, QStringLiteral("backcolor"), QStringLiteral("clgray")), gray);
    frontcolor = ColorFromText(ini.ReadString(Common, QStringLiteral("frontcolor"), QStringLiteral("cllime")), lime);

    fullspeed = ini.ReadInteger(Common, QStringLiteral("fullspeed"), 4);
    errortimes = ini.ReadInteger(Common, QStringLiteral("errortimes"), 3);
    autohangup = ini.ReadBool(Common, QStringLiteral("autohangup"), false);
    autoshutdown = ini.ReadBool(Common, QStringLiteral("autoshutdown"), false);

    LoadList(ini, QStringLiteral("ascfileext"), ascfileext);
    LoadList(ini, QStringLiteral("filterext"), filterext);

    entry = ini.ReadString(Common, QStringLiteral("entry"), QString());
    usedial = ini.ReadBool(Common, QStringLiteral("usedial"), true);
    autodial = ini.ReadBool(Common, QStringLiteral("autodial"), true);
    redialtimes = ini.ReadInteger(Common, QStringLiteral("redialtimes"), 3);
    dialuser = ini.ReadString(Common, QStringLiteral("dialuser"), QString());
    dialpasswd = ini.ReadString(Common, QStringLiteral("dialpasswd"), QString());
    savedial = ini.ReadBool(Common, QStringLiteral("savedial"), true);
    // The dial password is handled like the proxy password: it is unscrambled only when savedial
    // shows it was scrambled on save.
    if (savedial && !dialpasswd.isEmpty())
        dialpasswd = Unscramble(dialpasswd);
}

bool TSiteInfo::SaveCommon()
{
    TIniFile ini(SettingsFile());
    ini.WriteString(Common, QStringLiteral("proxy"), proxy);
    ini.WriteInteger(Common, QStringLiteral("proxyport"), proxyport);
    ini.WriteString(Common, QStringLiteral("proxyuser"), proxyuser);
    ini.WriteBool(Common, QStringLiteral("saveproxy"), saveproxy);
    // With saveproxy off the password is written empty, so turning the option off also removes the
    // password from the file.
    ini.WriteString(Common, QStringLiteral("proxypasswd"), saveproxy ? Scramble(proxypasswd) : QString());
    ini.WriteInteger(Common, QStringLiteral("proxytype"), proxytype);
    ini.WriteInteger(Common, QStringLiteral("filechange"), filechange);
    ini.WriteInteger(Common, QStringLiteral("tipsno"), tipsno);
    ini.WriteBool(Common, QStringLiteral("showtipsstart"), showtipsstart);
    ini.WriteBool(Common, QStringLiteral("autoclose"), autoclose);
    ini.WriteBool(Common, QStringLiteral("notdelexe"), notdelexe);
    ini.WriteBool(Common, QStringLiteral("onlyarchive"), onlyarchive);
    ini.WriteBool(Common, QStringLiteral("judgelen"), judgelen);
    ini.WriteBool(Common, QStringLiteral("judgedate"), judgedate);
    ini.WriteBool(Common, QStringLiteral("judgespecialdate"), judgespecialdate);
    ini.WriteBool(Common, QStringLiteral("successjob"), successjob);
    ini.WriteBool(Common, QStringLiteral("neverdel"), neverdel);
    ini.WriteString(Common, QStringLiteral("backcolor"), ColorToText(backcolor));
    ini.WriteString(Common, QStringLiteral("frontcolor"), ColorToText(frontcolor));
    ini.WriteInteger(Common, QStringLiteral("fullspeed"), fullspeed);
    ini.WriteInteger(Common, QStringLiteral("errortimes"), errortimes);
    ini.WriteBool(Common, QStringLiteral("autohangup"), autohangup);
    ini.WriteBool(Common, QStringLiteral("autoshutdown"), autoshutdown);
    SaveList(ini, QStringLiteral("ascfileext"), ascfileext, QStringLiteral("ext"));
    SaveList(ini, QStringLiteral("filterext"), filterext, QStringLiteral("ext"));
    ini.WriteString(Common, QStringLiteral("entry"), entry);
    ini.WriteBool(Common, QStringLiteral("usedial"), usedial);
    ini.WriteBool(Common, QStringLiteral("autodial"), autodial);
    ini.WriteInteger(Common, QStringLiteral("redialtimes"), redialtimes);
    ini.WriteBool(Common, QStringLiteral("savedial"), savedial);
    // With savedial off both the dial user and the dial password are blanked; for the proxy, only
    // the password is blanked.
    ini.WriteString(Common, QStringLiteral("dialuser"), savedial ? dialuser : QString());
    ini.WriteString(Common, QStringLiteral("dialpasswd"), savedial ? Scramble(dialpasswd) : QString());
    return ini.Save();
}

void TSiteInfo::Load(const QString &siteName)
{
    // An empty name selects the placeholder record, so IniFileName builds the file name from the
    // placeholder text.
    name = siteName.isEmpty() ? Str(STR_NEWSITE) : siteName;
    {
        const TIniFile ini(IniFileName());
        host = ini.ReadString(Options, QStringLiteral("host"), QString());
        // A new site (the placeholder record the site dialog and `add` start
        // from) is encrypted; a site file without the key stays plain.
        tls = qBound(0, ini.ReadInteger(Options, QStringLiteral("tls"), siteName.isEmpty() ? 1 : 0), 2);
        trustedcert = ini.ReadString(Options, QStringLiteral("trustedcert"), QString());
        // A stored port that is no number reads as 0, which a run refuses,
        // rather than as 21, which would connect somewhere else unsaid.
        port = ini.ReadInteger(Options, QStringLiteral("port"),
                               ini.ValueExists(Options, QStringLiteral("port")) ? 0 : (tls == 2 ? 990 : 21));
        user = ini.ReadString(Options, QStringLiteral("user"), QStringLiteral("anonymous"));
        passwd = ini.ReadString(Options, QStringLiteral("passwd"), QString::fromLatin1(DefaultAnonymousPassword));
        // The case of a local path is kept: the file system tells cases apart.
        localdir = WithSlash(ini.ReadString(Options, QStringLiteral("localdir"), QString()));
        remotedir = ini.ReadString(Options, QStringLiteral("remotedir"), QString());
        // A site file from before the key existed gets passive too.
        passive = ini.ReadBool(Options, QStringLiteral("passive"), true);
        savepasswd = ini.ReadBool(Options, QStringLiteral("savepasswd"), false);
        // A password saved without savepasswd was written empty, so only a scrambled one is
        // unscrambled.
        if (savepasswd && !passwd.isEmpty())
            passwd = Unscramble(passwd);
        comparetype = ini.ReadInteger(Options, QStringLiteral("comparetype"), 0);
        saveserverdir = ini.ReadBool(Options, QStringLiteral("saveserverdir"), true);
        mirrorsite = ini.ReadString(Options, QStringLiteral("mirrorsite"), QString());
        LoadList(ini, QStringLiteral("skiplocalfiles"), skiplocalfiles);
        LoadList(ini, QStringLiteral("skipremotefiles"), skipremotefiles);
        LoadList(ini, QStringLiteral("commandlist"), commandlist);
        uselog = ini.ReadBool(Options, QStringLiteral("uselog"), false);
        disablecommand = ini.ReadBool(Options, QStringLiteral("disablecommand"), true);
        LoadList(ini, QStringLiteral("skipheaddir"), skipheaddir);
        skiphead = ini.ReadBool(Options, QStringLiteral("skiphead"), true);
        specialdate = ini.ReadString(Options, QStringLiteral("specialdate"), QString());
    }
    // LoadCommon runs again after the constructor's call, so a record reused for another site
    // picks up the settings file as it is now.
    LoadCommon();
}

bool TSiteInfo::Save()
{
    // A name that is not a plain file base name would write outside the site
    // directory.
    if (!IsSafeSiteName(name))
        return false;
    TIniFile ini(IniFileName());
    ini.WriteString(Options, QStringLiteral("host"), host);
    ini.WriteInteger(Options, QStringLiteral("port"), port);
    ini.WriteString(Options, QStringLiteral("localdir"), localdir);
    ini.WriteString(Options, QStringLiteral("remotedir"), remotedir);
    ini.WriteBool(Options, QStringLiteral("passive"), passive);
    ini.WriteInteger(Options, QStringLiteral("tls"), tls);
    ini.WriteString(Options, QStringLiteral("trustedcert"), trustedcert);
    ini.WriteBool(Options, QStringLiteral("savepasswd"), savepasswd);
    ini.WriteString(Options, QStringLiteral("user"), user);
    // With savepasswd off the password is written empty, and a later Load keeps it empty.
    ini.WriteString(Options, QStringLiteral("passwd"), savepasswd ? Scramble(passwd) : QString());
    ini.WriteInteger(Options, QStringLiteral("comparetype"), comparetype);
    ini.WriteBool(Options, QStringLiteral("saveserverdir"), saveserverdir);
    ini.WriteString(Options, QStringLiteral("mirrorsite"), mirrorsite);
    SaveList(ini, QStringLiteral("skiplocalfiles"), skiplocalfiles, QString());
    SaveList(ini, QStringLiteral("skipremotefiles"), skipremotefiles, QString());
    SaveList(ini, QStringLiteral("commandlist"), commandlist, QString());
    ini.WriteBool(Options, QStringLiteral("uselog"), uselog);
    ini.WriteBool(Options, QStringLiteral("disablecommand"), disablecommand);
    SaveList(ini, QStringLiteral("skipheaddir"), skipheaddir, QString());
    ini.WriteBool(Options, QStringLiteral("skiphead"), skiphead);
    // The cut-off date is kept with the site: held in memory only, it would
    // never reach the transfer window, which loads the site from its file,
    // and "upload files after a date" would upload every file.
    ini.WriteString(Options, QStringLiteral("specialdate"), specialdate);
    // Both saves run even when the first fails, so the common settings still reach the settings
    // file; the result is true only when both succeeded.
    const bool siteSaved = ini.SaveAlways();
    const bool commonSaved = SaveCommon();
    return siteSaved && commonSaved;
}

void TSiteInfo::LoadSchedule(const QString &siteName)
{
    name = siteName.isEmpty() ? Str(STR_NEWSITE) : siteName;
    const TIniFile ini(IniFileName());
    // Only the schedule keys and name are set; every other field keeps whatever the record already
    // held.
    autoupload = ini.ReadBool(Options, QStringLiteral("autoupload"), false);
    begintime = ini.ReadString(Options, QStringLiteral("begintime"), QStringLiteral("00:00"));
    compare = ini.ReadBool(Options, QStringLiteral("compare"), true);
    overtime = ini.ReadInteger(Options, QStringLiteral("overtime"), 5);
}

bool TSiteInfo::SaveSchedule()
{
    if (!IsSafeSiteName(name))
        return false;
    TIniFile ini(IniFileName());
    ini.WriteString(Options, QStringLiteral("begintime"), begintime);
    ini.WriteBool(Options, QStringLiteral("compare"), compare);
    ini.WriteBool(Options, QStringLiteral("autoupload"), autoupload);
    // An overtime below 5 is stored as 5: a row holding 2 saves 5, and 10 stays 10.
    ini.WriteInteger(Options, QStringLiteral("overtime"), overtime < 5 ? 5 : overtime);
    return ini.SaveAlways();
}

namespace {

QString SiteFile(const QString &name, QLatin1String extension)
{
    // SiteDir()'s text joined in the same allocation: a run names its report
    // file for every job.
    return ProgramDir() + u"site/" + name + extension;
}

} // namespace

// Each file name is built from name as it is now, so after Rename or DeleteSite the paths follow
// the new name or the placeholder.
QString TSiteInfo::IniFileName() const { return SiteFile(name, QLatin1String(".ini")); }
QString TSiteInfo::LdrFileName() const { return SiteFile(name, QLatin1String(".ldr")); }
QString TSiteInfo::RdrFileName() const { return SiteFile(name, QLatin1String(".rdr")); }
QString TSiteInfo::LstFileName() const { return SiteFile(name, QLatin1String(".lst")); }
QString TSiteInfo::LogFileName() const { return SiteFile(name, QLatin1String(".log")); }
QString TSiteInfo::RptFileName() const { return SiteFile(name, QLatin1String(".rpt")); }

QString TSiteInfo::LocalPath() const
{
    // Load already adds the slash to localdir; this call also covers a value set afterwards.
    return WithSlash(localdir);
}

QString TSiteInfo::RemotePath() const
{
    // Example: a typed "web\pub" gives "web/pub/".
    return WithSlash(ReplaceChar(remotedir, QLatin1Char('\\'), QLatin1Char('/')));
}

QString TSiteInfo::MirrorLocalDir() const
{
    // Reads the mirror site's file on every call; an empty or refused mirrorsite gives an empty
    // path.
    return SiteLocalDir(mirrorsite);
}

bool TSiteInfo::IsTextFile(const QString &fileName) const
{
    // The built-in text extensions count even when ascfileext is empty; "Index.HTML" matches
    // ".html" once lowered.
    return ExtensionListed(ExtensionOf(fileName), ascfileext, {".txt", ".htm", ".html", ".css", ".js"});
}

bool TSiteInfo::IsFilteredFile(QStringView fileName) const
{
    // .tmp, .ldr and .rdr files are always filtered, whatever filterext holds.
    return ExtensionListed(ExtensionOf(fileName), filterext, {".tmp", ".ldr", ".rdr"});
}

bool TSiteInfo::IsFilteredFile(const QString &fileName) const
{
    // This overload only wraps the string in a view.
    return IsFilteredFile(QStringView(fileName));
}

bool TSiteInfo::IsSkippedLocal(QStringView relativePath) const
{
    // With skiphead set, any relative path starting with "_" is skipped, whether it names a file
    // or a top-level directory.
    if (skiphead && relativePath.startsWith(QLatin1Char('_')))
        return true;
    // Asked for every entry of a scan and every queued job: without path
    // lists nothing more is to be looked at.
    if (skiplocalfiles.isEmpty() && skipheaddir.isEmpty())
        return false;
    // List entries are compared using "/", so backslashes in the path are converted first;
    // matching then ignores case.
    const QString path = ReplaceChar(relativePath.toString(), QLatin1Char('\\'), QLatin1Char('/'));
    if (skiplocalfiles.contains(path, Qt::CaseInsensitive))
        return true;
    for (const QString &prefix : skipheaddir) {
        // An empty entry would be a prefix of every path and skip the site.
        if (!prefix.isEmpty() && path.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool TSiteInfo::IsSkippedEntry(const QString &relDir, const QString &name, bool isDirectory) const
{
    // Directories are not tested against the extension filter, so a directory named "x.tmp" is
    // still scanned.
    if (!isDirectory && IsFilteredFile(name))
        return true;
    if (skiplocalfiles.isEmpty() && skipheaddir.isEmpty()) {
        // Only the first character of the path counts then (see
        // IsSkippedLocal): a scan asks for every entry, so the path is not
        // put together.
        const QStringView head = relDir.isEmpty() ? QStringView(name) : QStringView(relDir);
        // Example: with relDir "_old/" every entry below it is skipped; with relDir empty, the
        // entry's own name decides.
        return skiphead && head.startsWith(QLatin1Char('_'));
    }
    if (isDirectory)
        return IsSkippedLocal(QString(relDir + name + QLatin1Char('/')));
    return IsSkippedLocal(QString(relDir + name));
}

QString SiteLocalDir(const QString &siteName)
{
    // A name that IsSafeSiteName refuses gives an empty path, and no file is read.
    if (siteName.isEmpty() || !IsSafeSiteName(siteName))
        return QString();
    const TIniFile ini(SiteDir() + siteName + QStringLiteral(".ini"));
    return WithSlash(ini.ReadString(Options, QStringLiteral("localdir"), QString()));
}

void ReadSiteSummary(const QString &path, QString &name, QString &localdir, QString &remotedir,
                     QString &mirrorsite)
{
    // The site name comes from the file's base name, not from a key inside the file: "a.b.ini"
    // gives "a.b".
    name = QFileInfo(path).completeBaseName();
    const TIniFile ini(path);
    // These directories are returned as stored, without the slash that Load adds.
    localdir = ini.ReadString(Options, QStringLiteral("localdir"), QString());
    remotedir = ini.ReadString(Options, QStringLiteral("remotedir"), QString());
    mirrorsite = ini.ReadString(Options, QStringLiteral("mirrorsite"), QString());
}

QString ReplaceChar(const QString &text, QChar from, QChar to)
{
    QString out = text;
    out.replace(from, to);
    return out;
}

bool IsValidDate(const QString &text)
{
    // The pattern is static, so it is compiled once for all calls.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})/([0-9]{1,2})/([0-9]{1,2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int year = m.captured(1).toInt();
    // The pattern accepts any one-to-four-digit year and a one- or two-digit month and day. QDate
    // then rejects impossible days, such as a 30th of February, and year 0 is refused here.
    return year >= 1 && QDate::isValid(year, m.captured(2).toInt(), m.captured(3).toInt());
}
