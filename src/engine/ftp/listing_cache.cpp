#include "ftp/listing_cache.h"

#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_parser.h"
#include "platform/atomic_save.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Far above any real directory; a bigger file is not ours or is damaged.
constexpr qint64 MaxCacheFileBytes = 64 * 1024 * 1024;
// Most file systems allow 255 bytes per name; stay clear of that.
constexpr qsizetype MaxFileNameBytes = 200;

constexpr int DetailColumns = 5; // columns 0 to 4, one line each

bool IsAnonymous(const QString &username)
{
    const QString user = username.toLower();
    return user == u"ftp" || user == u"anonymous";
}

// One value per line: a line break inside a value would shift every line
// after it, so it is written as a blank.
QString OneLine(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

QStringList ReadLines(const QString &path, bool &ok)
{
    ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxCacheFileBytes)
        return {};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    QStringList lines = QString::fromUtf8(data).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    ok = true;
    return lines;
}

} // namespace

QString TMFtpListingCache::DefaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("siteward/ftpcache/");
}

int TMFtpListingCache::DateNumber(QDate date)
{
    if (!date.isValid())
        return 0;
    return date.year() * 10000 + date.month() * 100 + date.day();
}

TMFtpListingCache::TMFtpListingCache(const QString &directory, QDate today)
    : m_directory(directory), m_today(DateNumber(today))
{
    if (!m_directory.endsWith(u'/'))
        m_directory += u'/';
    QDir().mkpath(m_directory);
}

TMFtpCacheKeys TMFtpListingCache::Keys(const QString &server, const QString &username,
                                       const QString &currentDirectory)
{
    QString stem = server;
    if (!IsAnonymous(username))
        stem += u'(' + username + u')';
    stem += u'-' + currentDirectory;
    return {stem + QStringLiteral(".cached"), stem + QStringLiteral(".cachef")};
}

QString TMFtpListingCache::FileNameForKey(const QString &key)
{
    QString name = key;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\')
            c = u'-';
        else if (u == '"' || u == '*' || u == ':' || u == '?' || u < 0x20 || u == 0x7f)
            c = u'~';
    }
    if (name.toUtf8().size() <= MaxFileNameBytes)
        return name;

    // Deep directories make names longer than a file system takes; keep a
    // readable start, the suffix, and a hash of the whole key to tell them apart.
    const QString suffix = name.right(7);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    QString head = name.left(MaxFileNameBytes / 4);
    while (head.toUtf8().size() > MaxFileNameBytes / 2)
        head.chop(1);
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    return head + u'~' + hash + suffix;
}

QString TMFtpListingCache::PathForKey(const QString &key) const
{
    return m_directory + FileNameForKey(key);
}

bool TMFtpListingCache::Load(const QString &key, QStringList &names, TMFtpFileInfoList &infos,
                             int expireDays) const
{
    const QString path = PathForKey(key);
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // Days are added to the date number, not to the date: a copy from the
    // 30th with 7 days is stale on the 1st of the next month.
    if (expireDays > 0 && DateNumber(info.lastModified().date()) + expireDays <= m_today)
        return false;

    bool ok = false;
    const QStringList lines = ReadLines(path, ok);
    if (!ok || lines.isEmpty())
        return false;
    bool isNumber = false;
    const qsizetype count = lines.at(0).trimmed().toLongLong(&isNumber);
    const qsizetype perEntry = 1 + DetailColumns;
    if (!isNumber || count < 0 || count > (lines.size() - 1) / perEntry)
        return false;

    QStringList loadedNames;
    TMFtpFileInfoList loadedInfos;
    loadedNames.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = 1 + i * perEntry;
        // The names become nodes of the server tree: a damaged or planted
        // file must not smuggle in a path.
        if (!IsAcceptableListingName(lines.at(at)))
            return false;
        loadedNames.append(lines.at(at));
        loadedInfos.Add(lines.at(at + 1), lines.at(at + 2), lines.at(at + 3),
                        lines.at(at + 4), lines.at(at + 5));
    }
    names = loadedNames;
    infos = loadedInfos;
    return true;
}

bool TMFtpListingCache::Save(const QString &key, const QStringList &names,
                             const TMFtpFileInfoList &infos) const
{
    QString text = QString::number(names.size()) + u'\n';
    for (int row = 0; row < names.size(); ++row) {
        text += OneLine(names.at(row)) + u'\n';
        for (int column = ficAttributes; column <= ficDescription; ++column)
            text += OneLine(infos.Cell(row, column)) + u'\n';
    }

    if (SaveFileAtomically(PathForKey(key), text.toUtf8()))
        return true;
    // Most likely the directory went away under us; the next save can succeed.
    QDir().mkpath(m_directory);
    return false;
}

bool TMFtpListingCache::LoadDirectory(const QString &server, const QString &username,
                                      const QString &currentDirectory, int expireDays,
                                      QStringList &directories, TMFtpFileInfoList &directoryInfos,
                                      QStringList &files, TMFtpFileInfoList &fileInfos) const
{
    const TMFtpCacheKeys keys = Keys(server, username, currentDirectory);
    QStringList dirNames, fileNames;
    TMFtpFileInfoList dirInfos, fileInfoRows;
    if (!Load(keys.Directories, dirNames, dirInfos, expireDays)
        || !Load(keys.Files, fileNames, fileInfoRows, expireDays))
        return false;
    directories = dirNames;
    directoryInfos = dirInfos;
    files = fileNames;
    fileInfos = fileInfoRows;
    return true;
}

bool TMFtpListingCache::SaveDirectory(const QString &server, const QString &username,
                                      const QString &currentDirectory,
                                      const QStringList &directories,
                                      const TMFtpFileInfoList &directoryInfos,
                                      const QStringList &files, const TMFtpFileInfoList &fileInfos) const
{
    const TMFtpCacheKeys keys = Keys(server, username, currentDirectory);
    const bool dirsSaved = Save(keys.Directories, directories, directoryInfos);
    const bool filesSaved = Save(keys.Files, files, fileInfos);
    return dirsSaved && filesSaved;
}
