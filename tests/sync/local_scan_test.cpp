/*
 * Checks the local directory scan against real files written under a temporary directory: which
 * entries are kept or left out, the icon index and size each node gets, how a second "mirror" base
 * is merged in, what the saved local record holds, how symlinks, pipes and odd names are handled,
 * what LocalTreeChanged notices, and the date text of each file. Each test gets a fresh fixture
 * whose site has tmp/own as its local base and "/www" as its remote one. The mirror base is used
 * only after UseMirror has written that site's ini. WithImages flattens a tree so a whole scan can
 * be compared with one list.
 */
#include "platform/ini_file.h"
#include "sync/models/node_icons.h"
#include "platform/program_paths.h"
#include "sync/tree/dir_record.h"
#include "sync/tree/local_scan.h"
#include "tree_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SetUp runs after tmp exists, so both bases are paths inside this test's own temporary directory.
struct LocalScanTest : ::testing::Test
{
    QTemporaryDir tmp;
    QString own, mirror;
    std::unique_ptr<TSiteInfo> site;

    void SetUp() override
    {
        own = tmp.path() + QStringLiteral("/own");
        mirror = tmp.path() + QStringLiteral("/Mirror");
        site = MakeSite(QStringLiteral("scan"), own, QStringLiteral("/www"));
    }
    void Put(const QString &path, const QByteArray &content = "x") { WriteFile(path, content); }
    // The scan finds the mirror base by reading another site's ini, so this writes that ini and
    // then names the site. SiteDir is created first so the ini can be saved into it. The ASSERT
    // only leaves this helper, not the calling test.
    void UseMirror()
    {
        QDir().mkpath(SiteDir());
        TIniFile ini(SiteDir() + QStringLiteral("mirrorsite.ini"));
        ini.WriteString(QStringLiteral("options"), QStringLiteral("localdir"), mirror);
        ASSERT_TRUE(ini.Save());
        site->mirrorsite = QStringLiteral("mirrorsite");
    }
};

// Gives one "path image size" string per node in walk order. For example, a directory reads "img/
// 0 0", with a trailing slash and size 0, while a 5-byte own file reads "index.htm 2 5".
// Mirror-only files show image 10.
QStringList WithImages(const TFileTree &tree)
{
    QStringList out;
    tree.Walk([&](TTreeNode *n, int) {
        out << NodePath(n) + QLatin1Char(' ') + QString::number(NodeImageIndex(n)) + QLatin1Char(' ')
                   + QString::number(n->Data()->Size);
    });
    return out;
}

} // namespace

TEST_F(LocalScanTest, ScansEverythingButSkippedAndFilteredEntries)
{
    Put(own + "/index.htm", "12345");
    Put(own + "/.hidden", "h");
    Put(own + "/img/logo.gif", "gif");
    Put(own + "/img/keep.gif", "k");
    Put(own + "/Images/a.gif", "a");
    Put(own + "/stats/x.htm", "s");
    Put(own + "/_private/p.htm", "p");
    Put(own + "/draft.tmp", "t");
    Put(own + "/old.ldr", "t");
    Put(own + "/old.RDR", "t");
    Put(own + "/notes.bak", "b");
    Put(own + "/imgfile", "f"); // "img/" must not match a file named img...
    // Skip entries match regardless of case ("STATS/" drops stats/), and a trailing slash limits
    // an entry to directories, so "imgfile/" leaves the file imgfile in place. "images/" in the
    // head-directory list drops Images/, and ".bak" filters notes.bak. draft.tmp, old.ldr, old.RDR
    // and _private/ are also expected to be absent, though no rule set here names them.
    site->skiplocalfiles = QStringList{"img/logo.gif", "STATS/", "imgfile/"};
    site->skipheaddir = QStringList{"images/"};
    site->skiphead = true;
    site->filterext = QStringList{".bak"};

    TFileTree tree;
    EXPECT_FALSE(ScanLocalTree(tree, *site));
    EXPECT_EQ(WithImages(tree), (QStringList{".hidden 2 1", "img/ 0 0", "img/keep.gif 2 1", "imgfile 2 1",
                                              "index.htm 2 5"}));
    // NodeAt counts from 0 in walk order: .hidden is 0, img/ is 1 and img/keep.gif is 2. DirPath
    // is the full directory with a trailing slash, and RelPath is the same directory relative to
    // the base.
    const TMyFtpFileInfo *keep = tree.NodeAt(2)->Data();
    EXPECT_EQ(keep->DirPath, own + "/img/");
    EXPECT_EQ(keep->RelPath, QStringLiteral("img/"));
    const QDateTime modified = QFileInfo(own + "/img/keep.gif").lastModified();
    EXPECT_EQ(keep->DateText, modified.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
}

TEST_F(LocalScanTest, MirrorOverlayKeepsOneEntryDescribingTheOwnFile)
{
    Put(mirror + "/shared.htm", "mirror-version");
    Put(mirror + "/lib/common.js", "c");
    Put(mirror + "/lib/only-mirror.css", "m");
    Put(own + "/shared.htm", "own");
    Put(own + "/LIB/extra.js", "e");
    Put(own + "/mine.htm", "mine!");
    UseMirror();

    TFileTree tree;
    EXPECT_TRUE(ScanLocalTree(tree, *site));
    // own LIB/ and mirror lib/ merge into a single directory that keeps the own spelling.
    // shared.htm reports the own size 3, not the mirror's 14.
    EXPECT_EQ(WithImages(tree), (QStringList{"LIB/ 0 0", "LIB/common.js 10 1", "LIB/extra.js 2 1",
                                              "LIB/only-mirror.css 10 1", "mine.htm 2 5", "shared.htm 2 3"}));
    const TTreeNode *shared = tree.NodeAt(5);
    EXPECT_EQ(shared->Data()->DirPath, own + "/");
    // A mirror-only file keeps its mirror directory, in the mirror's spelling, even though it is
    // listed under LIB/.
    const TTreeNode *common = tree.NodeAt(1);
    EXPECT_EQ(common->Data()->DirPath, mirror + "/lib/");

    // The local record names both bases; mirror entries carry "$2/".
    ASSERT_TRUE(SaveDirRecord(tree, tmp.path() + "/scan.ldr", LocalRecordKind, *site));
    const QByteArray record = ReadFile(tmp.path() + "/scan.ldr");
    // The header holds both bases, each prefixed with "#", then the entry count of 6. All lines
    // end in CRLF.
    EXPECT_TRUE(record.startsWith(("#" + own + "/\r\n#" + mirror + "/\r\n6\r\n").toUtf8())) << record.constData();
    // The record line of the mirror file common.js begins with 1, and that of the own file
    // shared.htm begins with 0.
    EXPECT_TRUE(record.contains("1,common.js,0,1,"));
    EXPECT_TRUE(record.contains(",$2/lib/,\r\n"));
    EXPECT_TRUE(record.contains("0,shared.htm,0,3,"));
}

TEST_F(LocalScanTest, LeavesOutLinkLoopsSpecialFilesAndUnsafeNames)
{
    Put(own + "/a/page.htm");
    // The "up" link points back at its own parent. Only one copy of page.htm is expected, so this
    // loop is not followed.
    ASSERT_EQ(::symlink("..", QFile::encodeName(own + "/a/up").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(own + "/dangling").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(own + "/pipe").constData(), 0600), 0);
    Put(own + "/bad\nname.htm");
    Put(own + "/linked/target.htm");
    ASSERT_EQ(::symlink("linked", QFile::encodeName(own + "/alias").constData()), 0);

    TFileTree tree;
    ScanLocalTree(tree, *site);
    // The dangling link, the pipe and the name holding a line feed are all absent. The alias to
    // linked/ is followed, so target.htm appears under both names.
    EXPECT_EQ(Names(tree), (QStringList{"a", "  page.htm", "alias", "  target.htm", "linked", "  target.htm"}));
}

TEST_F(LocalScanTest, AMirrorSiteWithoutADirectoryLeavesTheOwnTree)
{
    Put(own + "/index.htm", "i");
    // No ini exists for this site name, so the scan keeps only the own tree and reports false.
    site->mirrorsite = QStringLiteral("no-such-site");
    TFileTree tree;
    EXPECT_FALSE(ScanLocalTree(tree, *site));
    EXPECT_EQ(WithImages(tree), QStringList{"index.htm 2 1"});
}

TEST_F(LocalScanTest, EmptyOrMissingBaseGivesAnEmptyTree)
{
    TFileTree tree;
    // Both calls reuse one tree, and each is expected to leave it empty: first with no base at
    // all, then with a base that does not exist.
    site->localdir.clear();
    ScanLocalTree(tree, *site);
    EXPECT_TRUE(tree.IsEmpty());
    site->localdir = tmp.path() + "/missing";
    ScanLocalTree(tree, *site);
    EXPECT_TRUE(tree.IsEmpty());
}

TEST_F(LocalScanTest, LocalTreeChangedSeesNamesAndSizesNotDates)
{
    Put(own + "/a.htm", "aaa");
    Put(own + "/d/b.htm", "b");
    TFileTree tree;
    ScanLocalTree(tree, *site);
    // Right after a scan, the tree matches the disk, so no change is reported.
    EXPECT_FALSE(LocalTreeChanged(tree, *site));

    QFile f(own + "/a.htm");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_FALSE(LocalTreeChanged(tree, *site)) << "dates do not count";

    // "aaa" becomes "aaaa", so the size goes from 3 to 4.
    Put(own + "/a.htm", "aaaa");
    EXPECT_TRUE(LocalTreeChanged(tree, *site)) << "size";
    // Each check is preceded by a rescan, so only the one change made after it is seen.
    ScanLocalTree(tree, *site);
    ASSERT_TRUE(QFile::rename(own + "/d/b.htm", own + "/d/c.htm"));
    EXPECT_TRUE(LocalTreeChanged(tree, *site)) << "name";
    ScanLocalTree(tree, *site);
    Put(own + "/d/new.htm");
    EXPECT_TRUE(LocalTreeChanged(tree, *site)) << "count";
}

// The date text of a scanned file is "yyyy/MM/dd HH:mm" in local time, as
// Qt would write it, for dates far apart (before 1970, past 2038, single
// digits in every field).
TEST_F(LocalScanTest, DateTextOfEveryShapeOfDate)
{
    const QList<QDateTime> dates{
        QDateTime(QDate(2001, 2, 3), QTime(4, 5)),      QDateTime(QDate(1999, 12, 31), QTime(23, 59)),
        QDateTime(QDate(2040, 7, 9), QTime(0, 0)),      QDateTime(QDate(1950, 6, 15), QTime(12, 30)),
        QDateTime(QDate(2026, 10, 10), QTime(10, 10)),  QDateTime(QDate(1971, 1, 1), QTime(9, 1))};
    for (int i = 0; i < dates.size(); ++i) {
        const QString path = own + QStringLiteral("/f%1.htm").arg(i);
        Put(path);
        // Both the access time and the modification time get the same whole-second value. Dates
        // before 1970 give negative seconds, which the test relies on being stored.
        const struct timespec times[2] = {{dates[i].toSecsSinceEpoch(), 0}, {dates[i].toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    TFileTree tree;
    ScanLocalTree(tree, *site);
    ASSERT_EQ(tree.Count(), dates.size());
    for (int i = 0; i < dates.size(); ++i) {
        // The names f0 to f5 sort in the same order as i, and there are no directories, so node i
        // is file i. This would not hold with f10 or more.
        const TMyFtpFileInfo *info = tree.NodeAt(i)->Data();
        EXPECT_EQ(info->DateText, dates[i].toString(QStringLiteral("yyyy/MM/dd HH:mm"))) << info->FileName.toStdString();
    }
}
