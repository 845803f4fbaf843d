/*
 * Tests CompareTrees, which matches a local tree against the server's tree, marks the nodes and
 * queues upload, delete and directory jobs in the order they must run. Jobs renders each queued
 * job as its kind, local path and remote path, and Marks renders each node as its path and mark,
 * so whole results can be compared as lists. The last test checks the FileChanged rules one by one
 * against site flags.
 */
#include "lang/string_table.h"
#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/run/run_text.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Both roots end in "/", so the job paths come out as "/loc/..." and "/www/...".
const QString L = QStringLiteral("/loc/");
const QString R = QStringLiteral("/www/");

// The removal listeners make sure no job keeps a node after either tree removes it. The directory
// record file is deleted around each test, so a record saved by one test cannot steer the next.
struct CompareTest : ::testing::Test
{
    std::unique_ptr<TSiteInfo> site = MakeSite(QStringLiteral("cmp"), QStringLiteral("/loc"), QStringLiteral("/www"));
    TFileTree local, remote;
    TJobList jobs;
    // Members are destroyed in reverse order, so these tokens go before the jobs and trees that
    // the callbacks capture.
    TListenerToken localRemoving = OnTreeRemoving(local, [this](TTreeNode *n) { jobs.DropLocalNodes(n); });
    TListenerToken remoteRemoving = OnTreeRemoving(remote, [this](TTreeNode *n) { jobs.DropRemoteNodes(n); });

    void SetUp() override { QFile::remove(site->LdrFileName()); }
    void TearDown() override { QFile::remove(site->LdrFileName()); }

    void CompareWithServer()
    {
        TCompareContext context{*site, remote, jobs};
        CompareTrees(context, local, remote);
    }
};

} // namespace

// Identical trees give no jobs and an empty pending text, and every node in both trees carries the
// same mark.
TEST_F(CompareTest, EqualTreesGiveOnlySameMarksAndNoJobs)
{
    const std::vector<TEntryDef> same{{"a/"}, {"a/x.htm", 10}, {"b.gif", 20}};
    BuildTree(local, L, same);
    BuildTree(remote, R, same);
    CompareWithServer();
    EXPECT_TRUE(jobs.IsEmpty());
    EXPECT_EQ(PendingText(CountPendingJobs(jobs)), QString());
    EXPECT_EQ(Marks(local), (QStringList{"a/:7", "a/x.htm:7", "b.gif:7"}));
    EXPECT_EQ(Marks(remote), Marks(local));
}

// The job for the new directory comes before the jobs for its files. New files have no remote
// node. The 3072 pending bytes show as "3", which matches 3072 / 1024.
TEST_F(CompareTest, NewDirectoryIsMadeBeforeItsFiles)
{
    BuildTree(local, L, {{"new/"}, {"new/one.htm", 1024}, {"new/two.gif", 2048}, {"old.htm", 1}});
    BuildTree(remote, R, {{"old.htm", 1}});
    CompareWithServer();
    EXPECT_EQ(Jobs(jobs), (QStringList{"8 /loc/new -> /www/new", "7 /loc/new/one.htm -> /www/new/one.htm",
                                       "10 /loc/new/two.gif -> /www/new/two.gif"}));
    EXPECT_EQ(CountPendingJobs(jobs).Files, 2);
    EXPECT_EQ(CountPendingJobs(jobs).Bytes, 3072);
    EXPECT_EQ(PendingText(CountPendingJobs(jobs)), StrFormat(STR_FILESNEEDUPLOAD, {QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(jobs.At(1)->LocalNode->Text(), QStringLiteral("one.htm"));
    EXPECT_EQ(jobs.At(1)->RemoteNode, nullptr);
}

// Files that exist only on the server are deleted in reverse name order (b before a), then their
// directory, and all of this happens before the upload. Delete jobs carry " " as their local path.
TEST_F(CompareTest, VanishedDirectoryIsEmptiedThenRemovedAtTheTop)
{
    BuildTree(local, L, {{"keep.htm", 5}, {"z.htm", 1}});
    BuildTree(remote, R, {{"gone/"}, {"gone/a.htm", 1}, {"gone/b.htm", 2}, {"keep.htm", 5}});
    CompareWithServer();
    EXPECT_EQ(Jobs(jobs), (QStringList{"5  -> /www/gone/b.htm", "5  -> /www/gone/a.htm", "6  -> /www/gone",
                                       "7 /loc/z.htm -> /www/z.htm"}));
    EXPECT_EQ(jobs.At(0)->LocalPath(), QStringLiteral(" "));
    EXPECT_EQ(Marks(remote), (QStringList{"gone/:6", "gone/a.htm:6", "gone/b.htm:6", "keep.htm:7"}));
}

// Skipped entries keep the mark -1 down to their children. keep.htm is not replaced despite its
// other size, and cgi and stats/old.htm are not deleted.
TEST_F(CompareTest, SkippedServerEntriesAreNeitherReplacedNorDeleted)
{
    BuildTree(local, L, {{"keep.htm", 5}, {"stats/"}, {"stats/new.htm", 3}});
    BuildTree(remote, R, {{"cgi/"}, {"cgi/run.pl", 9}, {"keep.htm", 99}, {"stats/"}, {"stats/old.htm", 4}});
    for (const char *skipped : {"cgi", "keep.htm", "stats"})
        remote.FindChild(nullptr, QString::fromLatin1(skipped))->SetOrigin(TEntryOrigin::Skipped);
    CompareWithServer();
    // Only the new local file inside the protected directory is sent; the
    // server's own entries below a skipped directory stay.
    EXPECT_EQ(Jobs(jobs), (QStringList{"7 /loc/stats/new.htm -> /www/stats/new.htm"}));
    EXPECT_EQ(Marks(remote), (QStringList{"cgi/:-1", "cgi/run.pl:-1", "keep.htm:-1", "stats/:-1", "stats/old.htm:-1"}));
}

// The five jobs are: upload a.htm, create d, upload d/b.htm, delete old/x and delete old.
// Comparing again leaves the same five jobs, reset to JobWaiting.
TEST_F(CompareTest, SecondCompareResetsJobsInsteadOfDuplicating)
{
    BuildTree(local, L, {{"a.htm", 5}, {"d/"}, {"d/b.htm", 6}});
    BuildTree(remote, R, {{"a.htm", 1}, {"old/"}, {"old/x", 1}});
    CompareWithServer();
    const QStringList first = Jobs(jobs);
    ASSERT_EQ(first.size(), 5);
    for (int i = 0; i < jobs.Count(); ++i)
        jobs.At(i)->State = JobDone;
    CompareWithServer();
    EXPECT_EQ(Jobs(jobs), first);
    for (int i = 0; i < jobs.Count(); ++i)
        EXPECT_EQ(jobs.At(i)->State, JobWaiting) << i;
}

// A name has to be freed before it is used again. The y directory is emptied and removed before y
// is sent as a file, and the file x is deleted before the directory x is made.
TEST_F(CompareTest, FileAndDirectoryOfTheSameNameSwapPlaces)
{
    BuildTree(local, L, {{"x/"}, {"x/in.htm", 1}, {"y", 3}});
    BuildTree(remote, R, {{"x", 2}, {"y/"}, {"y/old", 1}});
    CompareWithServer();
    EXPECT_EQ(Jobs(jobs), (QStringList{"5  -> /www/y/old", "6  -> /www/y", "5  -> /www/x", "8 /loc/x -> /www/x",
                                       "7 /loc/x/in.htm -> /www/x/in.htm", "10 /loc/y -> /www/y"}));
}

// The local a.htm has the exact name and the same size as the remote one, so it takes that
// pairing. Only A.htm is sent.
TEST_F(CompareTest, NamesEqualWithoutRegardToCasePairTheExactNameFirst)
{
    BuildTree(local, L, {{"A.htm", 1}, {"a.htm", 2}});
    BuildTree(remote, R, {{"a.htm", 2}});
    CompareWithServer();
    EXPECT_EQ(Jobs(jobs), (QStringList{"7 /loc/A.htm -> /www/A.htm"}));
    EXPECT_EQ(remote.Root(0)->Mark(), MarkSame);
}

// With neverdel set, neither the compare nor a direct AddJob of a delete queues anything. AddJob
// returns nullptr for the delete.
TEST_F(CompareTest, NeverdelQueuesNoDelete)
{
    site->neverdel = true;
    BuildTree(local, L, {{"a.htm", 1}});
    BuildTree(remote, R, {{"a.htm", 1}, {"gone/"}, {"gone/b.htm", 2}, {"c.htm", 3}});
    CompareWithServer();
    EXPECT_TRUE(jobs.IsEmpty());
    EXPECT_EQ(jobs.AddJob(*site, &remote, nullptr, remote.FindChild(nullptr, QStringLiteral("c.htm")), AddJobDelete), nullptr);
    EXPECT_TRUE(jobs.IsEmpty());

    // Against the record as well.
    site->comparetype = 0;
    site->localdir = LocalRoot();
    ASSERT_TRUE(SaveDirRecord(local, site->LdrFileName(), LocalRecordKind, *site));
    const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
    EXPECT_TRUE(outcome.AgainstRecord);
    EXPECT_TRUE(jobs.IsEmpty());
}

TEST(CompareRules, FileChangedRulesInOrder)
{
    // The site flags are changed for each case, and FileChanged reads them on every call.
    auto site = MakeSite(QStringLiteral("rules"), QStringLiteral("/l"), QStringLiteral("/r"));
    const struct {
        bool len, date, special;
        const char *specialdate;
        qint64 localSize, targetSize;
        const char *localDate, *targetDate;
        bool changed;
    } cases[] = {
        {true, false, false, "", 10, 10, "2003/05/01 10:22", "2003/05/01 10:22", false},
        {true, false, false, "", 10, 11, "2003/05/01 10:22", "2003/05/01 10:22", true},
        {false, false, false, "", 10, 11, "2009/05/01 10:22", "2003/05/01 10:22", false},
        // Dates carry minutes only: a second newer in the same minute is equal.
        {false, true, false, "", 1, 1, "2003/05/01 10:22", "2003/05/01 10:22", false},
        {false, true, false, "", 1, 1, "2003/05/01 10:23", "2003/05/01 10:22", true},
        {false, true, false, "", 1, 1, "2003/05/01 10:21", "2003/05/01 10:22", false},
        // Another listing format compares as text, so such a file is sent every time.
        {false, true, false, "", 1, 1, "2003/05/01 10:22", "05-01-03  10:22AM", true},
        {false, true, false, "", 1, 1, "2003/05/01 10:22", "Jan 5  2004", false},
        {false, true, false, "", 1, 1, "2003/05/01 10:22", "1/1/80 12:00", true},
        // The cut-off: empty means 1899/12/31; midnight on the day is after it.
        {false, false, true, "", 1, 1, "1980/01/01 00:00", "1980/01/01 00:00", true},
        {false, false, true, "2003/05/01", 1, 1, "2003/05/01 00:00", "x", true},
        {false, false, true, "2003/05/01", 1, 1, "2003/04/30 23:59", "x", false},
    };
    // Dates in another format compare as text, and the file counts as changed when the local text
    // is greater. "2003/..." is greater than "05-01-03" and "1/1/80", but less than "Jan 5  2004",
    // because "J" sorts after "2".
    for (const auto &c : cases) {
        site->judgelen = c.len;
        site->judgedate = c.date;
        site->judgespecialdate = c.special;
        site->specialdate = QString::fromLatin1(c.specialdate);
        TMyFtpFileInfo l, t;
        l.Size = c.localSize;
        t.Size = c.targetSize;
        l.DateText = QString::fromLatin1(c.localDate);
        t.DateText = QString::fromLatin1(c.targetDate);
        // A failure prints both date texts, so the case that failed can be found.
        EXPECT_EQ(FileChanged(*site, l, t), c.changed) << c.localDate << " vs " << c.targetDate;
    }
}
