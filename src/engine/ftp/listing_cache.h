#pragma once

// Keeps the last listing of every server directory on disk so a listing can
// be answered without the server while the copy is young enough.
//
// Each directory has two files in the cache directory, one for its
// subdirectories (".cached") and one for its files (".cachef"); each holds
// the count and then six lines per entry: name and columns 0 to 4. Age is
// judged by date numbers (year*10000 + month*100 + day): a file expires when
// its modification date number plus the expiry days is not above today's
// number. Files are written through a temporary file and renamed, so a
// reader never sees half a listing.

#include <QDate>
#include <QString>
#include <QStringList>

class TMFtpFileInfoList;

struct TMFtpCacheKeys
{
    QString Directories; // key of the ".cached" file
    QString Files;       // key of the ".cachef" file
};

class TMFtpListingCache
{
public:
    // $XDG_CACHE_HOME/siteward/ftpcache/ (default ~/.cache/...), trailing "/".
    static QString DefaultDirectory();
    static int DateNumber(QDate date);

    // Creates the directory when missing (failure ignored) and takes today's
    // date number once, as the session's notion of today.
    explicit TMFtpListingCache(const QString &directory = DefaultDirectory(),
                               QDate today = QDate::currentDate());

    QString Directory() const { return m_directory; }
    int Today() const { return m_today; }

    // "ftp" and "anonymous" (any case) share the key without a user name.
    static TMFtpCacheKeys Keys(const QString &server, const QString &username,
                               const QString &currentDirectory);
    // The key with "/" and "\" made "-", and '"', "*", ":", "?" (and control
    // characters) made "~"; over-long names are shortened with a hash.
    static QString FileNameForKey(const QString &key);
    QString PathForKey(const QString &key) const;

    // expireDays <= 0: never expires. On any failure nothing is changed and
    // false is returned.
    bool Load(const QString &key, QStringList &names, TMFtpFileInfoList &infos,
              int expireDays) const;
    bool Save(const QString &key, const QStringList &names,
              const TMFtpFileInfoList &infos) const;

    // Both files of one directory. Load answers true only when both load;
    // otherwise the four lists are left as they were.
    bool LoadDirectory(const QString &server, const QString &username,
                       const QString &currentDirectory, int expireDays,
                       QStringList &directories, TMFtpFileInfoList &directoryInfos,
                       QStringList &files, TMFtpFileInfoList &fileInfos) const;
    bool SaveDirectory(const QString &server, const QString &username,
                       const QString &currentDirectory,
                       const QStringList &directories, const TMFtpFileInfoList &directoryInfos,
                       const QStringList &files, const TMFtpFileInfoList &fileInfos) const;

private:
    QString m_directory;
    int m_today = 0;
};
