/*
 * Tests saving and loading directory records. A record is a text file with one "#" line per base
 * directory, a count, one comma-separated line per node, and a final "ok". Each node line holds
 * its level, name, directory flag, size, date text, and directory path written as "$n" plus a
 * relative part. Trees are built, saved with SaveDirRecord and compared byte for byte, then read
 * back with LoadDirRecord. Other tests cover rejected inputs, relocation through the header line,
 * mirror entries under the second base, placement of single lines by ParseRecordLine, and header
 * matching.
 */
#include "platform/ini_file.h"
#include "sync/models/node_icons.h"
#include "platform/program_paths.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory. file() builds a path inside it.
struct RecordTest : ::testing::Test
{
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
};

} // namespace

TEST_F(RecordTest, LocalRecordHasTheExactFormat)
{
    // The arguments are the site name, its local path and its server path. The local record's
    // header is the local path; the server record's header is the server path.
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/web/site"), QStringLiteral("/www"));
    TFileTree tree;
    BuildTree(tree, site->LocalPath(), {{"img/"}, {"img/logo.gif", 2048, "2003/05/01 10:22"}});
    ASSERT_TRUE(SaveDirRecord(tree, file("s.ldr"), LocalRecordKind, *site));
    // A directory line has flag 1, size 0 and an empty date. logo.gif is at level 1 and its path
    // is "$1/img/", which is the header base plus "img/".
    EXPECT_EQ(ReadFile(file("s.ldr")), QByteArray("#/web/site/\r\n2\r\n"
                                                  "0,img,1,0,,$1/,\r\n"
                                                  "1,logo.gif,0,2048,2003/05/01 10:22,$1/img/,\r\n"
                                                  "ok\r\n"));
    ASSERT_TRUE(SaveDirRecord(tree, file("s.rdr"), RemoteRecordKind, *site));
    EXPECT_TRUE(ReadFile(file("s.rdr")).startsWith("#/www/\r\n2\r\n"));

    // Only a line with a "," in a field is marked and escaped.
    TFileTree commas;
    // A name holding a comma makes its line start with "~". In such a line a comma becomes "%2C"
    // and a percent sign becomes "%25". For example "100%, sure.htm" becomes "100%25%2C sure.htm",
    // and the directory path "a,b/" is escaped the same way.
    BuildTree(commas, site->LocalPath(), {{"a,b/"}, {"a,b/100%, sure.htm", 7, "2003/05/01 10:22"}});
    ASSERT_TRUE(SaveDirRecord(commas, file("c.ldr"), LocalRecordKind, *site));
    EXPECT_EQ(ReadFile(file("c.ldr")), QByteArray("#/web/site/\r\n2\r\n"
                                                  "~0,a%2Cb,1,0,,$1/,\r\n"
                                                  "~1,100%25%2C sure.htm,0,7,2003/05/01 10:22,$1/a%2Cb/,\r\n"
                                                  "ok\r\n"));
    // Only s.ldr, s.rdr and c.ldr remain in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file stays behind";
}

TEST_F(RecordTest, RoundTripKeepsShapeAndRelocatesByTheHeader)
{
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/web/site"), QStringLiteral("/www"));
    TFileTree tree;
    // The tree has a size above 32 bits, names with commas, and a name containing "$1". Each of
    // these must come back unchanged.
    BuildTree(tree, QStringLiteral("/www/"),
              {{"a/"}, {"a/b/"}, {"a/b/deep.txt", 7, "1998/01/05 12:00"}, {"a/x y.htm", 11, "Jan 5"},
               {"top.gif", 3000000000LL, "2020/02/02 02:02"}, {"z/"}, {"with,comma/"},
               {"with,comma/a,b,$1.htm", 5, "2001/01/01 01:01"}, {"with,comma/plain", 6}});
    ASSERT_TRUE(SaveDirRecord(tree, file("s.rdr"), RemoteRecordKind, *site));

    TFileTree loaded;
    ASSERT_TRUE(LoadDirRecord(loaded, file("s.rdr"), *site));
    EXPECT_EQ(Describe(loaded), Describe(tree));

    // Moving the root: edit the "#" line and every entry follows.
    QByteArray data = ReadFile(file("s.rdr"));
    // Only the header is edited. Every loaded entry's directory path is rebuilt from the new base
    // plus its own relative path.
    data.replace("#/www/", "#/moved/htdocs/");
    WriteFile(file("moved.rdr"), data);
    ASSERT_TRUE(LoadDirRecord(loaded, file("moved.rdr"), *site));
    // Nodes are numbered in tree order: a is 0, b is 1 and deep.txt is 2.
    const TTreeNode *deep = loaded.NodeAt(2);
    EXPECT_EQ(deep->Text(), QStringLiteral("deep.txt"));
    EXPECT_EQ(deep->Data()->DirPath, QStringLiteral("/moved/htdocs/a/b/"));
    EXPECT_EQ(deep->Data()->RelPath, QStringLiteral("a/b/"));
}

TEST_F(RecordTest, IncompleteOrDamagedRecordsAreRejectedWhole)
{
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/l"), QStringLiteral("/r"));
    const struct {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"no final ok", "#/r/\r\n2\r\n0,a,1,0,,$1/,\r\n1,b,0,1,,$1/a/,\r\n"},
        {"cut inside the entries", "#/r/\r\n3\r\n0,a,1,0,,$1/,\r\n"},
        {"last line not exactly ok", "#/r/\r\n1\r\n0,a,0,1,,$1/,\r\nok.\r\n"},
        {"no count", "#/r/\r\nx\r\n0,a,0,1,,$1/,\r\nok\r\n"},
        {"empty file", ""},
        {"a name that leaves the directory", "#/r/\r\n1\r\n0,..,1,0,,$1/,\r\nok\r\n"},
        {"a name with a slash", "#/r/\r\n1\r\n0,a/b,0,1,,$1/,\r\nok\r\n"},
    };
    // Each tree starts with an "old" node. A rejected load must leave the tree empty, neither
    // keeping the old content nor holding a partly read one.
    for (const auto &c : cases) {
        WriteFile(file("bad.rdr"), c.content);
        TFileTree tree;
        BuildTree(tree, QStringLiteral("/r/"), {{"old"}});
        EXPECT_FALSE(LoadDirRecord(tree, file("bad.rdr"), *site)) << c.what;
        EXPECT_TRUE(tree.IsEmpty()) << c.what;
    }

    // A missing record leaves the tree alone.
    TFileTree tree;
    // A missing file also returns false, but unlike a damaged file it leaves the existing node in
    // place.
    BuildTree(tree, QStringLiteral("/r/"), {{"old"}});
    EXPECT_FALSE(LoadDirRecord(tree, file("none.rdr"), *site));
    EXPECT_EQ(tree.Count(), 1);

    // An empty record is complete.
    WriteFile(file("empty.rdr"), "#/r/\r\n0\r\nok\r\n");
    EXPECT_TRUE(LoadDirRecord(tree, file("empty.rdr"), *site));
    EXPECT_TRUE(tree.IsEmpty());
}

TEST_F(RecordTest, ReaderTakesBackslashRecordsLfLinesAndOddLevels)
{
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/l"), QStringLiteral("/r"));
    // One skip entry names a directory in different case ("IMG/") and one names a file.
    site->skipremotefiles = QStringList{QStringLiteral("IMG/"), QStringLiteral("img/skip.gif")};
    // The record uses backslashes in its paths and bare LF line endings. The last entry has an
    // absolute path with no "$1", which is kept exactly as written.
    WriteFile(file("win.ldr"), "#/new/base/\n"
                               "5\n"
                               "0,img,1,0,,$1\\,\n"
                               "1,sub,1,0,,$1\\img\\,\n"
                               "2,a.gif,0,5,2003/05/01 10:22,$1\\img\\sub\\,\n"
                               "1,skip.gif,0,6,,$1\\img\\,\n"
                               "0,plain.htm,0,7,,/elsewhere/,\n"
                               "ok\n");
    TFileTree tree;
    ASSERT_TRUE(LoadDirRecord(tree, file("win.ldr"), *site));
    EXPECT_EQ(Describe(tree), (QStringList{
                                  "0 img 1 0 [] /new/base/ | ",
                                  "1 skip.gif 0 6 [] /new/base/img/ | img/",
                                  "1 sub 1 0 [] /new/base/img/ | img/",
                                  "2 a.gif 0 5 [2003/05/01 10:22] /new/base/img/sub/ | img/sub/",
                                  "0 plain.htm 0 7 [] /elsewhere/ | ",
                              }));
    // Server skip entries mark record entries too (case-blind).
    EXPECT_EQ(NodeImageIndex(tree.Root(0)), ImgSkipDir);
    EXPECT_EQ(NodeImageIndex(tree.Root(0)->Child(0)), ImgSkipFile);
    EXPECT_EQ(NodeImageIndex(tree.Root(0)->Child(1)), ImgDir);
    EXPECT_EQ(NodeImageIndex(tree.Root(1)), ImgFile);
}

TEST_F(RecordTest, ParseRecordLinePlacesByLevel)
{
    TFileTree tree;
    // Only the first base is set, so "$1" resolves to "/b/".
    const TRecordBases bases{QStringLiteral("/b/"), QString()};
    const QSet<QString> none;
    TTreeNode *prev = nullptr;
    QStringList levels;
    // Trace: "e" has level 3 right after "d" at level 0, so it becomes d's child at level 1. "f"
    // at level 1 then becomes e's sibling under d.
    for (const char *line : {"0,a,1,0,,$1/,", "1,b,1,0,,$1/a/,", "2,c,0,1,,$1/a/b/,", "0,d,1,0,,$1/,",
                             "3,e,0,1,,$1/x/,", "1,f,0,1,,$3/q/,"}) {
        prev = ParseRecordLine(tree, QString::fromLatin1(line), prev, bases, none);
        ASSERT_NE(prev, nullptr);
        levels << QString::number(prev->Level());
    }
    // A level more than one deeper becomes a child of the previous node.
    EXPECT_EQ(levels, (QStringList{"0", "1", "2", "0", "1", "1"}));
    EXPECT_EQ(NodePath(prev), QStringLiteral("d/f"));
    // "$3" names no base: the relative path alone.
    EXPECT_EQ(prev->Data()->DirPath, QStringLiteral("q/"));
}

TEST_F(RecordTest, MirrorEntriesCarryTheSecondBase)
{
    // The mirror site's file tells where its local directory is.
    QDir().mkpath(SiteDir());
    // The mirror site's own settings file gives its local directory, which becomes the second base
    // of the record.
    TIniFile ini(SiteDir() + QStringLiteral("shared.ini"));
    ini.WriteString(QStringLiteral("options"), QStringLiteral("localdir"), QStringLiteral("/mirror/dir"));
    ASSERT_TRUE(ini.Save());

    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/own"), QStringLiteral("/r"));
    site->mirrorsite = QStringLiteral("shared");
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/own/"), {{"own.htm", 1}});
    BuildTree(tree, QStringLiteral("/mirror/dir/"), {{"m/"}, {"m/x.gif", 2}}, TEntryOrigin::Mirror);
    ASSERT_TRUE(SaveDirRecord(tree, file("s.ldr"), LocalRecordKind, *site));
    // Two "#" lines, own base first. Mirror entries are written with "$2", and on loading that
    // base turns them back into absolute paths.
    EXPECT_EQ(ReadFile(file("s.ldr")), QByteArray("#/own/\r\n#/mirror/dir/\r\n3\r\n"
                                                  "0,m,1,0,,$2/,\r\n"
                                                  "1,x.gif,0,2,,$2/m/,\r\n"
                                                  "0,own.htm,0,1,,$1/,\r\n"
                                                  "ok\r\n"));
    TFileTree loaded;
    ASSERT_TRUE(LoadDirRecord(loaded, file("s.ldr"), *site));
    // Node 1 is x.gif, whose path comes from the second header. Node 2 is own.htm, under the
    // first.
    EXPECT_EQ(loaded.NodeAt(1)->Data()->DirPath, QStringLiteral("/mirror/dir/m/"));
    EXPECT_EQ(loaded.NodeAt(2)->Data()->DirPath, QStringLiteral("/own/"));
}

TEST_F(RecordTest, HeaderMatchAndFailedWrites)
{
    WriteFile(file("h.rdr"), "#/WWW/Htdocs/\r\n0\r\nok\r\n");
    // The header is compared without regard to case.
    EXPECT_TRUE(RecordHeaderMatches(QStringLiteral("/www/htdocs/"), file("h.rdr")));
    EXPECT_FALSE(RecordHeaderMatches(QStringLiteral("/www/other/"), file("h.rdr")));
    // An empty file, or one whose first line is not a "#" line, never matches, even when the path
    // given equals that first line.
    WriteFile(file("e.rdr"), "");
    EXPECT_FALSE(RecordHeaderMatches(QStringLiteral(""), file("e.rdr")));
    WriteFile(file("n.rdr"), "0\r\nok\r\n");
    EXPECT_FALSE(RecordHeaderMatches(QStringLiteral("0"), file("n.rdr")));
    EXPECT_FALSE(RecordHeaderMatches(QStringLiteral("/www/htdocs/"), file("missing.rdr")));

    // A write that cannot happen reports it and leaves nothing behind.
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/l"), QStringLiteral("/r"));
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/r/"), {{"a", 1}});
    EXPECT_FALSE(SaveDirRecord(tree, file("no/such/dir/s.rdr"), RemoteRecordKind, *site));
}

namespace {

// Adds one entry below parent without sorting, so a case can hold names
// whose order would otherwise depend on the collation.
TTreeNode *AddEntry(TFileTree &tree, TTreeNode *parent, const QString &name, const QString &rel,
                    qint64 size, const QString &date, bool directory,
                    TEntryOrigin origin = TEntryOrigin::Own)
{
    // DirPath is always "/r/" plus rel, which matches the server path of the sites these cases
    // use.
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = name;
    info->IsDirectory = directory;
    info->Size = size;
    info->DateText = date;
    info->RelPath = rel;
    info->DirPath = QStringLiteral("/r/") + rel;
    return tree.Add(parent, std::move(info), origin);
}

} // namespace

// Every kind of field the writer meets, byte for byte: records are read by
// older versions and by peers, so one changed byte is a fault.
TEST_F(RecordTest, WritesEveryKindOfFieldByteForByte)
{
    auto site = MakeSite(QStringLiteral("s"), QStringLiteral("/l"), QStringLiteral("/r"));
    // Turns UTF-8 literals into QStrings, so text beyond ASCII can be written directly in the
    // cases.
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    const struct {
        const char *what;
        int kind;
        std::function<void(TFileTree &)> build;
        QByteArray entries; // the count and the entry lines
    } cases[] = {
        {"names and dates beyond ASCII", RemoteRecordKind,
         [&](TFileTree &t) {
             // Text beyond ASCII is written as raw UTF-8. The line gets no "~" because it holds no
             // comma.
             TTreeNode *dir = AddEntry(t, nullptr, u("日本"), QString(), 0, QString(), true);
             TTreeNode *sub = AddEntry(t, dir, u("é ü"), u("日本/"), 0, u("5月 3 10:22"), true);
             AddEntry(t, sub, u("😀.gif"), u("日本/é ü/"), 7, u("Jan  5  2024"), false);
         },
         "3\r\n0,日本,1,0,,$1/,\r\n1,é ü,1,0,5月 3 10:22,$1/日本/,\r\n"
         "2,😀.gif,0,7,Jan  5  2024,$1/日本/é ü/,\r\n"},
        {"sizes past 4 GiB and at the ends of the range", RemoteRecordKind,
         [&](TFileTree &t) {
             // Covers 2^32, the largest and smallest 64-bit values, and -1. All are written as
             // plain signed decimals.
             AddEntry(t, nullptr, u("a.iso"), QString(), Q_INT64_C(4294967296), u("2020/02/02 02:02"), false);
             AddEntry(t, nullptr, u("b"), QString(), Q_INT64_C(9223372036854775807), QString(), false);
             AddEntry(t, nullptr, u("c"), QString(), -1, QString(), false);
             AddEntry(t, nullptr, u("d"), QString(), Q_INT64_C(-9223372036854775807) - 1, QString(), false);
             AddEntry(t, nullptr, u("e"), QString(), 10, QString(), false);
         },
         "5\r\n0,a.iso,0,4294967296,2020/02/02 02:02,$1/,\r\n0,b,0,9223372036854775807,,$1/,\r\n"
         "0,c,0,-1,,$1/,\r\n0,d,0,-9223372036854775808,,$1/,\r\n0,e,0,10,,$1/,\r\n"},
        {"levels of two digits", RemoteRecordKind,
         [&](TFileTree &t) {
             TTreeNode *parent = nullptr;
             QString rel;
             // Twelve nested directories give levels 10 and 11, which take two digits. rel grows
             // by one name at each step: "", "a/", "a/b/", and so on.
             for (const char *name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) {
                 parent = AddEntry(t, parent, u(name), rel, 0, QString(), true);
                 rel += u(name) + u("/");
             }
         },
         "12\r\n0,a,1,0,,$1/,\r\n1,b,1,0,,$1/a/,\r\n2,c,1,0,,$1/a/b/,\r\n3,d,1,0,,$1/a/b/c/,\r\n"
         "4,e,1,0,,$1/a/b/c/d/,\r\n5,f,1,0,,$1/a/b/c/d/e/,\r\n6,g,1,0,,$1/a/b/c/d/e/f/,\r\n"
         "7,h,1,0,,$1/a/b/c/d/e/f/g/,\r\n8,i,1,0,,$1/a/b/c/d/e/f/g/h/,\r\n"
         "9,j,1,0,,$1/a/b/c/d/e/f/g/h/i/,\r\n10,k,1,0,,$1/a/b/c/d/e/f/g/h/i/j/,\r\n"
         "11,l,1,0,,$1/a/b/c/d/e/f/g/h/i/j/k/,\r\n"},
        {"empty fields and a node without an entry", RemoteRecordKind,
         [&](TFileTree &t) {
             AddEntry(t, nullptr, QString(), QString(), 0, QString(), false);
             // A node added with no entry is written exactly like an entry whose fields are all
             // empty or zero.
             t.Add(nullptr, nullptr);
         },
         "2\r\n0,,0,0,,$1/,\r\n0,,0,0,,$1/,\r\n"},
        {"own, mirror and skipped entries of a local record", LocalRecordKind,
         [&](TFileTree &t) {
             AddEntry(t, nullptr, u("own"), QString(), 1, QString(), false);
             // In a local record, both mirror and skipped entries are written with "$2".
             AddEntry(t, nullptr, u("mirror"), QString(), 2, QString(), false, TEntryOrigin::Mirror);
             AddEntry(t, nullptr, u("skipped"), QString(), 3, QString(), false, TEntryOrigin::Skipped);
         },
         "3\r\n0,own,0,1,,$1/,\r\n0,mirror,0,2,,$2/,\r\n0,skipped,0,3,,$2/,\r\n"},
        {"skipped entries of a server record", RemoteRecordKind,
         [&](TFileTree &t) {
             // In a server record, a skipped entry keeps "$1".
             AddEntry(t, nullptr, u("skipped"), QString(), 3, QString(), false, TEntryOrigin::Skipped);
         },
         "1\r\n0,skipped,0,3,,$1/,\r\n"},
        {"escaped fields beyond ASCII", RemoteRecordKind,
         [&](TFileTree &t) {
             TTreeNode *dir = AddEntry(t, nullptr, u("ä,ö"), QString(), 0, QString(), true);
             AddEntry(t, dir, u("%ü.htm"), u("ä,ö/"), 1, u("5月 3"), false);
             // The third line is escaped because of the comma in its date text. Its percent sign
             // becomes "%25" only because the line is marked.
             AddEntry(t, dir, u("plain%.htm"), u("ä/"), 2, u("x,y"), false);
         },
         "3\r\n~0,ä%2Cö,1,0,,$1/,\r\n~1,%25ü.htm,0,1,5月 3,$1/ä%2Cö/,\r\n"
         "~1,plain%25.htm,0,2,x%2Cy,$1/ä/,\r\n"},
        {"unpaired surrogates", RemoteRecordKind,
         [&](TFileTree &t) {
             // An unpaired surrogate is written as "?", whether it is in a name or in a relative
             // path.
             AddEntry(t, nullptr, QString(QChar(0xD800)) + u("x"), QString(), 1, QString(), false);
             AddEntry(t, nullptr, u("y") + QChar(0xDC00), QString(QChar(0xDBFF)), 2, QString(), false);
         },
         "2\r\n0,?x,0,1,,$1/,\r\n0,y?,0,2,,$1/?,\r\n"},
    };
    for (const auto &c : cases) {
        TFileTree tree;
        c.build(tree);
        ASSERT_TRUE(SaveDirRecord(tree, file("t.rec"), c.kind, *site)) << c.what;
        // The expected header depends on the kind: a local record starts with the local path
        // "/l/", a server record with "/r/".
        const QByteArray header = c.kind == LocalRecordKind ? "#/l/\r\n" : "#/r/\r\n";
        EXPECT_EQ(ReadFile(file("t.rec")), header + c.entries + "ok\r\n") << c.what;
        // DirRecordBytes must produce the same bytes as the saved file.
        EXPECT_EQ(DirRecordBytes(tree, c.kind, *site), header + c.entries + "ok\r\n") << c.what;
    }
}
