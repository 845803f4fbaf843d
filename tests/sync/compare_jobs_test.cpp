#include "sync/tree/archive_attribute.h"
#include "sync/compare/compare.h"
#include "tree_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

std::unique_ptr<TUploadJob> NewJob(const char *caption)
{
    auto job = std::make_unique<TUploadJob>();
    job->Caption = QString::fromLatin1(caption);
    return job;
}

} // namespace

TEST(JobList, OrderIndexesAndRemoval)
{
    TJobList jobs;
    int inserted = 0, removed = 0;
    TJobListEvents events;
    events.Inserted = [&](TJobList &, int first, int last) { inserted += last - first + 1; };
    events.AboutToRemove = [&](TJobList &, int first, int last) { removed += last - first + 1; };
    const TListenerToken listening = jobs.Listen(std::move(events));
    TUploadJob *b = jobs.Append(NewJob("b"), "/l/b", "/r/b");
    TUploadJob *a = jobs.Prepend(NewJob("a"), " ", "/r/a");
    TUploadJob *c = jobs.Append(NewJob("c"), "/l/c", "/r/c");
    TUploadJob *a2 = jobs.Prepend(NewJob("a2"), " ", "/r/a");
    EXPECT_EQ(inserted, 4);
    EXPECT_EQ(jobs.IndexOf(a2), 0);
    EXPECT_EQ(jobs.IndexOf(a), 1);
    EXPECT_EQ(jobs.IndexOf(b), 2);
    EXPECT_EQ(jobs.IndexOf(c), 3);
    // The first in list order wins among equal paths.
    EXPECT_EQ(jobs.FindByRemotePath("/r/a"), a2);
    EXPECT_EQ(jobs.FindByLocalPath("/l/b"), b);
    EXPECT_EQ(jobs.FindByLocalPath("/L/B"), nullptr) << "local paths are exact here";
    EXPECT_EQ(jobs.FindByLocalPath(" "), nullptr);

    jobs.SetPaths(b, "/l/b2", "/r/b2");
    EXPECT_EQ(jobs.FindByLocalPath("/l/b"), nullptr);
    EXPECT_EQ(jobs.FindByRemotePath("/r/b2"), b);

    jobs.Remove(a2);
    EXPECT_EQ(jobs.FindByRemotePath("/r/a"), a);
    a->State = JobDone;
    c->State = JobDone;
    jobs.RemoveIf([](const TUploadJob &j) { return j.State == JobDone; });
    ASSERT_EQ(jobs.Count(), 1);
    EXPECT_EQ(jobs.At(0), b);
    EXPECT_EQ(jobs.FindByRemotePath("/r/c"), nullptr);
    EXPECT_EQ(removed, 3);
    jobs.Clear();
    EXPECT_TRUE(jobs.IsEmpty());
    EXPECT_EQ(jobs.FindByRemotePath("/r/b2"), nullptr);
}

TEST(JobList, IndexOfFollowsEveryWayRowsComeAndGo)
{
    // Rows leave from the top, the end and the middle, singly and in runs;
    // after each step every row is found where it is, and jobs not among
    // the rows (held back by a batch, or of another list) nowhere.
    TJobList jobs;
    TJobList other;
    TUploadJob *foreign = other.Append(NewJob("foreign"), "/l/f", "/r/f");
    int serial = 0;
    const auto add = [&](bool top) {
        const QString name = QString::number(serial++);
        return top ? jobs.Prepend(NewJob("p"), "/l/" + name, "/r/" + name)
                   : jobs.Append(NewJob("a"), "/l/" + name, "/r/" + name);
    };
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        for (int row = 0; row < jobs.Count(); ++row)
            ASSERT_EQ(jobs.IndexOf(jobs.At(row)), row);
        EXPECT_EQ(jobs.IndexOf(foreign), -1);
        EXPECT_EQ(jobs.IndexOf(nullptr), -1);
    };
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"appended", [&] { for (int k = 0; k < 6; ++k) add(false); }},
        {"prepended", [&] { for (int k = 0; k < 3; ++k) add(true); }},
        {"top removed", [&] { jobs.RemoveAt(0); }},
        {"end removed", [&] { jobs.RemoveAt(jobs.Count() - 1); }},
        {"middle removed", [&] { jobs.RemoveAt(3); }},
        {"appended after a gap", [&] { add(false); add(false); }},
        {"prepended after a gap", [&] { add(true); }},
        {"run removed", [&] { int k = 0; jobs.RemoveIf([&k](const TUploadJob &) { return (k++ % 3) == 1; }); }},
        {"batch", [&] {
             TUploadJob *held = nullptr;
             {
                 const TJobList::TBatch batch(jobs);
                 add(true);
                 held = add(false);
                 EXPECT_EQ(jobs.IndexOf(held), -1) << "held back";
             }
             EXPECT_EQ(jobs.IndexOf(held), jobs.Count() - 1);
         }},
        {"all but one removed from the top", [&] { while (jobs.Count() > 1) jobs.RemoveAt(0); }},
        {"taken over", [&] {
             TJobList fresh;
             fresh.Append(NewJob("x"), "/l/x", "/r/x");
             fresh.Prepend(NewJob("y"), "/l/y", "/r/y");
             fresh.Append(NewJob("z"), "/l/z", "/r/z");
             fresh.RemoveAt(1);
             jobs.TakeOver(fresh);
             for (int row = 0; row < fresh.Count(); ++row)
                 EXPECT_EQ(jobs.IndexOf(fresh.At(row)), -1) << "the old rows went to fresh";
         }},
        {"appended after a take-over", [&] { add(false); add(true); }},
    };
    for (const auto &[name, step] : steps) {
        step();
        check(name);
    }
}

TEST(JobList, AddJobFieldsAndKinds)
{
    auto site = MakeSite("jobs", "/l", "/www");
    site->ascfileext = QStringList{".php"};
    TFileTree local, remote;
    BuildTree(local, "/l/", {{"d/"}, {"d/INDEX.PHP", 1234}, {"d/pic.gif", 9}, {"readme.TXT", 1}});
    BuildTree(remote, "/www/", {{"d/"}, {"d/old.gif", 77}});
    TJobList jobs;
    TTreeNode *d = local.Root(0);
    EXPECT_NE(jobs.AddJob(*site, &remote, d, nullptr, AddJobUpload), nullptr);
    TUploadJob *php = jobs.AddJob(*site, &remote, d->Child(0), nullptr, AddJobUpload);
    EXPECT_NE(jobs.AddJob(*site, &remote, d->Child(1), nullptr, AddJobUpload), nullptr);
    EXPECT_NE(jobs.AddJob(*site, &remote, local.Root(1), nullptr, AddJobUpload), nullptr);
    TUploadJob *del = jobs.AddJob(*site, &remote, nullptr, remote.Root(0)->Child(0), AddJobDelete);
    EXPECT_EQ(jobs.AddJob(*site, &remote, nullptr, nullptr, AddJobUpload), nullptr);

    ASSERT_NE(php, nullptr);
    EXPECT_EQ(php->Caption, QStringLiteral("INDEX.PHP"));
    EXPECT_EQ(php->Size, 1234);
    EXPECT_EQ(php->Attempts, 0);
    EXPECT_EQ(php->Percent, 0);
    EXPECT_EQ(php->Rate, 0);
    EXPECT_EQ(php->State, JobWaiting);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->Size, 77);
    EXPECT_EQ(del->RemoteNode, remote.Root(0)->Child(0));
    EXPECT_EQ(Jobs(jobs), (QStringList{"5  -> /www/d/old.gif", "8 /l/d -> /www/d", "7 /l/d/INDEX.PHP -> /www/d/INDEX.PHP",
                                       "10 /l/d/pic.gif -> /www/d/pic.gif", "7 /l/readme.TXT -> /www/readme.TXT"}));

    // Asked again: the existing row waits again with the current size.
    php->State = JobFailed;
    local.Root(0)->Child(0)->Data()->Size = 99;
    EXPECT_EQ(jobs.AddJob(*site, &remote, d->Child(0), nullptr, AddJobUpload), nullptr);
    EXPECT_EQ(php->State, JobWaiting);
    EXPECT_EQ(php->Size, 99);
    del->State = JobDone;
    EXPECT_EQ(jobs.AddJob(*site, &remote, nullptr, remote.Root(0)->Child(0), AddJobDelete), nullptr);
    EXPECT_EQ(del->State, JobWaiting);
    EXPECT_EQ(jobs.Count(), 5);

    // Done uploads no longer count as pending.
    php->State = JobDone;
    EXPECT_EQ(CountPendingJobs(jobs).Files, 2);
    EXPECT_EQ(CountPendingJobs(jobs).Bytes, 10);
}

TEST(ArchiveAttribute, RecordsSizeAndNanosecondTimeInTheFilesOwnName)
{
    // Names beyond ASCII reach the system encoded, and the stamp is
    // "size:seconds.nanoseconds" of the file as it is now.
    QTemporaryDir dir;
    for (const QString &name : {QStringLiteral("page.htm"), QStringLiteral("caf\u00e9 \u65e5\u672c.htm"),
                                // longer than the usual path, in folders of long names
                                QString(QString(200, u'd') + u'/' + QString(200, u'e') + u'/' + QString(200, u'f'))}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = dir.path() + u'/' + name;
        WriteFile(file, QByteArray(1234, 'a'));
        const QByteArray native = QFile::encodeName(file);
        struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        if (!ResetArchiveAttribute(file))
            GTEST_SKIP() << "file system without user extended attributes";
        char stored[128];
        const ssize_t n = ::getxattr(native.constData(), ArchiveAttributeName, stored, sizeof stored);
        EXPECT_EQ(QByteArray(stored, int(qMax<ssize_t>(n, 0))), QByteArray("1234:1700000000.5"));
        EXPECT_FALSE(ArchiveAttributeSet(file));
        // Same size, other nanoseconds: changed.
        times[1].tv_nsec = 999999999;
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        EXPECT_TRUE(ArchiveAttributeSet(file));
        // A stamp of another length (a longer attribute with the same start).
        ASSERT_TRUE(ResetArchiveAttribute(file));
        const QByteArray longer = QByteArray("1234:1700000000.999999999") + '0';
        ASSERT_EQ(::setxattr(native.constData(), ArchiveAttributeName, longer.constData(), size_t(longer.size()), 0), 0);
        EXPECT_TRUE(ArchiveAttributeSet(file));
    }
}

TEST(ArchiveAttribute, SetUntilResetAndAgainAfterAChange)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/page.htm";
    WriteFile(file, "one");
    EXPECT_TRUE(ArchiveAttributeSet(file)) << "never uploaded";
    EXPECT_FALSE(ArchiveAttributeSet(dir.path() + "/missing.htm")) << "unreadable counts as not set";
    if (!ResetArchiveAttribute(file)) {
        // No extended attributes here: every file counts as set.
        EXPECT_TRUE(ArchiveAttributeSet(file));
        GTEST_SKIP() << "file system without user extended attributes";
    }
    EXPECT_FALSE(ArchiveAttributeSet(file));
    WriteFile(file, "changed");
    EXPECT_TRUE(ArchiveAttributeSet(file));
    ASSERT_TRUE(ResetArchiveAttribute(file));
    EXPECT_FALSE(ArchiveAttributeSet(file));

    // The compare rule reads it: only the file changed since its upload goes.
    WriteFile(dir.path() + "/other.htm", "x");
    auto site = MakeSite("arch", dir.path(), "/www");
    site->judgelen = false;
    site->onlyarchive = true;
    TFileTree local, remote;
    BuildTree(local, dir.path() + "/", {{"other.htm", 1}, {"page.htm", 7}});
    BuildTree(remote, "/www/", {{"other.htm", 1}, {"page.htm", 7}});
    TJobList jobs;
    TCompareContext context{*site, remote, jobs};
    CompareTrees(context, local, remote);
    EXPECT_EQ(Jobs(jobs), (QStringList{"7 " + dir.path() + "/other.htm -> /www/other.htm"}));
}

// Tree removals reach exactly the jobs holding nodes inside the removed
// subtree, however the node got into the job (before or after it joined the
// list, reassigned, copied from another job), and never a job that left the
// list. Checked against a plain walk over every job, for removals small and
// large next to the number of jobs holding nodes.
TEST(JobList, NodeRemovalsReachExactlyTheJobsHoldingThem)
{
    TFileTree tree;
    std::vector<TEntryDef> defs{{"a/"}, {"a/b/"}, {"b/"}};
    for (int i = 0; i < 30; ++i) {
        defs.emplace_back(QStringLiteral("a/b/f%1.htm").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), i);
        defs.emplace_back(QStringLiteral("b/g%1.htm").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), i);
    }
    BuildTree(tree, "/w/", defs);
    const std::vector<TTreeNode *> nodes = tree.PreOrder();
    ASSERT_EQ(nodes.size(), defs.size());

    TJobList jobs;
    const TListenerToken removing = OnTreeRemoving(tree, [&jobs](TTreeNode *removed) {
        jobs.DropRemoteNodes(removed);
        jobs.DropLocalNodes(removed);
    });
    std::vector<TUploadJob *> all;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto job = NewJob("j");
        if (i % 3 == 0)
            job->RemoteNode = nodes[i]; // before it joins the list
        TUploadJob *added = jobs.Append(std::move(job), QStringLiteral("/l/%1").arg(i), QStringLiteral("/r/%1").arg(i));
        if (i % 3 == 1)
            added->RemoteNode = nodes[i]; // after
        if (i % 3 == 2) {
            added->RemoteNode = nodes[0];
            added->RemoteNode = nodes[i]; // moved
        }
        added->LocalNode = nodes[(i * 7) % nodes.size()];
        all.push_back(added);
    }
    // A copy shares the node but belongs to no list until it joins one.
    auto copy = std::make_unique<TUploadJob>(*all[5]);
    TUploadJob *copied = jobs.Prepend(std::move(copy), " ", "/r/copy");
    all.push_back(copied);
    // A job that left the list is not touched any more.
    TUploadJob *gone = all[10];
    jobs.Remove(gone);
    all.erase(all.begin() + 10);

    const auto expectAfterRemoving = [&](TTreeNode *subtree) {
        std::vector<std::pair<TTreeNode *, TTreeNode *>> want;
        for (TUploadJob *job : all) {
            TTreeNode *remote = job->RemoteNode;
            TTreeNode *local = job->LocalNode;
            want.emplace_back(remote && remote->IsWithin(subtree) ? nullptr : remote,
                              local && local->IsWithin(subtree) ? nullptr : local);
        }
        tree.Remove(subtree);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->RemoteNode.get(), want[i].first) << i;
            EXPECT_EQ(all[i]->LocalNode.get(), want[i].second) << i;
        }
    };
    // One file (smaller than the jobs holding nodes), then whole directories.
    expectAfterRemoving(tree.FindChildExact(tree.FindChildExact(nullptr, "b"), "g07.htm"));
    expectAfterRemoving(tree.FindChildExact(tree.FindChildExact(nullptr, "a"), "b"));
    // Few jobs left, a large subtree: the jobs are the shorter walk.
    const std::set<const TUploadJob *> keep(all.begin(), all.begin() + 5);
    jobs.RemoveIf([&keep](const TUploadJob &job) { return !keep.count(&job); });
    all.resize(5);
    ASSERT_EQ(jobs.Count(), 5);
    // Reassignment after removals keeps the index right.
    TTreeNode *bdir = tree.FindChildExact(nullptr, "b");
    all[0]->RemoteNode = bdir->Child(0);
    expectAfterRemoving(bdir);
    tree.Clear();
    for (TUploadJob *job : all) {
        EXPECT_EQ(job->RemoteNode.get(), nullptr);
        EXPECT_EQ(job->LocalNode.get(), nullptr);
    }
}
