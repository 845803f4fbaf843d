/*
 * Tests AddListingEntries without a server by feeding it hand-made listings: first of the base
 * directory, then of one directory taken from the queue it fills. The test checks which names
 * become nodes, which directories wait to be listed, skip images, parsed sizes and dates, and each
 * node's paths. Listing keeps each name list in step with its info list. The deque plays the
 * lister's queue: its front is the directory whose listing is being added, and the test pops it
 * once that listing is in.
 */
#include "ftp/ftp_file_info_list.h"
#include "sync/models/node_icons.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/remote_listing.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

// Names and infos are added in pairs, so index i of dirs belongs to index i of dirInfos, and the
// same holds for files.
struct Listing
{
    QStringList dirs, files;
    TMFtpFileInfoList dirInfos, fileInfos;
    void Dir(const char *name, const char *link = "")
    {
        dirs << QString::fromUtf8(name);
        // Every directory gets the same permissions, date and size text; link carries the "->
        // target" part that marks the entry as a link.
        dirInfos.Add("drwxr-xr-x", "2003/05/01 10:22", "512", QString::fromUtf8(link));
    }
    void File(const char *name, const char *size, const char *date)
    {
        files << QString::fromUtf8(name);
        fileInfos.Add("-rw-r--r--", date, size, "");
    }
};

} // namespace

TEST(RemoteListing, EntriesPendingDirectoriesAndSkips)
{
    auto site = MakeSite("list", "/l", "/www");
    site->skipremotefiles = QStringList{"Stats/", "img/hidden.gif"};
    // The keys come from the skip patterns; "Stats/" still skips the directory "stats" below, so
    // matching ignores case.
    const QSet<QString> keys = RemoteSkipKeys(site->skipremotefiles);
    TFileTree tree;
    // A nullptr parent puts entries at the top level, as in BuildTree, so the queue starts with
    // the base directory.
    std::deque<TTreeNode *> pending{nullptr};

    Listing base;
    base.Dir("img");
    base.Dir("stats");
    // "." and ".." never become nodes.
    base.Dir(".");
    base.Dir("..");
    // Links to ".", "../.." and the base itself become nodes but are never queued; "elsewhere"
    // points outside the base and is queued.
    base.Dir("loop", "-> .");
    base.Dir("up", "-> ../..");
    base.Dir("abs", "-> /www");
    base.Dir("elsewhere", "-> /srv/data");
    base.File("index.htm", "2048", "2003/05/01 10:22");
    // This name, the one holding CR LF and the empty one are all left out of the tree.
    base.File("../../etc/passwd", "1", "x");
    base.File("evil\r\nDELE x", "1", "x");
    base.File("", "1", "x");
    // A size above 32 bits comes through whole.
    base.File("huge.iso", "5000000000", "2020/01/01 00:00");
    // A size that is not a number gives 0.
    base.File("odd", "n/a", "1/1/80 12:00");
    AddListingEntries(tree, *site, keys, pending.front(), base.dirs, base.dirInfos, base.files, base.fileInfos,
                      pending);
    // Drop the base from the queue, as the lister does once a listing has been added.
    pending.pop_front();

    // The names are not sorted: directories come first in the order given, then the files.
    EXPECT_EQ(Names(tree), (QStringList{"img", "stats", "loop", "up", "abs", "elsewhere", "index.htm", "huge.iso", "odd"}));
    // Directories wait to be listed in the order found, skipped ones too;
    // links back up are shown but never listed.
    QStringList waiting;
    for (TTreeNode *n : pending)
        waiting << n->Text();
    EXPECT_EQ(waiting, (QStringList{"img", "stats", "elsewhere"}));

    // Root 6 is index.htm, because it follows the six directories.
    const TTreeNode *index = tree.Root(6);
    EXPECT_EQ(index->Data()->Size, 2048);
    EXPECT_EQ(index->Data()->DateText, QStringLiteral("2003/05/01 10:22"));
    EXPECT_EQ(index->Data()->DirPath, QStringLiteral("/www/"));
    EXPECT_EQ(index->Data()->RelPath, QString());
    EXPECT_EQ(tree.Root(7)->Data()->Size, 5000000000LL);
    EXPECT_EQ(tree.Root(8)->Data()->Size, 0);
    // The second argument asks for the image of an opened directory.
    EXPECT_EQ(NodeImageIndex(tree.Root(1)), ImgSkipDir);
    EXPECT_EQ(NodeImageIndex(tree.Root(1), true), ImgSkipDirOpen);
    EXPECT_EQ(NodeImageIndex(tree.Root(0)), ImgDir);
    EXPECT_EQ(tree.Root(0)->Mark(), MarkNone);

    // The next listing is of element 0: img.
    Listing img;
    img.File("hidden.gif", "1", "d");
    img.File("shown.gif", "2", "d");
    // The queue's front is now img, the first directory found.
    TTreeNode *imgNode = pending.front();
    // The listed path is the site's remote directory followed by the node's relative path.
    EXPECT_EQ(ListedDirectoryPath(*site, imgNode), QStringLiteral("/www/img/"));
    AddListingEntries(tree, *site, keys, imgNode, img.dirs, img.dirInfos, img.files, img.fileInfos, pending);
    // A skipped file is still added; only its image differs.
    ASSERT_EQ(imgNode->ChildCount(), 2);
    EXPECT_EQ(NodeImageIndex(imgNode->Child(0)), ImgSkipFile);
    EXPECT_EQ(NodeImageIndex(imgNode->Child(1)), ImgFile);
    EXPECT_EQ(imgNode->Child(1)->Data()->DirPath, QStringLiteral("/www/img/"));
    EXPECT_EQ(imgNode->Child(1)->Data()->RelPath, QStringLiteral("img/"));
}
