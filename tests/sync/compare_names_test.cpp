#include "sync/compare/compare.h"
#include "sync/compare/compare_paths.h"
#include "sync/tree/dir_record.h"
#include "tree_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// Upload names keep their blanks and follow only the filechange case rule;
// whatever that rule made of a name, the next comparison finds the file
// again, against the server and against the local record.

namespace {

// The server tree as a listing would show it after every job of the list
// succeeded: one node per MakeDir / upload remote path.
void ApplyToServer(const TJobList &jobs, TFileTree &remote, const QString &base)
{
    for (int i = 0; i < jobs.Count(); ++i) {
        const TUploadJob *job = jobs.At(i);
        ASSERT_TRUE(job->RemotePath().startsWith(base)) << job->RemotePath().toStdString();
        const QString rel = job->RemotePath().mid(base.size());
        TTreeNode *parent = nullptr;
        const QStringList parts = rel.split(QLatin1Char('/'));
        for (int k = 0; k + 1 < parts.size(); ++k) {
            parent = remote.FindChildExact(parent, parts[k]);
            ASSERT_NE(parent, nullptr) << "directory made before its files: " << rel.toStdString();
        }
        auto info = std::make_unique<TMyFtpFileInfo>();
        info->FileName = parts.last();
        info->IsDirectory = job->Kind == JobMakeDir;
        info->Size = job->Size;
        info->DirPath = base + rel.left(rel.size() - parts.last().size());
        info->RelPath = rel.left(rel.size() - parts.last().size());
        remote.AddSorted(parent, std::move(info));
    }
}

} // namespace

TEST(CompareNames, BlanksAndCapitalsUnderEachCaseRule)
{
    const struct {
        int filechange;
        QStringList paths;
    } cases[] = {
        {0, {"8 /loc/Web Dir -> /Web Site/Web Dir", "7 /loc/My Page.htm -> /Web Site/My Page.htm",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/Web Dir/Sub Page.HTM"}},
        {1, {"8 /loc/Web Dir -> /Web Site/web dir", "7 /loc/My Page.htm -> /Web Site/my page.htm",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/web dir/sub page.htm"}},
        {2, {"8 /loc/Web Dir -> /Web Site/WEB DIR", "7 /loc/My Page.htm -> /Web Site/MY PAGE.HTM",
             "7 /loc/Web Dir/Sub Page.HTM -> /Web Site/WEB DIR/SUB PAGE.HTM"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filechange);
        auto site = MakeSite(QStringLiteral("names"), LocalRoot(), QStringLiteral("/Web Site"));
        site->filechange = c.filechange;
        site->comparetype = 1;
        QFile::remove(site->LdrFileName());
        TFileTree local, remote;
        BuildTree(local, site->LocalPath(),
                  {{"My Page.htm", 10}, {"Web Dir/"}, {"Web Dir/Sub Page.HTM", 20}});
        TJobList jobs;
        CompareUp(*site, local, remote, jobs);
        QStringList got = Jobs(jobs, site->LocalPath());
        got.sort();
        QStringList want = c.paths;
        want.sort();
        EXPECT_EQ(got, want);

        // The server now holds what the run made of the names.
        ApplyToServer(jobs, remote, QStringLiteral("/Web Site/"));

        // Against the server: nothing to send, nothing to delete.
        TJobList again;
        CompareUp(*site, local, remote, again);
        EXPECT_EQ(Jobs(again), QStringList());

        // Against the local record written by the last comparison.
        site->comparetype = 0;
        TJobList fromRecord;
        const TCompareOutcome outcome = CompareUp(*site, local, remote, fromRecord);
        EXPECT_TRUE(outcome.AgainstRecord);
        EXPECT_EQ(Jobs(fromRecord), QStringList());
        QFile::remove(site->LdrFileName());
    }
}

TEST(CompareNames, UploadsGoIntoExistingServerDirectoriesUnderTheirRealNames)
{
    auto site = MakeSite(QStringLiteral("names2"), QStringLiteral("/loc"), QStringLiteral("/www"));
    site->filechange = 1;
    TFileTree local, remote;
    BuildTree(local, QStringLiteral("/loc/"), {{"Images/"}, {"Images/New.GIF", 1}});
    BuildTree(remote, QStringLiteral("/www/"), {{"Images/"}});
    TJobList jobs;
    TCompareContext context{*site, remote, jobs};
    CompareTrees(context, local, remote);
    EXPECT_EQ(Jobs(jobs), (QStringList{"10 /loc/Images/New.GIF -> /www/Images/new.gif"}));
}

TEST(CompareNames, RemoteDirOfJoinsAncestors)
{
    TFileTree tree;
    BuildTree(tree, QStringLiteral("/l/"), {{"a/"}, {"a/b/"}, {"a/b/c.htm"}, {"top.htm"}});
    const TTreeNode *c = tree.NodeAt(2);
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www/"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("\\www\\"), c), QStringLiteral("/www/a/b"));
    EXPECT_EQ(RemoteDirOf(QStringLiteral("/www/"), tree.NodeAt(3)), QStringLiteral("/www/"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 0), QStringLiteral("My Page.htm"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 1), QStringLiteral("my page.htm"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("My Page.htm"), 2), QStringLiteral("MY PAGE.HTM"));
}

// With a case rule, "Index.HTML" and "index.html" would both go up as
// index.html, one over the other. Neither is queued, and what the server
// holds under that name is neither replaced nor deleted, against the
// server and against the local record; the other files go up as usual.
TEST(CompareNames, NamesTheCaseRuleMakesOneAreLeftOutWithTheirServerEntries)
{
    auto site = MakeSite(QStringLiteral("collide"), LocalRoot(), QStringLiteral("/www"));
    QFile::remove(site->LdrFileName());
    TFileTree local;
    BuildTree(local, site->LocalPath(),
              {{"Index.HTML", 10}, {"index.html", 20}, {"about.htm", 5}, {"Img/"}, {"img/"}, {"img/x.gif", 3},
               {"docs/"}, {"docs/A.txt", 1}, {"docs/a.TXT", 2}, {"docs/b.txt", 4}});
    for (int filechange : {1, 2}) {
        SCOPED_TRACE(filechange);
        site->filechange = filechange;
        const auto groups = CaseCollisions(local, filechange);
        QStringList named;
        for (const auto &group : groups) {
            QStringList names;
            for (const TTreeNode *node : group)
                names << NodePath(node);
            named << names.join(u'+');
        }
        named.sort();
        EXPECT_EQ(named.join(u' ').toStdString(), "Img/+img/ Index.HTML+index.html docs/A.txt+docs/a.TXT");
    }
    EXPECT_TRUE(CaseCollisions(local, 0).empty()) << "unchanged names never collide";

    site->filechange = 1;
    TFileTree remote;
    BuildTree(remote, QStringLiteral("/www/"),
              {{"index.html", 99}, {"img/"}, {"img/x.gif", 3}, {"docs/"}, {"docs/a.txt", 7}, {"old.htm", 1}});
    // Against the server, then against a record an earlier run wrote (it
    // knows about.htm and b.txt as sent already). No record is kept after
    // either: it would tell the next compare that the colliding files went up.
    const struct { int comparetype; const char *jobs; } runs[] = {
        {1, "5  -> /www/old.htm | 7 /loc/about.htm -> /www/about.htm | 7 /loc/docs/b.txt -> /www/docs/b.txt"},
        {0, "5  -> /www/old.htm"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.comparetype);
        site->comparetype = run.comparetype;
        remote.Walk([](TTreeNode *node, int) { node->SetMark(MarkNone); });
        if (run.comparetype == 0) {
            ASSERT_TRUE(SaveDirRecord(local, site->LdrFileName(), LocalRecordKind, *site));
        }
        TJobList jobs;
        const TCompareOutcome outcome = CompareUp(*site, local, remote, jobs);
        EXPECT_EQ(outcome.AgainstRecord, run.comparetype == 0);
        QStringList got = Jobs(jobs, site->LocalPath());
        got.sort();
        EXPECT_EQ(got.join(QStringLiteral(" | ")).toStdString(), run.jobs)
            << "nothing of a colliding name is uploaded or deleted";
        EXPECT_TRUE(outcome.RecordWithheld);
        EXPECT_FALSE(QFileInfo::exists(site->LdrFileName()));
    }
    QFile::remove(site->LdrFileName());
}
