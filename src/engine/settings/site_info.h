#pragma once

// One site's settings plus a private copy of every global setting.
//
// Every window that works on a site creates its own record and loads it by
// name; records are never shared, and the last save wins. The fields bear
// the INI key names. Site files live in SiteDir() as name + ".ini" with the
// scalar keys in [options] and one section per list; the global fields come
// from and go to SettingsFile() (LoadCommon / SaveCommon).

#include <QString>
#include <QStringList>

class TIniFile;

// The password a site gets when its file has none (anonymous login).
inline constexpr const char *DefaultAnonymousPassword = "me@home.net";

class TSiteInfo
{
public:
    // Loads the global settings; site fields stay zero, false or empty.
    TSiteInfo();

    QString name;
    QString host;
    int port = 0;
    QString user;
    QString passwd;
    QString localdir;
    QString remotedir;
    // Passive data connections (PASV) work behind NAT and firewalls; active
    // ones (PORT) need the server to reach back to the client.
    bool passive = true;
    // 0 plain FTP, 1 explicit TLS (AUTH TLS), 2 implicit TLS (default port
    // 990). A site file without the key is plain FTP, as it always was; the
    // new-site record (Load of an empty name) starts with explicit TLS.
    int tls = 0;
    // SHA-256 fingerprint ("AB:CD:...") of a certificate the user trusts
    // although it does not verify; with one set, only that certificate is
    // accepted.
    QString trustedcert;
    QString proxy;
    int proxyport = 0;
    QString proxyuser;
    QString proxypasswd;
    int proxytype = 0;
    bool saveproxy = false;
    bool savepasswd = false;
    QStringList ascfileext;
    QStringList filterext;
    int filechange = 0;
    bool autoclose = false;
    bool showtipsstart = false;
    int tipsno = 0;
    bool notdelexe = false;
    bool onlyarchive = false;
    bool judgelen = false;
    bool judgedate = false;
    bool judgespecialdate = false;
    QString specialdate; // "yyyy/mm/dd" cut-off; kept in the site file's [options]
    int comparetype = 0;
    bool saveserverdir = false;
    bool successjob = false;
    QString mirrorsite;
    bool neverdel = false;
    int backcolor = 0;   // 0x00BBGGRR
    int frontcolor = 0;  // 0x00BBGGRR
    int fullspeed = 0;
    int errortimes = 0;
    bool autohangup = false;
    bool autoshutdown = false;
    QStringList skiplocalfiles;
    QStringList skipremotefiles;
    QStringList commandlist;
    bool uselog = false;
    bool disablecommand = false;
    QString entry;
    bool autodial = false;
    bool usedial = false;
    QString begintime;
    bool compare = false;
    bool autoupload = false;
    int overtime = 0;
    int redialtimes = 0;
    QStringList skipheaddir;
    bool skiphead = false;
    QString dialuser;
    QString dialpasswd;
    bool savedial = false;

    // Site file. An empty name loads the STR_NEWSITE placeholder; a missing
    // file loads every default. Load also reloads the global settings, Save
    // also writes them. Save returns false when a file could not be written.
    void Load(const QString &siteName);
    bool Save();

    // Global settings (SettingsFile()).
    void LoadCommon();
    bool SaveCommon();

    // The four schedule keys of the site file.
    void LoadSchedule(const QString &siteName);
    bool SaveSchedule();

    // List sections: LoadList replaces list by the section's values in file
    // order; SaveList erases the section and writes prefix + 1, 2, ...
    static void LoadList(const TIniFile &ini, const QString &section, QStringList &list);
    static void SaveList(TIniFile &ini, const QString &section, const QStringList &list,
                         const QString &prefix);

    // The site's file family: SiteDir() + name + extension.
    QString IniFileName() const;
    QString LdrFileName() const;
    QString RdrFileName() const;
    QString LstFileName() const;
    QString LogFileName() const;
    QString RptFileName() const;

    QString LocalPath() const;      // localdir with a trailing "/" (empty stays empty)
    QString RemotePath() const;     // remotedir with "/" separators and a trailing "/"
    QString MirrorLocalDir() const; // SiteLocalDir(mirrorsite)

    bool IsTextFile(const QString &fileName) const;
    bool IsFilteredFile(const QString &fileName) const;
    bool IsFilteredFile(QStringView fileName) const;
    bool IsSkippedLocal(QStringView relativePath) const;
    // The local scan's rule for one entry named name in the directory
    // relDir (relative to the site's folder, "" or ending with "/"): a
    // directory by the skip lists, a file also by its extension.
    bool IsSkippedEntry(const QString &relDir, const QString &name, bool isDirectory) const;

    // Renames the site and its file family and keeps [upsites] in step.
    // Refuses (returning false with a message in *error) a name that is not a
    // safe file base name, and a name another existing site already has;
    // nothing is moved then. Renaming to the current name or to the
    // placeholder does nothing and succeeds.
    bool Rename(const QString &newName, QString *error = nullptr);
    // Deletes the site's file family and its [upsites] key; name becomes the
    // placeholder. Refuses an unsafe name.
    bool DeleteSite(const QString &siteName, QString *error = nullptr);
};

// localdir of a site's file with a trailing "/" (case kept); "" for "".
QString SiteLocalDir(const QString &siteName);
// Name (file base name) and three [options] strings of a site file.
void ReadSiteSummary(const QString &path, QString &name, QString &localdir, QString &remotedir,
                     QString &mirrorsite);
QString ReplaceChar(const QString &text, QChar from, QChar to);
// True when text is a date written "yyyy/mm/dd".
bool IsValidDate(const QString &text);
