/*
 * Exercises the on-disk listing cache: how a server, user and directory become a pair of keys and
 * a file name, the line-per-cell format written by Save and read by Load, and the rules that make
 * Load refuse a file. Each fixture test builds TMFtpListingCache on a fresh temporary folder,
 * sometimes with a fixed today, because expiry compares the file's modification date with the date
 * taken at construction. LoadDirectory and SaveDirectory pair the directories file with the files
 * file, and the tests check that a failed load leaves the caller's lists untouched.
 */
#include "ftp/ftp_file_info_list.h"
#include "ftp/listing_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the key table: the three inputs, the expected directories key and its file name; the
// files key is derived from the directories key in the loop.
struct KeyCase
{
    const char *server;
    const char *user;
    const char *directory;
    const char *directoriesKey;
    const char *directoriesFile;
};

TEST(CacheKeys, KeyAndFileNameRules)
{
    const KeyCase cases[] = {
        {"ftp.example.com", "anonymous", "/pub/", "ftp.example.com-/pub/.cached", "ftp.example.com--pub-.cached"},
        {"ftp.example.com", "ANONYMOUS", "/pub/", "ftp.example.com-/pub/.cached", "ftp.example.com--pub-.cached"},
        {"ftp.example.com", "Ftp", "/pub/", "ftp.example.com-/pub/.cached", "ftp.example.com--pub-.cached"},
        {"host", "alice", "/www/", "host(alice)-/www/.cached", "host(alice)--www-.cached"},
        {"host", "Alice", "/www/", "host(Alice)-/www/.cached", "host(Alice)--www-.cached"},
        {"10.0.0.1", "bob", "C:\\web\\", "10.0.0.1(bob)-C:\\web\\.cached", "10.0.0.1(bob)-C~-web-.cached"},
        {"host", "u", "/what?/\"star*\"/", "host(u)-/what?/\"star*\"/.cached", "host(u)--what~-~star~~-.cached"},
        {"host", "u", "/a\nb/", "host(u)-/a\nb/.cached", "host(u)--a~b-.cached"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.directoriesKey);
        const TMFtpCacheKeys keys = TMFtpListingCache::Keys(QString::fromUtf8(c.server),
            QString::fromUtf8(c.user), QString::fromUtf8(c.directory));
        EXPECT_EQ(keys.Directories, QString::fromUtf8(c.directoriesKey));
        QString filesKey = QString::fromUtf8(c.directoriesKey);
        // The files key differs only in its last character, .cached becoming .cachef.
        filesKey.back() = u'f';
        EXPECT_EQ(keys.Files, filesKey);
        EXPECT_EQ(TMFtpListingCache::FileNameForKey(keys.Directories), QString::fromUtf8(c.directoriesFile));
    }
}

TEST(CacheKeys, LongKeysGetShortDistinctNames)
{
    // A hundred and twenty levels of two-character names make a key far longer than 255 UTF-8
    // bytes, so FileNameForKey must shorten it while keeping the suffix, giving the same name for
    // the same key and different names for keys that differ only at the end or in the suffix.
    const QString deep = QStringLiteral("/") + QString::fromUtf8("目录/").repeated(120);
    const TMFtpCacheKeys a = TMFtpListingCache::Keys(QStringLiteral("host"), QStringLiteral("u"), deep);
    const TMFtpCacheKeys b = TMFtpListingCache::Keys(QStringLiteral("host"), QStringLiteral("u"),
                                                     deep + QStringLiteral("x/"));
    const QString nameA = TMFtpListingCache::FileNameForKey(a.Directories);
    EXPECT_LE(nameA.toUtf8().size(), 255);
    EXPECT_TRUE(nameA.endsWith(QStringLiteral(".cached")));
    EXPECT_TRUE(TMFtpListingCache::FileNameForKey(a.Files).endsWith(QStringLiteral(".cachef")));
    EXPECT_NE(nameA, TMFtpListingCache::FileNameForKey(b.Directories));
    EXPECT_NE(nameA, TMFtpListingCache::FileNameForKey(a.Files));
    EXPECT_EQ(nameA, TMFtpListingCache::FileNameForKey(a.Directories));
    EXPECT_FALSE(nameA.contains(u'/'));
}

TEST(CacheKeys, DefaultDirectoryFollowsXdgCacheHome)
{
    // Saved so the last line can put the environment back for later tests.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/tmp/some cache");
    EXPECT_EQ(TMFtpListingCache::DefaultDirectory(), QStringLiteral("/tmp/some cache/siteward/ftpcache/"));
    // An empty value falls back to .cache under the home folder, as an unset one would.
    qputenv("XDG_CACHE_HOME", "");
    EXPECT_EQ(TMFtpListingCache::DefaultDirectory(), QDir::homePath() + QStringLiteral("/.cache/siteward/ftpcache/"));
    qputenv("XDG_CACHE_HOME", saved);
}

// Gives each test its own temporary root; directory names a folder inside it that does not exist
// yet, so the constructor's creation of it can be observed.
class CacheFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        directory = root.filePath(QStringLiteral("ftpcache")) + u'/';
        names = {QStringLiteral("index.html"), QStringLiteral("with space.txt"), QString::fromUtf8("首页.html")};
        infos.Add(QStringLiteral("-rw-r--r--"), QStringLiteral("2026/12/12 14:51"), QStringLiteral("9"), QString());
        infos.Add(QStringLiteral("-rw-r--r--"), QStringLiteral("2020/01/02 12:00"), QStringLiteral("6"), QString(),
                  QStringLiteral("A description"));
        infos.Add(QStringLiteral("lrwxrwxrwx"), QStringLiteral("01/16/02 11:14 AM"), QStringLiteral("11"),
                  QStringLiteral("-> my file.txt"));
    }

    // Today defaults to the real date; expiry tests pass a fixed one because the cache fixes its
    // today when it is built.
    TMFtpListingCache Cache(QDate today = QDate::currentDate()) const
    {
        return TMFtpListingCache(directory, today);
    }

    // Writes bytes straight to the path Load reads, so malformed files reach Load without going
    // through Save.
    void WriteRaw(const QString &key, const QByteArray &content) const
    {
        QFile file(TMFtpListingCache(directory).PathForKey(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void SetModified(const QString &key, QDate date) const
    {
        QFile file(TMFtpListingCache(directory).PathForKey(key));
        // ReadWrite rather than WriteOnly, since WriteOnly would truncate the file; setFileTime
        // needs the file open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime));
    }

    static void ExpectSameRows(const QStringList &names, const TMFtpFileInfoList &infos,
                               const QStringList &expectedNames, const TMFtpFileInfoList &expectedInfos)
    {
        ASSERT_EQ(names, expectedNames);
        ASSERT_EQ(infos.Count(), expectedInfos.Count());
        for (int row = 0; row < infos.Count(); ++row) {
            // Walks every column from attributes to description row by row, so a cell lost or
            // moved in the file is reported with its row and column.
            for (int column = ficAttributes; column <= ficDescription; ++column)
                EXPECT_EQ(infos.Cell(row, column), expectedInfos.Cell(row, column)) << row << "/" << column;
        }
    }

    QTemporaryDir root;
    QString directory;
    QStringList names;
    TMFtpFileInfoList infos;
    // A key with the files suffix; raw-file tests only need Save and Load to agree on its path.
    const QString key = QStringLiteral("host(u)-/www/.cachef");
};

TEST_F(CacheFiles, ConstructorCreatesTheDirectory)
{
    // The folder must not exist before the cache is built.
    EXPECT_FALSE(QDir(directory).exists());
    const TMFtpListingCache cache = Cache();
    EXPECT_TRUE(QDir(directory).exists());
    EXPECT_EQ(cache.Directory(), directory);
}

TEST_F(CacheFiles, RoundTripKeepsEveryCell)
{
    ASSERT_TRUE(Cache().Save(key, names, infos));

    QFile file(Cache().PathForKey(key));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The file holds the entry count, then six lines per entry in the order name, attributes,
    // date, size, link, description; the final newline adds one empty piece after split, so three
    // entries give 1 + 18 + 1 = 20.
    ASSERT_EQ(lines.size(), 1 + 3 * 6 + 1); // count, six lines per entry, final line break
    EXPECT_EQ(lines.at(0), "3");
    EXPECT_EQ(lines.at(1), "index.html");
    EXPECT_EQ(lines.at(2), "-rw-r--r--");
    EXPECT_EQ(lines.at(3), "2026/12/12 14:51");
    EXPECT_EQ(lines.at(4), "9");
    EXPECT_EQ(lines.at(5), "");
    EXPECT_EQ(lines.at(6), "");
    EXPECT_EQ(lines.at(12), "A description");

    // Pre-filled outputs show that Load replaces their contents rather than appending; seven days
    // of expiry pass because the file was just written today.
    QStringList loadedNames = {QStringLiteral("stale")};
    TMFtpFileInfoList loadedInfos;
    loadedInfos.Add(QStringLiteral("stale"), QString(), QString(), QString());
    ASSERT_TRUE(Cache().Load(key, loadedNames, loadedInfos, 7));
    ExpectSameRows(loadedNames, loadedInfos, names, infos);
}

TEST_F(CacheFiles, LineBreaksInValuesDoNotShiftTheFile)
{
    // Save replaces each CR and LF inside a value with a space, so every cell stays on one line
    // and the six-line stride holds; the next row's link loading intact shows nothing shifted.
    infos.SetCell(1, ficDescription, QStringLiteral("two\r\nlines"));
    ASSERT_TRUE(Cache().Save(key, names, infos));
    QStringList loadedNames;
    TMFtpFileInfoList loadedInfos;
    ASSERT_TRUE(Cache().Load(key, loadedNames, loadedInfos, 0));
    EXPECT_EQ(loadedNames, names);
    EXPECT_EQ(loadedInfos.Cell(1, ficDescription), QStringLiteral("two  lines"));
    EXPECT_EQ(loadedInfos.Cell(2, ficLink), QStringLiteral("-> my file.txt"));
}

TEST_F(CacheFiles, MissingDetailRowsAreSavedEmpty)
{
    // Fewer detail rows than names: Save writes empty cells for the missing rows, and Load still
    // gives one row per name.
    TMFtpFileInfoList shortInfos;
    shortInfos.Add(QStringLiteral("d"), QString(), QStringLiteral("0"), QString());
    ASSERT_TRUE(Cache().Save(key, names, shortInfos));
    QStringList loadedNames;
    TMFtpFileInfoList loadedInfos;
    ASSERT_TRUE(Cache().Load(key, loadedNames, loadedInfos, 0));
    EXPECT_EQ(loadedNames, names);
    EXPECT_EQ(loadedInfos.Count(), 3);
    EXPECT_EQ(loadedInfos.Cell(2, ficAttributes), QString());
}

TEST_F(CacheFiles, RewriteReplacesTheWholeFileAndLeavesNoTemporaries)
{
    ASSERT_TRUE(Cache().Save(key, names, infos));
    ASSERT_TRUE(Cache().Save(key, {QStringLiteral("only")}, TMFtpFileInfoList()));
    QStringList loadedNames;
    TMFtpFileInfoList loadedInfos;
    ASSERT_TRUE(Cache().Load(key, loadedNames, loadedInfos, 0));
    EXPECT_EQ(loadedNames, QStringList{QStringLiteral("only")});
    // Hidden files are listed too, so a temporary left beside the cache file would show up here.
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden),
              QStringList{TMFtpListingCache::FileNameForKey(key)});
}

TEST_F(CacheFiles, SaveAfterTheDirectoryVanishedRecreatesIt)
{
    const TMFtpListingCache cache = Cache();
    ASSERT_TRUE(QDir(directory).removeRecursively());
    // The save fails because the folder is gone, yet it recreates the folder, so the next save
    // succeeds.
    EXPECT_FALSE(cache.Save(key, names, infos));
    EXPECT_TRUE(QDir(directory).exists());
    EXPECT_TRUE(cache.Save(key, names, infos));
}

TEST_F(CacheFiles, DamagedFilesAreNotLoaded)
{
    // Each must make Load fail: no count, a count that is not a number, negative or overflowing, a
    // count larger than the entries present, an empty name, a dot-dot name or one with a slash, a
    // control character in a name, and an entry cut short.
    const QByteArray bad[] = {
        "",
        "abc\n",
        "-1\n",
        "2\nonly.txt\na\nb\nc\nd\ne\n",
        "99999999999999999999\n",
        "1\n\na\nb\nc\nd\ne\n",
        "1\n..\na\nb\nc\nd\ne\n",
        "1\n../../etc/passwd\na\nb\nc\nd\ne\n",
        "1\nsub/file\na\nb\nc\nd\ne\n",
        "1\nbell\x07\na\nb\nc\nd\ne\n",
        "1\nname\na\nb\n",
    };
    for (const QByteArray &content : bad) {
        SCOPED_TRACE(content.toStdString());
        WriteRaw(key, content);
        // Outputs are pre-filled to show that a failed Load leaves them as they were.
        QStringList loadedNames = {QStringLiteral("kept")};
        TMFtpFileInfoList loadedInfos;
        loadedInfos.Add(QStringLiteral("kept"), QString(), QString(), QString());
        EXPECT_FALSE(Cache().Load(key, loadedNames, loadedInfos, 0));
        EXPECT_EQ(loadedNames, QStringList{QStringLiteral("kept")});
        EXPECT_EQ(loadedInfos.Count(), 1);
    }
}

TEST_F(CacheFiles, ToleratedForms)
{
    // Accepted variations: a zero count gives empty lists, a missing final newline, CR LF line
    // ends, blanks around the count, and extra lines after the last entry.
    const std::pair<QByteArray, QStringList> good[] = {
        {"0\n", {}},
        {"1\nname\na\nb\nc\nd\ne", {QStringLiteral("name")}},         // no final line break
        {"1\r\nname\r\na\r\nb\r\nc\r\nd\r\ne\r\n", {QStringLiteral("name")}}, // CR LF
        {" 1 \nname\na\nb\nc\nd\ne\nextra\n", {QStringLiteral("name")}},
    };
    for (const auto &[content, expected] : good) {
        SCOPED_TRACE(content.toStdString());
        WriteRaw(key, content);
        QStringList loadedNames = {QStringLiteral("old")};
        TMFtpFileInfoList loadedInfos;
        ASSERT_TRUE(Cache().Load(key, loadedNames, loadedInfos, 0));
        EXPECT_EQ(loadedNames, expected);
        // The five detail lines a to e fill attributes through description in order.
        if (!expected.isEmpty()) {
            EXPECT_EQ(loadedInfos.Cell(0, ficAttributes), QStringLiteral("a"));
            EXPECT_EQ(loadedInfos.Cell(0, ficDescription), QStringLiteral("e"));
        }
    }
}

TEST_F(CacheFiles, MissingFileIsNotLoaded)
{
    QStringList loadedNames;
    TMFtpFileInfoList loadedInfos;
    EXPECT_FALSE(Cache().Load(key, loadedNames, loadedInfos, 0));
}

struct ExpiryCase
{
    QDate modified;
    int expireDays;
    QDate today;
    bool loaded;
};

TEST_F(CacheFiles, ExpiryByDateNumber)
{
    // A file loads while today's date number stays below the modification date number plus the
    // expiry days; zero or negative days never expire. Date numbers are yyyymmdd, so the sum need
    // not be a real date: 20261201 + 7 = 20261208 is stale on the 8th, and 20251231 + 1 = 20251232
    // is already passed by 20260101.
    const ExpiryCase cases[] = {
        {QDate(2026, 12, 12), 7, QDate(2026, 12, 12), true},
        {QDate(2026, 12, 1), 7, QDate(2026, 12, 7), true},
        {QDate(2026, 12, 1), 7, QDate(2026, 12, 8), false},
        // Days are added to the date number: the 30th plus 7 is stale on the 1st.
        {QDate(2026, 11, 30), 7, QDate(2026, 12, 1), false},
        {QDate(2026, 11, 30), 7, QDate(2026, 11, 30), true},
        {QDate(2025, 12, 31), 1, QDate(2026, 1, 1), false},
        {QDate(2000, 1, 1), 0, QDate(2026, 12, 12), true},
        {QDate(2000, 1, 1), -3, QDate(2026, 12, 12), true},
    };
    ASSERT_TRUE(Cache().Save(key, names, infos));
    for (const ExpiryCase &c : cases) {
        SCOPED_TRACE(c.modified.toString(Qt::ISODate).toStdString() + " +" + std::to_string(c.expireDays)
                     + " on " + c.today.toString(Qt::ISODate).toStdString());
        // Each case moves the modification date of the one saved file instead of saving again.
        SetModified(key, c.modified);
        QStringList loadedNames;
        TMFtpFileInfoList loadedInfos;
        EXPECT_EQ(Cache(c.today).Load(key, loadedNames, loadedInfos, c.expireDays), c.loaded);
    }
}

TEST_F(CacheFiles, TodayIsTakenOnce)
{
    // A date number is yyyymmdd, and an invalid date gives 0.
    EXPECT_EQ(TMFtpListingCache::DateNumber(QDate(2026, 3, 4)), 20260304);
    EXPECT_EQ(TMFtpListingCache::DateNumber(QDate()), 0);
    // Today is computed from the date handed to the constructor.
    EXPECT_EQ(Cache(QDate(2026, 12, 31)).Today(), 20261231);
}

TEST_F(CacheFiles, DirectoryLoadsOnlyWhenBothFilesLoad)
{
    const TMFtpListingCache cache = Cache();
    const QStringList dirs = {QStringLiteral("sub")};
    TMFtpFileInfoList dirInfos;
    dirInfos.Add(QStringLiteral("drwxr-xr-x"), QStringLiteral("2026/12/12 14:51"), QStringLiteral("4096"), QString());

    const TMFtpCacheKeys keys = TMFtpListingCache::Keys(QStringLiteral("host"), QStringLiteral("alice"),
                                                        QStringLiteral("/www/"));
    ASSERT_TRUE(cache.Save(keys.Directories, dirs, dirInfos));

    QStringList outDirs = {QStringLiteral("before")}, outFiles = {QStringLiteral("before")};
    TMFtpFileInfoList outDirInfos, outFileInfos;
    // Only the directories file exists here, so the load fails and both output lists keep their
    // earlier contents.
    EXPECT_FALSE(cache.LoadDirectory(QStringLiteral("host"), QStringLiteral("alice"), QStringLiteral("/www/"), 7,
                                     outDirs, outDirInfos, outFiles, outFileInfos));
    EXPECT_EQ(outDirs, QStringList{QStringLiteral("before")});
    EXPECT_EQ(outFiles, QStringList{QStringLiteral("before")});

    ASSERT_TRUE(cache.SaveDirectory(QStringLiteral("host"), QStringLiteral("alice"), QStringLiteral("/www/"),
                                    dirs, dirInfos, names, infos));
    ASSERT_TRUE(cache.LoadDirectory(QStringLiteral("host"), QStringLiteral("alice"), QStringLiteral("/www/"), 7,
                                    outDirs, outDirInfos, outFiles, outFileInfos));
    ExpectSameRows(outDirs, outDirInfos, dirs, dirInfos);
    ExpectSameRows(outFiles, outFileInfos, names, infos);
}

TEST_F(CacheFiles, UsersKeepSeparateCopiesExceptAnonymous)
{
    const TMFtpListingCache cache = Cache();
    const QString server = QStringLiteral("host");
    const QString dir = QStringLiteral("/pub/");
    // The inline lambda builds a one-row detail list with every cell empty to match the single
    // directory name.
    ASSERT_TRUE(cache.SaveDirectory(server, QStringLiteral("alice"), dir, {QStringLiteral("a")},
                                    [] { TMFtpFileInfoList l; l.Add({}, {}, {}, {}); return l; }(),
                                    {}, TMFtpFileInfoList()));
    ASSERT_TRUE(cache.SaveDirectory(server, QStringLiteral("ftp"), dir, {QStringLiteral("anon")},
                                    [] { TMFtpFileInfoList l; l.Add({}, {}, {}, {}); return l; }(),
                                    {}, TMFtpFileInfoList()));

    QStringList d, f;
    TMFtpFileInfoList di, fi;
    // bob has no saved copy, since each named user gets a key of their own.
    EXPECT_FALSE(cache.LoadDirectory(server, QStringLiteral("bob"), dir, 0, d, di, f, fi));
    ASSERT_TRUE(cache.LoadDirectory(server, QStringLiteral("alice"), dir, 0, d, di, f, fi));
    EXPECT_EQ(d, QStringList{QStringLiteral("a")});
    // anonymous reads the copy saved by ftp because both map to the key without a user part; the
    // files list comes back empty as it was saved.
    ASSERT_TRUE(cache.LoadDirectory(server, QStringLiteral("anonymous"), dir, 0, d, di, f, fi));
    EXPECT_EQ(d, QStringList{QStringLiteral("anon")});
    EXPECT_TRUE(f.isEmpty());
}

} // namespace
