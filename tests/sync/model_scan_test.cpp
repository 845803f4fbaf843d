// Item models over the local tree and the upload list, driven through
// scans, rescans, a compare and list loads.

#include "model_support.h"
#include "settings/site_info.h"
#include "sync/compare/compare.h"
#include "sync/jobs/job_list_file.h"
#include "sync/models/node_icons.h"
#include "sync/tree/local_scan.h"
#include "tree_fixture.h"

#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Members are initialized in declaration order, which must stay tmp, own, site, since own reads
// tmp.path() and site reads own. Here own ends with a slash, so Put takes a relative path.
struct ModelScanTest : ::testing::Test
{
    QTemporaryDir tmp;
    QString own = tmp.path() + QStringLiteral("/own/");
    std::unique_ptr<TSiteInfo> site = MakeSite(QStringLiteral("models"), own, QStringLiteral("/www"));

    void Put(const QString &rel, const QByteArray &content = "x") { WriteFile(own + rel, content); }
    // A directory is removed with everything below it, while anything else is removed as a single
    // file.
    void Drop(const QString &rel)
    {
        const QString path = own + rel;
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    // Path and size of every node, as a fresh scan of the disk gives them.
    QStringList Fresh() const
    {
        // A separate tree is built straight from disk, to serve as the reference for what a rescan
        // of the shared tree must reach.
        TFileTree fresh;
        BuildLocalTree(fresh, *site);
        return Listing(fresh);
    }
    static QStringList Listing(const TFileTree &tree)
    {
        QStringList out;
        tree.Walk([&](TTreeNode *n, int) { out << NodePath(n) + QLatin1Char(' ') + QString::number(n->Data()->Size); });
        return out;
    }
};

} // namespace

TEST_F(ModelScanTest, ARescanUpdatesTheTreeInPlace)
{
    Put("a.htm", "a");
    Put("b.htm", "b");
    Put("d/x.htm", "x");
    Put("d/y.htm", "y");
    Put("gone/z.htm", "z");
    Put("same/s.htm", "s");
    TFileTree tree;
    TCheckedTreeModel checked(tree);
    TFileTreeModel &model = checked.Model;
    TNotices first;
    {
        // The braces bound the counting token to this one scan.
        const TListenerToken counting = CountNotices(tree, first);
        ScanLocalTree(tree, *site);
    }
    // A first scan is one insertion at the root, whole subtrees and all.
    EXPECT_EQ(first.Inserts, 1);
    EXPECT_EQ(first.Total(), 1);
    // The five root rows are a.htm, b.htm, d, gone and same.
    ASSERT_EQ(model.rowCount(), 5);

    TTreeNode *a = tree.FindChild(nullptr, "a.htm");
    TTreeNode *d = tree.FindChild(nullptr, "d");
    TTreeNode *s = tree.FindChild(tree.FindChild(nullptr, "same"), "s.htm");
    const QPersistentModelIndex aIndex(IndexAt(model, "a.htm"));
    const QPersistentModelIndex dIndex(IndexAt(model, "d"));
    const QPersistentModelIndex sIndex(IndexAt(model, "same/s.htm"));
    const QPersistentModelIndex zIndex(IndexAt(model, "gone/z.htm"));
    const QPersistentModelIndex yIndex(IndexAt(model, "d/y.htm"));
    ASSERT_TRUE(zIndex.isValid() && yIndex.isValid());

    // Nothing changed on disk: nothing is announced.
    TNotices idle;
    {
        const TListenerToken counting = CountNotices(tree, idle);
        ScanLocalTree(tree, *site);
    }
    EXPECT_EQ(idle.Total(), 0);

    Put("a.htm", "longer");
    Drop("gone");
    Drop("d/y.htm");
    Put("d/w.htm", "w");
    Put("c.htm", "c");
    Put("new/n.htm", "n");
    TNotices second;
    {
        const TListenerToken counting = CountNotices(tree, second);
        ScanLocalTree(tree, *site);
    }
    // The rescanned tree must list the same paths and sizes that a scan into an empty tree gives.
    EXPECT_EQ(Listing(tree), Fresh());
    // The nodes that stayed are the same nodes, and their indexes survive.
    EXPECT_EQ(tree.FindChild(nullptr, "a.htm"), a);
    EXPECT_EQ(tree.FindChild(nullptr, "d"), d);
    EXPECT_EQ(tree.FindChild(tree.FindChild(nullptr, "same"), "s.htm"), s);
    EXPECT_EQ(model.Node(aIndex), a);
    EXPECT_EQ(model.Node(dIndex), d);
    EXPECT_EQ(model.Node(sIndex), s);
    // a.htm still sorts first, and its size column reads 6, the length of "longer".
    EXPECT_EQ(aIndex.row(), 0);
    EXPECT_EQ(aIndex.sibling(aIndex.row(), TFileTreeModel::ColumnSize).data().toLongLong(), 6);
    // Indexes of removed nodes become invalid rather than pointing elsewhere.
    EXPECT_FALSE(zIndex.isValid());
    EXPECT_FALSE(yIndex.isValid());
    // Removed: gone/ and d/y.htm; inserted: c.htm and new/ at the root (two
    // runs) and d/w.htm.
    EXPECT_EQ(second.Removes, 2);
    EXPECT_EQ(second.RemovedRows, 2);
    EXPECT_EQ(second.Inserts, 3);
    EXPECT_EQ(second.InsertedRows, 3);
    EXPECT_GE(second.Changes, 1); // a.htm, and directories whose date moved
    // A rescan edits rows in place; it never resets the model or changes its layout.
    EXPECT_EQ(second.Resets + second.Layouts, 0);
}

TEST_F(ModelScanTest, AnEntryThatChangesKindIsReplaced)
{
    Put("page", "file first");
    Put("keep.htm");
    TFileTree tree;
    TCheckedTreeModel checked(tree);
    ScanLocalTree(tree, *site);
    TTreeNode *keep = tree.FindChild(nullptr, "keep.htm");
    Drop("page");
    // The same name now belongs to a directory, so the file node must be replaced, while keep.htm
    // stays the same node.
    Put("page/inner.htm", "now a directory");
    ScanLocalTree(tree, *site);
    EXPECT_EQ(Listing(tree), Fresh());
    EXPECT_TRUE(tree.FindChild(nullptr, "page")->IsDirectory());
    EXPECT_EQ(tree.FindChild(nullptr, "keep.htm"), keep);
}

TEST_F(ModelScanTest, ACompareMarksAndQueuesInRanges)
{
    Put("index.htm", "new text");
    Put("img/a.gif", "a");
    Put("img/b.gif", "b");
    Put("docs/new.htm", "n");
    TFileTree local;
    TFileTree remote;
    TJobList jobs;
    TCheckedTreeModel localModel(local);
    TCheckedTreeModel remoteModel(remote);
    TCheckedJobModel jobModel(jobs);
    ScanLocalTree(local, *site);
    BuildTree(remote, "/www/", {{"img/"}, {"img/a.gif", 1}, {"img/b.gif", 9}, {"index.htm", 1}, {"old/"},
                                {"old/x.htm", 1}, {"old/y.htm", 1}});
    // With neverdel false, remote-only entries are queued for deletion.
    site->comparetype = 1;
    site->neverdel = false;
    // The site's record file is removed before and after each compare, so every run starts without
    // one.
    QFile::remove(site->LdrFileName());
    TNotices localNotes;
    TNotices remoteNotes;
    TNotices jobNotes;
    {
        const TListenerToken l = CountNotices(local, localNotes);
        const TListenerToken r = CountNotices(remote, remoteNotes);
        const TListenerToken j = CountNotices(jobs, jobNotes);
        CompareUp(*site, local, remote, jobs);
    }
    QFile::remove(site->LdrFileName());
    // Uploads: index.htm, img/b.gif, docs/, docs/new.htm; deletes: old/ and
    // its two files. Deletes arrive as one range at the top, uploads as one
    // at the end.
    EXPECT_EQ(jobs.Count(), 7);
    EXPECT_EQ(jobNotes.Inserts, 2);
    EXPECT_EQ(jobModel.Model.rowCount(), 7);
    // Marks: one change per directory that holds marked nodes.
    EXPECT_EQ(localNotes.Changes, 3); // root, img, docs
    EXPECT_EQ(remoteNotes.Changes, 3); // root, img, old
    const QModelIndex b = IndexAt(remoteModel.Model, "img/b.gif");
    // The expected mark values are compared as plain numbers.
    EXPECT_EQ(b.data(TFileTreeModel::MarkImageRole).toInt(), 3);
    EXPECT_EQ(IndexAt(localModel.Model, "img/b.gif").data(TFileTreeModel::MarkImageRole).toInt(), 4);
    EXPECT_EQ(IndexAt(remoteModel.Model, "old").data(TFileTreeModel::MarkImageRole).toInt(), 6);
    EXPECT_EQ(IndexAt(localModel.Model, "img/a.gif").data(TFileTreeModel::MarkImageRole).toInt(), 7);

    // A second compare meets the queued jobs: no new rows, marks unchanged.
    TNotices again;
    {
        const TListenerToken j = CountNotices(jobs, again);
        CompareUp(*site, local, remote, jobs);
    }
    QFile::remove(site->LdrFileName());
    // A second compare is expected to insert no rows and leave the job count at 7.
    EXPECT_EQ(again.Inserts, 0);
    EXPECT_EQ(jobs.Count(), 7);
}

namespace {

// Builds count CRLF-ended job lines numbered from 1. Every %1 in a line takes the same number, so
// i = 0 gives "1=0,7,f1.htm,1,0%,/loc/f1.htm,/www/f1.htm".
QByteArray JobLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QStringLiteral("%1=0,7,f%1.htm,%1,0%,/loc/f%1.htm,/www/f%1.htm\r\n").arg(i + 1).toUtf8();
    return bytes;
}

} // namespace

TEST_F(ModelScanTest, AListLoadIsOneInsertion)
{
    const QString lst = tmp.path() + QStringLiteral("/big.lst");
    {
        QFile out(lst);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(JobLines(100000));
    }
    TJobList jobs;
    TNotices notes;
    const TListenerToken counting = CountNotices(jobs, notes);
    LoadJobList(jobs, lst);
    ASSERT_EQ(jobs.Count(), 100000);
    EXPECT_EQ(notes.Inserts, 1);
    EXPECT_EQ(notes.InsertedRows, 100000);
    EXPECT_EQ(notes.Total(), 1);

    // Every other row goes: one range per run of adjacent rows, all rows at once.
    TNotices removal;
    const TListenerToken removing = CountNotices(jobs, removal);
    // Rows stay in file order, so the matching captions form runs: f1, f10–f19, f100–f199 and so
    // on. Each run is reported as one range, which makes the row count exceed the range count.
    jobs.RemoveIf([](const TUploadJob &job) { return job.Caption.startsWith(QLatin1String("f1")); });
    EXPECT_EQ(removal.Inserts, 0);
    EXPECT_GT(removal.RemovedRows, removal.Removes); // runs, not rows
    // Loading again replaces the list: one reset, then one insertion.
    TNotices reload;
    const TListenerToken reloading = CountNotices(jobs, reload);
    // Loading into a list that already holds rows clears it first.
    LoadJobList(jobs, lst);
    EXPECT_EQ(reload.Resets, 1);
    EXPECT_EQ(reload.Inserts, 1);
}

TEST_F(ModelScanTest, TheJobModelFollowsLoadsRelinksAndRemovals)
{
    Put("f1.htm", "12345");
    Put("f2.htm", "1");
    const QString lst = tmp.path() + QStringLiteral("/small.lst");
    {
        QFile out(lst);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // "/loc/" is replaced by own, which ends in a slash, so each local path becomes own +
        // "fN.htm". Only f1.htm and f2.htm exist on disk.
        out.write(JobLines(40).replace("/loc/", own.toUtf8()));
    }
    TFileTree local;
    TFileTree remote;
    TJobList jobs;
    TCheckedJobModel checked(jobs);
    ScanLocalTree(local, *site);
    LoadJobList(jobs, lst);
    EXPECT_EQ(checked.Model.rowCount(), 40);
    TNotices notes;
    const TListenerToken counting = CountNotices(jobs, notes);
    RelinkJobs(jobs, *site, local, remote);
    // Row 0 now shows "5", read from the 5-byte f1.htm.
    EXPECT_EQ(notes.Changes, 2); // the sizes of f1.htm and f2.htm, read again from the disk
    EXPECT_EQ(checked.Model.index(0, TJobListModel::ColumnSize).data().toString(), QStringLiteral("5"));
    EXPECT_EQ(jobs.At(0)->LocalNode, local.FindChild(nullptr, "f1.htm"));
    // Captions ending in "0.htm" are f10, f20, f30 and f40, so 40 rows become 36.
    jobs.RemoveIf([](const TUploadJob &job) { return job.Caption.endsWith(QLatin1String("0.htm")); });
    EXPECT_EQ(checked.Model.rowCount(), 36);
    jobs.Remove(jobs.At(3));
    jobs.Clear();
    EXPECT_EQ(checked.Model.rowCount(), 0);
}

TEST(Listeners, ATokenDetachesItsListenerEvenWhileCalled)
{
    TJobList jobs;
    int firstCalls = 0;
    int secondCalls = 0;
    TListenerToken second;
    TJobListEvents detaching;
    // The first listener drops the second one the first time it is called.
    detaching.Inserted = [&](TJobList &, int, int) {
        ++firstCalls;
        second.Reset();
    };
    TListenerToken first = jobs.Listen(detaching);
    TJobListEvents counting;
    counting.Inserted = [&](TJobList &, int, int) { ++secondCalls; };
    second = jobs.Listen(counting);
    jobs.Append(std::make_unique<TUploadJob>(), "/l/a", "/r/a");
    jobs.Append(std::make_unique<TUploadJob>(), "/l/b", "/r/b");
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
    first.Reset();
    jobs.Append(std::make_unique<TUploadJob>(), "/l/c", "/r/c");
    EXPECT_EQ(firstCalls, 2);

    // A token may outlive what it listened to.
    auto list = std::make_unique<TJobList>();
    // The list is destroyed before the token is reset, and Reset must not touch the destroyed
    // list.
    TListenerToken late = list->Listen(counting);
    list.reset();
    late.Reset();
}

TEST(PathIndex, FollowsNodesThatComeAndGo)
{
    TFileTree tree;
    BuildTree(tree, "/w/", {{"d/"}, {"d/x.htm", 1}, {"y.htm", 2}});
    TTreeNode *x = tree.FindByPath("/w/d/x.htm");
    ASSERT_NE(x, nullptr);
    // If no path matches exactly, the lookup ignores case.
    EXPECT_EQ(tree.FindByPath("/W/D/X.HTM"), x); // without regard to case when not exact
    auto info = std::make_unique<TMyFtpFileInfo>();
    info->FileName = "z.htm";
    info->DirPath = "/w/d/";
    // A node added later is found by path as well.
    TTreeNode *z = tree.AddSorted(tree.FindChild(nullptr, "d"), std::move(info));
    EXPECT_EQ(tree.FindByPath("/w/d/z.htm"), z);
    tree.Remove(tree.FindChild(nullptr, "d"));
    EXPECT_EQ(tree.FindByPath("/w/d/x.htm"), nullptr);
    EXPECT_EQ(tree.FindByPath("/w/d/z.htm"), nullptr);
    EXPECT_EQ(tree.FindByPath("/w/D/Z.htm"), nullptr);
    EXPECT_NE(tree.FindByPath("/w/y.htm"), nullptr);
}

TEST(TreeModel, FollowsASortThroughPersistentIndexes)
{
    TFileTree tree;
    TCheckedTreeModel checked(tree);
    for (const char *name : {"c.htm", "a.htm", "b.htm"}) {
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = QString::fromLatin1(name);
        // Add does not sort, so the rows stay in insertion order, c.htm, a.htm, b.htm.
        tree.Add(nullptr, std::move(info));
    }
    const QPersistentModelIndex c(checked.Model.index(0, 0));
    tree.Sort();
    // After the sort, c.htm moves from row 0 to row 2, and its persistent index follows it.
    EXPECT_EQ(c.row(), 2);
    EXPECT_EQ(c.data().toString(), QStringLiteral("c.htm"));
    tree.Clear();
    EXPECT_FALSE(c.isValid());
}
