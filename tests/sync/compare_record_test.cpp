#include "sync/compare/compare.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct RecordCompareTest : ::testing::Test
{
    std::unique_ptr<TSiteInfo> site = MakeSite(QStringLiteral("rec"), LocalRoot(), QStringLiteral("/www"));
    TFileTree local, remote;
    TJobList jobs;
    void SetUp() override
    {
        site->comparetype = 0;
        QFile::remove(site->LdrFileName());
    }
    void TearDown() override { QFile::remove(site->LdrFileName()); }
};

} // namespace

TEST_F(RecordCompareTest, FirstCompareUsesTheServerThenTheRecord)
{
    BuildTree(local, site->LocalPath(), {{"a.htm", 1}});
    BuildTree(remote, QStringLiteral("/www/"), {{"a.htm", 2}});
    TCompareOutcome first = CompareUp(*site, local, remote, jobs);
    EXPECT_FALSE(first.AgainstRecord);
    EXPECT_TRUE(first.RecordSaved);
    EXPECT_TRUE(QFileInfo::exists(site->LdrFileName()));
    EXPECT_EQ(Jobs(jobs, site->LocalPath()), (QStringList{"7 /loc/a.htm -> /www/a.htm"}));

    // The record says nothing changed since: the size on the server no
    // longer matters.
    TJobList second;
    TCompareOutcome next = CompareUp(*site, local, remote, second);
    EXPECT_TRUE(next.AgainstRecord);
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_EQ(remote.Root(0)->Mark(), MarkSame);
}

TEST_F(RecordCompareTest, RecordTargetMapsOutcomesOntoTheServerTree)
{
    // The local record of the last comparison.
    TFileTree before;
    BuildTree(before, site->LocalPath(),
              {{"changed.htm", 1}, {"gone.htm", 1}, {"gone-unlisted.htm", 1}, {"same.htm", 1}});
    ASSERT_TRUE(SaveDirRecord(before, site->LdrFileName(), LocalRecordKind, *site));

    BuildTree(local, site->LocalPath(), {{"changed.htm", 2}, {"new.htm", 3}, {"same.htm", 1}, {"upped.htm", 4}});
    BuildTree(remote, QStringLiteral("/www/"),
              {{"changed.htm", 1}, {"gone.htm", 1}, {"same.htm", 1}, {"stray/"}, {"stray/x", 1}, {"upped.htm", 4}});
    const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
    ASSERT_TRUE(outcome.AgainstRecord);
    EXPECT_EQ(Jobs(jobs, site->LocalPath()), (QStringList{
                              "5  -> /www/stray/x",      // on the server only: step after the walk
                              "6  -> /www/stray",
                              "5  -> /www/gone.htm",     // in the record, gone locally, on the server
                              "7 /loc/changed.htm -> /www/changed.htm",
                              "7 /loc/new.htm -> /www/new.htm",
                          }));
    // The replaced file's job carries the server node.
    EXPECT_EQ(jobs.At(3)->RemoteNode, remote.FindChild(nullptr, QStringLiteral("changed.htm")));
    EXPECT_EQ(Marks(remote), (QStringList{"changed.htm:3", "gone.htm:6", "same.htm:7", "stray/:6", "stray/x:6",
                                          "upped.htm:7"}));
    // The record now describes the local tree.
    TFileTree record;
    ASSERT_TRUE(LoadDirRecord(record, site->LdrFileName(), *site));
    EXPECT_EQ(Names(record), Names(local));
}

TEST_F(RecordCompareTest, DamagedRecordFallsBackToTheServer)
{
    WriteFile(site->LdrFileName(), "#/loc/\r\n1\r\n0,a.htm,0,1,,$1/,\r\n");
    BuildTree(local, site->LocalPath(), {{"a.htm", 1}});
    BuildTree(remote, QStringLiteral("/www/"), {{"b.htm", 1}});
    const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
    EXPECT_FALSE(outcome.AgainstRecord);
    EXPECT_FALSE(outcome.LocalRootMissing);
    EXPECT_EQ(Jobs(jobs, site->LocalPath()), (QStringList{"5  -> /www/b.htm", "7 /loc/a.htm -> /www/a.htm"}));
}

TEST_F(RecordCompareTest, AMissingLocalRootComparesNothing)
{
    // An unmounted disk must not turn into "delete the whole site".
    site->localdir = LocalRoot() + "not-mounted";
    site->comparetype = 1;
    BuildTree(remote, QStringLiteral("/www/"), {{"a.htm", 1}, {"d/"}, {"d/b.htm", 2}});
    const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
    EXPECT_TRUE(outcome.LocalRootMissing);
    EXPECT_FALSE(outcome.RecordSaved);
    EXPECT_TRUE(jobs.IsEmpty());
    EXPECT_FALSE(QFileInfo::exists(site->LdrFileName()));
}

TEST_F(RecordCompareTest, NamesDifferingOnlyInCasePairWithTheirOwnRecordEntries)
{
    site->filechange = 1;
    TFileTree before;
    BuildTree(before, site->LocalPath(), {{"A.htm", 1}, {"a.htm", 2}});
    ASSERT_TRUE(SaveDirRecord(before, site->LdrFileName(), LocalRecordKind, *site));
    BuildTree(local, site->LocalPath(), {{"A.htm", 1}, {"a.htm", 2}});
    BuildTree(remote, QStringLiteral("/www/"), {{"a.htm", 2}});
    const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
    ASSERT_TRUE(outcome.AgainstRecord);
    EXPECT_EQ(Jobs(jobs, site->LocalPath()), QStringList());
}

TEST_F(RecordCompareTest, TheListIsSavedBeforeTheRecordAndAFailedListKeepsNoRecord)
{
    // A first compare leaves a record; then a file changes.
    BuildTree(local, site->LocalPath(), {{"a.htm", 1}});
    ASSERT_TRUE(CompareUp(*site, local, remote, jobs).RecordSaved);
    const auto readRecord = [&] {
        QFile f(site->LdrFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray firstRecord = readRecord();
    ASSERT_FALSE(firstRecord.isEmpty());

    // A run killed while the list is being written must find the old record
    // next time, so that the change is still seen as a change.
    TFileTree changed;
    BuildTree(changed, site->LocalPath(), {{"a.htm", 2}});
    TJobList second;
    QByteArray recordWhileListSaved;
    const TCompareOutcome outcome = CompareUp(*site, changed, remote, second, [&] {
        recordWhileListSaved = readRecord();
        return true;
    });
    EXPECT_EQ(recordWhileListSaved, firstRecord);
    EXPECT_TRUE(outcome.RecordSaved);
    EXPECT_NE(readRecord(), firstRecord);
    EXPECT_EQ(second.Count(), 1);

    // A list that could not be written: no record at all, so the next
    // compare goes to the server instead of trusting a record.
    TFileTree again;
    BuildTree(again, site->LocalPath(), {{"a.htm", 3}});
    TJobList third;
    const TCompareOutcome failed = CompareUp(*site, again, remote, third, [] { return false; });
    EXPECT_TRUE(failed.RecordSaved); // the old record is gone, as it must be
    EXPECT_FALSE(failed.RecordWithheld);
    EXPECT_FALSE(QFileInfo::exists(site->LdrFileName()));
}
